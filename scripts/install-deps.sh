#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the program need, skipping those already there.
set -euo pipefail

packages=(
    g++ make cmake ninja-build pkg-config
    qt6-base-dev qt6-svg-dev libqt6svg6
    libqt6sql6-sqlite # Qt's SQLite driver, for the journal
    libsqlite3-dev # SQLite's own interface beneath that driver, for the export
    sqlite3 # the console the tests try to break the journal's rules from
    postgresql libqt6sql6-psql # a PostgreSQL server the tests start themselves, and Qt's driver for it
    libpq-dev # libpq itself, which tells a server's refusal from an outage by its state and codes
    locales # a German locale, in which the tests see libpq's and the server's messages translated
    poppler-utils # pdftotext, for the tests of the journal window's printed report
    qt6-charts-dev libqt6opengl6-dev libqt6printsupport6 # the journal window: chart (its CMake
    # package needs Qt OpenGL's), print and PDF
    libgtest-dev googletest libbenchmark-dev clang
    libclang-rt-14-dev # libFuzzer, for make fuzz (clang only recommends it)
    fonts-liberation fonts-dejavu-core fonts-urw-base35 fontconfig
    libfontconfig-dev # fontconfig started on a thread of its own while the program starts
    libxcb1-dev # the first frame put on the screen before the work deferred behind it starts
    xvfb xauth x11-utils xdotool imagemagick libxdamage-dev libxtst-dev
    desktop-file-utils appstream dpkg-dev file lintian
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg -s "$p" 2>/dev/null | grep -q '^Status: install ok installed'; then
        missing+=("$p")
    fi
done
# The German locale's test skips without it; generated once, only when missing.
german=1
locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8' || german=
[ ${#missing[@]} -eq 0 ] && [ -n "$german" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
    as_root=()
elif command -v sudo >/dev/null 2>&1; then
    as_root=(sudo)
else
    echo "Missing packages (${missing[*]}) or the locale de_DE.UTF-8, and neither root nor sudo is available to install them." >&2
    exit 1
fi
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    "${as_root[@]}" apt-get update -q
    "${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
if [ -z "$german" ]; then
    echo "Generating the locale de_DE.UTF-8"
    "${as_root[@]}" sed -i 's/^# *\(de_DE\.UTF-8 UTF-8\)$/\1/' /etc/locale.gen
    grep -qx 'de_DE.UTF-8 UTF-8' /etc/locale.gen ||
        echo 'de_DE.UTF-8 UTF-8' | "${as_root[@]}" tee -a /etc/locale.gen >/dev/null
    "${as_root[@]}" locale-gen
fi
