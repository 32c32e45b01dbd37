# Sourced by the benchmarks: a temporary directory $tmp (removed on exit) with
# an isolated HOME whose git identity and defaults the generated trees need.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export HOME=$tmp/home GIT_CONFIG_NOSYSTEM=1 NO_COLOR=1
mkdir -p "$HOME"
git config --global user.name bench
git config --global user.email bench@example.com
git config --global init.defaultBranch main
git config --global protocol.file.allow always

remote() {  # remote NAME: a bare repository with one commit, worked on in scratch/NAME
  git init -q --bare "$tmp/remotes/$1.git"
  git init -q "$tmp/scratch/$1"
  echo "$1" > "$tmp/scratch/$1/README"
  git -C "$tmp/scratch/$1" add README
  git -C "$tmp/scratch/$1" commit -qm "initial $1"
  git -C "$tmp/scratch/$1" push -q "$tmp/remotes/$1.git" HEAD:main
}
