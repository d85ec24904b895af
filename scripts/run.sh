#!/usr/bin/env bash
# Builds what the main job needs (the application and the simulator, not the
# tests) and runs it inside a private network namespace: brolix-sim plays the
# local services and the devices, BrolixControl shows them. Without a display
# the window runs on a private Xvfb server and a screenshot is saved at a fixed
# interval (see scripts/demo.sh). Ctrl-C or closing the window ends everything.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# Configured once: configuring again rewrites inputs of the embedded fonts and
# pictures and so rebuilds them and relinks. A build folder that exists (of
# scripts/test.sh, say) is used as it is; ninja configures again by itself when
# a CMakeLists.txt changes.
if [ ! -f build/CMakeCache.txt ]; then
  echo "run: configuring the build folder (first run only)" >&2
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build build --parallel "$(nproc)" --target BrolixControl brolix-sim
exec bash scripts/netns.sh bash scripts/demo.sh build "$@"
