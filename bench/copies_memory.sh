#!/usr/bin/env bash
# Measures the peak memory of comparing two copies of one repository that
# hold the same large edit: a root with the repository at two places, the
# same file of each size written into both, then `commit -a`, which compares
# the copies (by the tree a temporary index writes) before it commits one of
# them and moves the other onto that commit.
#
#   bash bench/copies_memory.sh [MEGABYTES...]      (default: 50 300)
#
# For each size it prints the peak resident size of
#   - velkran itself (its VmHWM, read as each git child ends),
#   - the git processes that compare the copies ("status", "stash create",
#     "rev-parse": the change checks and the temporary-index trees),
#   - every other git process (the commit's own "add", "commit", "checkout"),
#     with the subcommand of the largest. These stage and check out the large
#     file itself, which git does in memory below core.bigFileThreshold
#     (512 MiB by default), so they grow with the file; the first three
#     columns must stay flat.
# Every git velkran starts runs through a wrapper that times it with GNU time
# (/usr/bin/time); git's own children are counted with the process that
# started them. Needs build/velkran (or VELKRAN_BIN).
set -euo pipefail
cd "$(dirname "$0")/.."
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(50 300)
bin=${VELKRAN_BIN:-$PWD/build/velkran}
[ -x "$bin" ] || { echo "build/velkran is missing: run the set-up first" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is missing (apt-get install time)" >&2; exit 1; }
real_git=$(command -v git)

source bench/sandbox.sh

# The wrapper: "<subcommand> <peak KB>" for git, "velkran <VmHWM KB>" for its
# parent when that is velkran.
mkdir -p "$tmp/bin"
cat > "$tmp/bin/git" <<EOF
#!/bin/sh
sub=\$(for a in "\$@"; do case "\$a" in -c|core.*) ;; *) echo "\$a"; break;; esac; done)
/usr/bin/time -a -o "\$BENCH_LOG" -f "git \$sub %M" "$real_git" "\$@"
status=\$?
if [ "\$(cat /proc/\$PPID/comm 2>/dev/null)" = velkran ]; then
  awk '/^VmHWM/ { print "velkran", \$2 }' /proc/\$PPID/status >> "\$BENCH_LOG"
fi
exit \$status
EOF
chmod +x "$tmp/bin/git"

make_tree() {
  local at=$1
  mkdir -p "$at"
  for name in lib app root; do
    git init -q --bare "$at/$name.git"
    git clone -q "$at/$name.git" "$at/seed-$name" 2>/dev/null
    echo "$name" > "$at/seed-$name/$name.txt"
    git -C "$at/seed-$name" add -A
    git -C "$at/seed-$name" commit -q -m "$name"
    git -C "$at/seed-$name" push -q origin main
  done
  git -C "$at/seed-app" submodule add -q "$at/lib.git" lib
  git -C "$at/seed-app" commit -q -m "add lib"
  git -C "$at/seed-app" push -q origin main
  git -C "$at/seed-root" submodule add -q "$at/app.git" app
  git -C "$at/seed-root" submodule add -q "$at/lib.git" libs/lib
  git -C "$at/seed-root" commit -q -m "add submodules"
  git -C "$at/seed-root" push -q origin main
  git clone -q --recurse-submodules "$at/root.git" "$at/work" 2>/dev/null
}

printf '%-8s %-14s %-22s %-20s %s\n' "edit" "velkran peak" "git peak (comparing)" "git peak (others)" "seconds"
for megabytes in "${sizes[@]}"; do
  at=$tmp/run-$megabytes
  make_tree "$at"
  head -c "$((megabytes * 1024 * 1024))" /dev/urandom > "$at/big.bin"
  for copy in app/lib libs/lib; do cp "$at/big.bin" "$at/work/$copy/lib.txt"; done
  rm "$at/big.bin"
  export BENCH_LOG=$at/peaks.log
  : > "$BENCH_LOG"
  start=$(date +%s)
  PATH=$tmp/bin:$PATH "$bin" -C "$at/work" commit -a -m "large edit" > "$at/out.log" 2>&1
  seconds=$(( $(date +%s) - start ))
  grep -q "Committed in" "$at/out.log" || { echo "commit did not finish:" >&2; cat "$at/out.log" >&2; exit 1; }
  read -r own comparing others largest < <(awk '
    $1 == "velkran" { if ($2 > own) own = $2; next }
    $1 == "git" && ($2 == "status" || $2 == "stash" || $2 == "rev-parse") { if ($NF > cmp) cmp = $NF; next }
    $1 == "git" { if ($NF > rest) { rest = $NF; which = $2 } }
    END { print own + 0, cmp + 0, rest + 0, which }' "$BENCH_LOG")
  printf '%-8s %-14s %-22s %-20s %s\n' "${megabytes} MB" "$((own / 1024)) MB" "$((comparing / 1024)) MB" \
    "$((others / 1024)) MB (${largest})" "$seconds"
  rm -rf "$at"
done
