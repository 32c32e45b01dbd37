#!/usr/bin/env bash
# Makes the release packages and runs each one's program from its installed
# files; both land in build/packages/:
#   1. velkran_<version>_amd64.deb (CPack, from the install rules of build/):
#      unpacked into a scratch root, where the program prints its version and
#      the status of a small repository with a submodule;
#   2. velkran-<version>-windows-x86_64.zip: velkran.exe of the cross-build
#      (build-win/, run scripts/windows.sh first), the PowerShell completion
#      script, the README; unpacked, the exe prints its version under wine.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
OUT=$ROOT/build/packages

source scripts/install_missing.sh
install_missing dpkg-dev

fail() { echo "package check failed: $*" >&2; exit 1; }
# Fails unless the text $1 holds the string $2.
expect_in() { [[ "$1" == *"$2"* ]] || fail "expected '$2' in: $1"; }

SCRATCH=$(mktemp -d)
trap 'rm -rf "$SCRATCH"' EXIT

# --- 1. Debian package -------------------------------------------------------
[ -f build/CMakeCache.txt ] || cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$(nproc)"
VERSION=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' build/CPackConfig.cmake)
[ -n "$VERSION" ] || fail "no CPACK_PACKAGE_VERSION in build/CPackConfig.cmake"
ARCH=$(dpkg --print-architecture)
DEB=$OUT/velkran_${VERSION}_${ARCH}.deb
mkdir -p "$OUT"
rm -f "$DEB"
(cd build && cpack -G DEB -B "$OUT" >/dev/null)
[ -f "$DEB" ] || fail "cpack made no $DEB"
rm -rf "$OUT/_CPack_Packages"
echo "==> $DEB"

# Dependencies: the package of every shared library the program links, and git.
depends=$(dpkg-deb --field "$DEB" Depends)
echo "    Depends: $depends"
expect_in "$depends" "git"
DEB_ROOT=$SCRATCH/deb-root
dpkg -x "$DEB" "$DEB_ROOT"
installed=$DEB_ROOT/usr/bin/velkran
for library in $(objdump -p "$installed" | awk '$1 == "NEEDED" {print $2}'); do
  owners=$(dpkg -S "*/$library" | cut -d: -f1 | sort -u)
  declared=""
  for owner in $owners; do [[ ", $depends," == *", $owner "* || ", $depends," == *", $owner,"* ]] && declared=$owner; done
  [ -n "$declared" ] || fail "$library (of ${owners//$'\n'/ }) is not among the dependencies: $depends"
done

for file in usr/bin/velkran usr/share/man/man1/velkran.1 usr/share/bash-completion/completions/velkran \
            usr/share/zsh/site-functions/_velkran usr/share/fish/vendor_completions.d/velkran.fish; do
  [ -f "$DEB_ROOT/$file" ] || fail "$file missing from the package"
done
expect_in "$("$installed" version)" "velkran v$VERSION"

# One status on a real repository with a submodule, from the installed program.
export HOME=$SCRATCH/home GIT_CONFIG_NOSYSTEM=1
mkdir -p "$HOME"
git config --global user.name "Package Check"
git config --global user.email "package-check@example.invalid"
git config --global init.defaultBranch main
git config --global protocol.file.allow always
git init -q "$SCRATCH/lib"
git -C "$SCRATCH/lib" commit -q --allow-empty -m "Start lib"
git init -q "$SCRATCH/app"
git -C "$SCRATCH/app" submodule --quiet add "$SCRATCH/lib" lib
git -C "$SCRATCH/app" commit -q -m "Add lib"
echo draft > "$SCRATCH/app/notes.txt"
status=$(cd "$SCRATCH/app" && "$installed" status)
expect_in "$status" "root [main]"
expect_in "$status" "1?"
expect_in "$status" "├─✔  lib [main]"
expect_in "$status" "1 submodules"
echo "    installed velkran: version and status ran"

# --- 2. Windows zip ----------------------------------------------------------
EXE=$ROOT/build-win/velkran.exe
[ -f "$EXE" ] || fail "$EXE missing: run scripts/windows.sh first"
NAME=velkran-$VERSION-windows-x86_64
ZIP=$OUT/$NAME.zip
STAGE=$SCRATCH/$NAME
mkdir -p "$STAGE"
cp "$EXE" "$STAGE/velkran.exe"
cp build/docs/velkran.ps1 "$STAGE/velkran.ps1"
cp README.md "$STAGE/README.md"
for licence in LICENSE LICENSE.md LICENSE.txt COPYING; do
  if [ -f "$licence" ]; then cp "$licence" "$STAGE/"; fi
done
rm -f "$ZIP"
(cd "$SCRATCH" && cmake -E tar cf "$ZIP" --format=zip "$NAME")
echo "==> $ZIP"

UNZIPPED=$SCRATCH/unzipped
mkdir -p "$UNZIPPED"
(cd "$UNZIPPED" && cmake -E tar xf "$ZIP")
for file in velkran.exe velkran.ps1 README.md; do
  [ -f "$UNZIPPED/$NAME/$file" ] || fail "$file missing from the zip"
done

# The cross-build's wine prefix and settings (see scripts/windows.sh).
export WINEPREFIX=$ROOT/build-win/wine WINEDEBUG=-all WINEARCH=win64 WINEDLLOVERRIDES="mscoree,mshtml="
WINE=$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)
WINESERVER=$(command -v wineserver || echo /usr/lib/wine/wineserver64)
version=$("$WINE" "$UNZIPPED/$NAME/velkran.exe" version | tr -d '\r')
"$WINESERVER" -w
expect_in "$version" "velkran v$VERSION"
expect_in "$version" "Platform: windows/x86_64"
echo "    velkran.exe from the zip: version ran under wine"
