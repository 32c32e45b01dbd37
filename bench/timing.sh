# Sourced by the benchmarks after counting_git.sh: run times and git counts.
# $runs is the number of runs a median is taken over.

median() { printf '%s\n' "$@" | sort -n | sed -n "$(( ($# + 1) / 2 ))p"; }
# one_run DIR COMMAND...: prints the wall and CPU time (user and system,
# every process it starts included) of one run, in milliseconds.
one_run() {
  local dir=$1; shift
  local start end cpu
  start=$(date +%s%N)
  cpu=$( { TIMEFORMAT='%3U %3S'; time (cd "$dir" && "$@" > /dev/null 2>&1); } 2>&1 )
  end=$(date +%s%N)
  echo "$(( (end - start) / 1000000 )) $(awk '{printf "%d", ($1 + $2) * 1000}' <<< "$cpu")"
}
median_ms() {  # median_ms DIR COMMAND...: median wall time of $runs runs
  local dir=$1; shift
  local times=()
  for _ in $(seq 1 "$runs"); do
    local run
    run=$(one_run "$dir" "$@")
    times+=("${run%% *}")
  done
  median "${times[@]}"
}
calls() {  # calls DIR COMMAND...: git processes one run starts
  local dir=$1; shift
  : > "$tmp/calls"
  (cd "$dir" && counted "$@" > /dev/null 2>&1)
  wc -l < "$tmp/calls"
}
