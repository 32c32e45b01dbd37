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
# in_turn DIR NAME...: runs the commands held in the arrays NAME... in
# DIR one after another, $runs rounds, and sets wall_ms[NAME] and
# cpu_ms[NAME] to the medians.
declare -A wall_ms cpu_ms
in_turn() {
  local dir=$1; shift
  local -A walls=() cpus=()
  local name ref wall cpu
  for _ in $(seq 1 "$runs"); do
    for name in "$@"; do
      ref="$name[@]"
      read -r wall cpu <<< "$(one_run "$dir" "${!ref}")"
      walls[$name]+="$wall " cpus[$name]+="$cpu "
    done
  done
  for name in "$@"; do
    # shellcheck disable=SC2086 # the runs are words
    wall_ms[$name]=$(median ${walls[$name]})
    cpu_ms[$name]=$(median ${cpus[$name]})
  done
}
