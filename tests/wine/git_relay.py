#!/usr/bin/env python3
"""Runs the build host's git for git.exe stand-ins under wine (see git_stand_in.cpp).

Windows paths in the working directory, the arguments, GIT_* variables and HOME
(C:\\..., Z:/...) are turned into host paths through the wine prefix's drive
links. Absolute host paths in git's output and errors come back as Git for
Windows prints them: drive letter and "/" (/tmp/x is Z:/tmp/x, Z: being the
host's root). Usage: git_relay.py PORT_FILE  (WINEPREFIX must be set).
"""
import os
import re
import socketserver
import struct
import subprocess
import sys

WINEPREFIX = os.environ["WINEPREFIX"]
DRIVE_PATH = re.compile(r"^([A-Za-z]):[\\/]")


def host_path(text):
    match = DRIVE_PATH.match(text)
    if not match:
        return text
    drive = os.path.realpath(os.path.join(WINEPREFIX, "dosdevices", match.group(1).lower() + ":"))
    rest = text[3:].replace("\\", "/")
    return os.path.join(drive, rest) if rest else drive


# An absolute host path in git's output: "/" and a top-level directory of the
# host, at the start of a line or after white space, a quote, "=", NUL, the
# "file:" of --show-origin or the "url." of a url.<base>.insteadOf key (so
# "origin/main", "https://host/x" or "file:///x" never match).
HOST_ROOTS = sorted((name for name in os.listdir("/") if os.path.isdir(os.path.join("/", name))),
                    key=len, reverse=True)
HOST_PATH = re.compile(rb"(?:(?<=[\s\x00'\"=])|(?<=file:)|(?<=^url\.)|(?<=[\s\x00]url\.)|^)/(?=(?:" +
                       b"|".join(re.escape(name.encode()) for name in HOST_ROOTS) +
                       rb")(?:/|[\s\x00'\"]|$))", re.MULTILINE)


def windows_text(data):
    """git's output with absolute host paths as Git for Windows prints them."""
    return HOST_PATH.sub(b"Z:/", data)


def translate_argument(arg):
    if DRIVE_PATH.match(arg):
        return host_path(arg)
    # --option=C:\path, or a setting (-c include.path=C:\path)
    name, sep, value = arg.partition("=")
    if sep and DRIVE_PATH.match(value):
        return name + "=" + host_path(value)
    return arg


def fields(data):
    pos = 0
    while pos < len(data):
        (size,) = struct.unpack_from("<I", data, pos)
        pos += 4
        yield data[pos:pos + size]
        pos += size


def pack(*parts):
    return b"".join(struct.pack("<I", len(p)) + p for p in parts)


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        chunks = []
        while True:
            chunk = self.request.recv(65536)
            if not chunk:
                break
            chunks.append(chunk)
        items = list(fields(b"".join(chunks)))
        cwd = host_path(items[0].decode())
        argc = int(items[1])
        args = [translate_argument(a.decode()) for a in items[2:2 + argc]]
        envc = int(items[2 + argc])
        env = dict(os.environ)
        for raw in items[3 + argc:3 + argc + envc]:
            name, _, value = raw.decode().partition("=")
            env[name] = host_path(value)
        stdin = items[3 + argc + envc]
        try:
            done = subprocess.run(["git"] + args, cwd=cwd, env=env, input=stdin, capture_output=True)
            answer = pack(str(done.returncode).encode(), windows_text(done.stdout), windows_text(done.stderr))
        except OSError as error:
            answer = pack(b"128", b"", f"fatal: cannot run git in {cwd}: {error}\n".encode())
        self.request.sendall(answer)


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    with Server(("127.0.0.1", 0), Handler) as server:
        with open(sys.argv[1] + ".tmp", "w") as port_file:
            port_file.write(str(server.server_address[1]))
        os.replace(sys.argv[1] + ".tmp", sys.argv[1])
        server.serve_forever()


if __name__ == "__main__":
    main()
