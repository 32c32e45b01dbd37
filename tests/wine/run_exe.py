#!/usr/bin/env python3
"""Runs velkran.exe under wine in place of the Linux binary, for the end-to-end
tests (VELKRAN_BINARY names this file; scripts/windows.sh sets it up).

What the test gives in host form is handed to the exe in Windows form, and
what the exe prints comes back in host form:
  - arguments that are absolute host paths (or --option=/path) become Z:\\...
  - HOME becomes the exe's HOME (wine hands WINEHOME on as HOME);
  - PATH becomes the front of the exe's PATH (WINEPATH), a directory holding
    the host's git replaced by the one holding the git.exe stand-in, so a test
    that leaves git off its PATH leaves it off the exe's too;
  - other variables holding an absolute host path are given as Z:\\...;
  - Z:\\... and Z:/... paths in standard output and error (JSON-escaped ones
    too) are printed as host paths, and CRLF line ends (text-mode streams of
    the C runtime) as LF.
Standard input is the exe's own; the exit status is the exe's.

Environment from scripts/windows.sh: WINE, WINEPREFIX, VELKRAN_WINE_EXE (the
exe), VELKRAN_WINE_GIT_DIR (the stand-in's directory), VELKRAN_GIT_RELAY_PORT,
VELKRAN_WINE_HOST_PATH (the PATH wine itself runs with, as a test may give a
PATH without python or wine). scripts/windows.sh starts this file through a
shell script naming python by its full path, for the same reason.
"""
import os
import re
import shutil
import subprocess
import sys


def win_path(path):
    return "Z:" + path.replace("/", "\\")


def win_argument(arg):
    if arg.startswith("/"):
        return win_path(arg)
    name, sep, value = arg.partition("=")
    if sep and name.startswith("-") and value.startswith("/"):
        return name + "=" + win_path(value)
    return arg


# Z:\tmp\x, Z:/tmp/x, \\?\Z:\tmp\x and their JSON forms (Z:\\tmp\\x), up to
# white space, a quote or a character no test path holds; also z:/tmp/x, as
# keys that compare paths without case print them.
WIN_PATH = re.compile(rb"(?:\\\\\\\\\?\\\\|\\\\\?\\)?(?<![A-Za-z0-9])[Zz]:((?:\\\\|\\|/)[^\s\"'`<>|*?]*)")


def host_text(data):
    """The exe's output as the host binary prints it: host paths, LF line ends
    (the C runtime writes text-mode streams with CRLF)."""
    def back(match):
        rest = match.group(1).replace(b"\\\\", b"/").replace(b"\\", b"/")
        return rest if rest else b"/"
    return WIN_PATH.sub(back, data.replace(b"\r\n", b"\n"))


def exe_path_list(path, git_dir):
    """The Windows directories for the test's PATH, git's replaced by the stand-in's."""
    entries = []
    for entry in path.split(":"):
        if not entry.startswith("/"):
            continue
        has_git = os.access(os.path.join(entry, "git"), os.X_OK)
        chosen = git_dir if has_git else win_path(entry)
        if chosen not in entries:
            entries.append(chosen)
    return ";".join(entries)


def main():
    exe = os.environ["VELKRAN_WINE_EXE"]
    wine = os.environ.get("WINE") or shutil.which("wine64") or shutil.which("wine") or "/usr/lib/wine/wine64"
    git_dir = os.environ["VELKRAN_WINE_GIT_DIR"]
    env = dict(os.environ)
    for name, value in os.environ.items():
        if name in ("PATH", "HOME", "PWD", "OLDPWD") or name.startswith("WINE"):
            continue
        if value.startswith("/") and os.path.isabs(value):
            env[name] = win_path(value)
    if "HOME" in os.environ:
        env["WINEHOME"] = win_path(os.environ["HOME"])
    env["WINEPATH"] = exe_path_list(os.environ.get("PATH", ""), git_dir)
    env["PATH"] = os.environ.get("VELKRAN_WINE_HOST_PATH", os.environ.get("PATH", ""))
    args = [win_argument(a) for a in sys.argv[1:]]
    done = subprocess.run([wine, exe] + args, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    sys.stdout.buffer.write(host_text(done.stdout))
    sys.stderr.buffer.write(host_text(done.stderr))
    sys.stdout.flush()
    sys.stderr.flush()
    return done.returncode


if __name__ == "__main__":
    sys.exit(main())
