#!/usr/bin/env bash
# Builds the system and runs its main job inside a private network namespace:
# the simulated services and devices, and the application against them when it is built.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --parallel "$(nproc)"
exec bash scripts/netns.sh bash scripts/demo.sh build
