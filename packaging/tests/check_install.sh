#!/usr/bin/env bash
# check_install.sh BUILD APP_ID SCRATCH: installs BUILD into SCRATCH and checks that a desktop finds
# the program there: its entry, metadata and icons, each where the freedesktop rules look.
set -euo pipefail
build="$1" id="$2" root="$3"
rm -rf "$root"
cmake --install "$build" --prefix "$root/usr" >/dev/null

failed=0
expect() { [ -e "$root/usr/$1" ] || { echo "missing: /usr/$1"; failed=1; }; }

expect bin/drumwater
expect "share/applications/$id.desktop"
expect "share/metainfo/$id.metainfo.xml"
expect "share/icons/hicolor/scalable/apps/$id.svg"
expect share/man/man1/drumwater.1.gz
expect share/doc/drumwater/copyright
expect share/doc/drumwater/changelog.gz
for side in 16 24 32 48 64 128 256; do
    png="share/icons/hicolor/${side}x${side}/apps/$id.png"
    expect "$png"
    if [ -e "$root/usr/$png" ]; then
        # The PNG header: width and height as big-endian words at bytes 16 and 20.
        size=$(od -An -tu1 -j16 -N8 "$root/usr/$png" | awk '{print $3*256+$4 "x" $7*256+$8}')
        [ "$size" = "${side}x${side}" ] || { echo "$png is $size"; failed=1; }
    fi
done

desktop="$root/usr/share/applications/$id.desktop"
if [ -e "$desktop" ]; then
    # The entry names what was installed: the program on the path, the icon in the theme.
    exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
    icon_name=$(sed -n 's/^Icon=//p' "$desktop")
    [ -x "$root/usr/bin/$exec_name" ] || { echo "Exec=$exec_name is not an installed program"; failed=1; }
    [ "$icon_name" = "$id" ] || { echo "Icon=$icon_name, not $id"; failed=1; }
    desktop-file-validate "$desktop" || failed=1
fi
launchable=$(sed -n 's:.*<launchable type="desktop-id">\(.*\)</launchable>.*:\1:p' \
    "$root/usr/share/metainfo/$id.metainfo.xml" 2>/dev/null || true)
[ "$launchable" = "$id.desktop" ] || { echo "metainfo launches '$launchable', not $id.desktop"; failed=1; }

[ "$failed" -eq 0 ] && echo "install layout: complete"
exit "$failed"
