#!/usr/bin/env bash
# velkran foreach side by side with git submodule foreach, both running
# `git status --porcelain` in every repository of the 150-submodule flat
# tree (and the nested tree with duplicates): median wall time of RUNS runs,
# the processes each starts, and the ratios. velkran's run includes the root,
# git's loop does not; the root's own `git status` looks into every
# submodule, so the loop is also timed with that status run before it.
# The three run in turn, run after run.
#
#   bash bench/foreach.sh [RUNS] [JOBS]
#
# JOBS is passed as -j (default: velkran's own default, the hardware
# threads). Needs build/velkran. A benchmark, not a test: on a shared machine
# the figures are noisy.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
jobs=${2:-}
bin=${VELKRAN_BIN:-$PWD/build/velkran}
[ -x "$bin" ] || { echo "build/velkran is missing: run the set-up first" >&2; exit 1; }

source bench/sandbox.sh
git config --global advice.detachedHead false

source bench/trees.sh
flat_tree
nested_tree
clone_trees flat nested

source bench/counting_git.sh

source bench/timing.sh

jflag=()
[ -n "$jobs" ] && jflag=(-j "$jobs")
theirs=(git submodule foreach --recursive git status --porcelain)
ours=("$bin" "${jflag[@]}" foreach -- git status --porcelain)

with_root=(sh -c 'git status --porcelain && git submodule foreach --recursive git status --porcelain')

printf '%-8s %6s | %10s %6s | %10s %6s | %10s | %8s %8s\n' tree repos "velkran ms" git "foreach ms" git \
  "+root ms" /foreach /+root
for tree in flat nested; do
  dir=$tmp/work/$tree
  repos=$(( $(cd "$dir" && "$real_git" submodule foreach --recursive --quiet pwd | wc -l) + 1 ))
  in_turn "$dir" ours theirs with_root
  v_ms=${wall_ms[ours]} f_ms=${wall_ms[theirs]} r_ms=${wall_ms[with_root]}
  printf '%-8s %6d | %10d %6d | %10d %6d | %10d | %8.2f %8.2f\n' "$tree" "$repos" "$v_ms" \
    "$(calls "$dir" "${ours[@]}")" "$f_ms" "$(calls "$dir" "${theirs[@]}")" "$r_ms" \
    "$(awk "BEGIN{print $v_ms / $f_ms}")" "$(awk "BEGIN{print $v_ms / $r_ms}")"
done
