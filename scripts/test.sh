#!/usr/bin/env bash
# Builds everything and runs every test inside a private network namespace:
# once in a Release build (-O3) with -Werror, once under AddressSanitizer and
# UndefinedBehaviorSanitizer (our code instrumented, JUCE compiled plain), the
# engine's tests under ThreadSanitizer, then the fuzz targets for a bounded
# time. Each stage says how long it took.
# BROLIX_SKIP_SANITIZERS=1, BROLIX_SKIP_TSAN=1 and BROLIX_SKIP_FUZZ=1 leave out those stages (quick local runs).
# ccache is used when it is installed (scripts/setup.sh installs it); a warm
# cache makes a rebuild a matter of linking.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

jobs=$(nproc)
# Most cases wait on the simulated devices' answers more than they compute, and
# every case holds at a load of twice the cores: a small machine runs two cases
# a core, so that the waits of the whole run fit its time.
test_jobs=$(( jobs < 8 ? 2 * jobs : jobs ))
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

# Runs a stage and reports its wall time.
stage() {
  local name=$1; shift
  local start=$SECONDS
  "$@"
  echo "test.sh: stage '$name' took $((SECONDS - start)) s"
}

run_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DBROLIX_WERROR=ON "${launcher[@]}" "$@" >/dev/null
  cmake --build "$dir" --parallel "$jobs"
  # Every test case runs in a private network namespace of its own (see cmake/BrolixTesting.cmake).
  ctest --test-dir "$dir" --output-on-failure --parallel "$test_jobs" --timeout 300
}

stage release run_suite build -DCMAKE_BUILD_TYPE=Release

if [ "${BROLIX_SKIP_SANITIZERS:-0}" != 1 ]; then
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
  stage sanitizers run_suite build-sanitize -DCMAKE_BUILD_TYPE=Debug -DBROLIX_SANITIZE=ON -DBROLIX_WITH_BENCH=OFF
fi

# The engine shares records, flags and the log between its thread and the
# window's: its tests (with the kit and the simulator they drive) under
# ThreadSanitizer. Only what they need is built: no window, no benchmarks.
run_tsan() {
  cmake -S . -B build-tsan -G Ninja -DBROLIX_WERROR=ON "${launcher[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBROLIX_TSAN=ON \
    -DBROLIX_WITH_UI=OFF -DBROLIX_WITH_BENCH=OFF >/dev/null
  cmake --build build-tsan --parallel "$jobs" --target brolix_engine_checks
  TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1} \
    ctest --test-dir build-tsan -R '^engine\.' --output-on-failure --parallel "$test_jobs" --timeout 300
}
if [ "${BROLIX_SKIP_TSAN:-0}" != 1 ]; then
  stage tsan run_tsan
fi

# The wire parsers' fuzz targets, each for a bounded time.
if [ "${BROLIX_SKIP_FUZZ:-0}" != 1 ]; then
  stage fuzz bash scripts/fuzz.sh
fi
