#!/usr/bin/env bash
# Installs, by Debian package name, everything the build, the tests and the
# application need. Packages already present are skipped, so a second run is fast.
set -euo pipefail

packages=(
  # toolchain and test frameworks
  g++ clang cmake ninja-build pkg-config git
  # libFuzzer and the sanitizer runtimes for clang (only recommended by clang, so named here)
  libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # the reference loop the benchmarks measure the kit against (bench/ only)
  libuv1-dev
  # JUCE (modules and the juceaide it ships) and what its modules link against
  juce-modules-source libfreetype-dev libfontconfig1-dev libx11-dev libxrandr-dev
  libxinerama-dev libxcursor-dev libxext-dev libpng-dev libjpeg-dev zlib1g-dev
  # fonts: JUCE needs fontconfig and one system font; the embedded face comes from texgyre
  fontconfig fonts-dejavu-core fonts-texgyre
  # a display for window tests, and the private network namespace for network tests
  xvfb iproute2 util-linux
  # real pointer clicks in the window tests (XTest), and a window manager for the cases that need one
  libxtst-dev openbox
  # the formatter (scripts/format.sh) and the compiler cache the builds use when present
  clang-format ccache
  # screenshots of the window on a machine without a display (scripts/demo.sh)
  imagemagick
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "setup: not root and no sudo; as root run: apt-get install --no-install-recommends ${missing[*]}" >&2
    exit 1
  fi
  sudo=(sudo)
fi
echo "setup: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
