#!/usr/bin/env bash
# Installs what the build and the tests need from Debian's archive.
# Idempotent and quiet when everything is already present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config patch   # patch: JUCE's mends (cmake/juce-patches)
  juce-modules-source lv2-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libasound2-dev libfreetype-dev libx11-dev libxext-dev libxinerama-dev libxrandr-dev libxcursor-dev
  libflac-dev libvorbis-dev libogg-dev libjpeg-dev libpng-dev zlib1g-dev
  xvfb xauth fontconfig-config fonts-dejavu-core
  clang libclang-rt-14-dev llvm   # the fuzz build: libFuzzer, sanitizer runtimes, symbolizer
  xdotool xsettingsd x11-apps
  sordi lilv-utils jalv jackd2 x11-utils   # the LV2 tests: Turtle validation, real LV2 hosts, xwininfo
  audacity lv2-examples   # the Audacity test: Debian's Audacity and a small LV2 to prove its driver on
  dpkg-dev lintian help2man   # the Debian package: dependencies, checks, man page
  x11-xserver-utils libxdamage-dev libxres-dev   # xrdb for the HiDPI test; redraw and X resource counts
  strace   # the connections a headless plug-in attempts
  openbox   # a small window manager for the strict VST3 host's desktop cases
  ardour qtractor gdb   # real DAWs' own windows hosting ours; gdb keeps a backtrace of a host that dies
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}" >&2
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=900 update -qq
"${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
