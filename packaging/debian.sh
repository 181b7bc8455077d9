#!/usr/bin/env bash
# Builds the Debian package from the Linux build with Debian's own tools: the
# files staged as installed, a man page from the command's own help, the
# dependencies read from the binaries by dpkg-shlibdeps, then dpkg-deb.
# Every input comes from the environment (packaging/CMakeLists.txt sets it).
set -euo pipefail
: "${VERSION:?}" "${DEB:?}" "${CLI:?}" "${VST3:?}" "${SOURCE_DIR:?}" "${VENDOR:?}" "${EMAIL:?}" "${HOMEPAGE:?}"
LV2=${LV2:-}
CONSOLE_VST3=${CONSOLE_VST3:-}
CONSOLE_LV2=${CONSOLE_LV2:-}
maintainer="$VENDOR <$EMAIL>"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=$work/debian/quillora   # where dpkg-shlibdeps expects a package's files
doc=$root/usr/share/doc/quillora

# Debian's usual strip: no symbols, no compiler notes; shared objects keep
# only what the dynamic loader needs.
strip_options=(--remove-section=.comment --remove-section=.note)

# A bundle is copied as files 0644 and folders 0755, its shared objects stripped.
install_bundle() {
  local from=$1 to=$2
  mkdir -p "$(dirname "$to")"
  cp -RL "$from" "$to"
  find "$to" -type d -exec chmod 0755 {} +
  find "$to" -type f -exec chmod 0644 {} +
  find "$to" -type f -name '*.so' -exec strip "${strip_options[@]}" --strip-unneeded {} +
}

install -D -m 0755 "$CLI" "$root/usr/bin/quillora"
strip "${strip_options[@]}" "$root/usr/bin/quillora"
install_bundle "$VST3" "$root/usr/lib/vst3/Quillora.vst3"
[ -z "$LV2" ] || install_bundle "$LV2" "$root/usr/lib/lv2/Quillora.lv2"
[ -z "$CONSOLE_VST3" ] || install_bundle "$CONSOLE_VST3" "$root/usr/lib/vst3/QuilloraConsole.vst3"
[ -z "$CONSOLE_LV2" ] || install_bundle "$CONSOLE_LV2" "$root/usr/lib/lv2/QuilloraConsole.lv2"

install -D -m 0644 "$SOURCE_DIR/README.md" "$doc/README.md"
install -D -m 0644 "$SOURCE_DIR/LICENSE" "$doc/LICENSE"

# Dates are the last commit's, so that a rebuild gives the same package:
# help2man and dpkg-deb read this variable.
SOURCE_DATE_EPOCH=$(git -C "$SOURCE_DIR" log -1 --format=%ct 2>/dev/null || date +%s)
export SOURCE_DATE_EPOCH
release_date=$(date -R -d "@$SOURCE_DATE_EPOCH")

# The changelog and the copyright file Debian asks of every package.
cat >"$work/debian/changelog" <<CHANGELOG
quillora ($VERSION) unstable; urgency=medium

  * Release $VERSION.

 -- $maintainer  $release_date
CHANGELOG
gzip -9n <"$work/debian/changelog" >"$doc/changelog.gz"
cat >"$doc/copyright" <<COPYRIGHT
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: Quillora
Upstream-Contact: $maintainer
Source: $HOMEPAGE

Files: *
Copyright: $(date -u -d "$release_date" +%Y) $VENDOR
License: GPL-3
 This program is free software: you can redistribute it and/or modify it
 under the terms of the GNU General Public License version 3 as published by
 the Free Software Foundation.
 .
 On Debian systems, the complete text of the GNU General Public License
 version 3 can be found in "/usr/share/common-licenses/GPL-3" (and in
 /usr/share/doc/quillora/LICENSE).
COPYRIGHT

mkdir -p "$root/usr/share/man/man1"
help2man --no-info --no-discard-stderr --version-string="$VERSION" --section=1 \
  --name="host the Quillora compressor plug-in from the command line" "$CLI" \
  | gzip -9n >"$root/usr/share/man/man1/quillora.1.gz"

cat >"$work/debian/control" <<CONTROL
Source: quillora
Section: sound
Priority: optional
Maintainer: $maintainer
Homepage: $HOMEPAGE
Standards-Version: 4.6.2
Rules-Requires-Root: no

Package: quillora
Architecture: any
Depends: \${shlibs:Depends}
Description: stereo bus and master compressor (VST3 and LV2 plug-in)
 Quillora is a feed-forward, stereo-linked, soft-knee compressor for buses and
 masters, with a side-chain high-pass filter, a program-dependent Auto
 release, make-up gain and a parallel mix. It adds no latency.
 Quillora Console, a second plug-in, passes audio untouched and shows every
 Quillora on the machine side by side, to watch and set them in one window.
 .
 This package holds the plug-in for VST3 and LV2 hosts and the quillora command, which
 hosts the plug-in to show its parameters and to render audio files.
CONTROL

mkdir -p "$root/DEBIAN"
(cd "$work" && mapfile -t binaries < <(find debian/quillora/usr -type f \( -name '*.so' -o -path '*/usr/bin/*' \) | sort) \
  && dpkg-shlibdeps -Tdebian/substvars "${binaries[@]}" \
  && dpkg-gencontrol -v"$VERSION" -Tdebian/substvars -P"$root")
(cd "$root" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' | sort -z | xargs -0 md5sum) >"$root/DEBIAN/md5sums"

mkdir -p "$(dirname "$DEB")"
dpkg-deb --root-owner-group -Zxz --build "$root" "$DEB" >/dev/null
echo "package: $DEB"
