#!/usr/bin/env bash
# The application's own cost while it runs: BrolixControl on a private Xvfb
# screen against brolix-sim (three devices) in a private network namespace,
# for SECONDS each in two states: no device selected, then the eight-channel
# preamplifier selected and metering (selected by a real pointer click on its
# list button, through XTest). Reported: the CPU time of the application
# process (user + system, from /proc) per second of wall time, in percent of
# one core. Other load on the machine does not enter the figure.
# Usage: bash bench/app_cpu.sh [build-folder] [seconds]   (default: build 60)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
seconds=${2:-60}
if [ -z "${BROLIX_IN_NETNS:-}" ]; then
  exec bash scripts/netns.sh bash "$0" "$build" "$seconds"
fi

sim="$build/sim/program/brolix-sim"
app="$build/app/BrolixControl"
for program in "$sim" "$app"; do
  [ -x "$program" ] || { echo "app_cpu: build $program first" >&2; exit 1; }
done

work=$(mktemp -d)
pids=()
cleanup()
{
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# CPU ticks (user + system) the process has used so far.
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

# A first-button click at x, y of the screen, as the X server sees a person make it.
click()
{
  python3 - "$1" "$2" <<'PY'
import ctypes, sys
x11 = ctypes.CDLL("libX11.so.6"); xtst = ctypes.CDLL("libXtst.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
display = ctypes.c_void_p(x11.XOpenDisplay(None))
if not display:
    sys.exit("app_cpu: no X display")
xtst.XTestFakeMotionEvent(display, -1, int(sys.argv[1]), int(sys.argv[2]), 0)
xtst.XTestFakeButtonEvent(display, 1, 1, 0)
xtst.XTestFakeButtonEvent(display, 1, 0, 0)
x11.XFlush(display); x11.XCloseDisplay(display)
PY
}

measure()
{
  local label=$1 pid=$2 before after
  before=$(ticks "$pid")
  sleep "$seconds"
  after=$(ticks "$pid")
  awk -v t=$((after - before)) -v hz="$(getconf CLK_TCK)" -v s="$seconds" -v l="$label" \
    'BEGIN { printf "%-40s %6.2f %% of a core (%.2f s CPU in %d s)\n", l, 100 * t / hz / s, t / hz, s }'
}

"$sim" --manager-interface velo0=02:00:00:00:00:01 > "$work/sim.log" 2>&1 & pids+=($!)
# The screen has the window's size: the window (no window manager) fills it from 0, 0.
Xvfb -displayfd 3 -screen 0 890x520x24 -nolisten tcp 3>"$work/display" 2>/dev/null & pids+=($!)
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$work/display")"
mkdir -p "$work/home"
HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" "$app" > "$work/app.log" 2>&1 & app_pid=$!
pids+=("$app_pid")

sleep 10 # start-up and the first device refreshes
measure "3 devices, none selected" "$app_pid"
# The list is sorted by name: Plindar-Amb, QVR-Mic, Tandi-8ch; 60 pixels a button from
# y = 104 (BROLIX_BENCH_TANDI_Y moves the click for a build that lists them otherwise).
click 81 "${BROLIX_BENCH_TANDI_Y:-254}"
sleep 3
measure "Tandi-8ch selected, metering" "$app_pid"
if [ -n "${BROLIX_BENCH_SCREENSHOT:-}" ]; then
  import -window root "$BROLIX_BENCH_SCREENSHOT"
fi
