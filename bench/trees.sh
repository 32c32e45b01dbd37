# Sourced by the benchmarks after sandbox.sh: the generated trees, built from
# bare remotes under $tmp/remotes and cloned under $tmp/work.

add() {  # add PARENT CHILD PATH: records CHILD as a submodule of PARENT
  git -C "$tmp/scratch/$1" submodule add -q "$tmp/remotes/$2.git" "$3" 2>/dev/null
}
publish() {  # publish NAME: commits and pushes scratch/NAME
  git -C "$tmp/scratch/$1" commit -qm "submodules of $1"
  git -C "$tmp/scratch/$1" push -q "$tmp/remotes/$1.git" HEAD:main
}

flat_tree() {  # 150 flat submodules
  remote flat
  for i in $(seq 1 150); do remote "f$i"; add flat "f$i" "f$i"; done
  publish flat
}

nested_tree() {  # 8 mids with 5 leaves and one of 6 shared repositories each, 3 shared ones again at the top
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
}

deep_tree() {  # 400 at depth 2: 20 mids with 19 leaves each
  remote deep
  for m in $(seq 1 20); do
    remote "d$m"
    for l in $(seq 1 19); do remote "d${m}x$l"; add "d$m" "d${m}x$l" "x$l"; done
    publish "d$m"
    add deep "d$m" "d$m"
  done
  publish deep
}

clone_trees() {  # clone_trees NAME...: each tree's working copy, submodules cloned
  local tree
  for tree in "$@"; do
    git clone -q --recurse-submodules "$tmp/remotes/$tree.git" "$tmp/work/$tree" 2>/dev/null
  done
}
