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

add() {  # add PARENT CHILD PATH: records CHILD as a submodule of PARENT
  git -C "$tmp/scratch/$1" submodule add -q "$tmp/remotes/$2.git" "$3" 2>/dev/null
}
publish() {  # publish NAME: commits and pushes scratch/NAME
  git -C "$tmp/scratch/$1" commit -qm "submodules of $1"
  git -C "$tmp/scratch/$1" push -q "$tmp/remotes/$1.git" HEAD:main
}

# 150 flat
remote flat
for i in $(seq 1 150); do remote "f$i"; add flat "f$i" "f$i"; done
publish flat

# nested with duplicates: 8 mids with 5 leaves and one of 6 shared
# repositories each, and 3 shared ones again at the top
remote nested
for s in $(seq 1 6); do remote "s$s"; done
for m in $(seq 1 8); do
  remote "m$m"
  for l in $(seq 1 5); do remote "m${m}l$l"; add "m$m" "m${m}l$l" "l$l"; done
  add "m$m" "s$(( (m - 1) % 6 + 1 ))" shared
  publish "m$m"
  add nested "m$m" "m$m"
done
for s in 1 2 3; do add nested "s$s" "top-s$s"; done
publish nested

for tree in flat nested; do
  git clone -q --recurse-submodules "$tmp/remotes/$tree.git" "$tmp/work/$tree" 2>/dev/null
done

source bench/counting_git.sh

median_ms() {  # median_ms DIR COMMAND...: median wall time of $runs runs
  local dir=$1; shift
  local times=()
  for _ in $(seq 1 "$runs"); do
    local start end
    start=$(date +%s%N)
    (cd "$dir" && "$@" > /dev/null 2>&1)
    end=$(date +%s%N)
    times+=($(( (end - start) / 1000000 )))
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n "$(( (runs + 1) / 2 ))p"
}
calls() {  # calls DIR COMMAND...: git processes one run starts
  local dir=$1; shift
  : > "$tmp/calls"
  (cd "$dir" && counted "$@" > /dev/null 2>&1)
  wc -l < "$tmp/calls"
}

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
