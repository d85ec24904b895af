#!/usr/bin/env bash
# scripts/test-case.sh run from a checkout and a build folder under /tmp, the
# build folder inside the checkout and beside it: a case started in a folder
# of the build (as CTest starts it) reaches the checkout's scripts and sources
# and the build's other programs by their own paths, and still sees nothing
# else of the /tmp it was started from. Runs inside a case of its own, so the
# /tmp it fills is already a private one.
set -euo pipefail
checkout=$(cd "$(dirname "$0")/.." && pwd)
failures=0

# A program of the build that a test would start by absolute path, run from
# the folder CTest would run it in.
check_layout() {
  local clone=$1 build=$2
  mkdir -p "$clone/scripts" "$clone/app" "$build/app/ui" "$build/sim"
  cp "$checkout/scripts/test-case.sh" "$checkout/scripts/netns-loopback.sh" "$clone/scripts/"
  echo source >"$clone/app/source.txt"
  touch "$build/CMakeCache.txt"
  printf '#!/bin/sh\necho simulated\n' >"$build/sim/program"
  cat >"$build/app/ui/probe" <<END
#!/bin/sh
[ "\$(pwd)" = "$build/app/ui" ] || { echo "runs in \$(pwd), not $build/app/ui"; exit 1; }
[ "\$(cat "$clone/app/source.txt")" = source ] || { echo "the checkout's sources are out of reach"; exit 1; }
[ "\$("$build/sim/program")" = simulated ] || { echo "the build's other programs are out of reach"; exit 1; }
[ ! -e /tmp/left-outside ] || { echo "the /tmp it was started from shows through"; exit 1; }
touch /tmp/written-inside
echo reached
END
  chmod +x "$build/sim/program" "$build/app/ui/probe"

  local output
  if ! output=$(cd "$build/app/ui" && "$clone/scripts/test-case.sh" "$build/app/ui/probe" 2>&1) \
    || [ "$output" != reached ]; then
    echo "FAIL checkout $clone, build $build: $output"
    failures=$((failures + 1))
  fi
  if [ -e /tmp/written-inside ]; then
    echo "FAIL checkout $clone, build $build: a file the case wrote in its /tmp is left outside"
    failures=$((failures + 1))
  fi
  rm -rf "$clone" "$build"
}

touch /tmp/left-outside
check_layout /tmp/clone /tmp/clone/build
check_layout /tmp/clone /tmp/builds/release
check_layout /tmp/work/brolix /tmp/work/brolix-build
rm -f /tmp/left-outside

[ "$failures" = 0 ] && echo "test-case.sh reaches a checkout and build under /tmp"
exit "$((failures > 0))"
