#!/usr/bin/env bash
# Runs a command inside a private network namespace that has only the loopback
# interface, with multicast routed to it. Multicast DNS sent by the tests and the
# simulator stays inside; the machine's real interfaces never see it. Each call
# makes a fresh namespace (nested calls too), so every test case gets its own
# ports: two cases can both serve on the system's fixed loopback ports at once.
set -euo pipefail
if [ $# -eq 0 ]; then
  echo "usage: $0 command [args...]" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
exec unshare --map-root-user --net bash -c '
  set -e
  . "$1"
  shift
  exec "$@"' netns "$here/netns-loopback.sh" "$@"
