#!/usr/bin/env bash
# Cross-builds velkran for Windows x86-64 and tests it under wine:
#   1. installs mingw-w64 and wine when missing,
#   2. builds the Windows dependencies once into build-win-deps/ (reused when present;
#      VELKRAN_WIN_DEPS_DIR names another place),
#   3. builds build-win/velkran.exe and the unit tests,
#   4. runs the whole unit suite under wine (own WINEPREFIX in build-win/wine),
#   5. types Ctrl-C in a terminal at a program running a child (tests/wine/ctrl_c.sh),
#   6. runs an end-to-end smoke set against velkran.exe (tests/wine/smoke.sh),
#   7. runs the end-to-end suite (the host's e2e_tests) against velkran.exe
#      through tests/wine/run_exe.py, on two workers, and prints how many
#      tests ran, passed and skipped: every suite but the oracle and stress
#      suites (see below). VELKRAN_WINE_E2E_FILTER (a gtest filter) chooses
#      other tests ('*' for all); VELKRAN_WINE_E2E=0 leaves the step out.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
JOBS=$(nproc)

step_start=0
begin() { step_start=$(date +%s); echo "==> $*"; }
done_step() { echo "==> $1: $(( $(date +%s) - step_start )) s"; }

# --- 1. Tools ---------------------------------------------------------------
packages=(g++-mingw-w64-x86-64-posix wine64 libgnutls30 dpkg-dev cmake python3 openssl git libgtest-dev
          libcli11-dev nlohmann-json3-dev libtomlplusplus-dev bsdutils)
source scripts/install_missing.sh
install_missing "${packages[@]}"

# --- 2. Dependencies --------------------------------------------------------
# VELKRAN_WIN_DEPS_DIR may put the cache outside the checkout (kept across clean clones).
DEPS=${VELKRAN_WIN_DEPS_DIR:-$ROOT/build-win-deps}
PREFIX=$DEPS/prefix
TOOLCHAIN=$ROOT/cmake/mingw-w64.cmake
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cross=(-DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DVELKRAN_WIN_DEPS="$PREFIX" -DCMAKE_BUILD_TYPE=Release
       -DCMAKE_INSTALL_PREFIX="$PREFIX" "${launcher[@]}")

# Fetches the Debian source package $1 into $DEPS/src through a private source
# list and package lists, leaving the system's apt set-up alone.
debian_source() {
  local apt=$DEPS/apt
  local opts=(-o Dir::Etc::SourceList="$apt/sources.list" -o Dir::Etc::SourceParts="$apt/sources.list.d"
              -o Dir::State::Lists="$apt/lists" -o Dir::Cache::pkgcache="" -o Dir::Cache::srcpkgcache=""
              -o APT::Sandbox::User=root)
  if [ ! -f "$apt/updated" ]; then
    mkdir -p "$apt/lists/partial" "$apt/sources.list.d"
    cat > "$apt/sources.list" <<LIST
deb-src http://deb.debian.org/debian bookworm main
deb-src http://deb.debian.org/debian bookworm-updates main
deb-src http://deb.debian.org/debian-security bookworm-security main
LIST
    apt-get "${opts[@]}" update
    touch "$apt/updated"
  fi
  mkdir -p "$DEPS/src"
  (cd "$DEPS/src" && apt-get "${opts[@]}" source "$1")
}

# The one directory apt-get source unpacked for package $1.
source_dir() { find "$DEPS/src" -maxdepth 1 -mindepth 1 -type d -name "$1-*" | sort | tail -n 1; }

build_deps() {
  rm -rf "$PREFIX" "$DEPS/build"
  mkdir -p "$PREFIX/include" "$PREFIX/share/cmake" "$DEPS/build"

  # Header-only: CLI11 and nlohmann-json as Debian ships them.
  cp -r /usr/include/CLI /usr/include/nlohmann "$PREFIX/include/"
  cp -r /usr/share/cmake/CLI11 /usr/share/cmake/nlohmann_json "$PREFIX/share/cmake/"

  # toml++: Debian's headers, compiled once.
  cp -r /usr/include/toml++ "$PREFIX/include/"
  cmake -S "$ROOT/cmake/deps/tomlplusplus" -B "$DEPS/build/toml" "${cross[@]}" -DTOML_INCLUDE="$PREFIX/include"
  cmake --build "$DEPS/build/toml" -j "$JOBS" --target install

  # GoogleTest from the sources libgtest-dev ships.
  cmake -S /usr/src/googletest -B "$DEPS/build/gtest" "${cross[@]}" -DBUILD_GMOCK=OFF -Dgtest_disable_pthreads=OFF
  cmake --build "$DEPS/build/gtest" -j "$JOBS" --target install

  # fmt and libcurl from Debian's source packages.
  [ -n "$(source_dir fmtlib)" ] || debian_source fmtlib
  cmake -S "$(source_dir fmtlib)" -B "$DEPS/build/fmt" "${cross[@]}" -DFMT_DOC=OFF -DFMT_TEST=OFF \
    -DBUILD_SHARED_LIBS=OFF
  cmake --build "$DEPS/build/fmt" -j "$JOBS" --target install

  # utf8proc (terminal cell widths) from Debian's source package, static.
  [ -n "$(source_dir utf8proc)" ] || debian_source utf8proc
  cmake -S "$(source_dir utf8proc)" -B "$DEPS/build/utf8proc" "${cross[@]}" -DBUILD_SHARED_LIBS=OFF \
    -DUTF8PROC_INSTALL=ON -DUTF8PROC_ENABLE_TESTING=OFF
  cmake --build "$DEPS/build/utf8proc" -j "$JOBS" --target install

  # libcurl: static, Windows' own TLS (Schannel) and system certificate store,
  # HTTP and HTTPS only.
  [ -n "$(source_dir curl)" ] || debian_source curl
  cmake -S "$(source_dir curl)" -B "$DEPS/build/curl" "${cross[@]}" \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF \
    -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_USE_LIBSSH2=OFF -DCURL_USE_GSSAPI=OFF \
    -DHTTP_ONLY=ON -DCURL_DISABLE_LDAP=ON -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF \
    -DUSE_NGHTTP2=OFF -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=OFF -DENABLE_UNIX_SOCKETS=OFF \
    -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none
  cmake --build "$DEPS/build/curl" -j "$JOBS" --target install

  # The key of what was built, so a changed recipe rebuilds.
  deps_key > "$PREFIX/.built"
}

deps_key() {
  { declare -f build_deps; cat "$TOOLCHAIN" "$ROOT/cmake/deps/tomlplusplus/CMakeLists.txt"; } | sha256sum | cut -c1-16
}

begin "Windows dependencies ($PREFIX)"
if [ -f "$PREFIX/.built" ] && [ "$(cat "$PREFIX/.built")" = "$(deps_key)" ]; then
  echo "cached"
else
  build_deps
fi
done_step "dependencies"

# --- 3. Cross-build ---------------------------------------------------------
BUILD=$ROOT/build-win
begin "Cross-build ($BUILD)"
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DVELKRAN_WIN_DEPS="$PREFIX" \
  -DCMAKE_BUILD_TYPE=Release "${launcher[@]}"
cmake --build "$BUILD" -j "$JOBS"
done_step "cross-build"

# --- 4. Unit tests under wine -----------------------------------------------
export WINEPREFIX=$BUILD/wine WINEDEBUG=-all WINEARCH=win64
# No Mono or Gecko installer prompts: the programs here need neither. (Wine's
# Schannel, which libcurl uses, runs on GnuTLS: libgnutls30 above.)
export WINEDLLOVERRIDES="mscoree,mshtml="
# Debian's wine64 package keeps its programs in /usr/lib/wine.
WINE=$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)
WINESERVER=$(command -v wineserver || echo /usr/lib/wine/wineserver64)
export WINE WINESERVER
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  begin "Wine prefix"
  "$WINE" wineboot --init
  "$WINESERVER" -w
  done_step "wine prefix"
fi

# The relay that runs the host's git for tests/wine's git.exe stand-in.
RELAY_HOME=$BUILD/relay-home
mkdir -p "$RELAY_HOME"
git config --file "$RELAY_HOME/.gitconfig" user.name "Velkran Smoke"
git config --file "$RELAY_HOME/.gitconfig" user.email "smoke@example.invalid"
git config --file "$RELAY_HOME/.gitconfig" init.defaultBranch main
git config --file "$RELAY_HOME/.gitconfig" protocol.file.allow always
rm -f "$BUILD/relay.port"
# Git looks for no repository above wine's C: drive (which lies inside this checkout).
HOME=$RELAY_HOME GIT_CONFIG_NOSYSTEM=1 GIT_CEILING_DIRECTORIES=$WINEPREFIX/drive_c python3 "$ROOT/tests/wine/git_relay.py" "$BUILD/relay.port" &
relay_pid=$!
trap 'kill $relay_pid 2>/dev/null || true; "$WINESERVER" -k 2>/dev/null || true' EXIT
# One wine server for all the runs below (each program then starts quickly).
"$WINESERVER" -p 2>/dev/null || true  # (or the one already running)
for _ in $(seq 1 100); do [ -f "$BUILD/relay.port" ] && break; sleep 0.1; done
export VELKRAN_GIT_RELAY_PORT
VELKRAN_GIT_RELAY_PORT=$(cat "$BUILD/relay.port")
# wine puts WINEPATH in front of the Windows PATH: git is the stand-in.
export WINEPATH
WINEPATH="Z:$(echo "$BUILD/tests/wine-bin" | tr / '\\')"

begin "Unit tests under wine"
"$WINE" "$BUILD/tests/unit_tests.exe" --gtest_brief=1
done_step "unit tests under wine"

# --- 5. Ctrl-C typed in a terminal -----------------------------------------
begin "Ctrl-C in a terminal under wine"
bash "$ROOT/tests/wine/ctrl_c.sh" "$BUILD/tests/velkran_interrupt_probe.exe"
done_step "ctrl-c in a terminal"

# --- 6. End-to-end smoke under wine -----------------------------------------
begin "Smoke under wine"
bash "$ROOT/tests/wine/smoke.sh" "$BUILD/velkran.exe"
done_step "smoke under wine"

# --- 7. The end-to-end suite against velkran.exe ----------------------------
# The host's test program (scripts/test.sh builds it; built here when missing)
# runs velkran.exe through the launcher, which turns paths and the environment
# into the exe's and its output back. Tests the exe cannot pass under wine
# skip themselves with their reason.
#
# Each git call costs a wine process start and a trip through the relay
# (0.2-0.4 s), so the whole suite takes about 50 minutes on 2 cores. Left out
# by default: the oracle and stress suites, which replay many generated trees
# against git's own answers (thousands of git calls, over 40 of those
# minutes). What they check is the commands' logic, the same on every
# platform, and they run whole on Linux; the platform's own behaviour (paths,
# line ends, processes, console) is in the suites that run here.
E2E_DEFAULT='-StatusOracle.*:CheckOracle.*:SyncOracle.*:Scenarios.*:Parallel.*'
[ "${VELKRAN_WINE_E2E:-1}" = 1 ] || exit 0
HOST_BUILD=$ROOT/build
begin "End-to-end suite against velkran.exe under wine"
if [ ! -f "$HOST_BUILD/CMakeCache.txt" ]; then
  cmake -S "$ROOT" -B "$HOST_BUILD" -DCMAKE_BUILD_TYPE=Release "${launcher[@]}"
fi
cmake --build "$HOST_BUILD" -j "$JOBS" --target e2e_tests
# The launcher starts by full paths, as some tests run velkran with a PATH
# that holds neither python nor wine.
LAUNCHER=$BUILD/velkran-under-wine
PYTHON=$(python3 -c 'import sys; print(sys.executable)')
printf '#!/bin/sh\nexec %q %q "$@"\n' "$PYTHON" "$ROOT/tests/wine/run_exe.py" > "$LAUNCHER"
chmod +x "$LAUNCHER"
export VELKRAN_BINARY=$LAUNCHER VELKRAN_E2E_WINE=1 VELKRAN_WINE_EXE=$BUILD/velkran.exe VELKRAN_WINE_HOST_PATH=$PATH
export VELKRAN_WINE_GIT_DIR
VELKRAN_WINE_GIT_DIR="Z:$(echo "$BUILD/tests/wine-bin" | tr / '\\')"
E2E_LOGS=$BUILD/e2e-wine
rm -rf "$E2E_LOGS"
mkdir -p "$E2E_LOGS"
SHARDS=2
shard_pids=()
for ((i = 0; i < SHARDS; i++)); do
  GTEST_TOTAL_SHARDS=$SHARDS GTEST_SHARD_INDEX=$i "$HOST_BUILD/tests/e2e_tests" --gtest_brief=1 \
    --gtest_filter="${VELKRAN_WINE_E2E_FILTER:-$E2E_DEFAULT}" --gtest_output="json:$E2E_LOGS/shard-$i.json" \
    >"$E2E_LOGS/shard-$i.log" 2>&1 &
  shard_pids+=($!)
done
e2e_status=0
for pid in "${shard_pids[@]}"; do wait "$pid" || e2e_status=1; done
cat "$E2E_LOGS"/shard-*.log
python3 - "$E2E_LOGS"/shard-*.json <<'PY'
import json, sys
run = passed = skipped = failed = 0
for name in sys.argv[1:]:
    for suite in json.load(open(name))["testsuites"]:
        for case in suite["testsuite"]:
            if case.get("result") == "SUPPRESSED" or case.get("status") == "NOTRUN":
                continue
            run += 1
            if case.get("failures"):
                failed += 1
            elif case.get("result") == "SKIPPED":
                skipped += 1
            else:
                passed += 1
print(f"e2e under wine: {run} run, {passed} passed, {skipped} skipped, {failed} failed")
PY
done_step "e2e suite under wine"
exit "$e2e_status"
