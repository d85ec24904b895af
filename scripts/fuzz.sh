#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time
# (BROLIX_FUZZ_SECONDS, default 30), each in a private network namespace (the
# DNS-SD target's operations join the mDNS group). A crash or a sanitizer report
# fails the run. BROLIX_FUZZ_DIR names the build folder (default build-fuzz).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
seconds=${BROLIX_FUZZ_SECONDS:-30}
dir=${BROLIX_FUZZ_DIR:-build-fuzz}
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" \
  -DBROLIX_FUZZ=ON -DBROLIX_WITH_UI=OFF -DBROLIX_WITH_BENCH=OFF >/dev/null
# Each line: a target and the folder of its checked-in seeds ("-" for none).
mapfile -t lines < "$dir/fuzzers.txt"
fuzzers=()
declare -A seeds=()
for line in "${lines[@]}"; do
  read -r name seed_dir <<<"$line"
  fuzzers+=("$name")
  seeds[$name]=$seed_dir
done
if [ ${#fuzzers[@]} -eq 0 ]; then
  echo "fuzz: no fuzz targets"
  exit 0
fi
cmake --build "$dir" --parallel "$(nproc)" --target "${fuzzers[@]}"
for f in "${fuzzers[@]}"; do
  exe=$(find "$dir" -type f -name "$f" -perm -u+x | head -n 1)
  # A scratch corpus per run, started from the seeds, so the checked-in ones stay as they are.
  corpus="$dir/corpus/$f"
  rm -rf "$corpus"
  mkdir -p "$corpus"
  if [ "${seeds[$f]}" != "-" ] && [ -d "${seeds[$f]}" ]; then
    cp "${seeds[$f]}"/* "$corpus"/ 2>/dev/null || true
  fi
  echo "fuzz: $f for ${seconds}s"
  bash scripts/netns.sh "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$dir/" \
    -print_final_stats=1 "$corpus" 2>&1 | tail -n 15
  # A crash leaves the runner's status non-zero; pipefail carries it.
done
