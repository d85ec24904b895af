#!/usr/bin/env bash
# Runs one test command cut off from the machine's sessions. It gets a private
# mount namespace whose /tmp is an empty folder of its own (the X servers'
# sockets in /tmp/.X11-unix and every other file there are out of reach), with
# HOME, TMPDIR and the XDG folders inside it and nothing of the user's session
# in its environment, and a private network namespace like scripts/netns.sh's,
# which also hides the X servers' abstract sockets. What the test writes there
# is gone when it ends. A checkout or build folder under the machine's /tmp is
# bound back into the case's /tmp at its own path, so a case runs wherever they
# lie.
# --x-server first starts an X server of its own there (a bare Xvfb: no window
# manager, no atoms made by others) and points DISPLAY at it. Without it no X
# server can be reached at all: JUCE's fallback to ":0" finds nothing.
# Usage: test-case.sh [--x-server] command [args...]
set -euo pipefail
x_server=0
if [ "${1:-}" = --x-server ]; then
  x_server=1
  shift
fi
if [ $# -eq 0 ]; then
  echo "usage: $0 [--x-server] command [args...]" >&2
  exit 2
fi

if [ "${BROLIX_TEST_CASE_INSIDE:-}" != 1 ]; then
  unset DISPLAY WAYLAND_DISPLAY XAUTHORITY DBUS_SESSION_BUS_ADDRESS SESSION_MANAGER
  export HOME=/tmp/home
  export XDG_CONFIG_HOME=$HOME/.config XDG_DATA_HOME=$HOME/.local/share XDG_STATE_HOME=$HOME/.local/state
  export XDG_CACHE_HOME=$HOME/.cache XDG_RUNTIME_DIR=/tmp/runtime
  # JUCE's temporary folder and std::filesystem::temp_directory_path follow TMPDIR.
  export TMPDIR=/tmp
  export BROLIX_TEST_CASE_INSIDE=1
  # Found without dirname: each process started here costs every case.
  case "$0" in
    */*) here=$(cd -P "${0%/*}" && pwd) ;;
    *) here=$(pwd -P) ;;
  esac
  # The case's empty /tmp would hide a checkout or build folder under the
  # machine's /tmp: these scripts, the test programs and what they start by
  # absolute path (the simulator, sources). Those folders are bound back at
  # their own paths inside the case. The build folder is the one holding
  # CMakeCache.txt above the working folder or the program, not just the
  # folder CTest runs a case in.
  keep=()
  keepFolder() {
    local kept rest=()
    for kept in "${keep[@]}"; do
      case "$1/" in "$kept"/*) return ;; esac
      case "$kept/" in "$1"/*) ;; *) rest+=("$kept") ;; esac
    done
    keep=("${rest[@]}" "$1")
  }
  program=
  [ "${1#/}" != "$1" ] && program=${1%/*}
  for folder in "${here%/scripts}" "$(pwd -P)" "$program"; do
    case "$folder/" in
      /tmp/?*) ;;
      *) continue ;;
    esac
    if [ "$folder" != "${here%/scripts}" ]; then
      root=$folder
      while [ "$root" != /tmp ] && [ ! -e "$root/CMakeCache.txt" ]; do
        root=${root%/*}
      done
      if [ "$root" != /tmp ]; then
        folder=$root
      fi
    fi
    if [ "$folder" = "$HOME" ] || [ "$folder" = "$XDG_RUNTIME_DIR" ]; then
      echo "test-case.sh: $folder is a folder each case makes for itself in its own /tmp; move it elsewhere" >&2
      exit 2
    fi
    keepFolder "$folder"
  done
  BROLIX_TEST_CASE_KEEP=
  for folder in "${keep[@]}"; do
    BROLIX_TEST_CASE_KEEP+=$folder$'\n'
  done
  export BROLIX_TEST_CASE_KEEP
  flag=()
  [ "$x_server" = 1 ] && flag=(--x-server)
  # One user namespace with both the mount and the network namespace; this
  # script, run again, sets them up inside.
  exec unshare --map-root-user --mount --net "$here/test-case.sh" "${flag[@]}" "$@"
fi

# Inside the namespaces, as their root. A test that calls this script again
# gets fresh ones. A user namespace that maps every id is the machine's own:
# never mount over its /tmp.
read -r _ _ ids </proc/self/uid_map
if [ "$ids" = 4294967295 ]; then
  echo "test-case.sh: BROLIX_TEST_CASE_INSIDE is set outside a test case's namespaces" >&2
  exit 2
fi
# The machine's /tmp stays open on descriptor 8 while the tmpfs covers it:
# the kept folders are bound back from there. Paths are passed to mount as
# they stand (--no-canonicalize): resolved by name they would lead into the
# new, empty /tmp.
exec 8</tmp
mount -t tmpfs -o mode=1777 tmpfs /tmp
if [ -n "$BROLIX_TEST_CASE_KEEP" ]; then
  while IFS= read -r folder; do
    [ -z "$folder" ] && continue
    mkdir -p "$folder"
    mount --no-canonicalize --rbind "/proc/self/fd/8/${folder#/tmp/}" "$folder"
  done <<<"$BROLIX_TEST_CASE_KEEP"
  # The working folder by its path again: now the bound one.
  cd "$PWD"
fi
exec 8<&-
unset BROLIX_TEST_CASE_KEEP
# Xvfb writes its compiled keymap to /var/lib/xkb under the display's number,
# which is the same in every case: that folder is private too.
if [ "$x_server" = 1 ] && [ -d /var/lib/xkb ]; then
  mount -t tmpfs tmpfs /var/lib/xkb
fi
. "${0%/*}/netns-loopback.sh"
unset BROLIX_TEST_CASE_INSIDE
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_STATE_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
if [ "$x_server" = 0 ]; then
  exec "$@"
fi

# Xvfb names its display once it accepts connections (-displayfd); a loaded
# machine may take a while to start it.
displayfile=/tmp/xvfb-display
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$displayfile" 2>/tmp/xvfb.log &
server=$!
for _ in $(seq 600); do
  [ -s "$displayfile" ] && break
  if ! kill -0 "$server" 2>/dev/null; then
    break
  fi
  sleep 0.05
done
if [ ! -s "$displayfile" ]; then
  echo "test-case.sh: Xvfb did not start:" >&2
  cat /tmp/xvfb.log >&2
  kill "$server" 2>/dev/null || true
  exit 1
fi
export DISPLAY=":$(head -n1 "$displayfile")"
status=0
"$@" || status=$?
kill "$server" 2>/dev/null || true
wait "$server" 2>/dev/null || true
if [ "$status" -gt 128 ]; then
  # End by the test's own signal, so that CTest names it (SegFault, ...).
  kill -s "$((status - 128))" $$ || true
fi
exit "$status"
