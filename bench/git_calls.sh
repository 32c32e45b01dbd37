#!/usr/bin/env bash
# Measures what velkran costs on a wide nested tree: the number of git
# processes each read-only command starts, and its wall time over a few runs.
#
#   bash bench/git_calls.sh [WIDTH] [RUNS]
#
# WIDTH first-level submodules, each with one nested submodule, and one
# repository present at two places. Needs build/velkran.
set -euo pipefail
cd "$(dirname "$0")/.."
width=${1:-12}
runs=${2:-5}
bin=$PWD/build/velkran
[ -x "$bin" ] || { echo "build/velkran is missing: run the set-up first" >&2; exit 1; }

source bench/sandbox.sh

remote() {  # remote NAME: a bare repository with one commit
  git init -q --bare "$tmp/remotes/$1.git"
  git clone -q "$tmp/remotes/$1.git" "$tmp/scratch/$1" 2>/dev/null
  echo "$1" > "$tmp/scratch/$1/README"
  git -C "$tmp/scratch/$1" add README
  git -C "$tmp/scratch/$1" commit -qm "initial $1"
  git -C "$tmp/scratch/$1" push -q origin HEAD:main
}

remote shared
remote root
for i in $(seq 1 "$width"); do
  remote "leaf$i"
  remote "mid$i"
  git -C "$tmp/scratch/mid$i" submodule add -q "$tmp/remotes/leaf$i.git" leaf
  [ "$i" = 1 ] && git -C "$tmp/scratch/mid$i" submodule add -q "$tmp/remotes/shared.git" shared
  git -C "$tmp/scratch/mid$i" commit -qm "add leaf"
  git -C "$tmp/scratch/mid$i" push -q origin HEAD:main
  git -C "$tmp/scratch/root" submodule add -q "$tmp/remotes/mid$i.git" "mid$i"
done
git -C "$tmp/scratch/root" submodule add -q "$tmp/remotes/shared.git" shared
git -C "$tmp/scratch/root" commit -qm "add submodules"
git -C "$tmp/scratch/root" push -q origin HEAD:main
git clone -q --recurse-submodules "$tmp/remotes/root.git" "$tmp/work" 2>/dev/null

source bench/counting_git.sh

measure() {
  : > "$tmp/calls"
  counted "$bin" -C "$tmp/work" "$@" > /dev/null
  local calls
  calls=$(wc -l < "$tmp/calls")
  local start end
  start=$(date +%s%N)
  for _ in $(seq 1 "$runs"); do "$bin" -C "$tmp/work" "$@" > /dev/null; done
  end=$(date +%s%N)
  printf '%-12s %5d git calls  %8.1f ms/run\n' "$*" "$calls" "$(( (end - start) / runs / 1000 ))e-3"
}

echo "tree: $((width * 2 + 2)) submodules"
measure status
measure sync --dry-run || true
