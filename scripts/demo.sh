#!/usr/bin/env bash
# Inside the private namespace: starts brolix-sim and the application against
# it. With a display (DISPLAY set) the window opens there. Without one the
# window runs on a private Xvfb screen of its own size and the screen is saved
# every BROLIX_SCREENSHOT_SECONDS seconds (default 2) to BROLIX_SCREENSHOT
# (default build/demo/main-window.png), replaced whole each time so a
# viewer never reads half a file. Everything started here stops when the
# window closes or on Ctrl-C. brolix-sim reads its control commands from the
# named pipe BUILD/brolix-sim.in (echo "leave QVR-Mic" > build/brolix-sim.in).
# Usage: demo.sh [build-folder] [brolix-sim switches...]
set -euo pipefail
build=${1:-build}
shift || true
sim="$build/sim/program/brolix-sim"
app="$build/app/BrolixControl"
shot=${BROLIX_SCREENSHOT:-$build/demo/main-window.png}
interval=${BROLIX_SCREENSHOT_SECONDS:-2}

control="$build/brolix-sim.in"
pids=()
cleanup()
{
  trap - EXIT INT TERM
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -f "$control"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

if [ ! -x "$sim" ] || [ ! -x "$app" ]; then
  echo "demo: build $app and $sim first (scripts/run.sh does)" >&2
  exit 1
fi

# The namespace has only loopback: the simulated manager offers one Velo
# interface of its own, so the application has a valid network to choose.
# Its standard input is a named pipe held open here (read and write, so opening
# it does not wait for a writer and the simulator never sees its end).
rm -f "$control"
mkfifo "$control"
exec 3<>"$control"
"$sim" --manager-interface velo0=02:00:00:00:00:01 "$@" <&3 > "$build/brolix-sim.log" 2>&1 & pids+=($!)
echo "demo: brolix-sim running (its output: $build/brolix-sim.log; its commands: echo ... > $control)"

if [ -z "${DISPLAY:-}" ]; then
  # The screen has the window's size: the window is centred and fills it.
  displayfile=$(mktemp)
  Xvfb -displayfd 3 -screen 0 890x520x24 -nolisten tcp 3>"$displayfile" 2>/dev/null & pids+=($!)
  for _ in $(seq 50); do [ -s "$displayfile" ] && break; sleep 0.1; done
  export DISPLAY=":$(head -n1 "$displayfile")"
  rm -f "$displayfile"
  mkdir -p "$(dirname "$shot")"
  echo "demo: no display; the window runs on Xvfb $DISPLAY and is saved every ${interval}s to $shot"
  (
    while sleep "$interval"; do
      import -window root "$shot.tmp.png" 2>/dev/null && mv -f "$shot.tmp.png" "$shot"
    done
  ) & pids+=($!)
fi

"$app" & app_pid=$!
pids+=("$app_pid")
wait "$app_pid" || true
echo "demo: the application has ended"
