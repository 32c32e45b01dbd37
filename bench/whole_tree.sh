#!/usr/bin/env bash
# velkran status side by side with `git submodule foreach --recursive git
# status --porcelain` on generated trees: median wall time of RUNS runs, git
# processes per run, and the ratios.
#
#   bash bench/whole_tree.sh [RUNS] [JOBS]
#
# Trees: 150 flat submodules; a nested tree with duplicates (59 submodules,
# 6 repositories present twice); 400 submodules at depth 2; 400 and 800 flat
# submodules with names of 11 and of 40 characters. JOBS is passed as -j
# (default: velkran's own default). TREES names the trees to measure (default:
# all of them, in the order above). Beside the foreach loop, the floor: one
# `git status --porcelain --ignore-submodules=dirty` per repository on 2
# workers, and the same with one `log -1` per repository for the commit line
# each status block shows ("+log"). They run in turn, run after run;
# velkran's CPU time (its git processes included) is shown per repository. Needs build/velkran. A
# benchmark, not a test: on a shared machine the figures are noisy.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
jobs=${2:-}
bin=${VELKRAN_BIN:-$PWD/build/velkran}
[ -x "$bin" ] || { echo "build/velkran is missing: run the set-up first" >&2; exit 1; }

source bench/sandbox.sh
git config --global advice.detachedHead false

source bench/trees.sh
flat_tree
nested_tree
deep_tree
clone_trees flat nested deep
trees=${TREES:-flat nested deep flat400s flat400l flat800s flat800l}

# 400 and 800 flat, built without cloning: 800 repositories with a commit of
# their own each (copies of one template, remote URLs of their own), checked
# out under names of 11 and of 40 characters.
git init -q --template= "$tmp/template"
echo template > "$tmp/template/README"
git -C "$tmp/template" add README
git -C "$tmp/template" commit -qm template
mkdir -p "$tmp/wide"
wide=0
[[ " $trees " == *" flat800"* ]] && wide=800
[[ $wide = 0 && " $trees " == *" flat400"* ]] && wide=400
for i in $(seq 1 "$wide"); do
  cp -a "$tmp/template" "$tmp/wide/r$i"
  git -C "$tmp/wide/r$i" commit -q --allow-empty -m "repository $i"
  printf '[remote "origin"]\n\turl = https://example.com/wide/r%d.git\n' "$i" >> "$tmp/wide/r$i/.git/config"
done
wide_tree() {  # wide_tree NAME COUNT WIDTH: COUNT submodules named by WIDTH characters
  local dir=$tmp/work/$1
  git init -q "$dir"
  : > "$dir/.gitmodules"
  : > "$tmp/index-info"
  for i in $(seq 1 "$2"); do
    local name
    name=$(printf "r%0$(( $3 - 1 ))d" "$i")
    cp -a "$tmp/wide/r$i" "$dir/$name"
    printf '[submodule "%s"]\n\tpath = %s\n\turl = https://example.com/wide/r%d.git\n' "$name" "$name" "$i" >> "$dir/.gitmodules"
    printf '160000 %s\t%s\n' "$(cat "$dir/$name/.git/refs/heads/main")" "$name" >> "$tmp/index-info"
  done
  git -C "$dir" update-index --index-info < "$tmp/index-info"
  git -C "$dir" add .gitmodules
  git -C "$dir" commit -qm "$2 submodules"
}
for tree in $trees; do
  case $tree in
    flat400s) wide_tree "$tree" 400 11 ;;
    flat400l) wide_tree "$tree" 400 40 ;;
    flat800s) wide_tree "$tree" 800 11 ;;
    flat800l) wide_tree "$tree" 800 40 ;;
  esac
done

source bench/counting_git.sh

source bench/timing.sh

jflag=()
[ -n "$jobs" ] && jflag=(-j "$jobs")
foreach=(git submodule foreach --recursive --quiet git status --porcelain)

# The floor: one status per repository that does not look into submodules, 2 at a time.
ours=("$bin" "${jflag[@]}" status)
floor=(sh -c 'xargs -P 2 -I{} git -C {} status --porcelain --ignore-submodules=dirty < "$0" > /dev/null' "$tmp/repos")
# The same with the commit line each status block shows: one `log -1` per repository as well.
floor_log=(sh -c 'xargs -P 2 -I{} git -C {} status --porcelain --ignore-submodules=dirty < "$0" > /dev/null
  xargs -P 2 -I{} git -C {} log -1 --abbrev=10 --date=short "--format=%H%x00%h%x00%ad %an%x00%s" < "$0" > /dev/null' \
  "$tmp/repos")

printf '%-9s %6s | %10s %8s %8s %8s | %10s %8s | %8s %9s | %8s %8s %8s\n' tree repos "velkran ms" "cpu/repo" \
  calls "per repo" "foreach ms" calls "floor ms" "+log ms" "/foreach" "/floor" "/+log"
for tree in $trees; do
  dir=$tmp/work/$tree
  { echo "$dir"; (cd "$dir" && "$real_git" submodule foreach --recursive --quiet pwd); } > "$tmp/repos"
  repos=$(wc -l < "$tmp/repos")
  # Interleaved: velkran, the foreach loop and the floors in turn, run after run.
  in_turn "$dir" ours foreach floor floor_log
  v_ms=${wall_ms[ours]} f_ms=${wall_ms[foreach]} floor_ms=${wall_ms[floor]} log_ms=${wall_ms[floor_log]}
  v_calls=$(calls "$dir" "$bin" "${jflag[@]}" status)
  f_calls=$(calls "$dir" "${foreach[@]}")
  printf '%-9s %6d | %10d %8.2f %8d %8.2f | %10d %8d | %8d %9d | %8.2f %8.2f %8.2f\n' "$tree" "$repos" "$v_ms" \
    "$(awk "BEGIN{print ${cpu_ms[ours]} / $repos}")" "$v_calls" "$(awk "BEGIN{print $v_calls / $repos}")" \
    "$f_ms" "$f_calls" "$floor_ms" "$log_ms" "$(awk "BEGIN{print $v_ms / $f_ms}")" \
    "$(awk "BEGIN{print $v_ms / $floor_ms}")" "$(awk "BEGIN{print $v_ms / $log_ms}")"
done
for tree in $trees; do
  [ "$tree" = deep ] || continue
  dir=$tmp/work/$tree
  printf '%-22s %8d ms %6d calls\n' "check ($tree)" "$(median_ms "$dir" "$bin" "${jflag[@]}" check)" \
    "$(calls "$dir" "$bin" "${jflag[@]}" check)"
  printf '%-22s %8d ms %6d calls\n' "sync --dry-run ($tree)" "$(median_ms "$dir" "$bin" "${jflag[@]}" sync --dry-run)" \
    "$(calls "$dir" "$bin" "${jflag[@]}" sync --dry-run)"
done
