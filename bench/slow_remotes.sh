#!/usr/bin/env bash
# velkran up on a tree whose remotes answer slowly: every connection to a
# remote goes through an ssh stand-in that waits DELAY seconds and then runs
# the local git-upload-pack. Median wall time of RUNS runs with -j 1 and with
# -j JOBS, and their ratio. Every run starts from the same copy of the tree,
# in which each submodule is on its branch one commit behind its remote.
#
#   bash bench/slow_remotes.sh [RUNS] [JOBS] [COUNT] [DELAY]
#
# COUNT submodules (default 50), DELAY 0.2 s. Needs build/velkran. A
# benchmark, not a test: on a shared machine the figures are noisy.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
jobs=${2:-8}
count=${3:-50}
delay=${4:-0.2}
bin=${VELKRAN_BIN:-$PWD/build/velkran}
[ -x "$bin" ] || { echo "build/velkran is missing: run the set-up first" >&2; exit 1; }

source bench/sandbox.sh
git config --global advice.detachedHead false

# ssh://localhost/PATH URLs reach this stand-in instead of ssh: git hands it
# the host and the remote command ("git-upload-pack '/PATH'"), which it runs
# here after the delay.
mkdir -p "$tmp/bin"
cat > "$tmp/bin/slow-ssh" <<WRAP
#!/bin/sh
sleep $delay
shift
exec sh -c "\$*"
WRAP
chmod +x "$tmp/bin/slow-ssh"
export GIT_SSH_COMMAND=$tmp/bin/slow-ssh GIT_SSH_VARIANT=simple

remote root
for i in $(seq 1 "$count"); do
  remote "s$i"
  git -C "$tmp/scratch/root" submodule add -q "ssh://localhost$tmp/remotes/s$i.git" "s$i" 2>/dev/null
done
git -C "$tmp/scratch/root" commit -qm "submodules"
git -C "$tmp/scratch/root" push -q "$tmp/remotes/root.git" HEAD:main
git clone -q --recurse-submodules "$tmp/remotes/root.git" "$tmp/pristine" 2>/dev/null
for i in $(seq 1 "$count"); do
  git -C "$tmp/pristine/s$i" checkout -q -B main origin/main
  echo "news" >> "$tmp/scratch/s$i/README"
  git -C "$tmp/scratch/s$i" commit -qam "news for s$i"
  git -C "$tmp/scratch/s$i" push -q "$tmp/remotes/s$i.git" HEAD:main
done

median_ms() {  # median_ms VELKRAN-ARGS...: median wall time of $runs runs of up
  local times=()
  for _ in $(seq 1 "$runs"); do
    rm -rf "$tmp/work"
    cp -a "$tmp/pristine" "$tmp/work"
    local start end
    start=$(date +%s%N)
    "$bin" -C "$tmp/work" "$@" up > /dev/null 2>&1
    end=$(date +%s%N)
    grep -q "news" "$tmp/work/s$count/README" || { echo "up did not pull" >&2; exit 1; }
    times+=($(( (end - start) / 1000000 )))
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n "$(( (runs + 1) / 2 ))p"
}

one=$(median_ms -j 1)
many=$(median_ms -j "$jobs")
printf 'up, %d submodules, remotes %s s away: -j 1 %d ms, -j %d %d ms, ratio %.2f\n' \
  "$count" "$delay" "$one" "$jobs" "$many" "$(awk "BEGIN{print $many / $one}")"
