#!/usr/bin/env bash
# velkran foreach side by side with git submodule foreach, both running
# `git status --porcelain` in every repository of the 150-submodule flat
# tree (and the nested tree with duplicates): median wall time of RUNS runs,
# the processes each starts, and the ratio of the two.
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

printf '%-8s %6s | %12s %8s | %12s %8s | %6s\n' tree repos "velkran ms" git "foreach ms" git ratio
for tree in flat nested; do
  dir=$tmp/work/$tree
  repos=$(( $(cd "$dir" && "$real_git" submodule foreach --recursive --quiet pwd | wc -l) + 1 ))
  v_ms=$(median_ms "$dir" "${ours[@]}")
  v_calls=$(calls "$dir" "${ours[@]}")
  f_ms=$(median_ms "$dir" "${theirs[@]}")
  f_calls=$(calls "$dir" "${theirs[@]}")
  printf '%-8s %6d | %12d %8d | %12d %8d | %6.2f\n' "$tree" "$repos" "$v_ms" "$v_calls" "$f_ms" "$f_calls" \
    "$(awk "BEGIN{print $v_ms / $f_ms}")"
done
