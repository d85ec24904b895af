#!/usr/bin/env bash
# Builds what the main job needs (the application and the simulator, not the
# tests) and runs it inside a private network namespace: brolix-sim plays the
# local services and the devices, BrolixControl shows them. Without a display
# the window runs on a private Xvfb server and a screenshot is saved at a fixed
# interval (see scripts/demo.sh). Ctrl-C or closing the window ends everything.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --parallel "$(nproc)" --target BrolixControl brolix-sim
exec bash scripts/netns.sh bash scripts/demo.sh build "$@"
