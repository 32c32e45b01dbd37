# Sourced by the benchmarks (after sandbox.sh): a `git` that counts every
# invocation in $tmp/calls before handing over to the real one.
#
# git puts its exec path in front of PATH for everything it starts itself, so
# a wrapper earlier on PATH alone misses the git processes that git starts
# (the inner commands of `git submodule foreach`, the submodule checks of
# `git status`). The wrapper therefore also stands in an exec path of its own,
# beside links to every other program of the real one, and GIT_EXEC_PATH
# points there while counting.
real_git=$(command -v git)
real_exec=$("$real_git" --exec-path)
mkdir -p "$tmp/exec"
for program in "$real_exec"/*; do
  [ "$(basename "$program")" = git ] || ln -s "$program" "$tmp/exec/"
done
cat > "$tmp/exec/git" <<WRAP
#!/bin/sh
echo x >> "$tmp/calls"
exec "$real_exec/git" "\$@"
WRAP
chmod +x "$tmp/exec/git"

counted() {  # counted COMMAND...: runs COMMAND with every git process counted
  PATH=$tmp/exec:$PATH GIT_EXEC_PATH=$tmp/exec "$@"
}
