#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time.
# FUZZ_SECONDS sets the time per target (default 30).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-30}
dir=build-fuzz

CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBROLIX_FUZZ=ON \
  -DBROLIX_WERROR=ON -DBROLIX_WITH_UI=OFF -DBROLIX_WITH_BENCH=OFF >/dev/null

targets=(fuzz_dnswire_parse)
cmake --build "$dir" --parallel "$(nproc)" --target "${targets[@]}"

declare -A corpus=([fuzz_dnswire_parse]=platform/dnssd/fuzz/corpus)
for target in "${targets[@]}"; do
  binary=$(find "$dir" -type f -name "$target" -perm -u+x | head -n 1)
  # Run on a scratch copy so the checked-in seeds stay as they are.
  work=$(mktemp -d)
  cp "${corpus[$target]}"/* "$work"/
  echo "fuzz: $target for ${seconds}s"
  "$binary" -max_total_time="$seconds" -timeout=10 -artifact_prefix="$dir/" -rss_limit_mb=2048 -print_final_stats=1 "$work" 2>&1 | tail -n 15
  rm -rf "$work"
done
