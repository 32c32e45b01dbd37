#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz with clang 16 (AddressSanitizer
# and UndefinedBehaviorSanitizer on) in build-fuzz and runs each for
# FUZZ_SECONDS seconds (default 25), starting from its seed corpus in
# tests/fuzz/corpus/<target>/. A crash or broken contract fails the run and
# leaves the input in build-fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."

# Debian 12's clang 14 cannot compile libstdc++ 12's <expected>; 16 can.
packages=(clang-16 libclang-rt-16-dev llvm-16)  # llvm-16: the symbolizer for reports
source scripts/install_missing.sh
install_missing "${packages[@]}"

# clang 16 implements what libstdc++ 12's <expected> needs but reports an older
# __cpp_concepts, which hides std::expected; say the level it supports.
flags="-fsanitize=address,undefined,fuzzer-no-link -fno-omit-frame-pointer -fno-sanitize-recover=all"
flags+=" -D__cpp_concepts=202002L -Wno-macro-redefined"
launcher=()
if command -v ccache >/dev/null 2>&1; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++-16 "${launcher[@]}" \
  -DVELKRAN_FUZZ=ON -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DCMAKE_CXX_FLAGS="$flags"
cmake --build build-fuzz -j "$(nproc)" --target fuzz_all

seconds="${FUZZ_SECONDS:-25}"
export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1"
export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-16/bin/llvm-symbolizer
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
mkdir -p build-fuzz/artifacts
failed=()
for seeds in tests/fuzz/corpus/*/; do
  name="$(basename "$seeds")"
  # New inputs go to a scratch corpus; the committed seeds stay as they are.
  work="build-fuzz/corpus/$name"
  mkdir -p "$work"
  echo "== fuzz_$name for ${seconds}s"
  if ! "build-fuzz/tests/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="build-fuzz/artifacts/$name-" "$work" "$seeds"; then
    failed+=("$name")
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing failed: ${failed[*]} (inputs in build-fuzz/artifacts/)" >&2
  exit 1
fi
