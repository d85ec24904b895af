#!/usr/bin/env bash
# Builds everything and runs every test inside a private network namespace:
# once in a plain build, once under AddressSanitizer and UndefinedBehaviorSanitizer,
# and the engine's tests under ThreadSanitizer.
# BROLIX_SKIP_SANITIZERS=1, BROLIX_SKIP_TSAN=1 and BROLIX_SKIP_FUZZ=1 leave out those stages (quick local runs).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

jobs=$(nproc)

run_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DBROLIX_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" --parallel "$jobs"
  # Every test case runs in a private network namespace of its own (see cmake/BrolixTesting.cmake).
  ctest --test-dir "$dir" --output-on-failure --parallel "$jobs" --timeout 300
}

run_suite build -DCMAKE_BUILD_TYPE=RelWithDebInfo

if [ "${BROLIX_SKIP_SANITIZERS:-0}" != 1 ]; then
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
  run_suite build-sanitize -DCMAKE_BUILD_TYPE=Debug -DBROLIX_SANITIZE=ON -DBROLIX_WITH_BENCH=OFF
fi

# The engine shares records, flags and the log between its thread and the
# window's: its tests (with the kit and the simulator they drive) under
# ThreadSanitizer. Only what they need is built: no window, no benchmarks.
if [ "${BROLIX_SKIP_TSAN:-0}" != 1 ]; then
  cmake -S . -B build-tsan -G Ninja -DBROLIX_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBROLIX_TSAN=ON \
    -DBROLIX_WITH_UI=OFF -DBROLIX_WITH_BENCH=OFF >/dev/null
  cmake --build build-tsan --parallel "$jobs" --target brolix_engine_checks
  TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1} \
    ctest --test-dir build-tsan -R '^engine\.' --output-on-failure --parallel "$jobs" --timeout 300
fi

# The wire parsers' fuzz targets, each for a bounded time.
if [ "${BROLIX_SKIP_FUZZ:-0}" != 1 ]; then
  bash scripts/fuzz.sh
fi
