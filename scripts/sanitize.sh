#!/usr/bin/env bash
# Builds velkran and its tests with AddressSanitizer and UndefinedBehavior-
# Sanitizer in build-asan (the velkran binary the end-to-end tests run
# included) and runs the whole test suite there. Any report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

flags="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all"
launcher=()
if command -v ccache >/dev/null 2>&1; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug "${launcher[@]}" \
  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined"
cmake --build build-asan -j "$(nproc)"

export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# The sanitizers look for memory faults, not more invariant coverage: fewer
# random projects keep the instrumented run inside its per-test time limit.
export VELKRAN_SCENARIOS="${VELKRAN_SCENARIOS:-4}"
cd build-asan && ctest --output-on-failure -j "$(nproc)"
