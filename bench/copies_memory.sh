#!/usr/bin/env bash
# Measures the peak memory of comparing two copies of one repository that
# hold the same large edit: a root with the repository at two places, the
# same file of MEGABYTES written into both, then `commit -a`, whose
# comparison of the copies must not hold their diffs in memory. Prints the
# peak resident size of the velkran process.
#
#   bash bench/copies_memory.sh [MEGABYTES]
#
# Needs build/velkran (or VELKRAN_BIN) and GNU time (/usr/bin/time). The peak
# covers the git processes velkran waits for too: git itself holds a file it
# adds in memory, so compare against the size of the edit, not zero.
set -euo pipefail
cd "$(dirname "$0")/.."
megabytes=${1:-300}
bin=${VELKRAN_BIN:-$PWD/build/velkran}
[ -x "$bin" ] || { echo "build/velkran is missing: run the set-up first" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is missing (apt-get install time)" >&2; exit 1; }

source bench/sandbox.sh

for name in lib app root; do
  git init -q --bare "$tmp/$name.git"
  git clone -q "$tmp/$name.git" "$tmp/seed-$name" 2>/dev/null
  echo "$name" > "$tmp/seed-$name/$name.txt"
  git -C "$tmp/seed-$name" add -A
  git -C "$tmp/seed-$name" commit -q -m "$name"
  git -C "$tmp/seed-$name" push -q origin main
done
git -C "$tmp/seed-app" submodule add -q "$tmp/lib.git" lib
git -C "$tmp/seed-app" commit -q -m "add lib"
git -C "$tmp/seed-app" push -q origin main
git -C "$tmp/seed-root" submodule add -q "$tmp/app.git" app
git -C "$tmp/seed-root" submodule add -q "$tmp/lib.git" libs/lib
git -C "$tmp/seed-root" commit -q -m "add submodules"
git -C "$tmp/seed-root" push -q origin main
git clone -q --recurse-submodules "$tmp/root.git" "$tmp/work" 2>/dev/null

head -c "$((megabytes * 1024 * 1024))" /dev/urandom | base64 > "$tmp/big.txt"
for copy in app/lib libs/lib; do
  cp "$tmp/big.txt" "$tmp/work/$copy/lib.txt"
done
echo "same edit of $(du -m "$tmp/big.txt" | cut -f1) MB in app/lib and libs/lib"

/usr/bin/time -f "peak resident size: %M KB" "$bin" -C "$tmp/work" commit -a -m "large edit" >/dev/null
