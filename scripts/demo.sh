#!/usr/bin/env bash
# Inside the private namespace: starts what the build has of the simulator and the
# application. Stops everything it started when it ends (Ctrl-C).
set -euo pipefail
build=${1:-build}
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait || true; }
trap cleanup EXIT INT TERM

if [ -x "$build/sim/program/brolix-sim" ]; then
  "$build/sim/program/brolix-sim" & pids+=($!)
fi
if [ -x "$build/app/BrolixControl_artefacts/BrolixControl" ]; then
  display=()
  if [ -z "${DISPLAY:-}" ]; then display=(xvfb-run -a); fi
  "${display[@]}" "$build/app/BrolixControl_artefacts/BrolixControl"
elif [ ${#pids[@]} -gt 0 ]; then
  echo "demo: simulator running (Ctrl-C stops it)"
  wait
else
  echo "demo: nothing to run yet; the build holds only libraries and tests"
fi
