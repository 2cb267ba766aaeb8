#!/usr/bin/env bash
# Installs into a temporary prefix, checks the files and validates the desktop entry and the
# AppStream metadata, then builds the Debian package and lists its contents and dependencies.
# Usage: check-install.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/usr" >/dev/null
app_id=org.regexfilter.RegexFilter
for file in bin/regex-filter \
    share/applications/$app_id.desktop \
    share/metainfo/$app_id.metainfo.xml \
    share/icons/hicolor/scalable/apps/$app_id.svg \
    share/icons/hicolor/32x32/apps/$app_id.png; do
    [ -f "$work/usr/$file" ] || { echo "missing after install: $file" >&2; exit 1; }
done
[ -x "$work/usr/bin/regex-filter" ] || { echo "the program is not executable" >&2; exit 1; }

desktop-file-validate "$work/usr/share/applications/$app_id.desktop"
appstreamcli validate --no-net "$work/usr/share/metainfo/$app_id.metainfo.xml"

(cd "$build" && cpack -G DEB -B "$work/package" >/dev/null)
package=$(ls "$work"/package/*.deb)
echo "== $(basename "$package")"
dpkg-deb --contents "$package"
depends=$(dpkg-deb --field "$package" Depends)
echo "Depends: $depends"
for needed in libqt6widgets6 libpcre2-8-0 libtbb12; do
    grep -q "$needed" <<<"$depends" || { echo "the package does not depend on $needed" >&2; exit 1; }
done
