#!/usr/bin/env bash
# What the Windows cross-build and its Wine tests need: MinGW-w64, Wine, and
# libjpeg and libpng built for MinGW from Debian's own sources (Debian ships
# no MinGW package of either). Idempotent and quiet when already done.
set -euo pipefail

prefix=${1:?usage: setup-windows.sh PREFIX}   # where the MinGW libraries go
packages=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64 cmake ninja-build dpkg-dev xvfb xauth
  nsis)   # makensis and its amd64 stubs: the installer
host=x86_64-w64-mingw32

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive

sources_file=/etc/apt/sources.list.d/quillora-deb-src.sources
if [ ! -f "$sources_file" ]; then
  "${sudo_cmd[@]}" tee "$sources_file" >/dev/null <<'SRC'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  updated=no
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ] || [ "${updated:-yes}" = no ]; then
  echo "setup-windows: installing ${missing[*]:-source lists}" >&2
  "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=900 update -qq
  [ ${#missing[@]} -eq 0 ] || "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Builds one Debian source package with CMake for MinGW into the prefix.
build_from_source() {
  local package=$1 marker=$2; shift 2
  [ -f "$prefix/$marker" ] && return 0
  echo "setup-windows: building $package for MinGW" >&2
  local work
  work=$(mktemp -d)
  (cd "$work" && apt-get source -qq --download-only "$package" >/dev/null 2>&1 && dpkg-source -x --no-check ./*.dsc src >/dev/null)
  cmake -Wno-dev -S "$work/src" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_SYSTEM_PROCESSOR=x86_64 -DCMAKE_C_COMPILER=$host-gcc-posix -DCMAKE_RC_COMPILER=$host-windres \
    -DCMAKE_FIND_ROOT_PATH_MODE_PROGRAM=NEVER -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY \
    -DCMAKE_INSTALL_PREFIX="$prefix" "$@" >"$work/log" 2>&1 || { cat "$work/log" >&2; exit 1; }
  cmake --build "$work/build" >"$work/log" 2>&1 || { cat "$work/log" >&2; exit 1; }
  cmake --install "$work/build" >/dev/null
  if [ -f "$work/src/jpegint.h" ]; then
    # Debian's own libjpeg package also ships the internal header JUCE includes.
    cp "$work/src/jpegint.h" "$prefix/include/"
    # JUCE includes jpeglib.h inside a namespace after windows.h and expects
    # "boolean" there: declare it even when rpcndr.h already has (same type).
    sed -i '/#ifndef __RPCNDR_H__/{N;N;s/#ifndef __RPCNDR_H__[^\n]*\n\(typedef unsigned char boolean;\)\n#endif/\1/}' \
      "$prefix/include/jconfig.h"
  fi
  rm -rf "$work"
}

mkdir -p "$prefix"
build_from_source libjpeg-turbo lib/libjpeg.a -DENABLE_SHARED=OFF -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF
build_from_source libpng1.6 lib/libpng.a -DPNG_SHARED=OFF -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
  -DZLIB_LIBRARY=/usr/$host/lib/libz.a -DZLIB_INCLUDE_DIR=/usr/$host/include
