#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the program need, skipping those already there.
set -euo pipefail

packages=(
    g++ make cmake ninja-build pkg-config
    qt6-base-dev qt6-svg-dev libqt6svg6
    libqt6sql6-sqlite # Qt's SQLite driver, for the journal
    libsqlite3-dev # SQLite's own interface beneath that driver, for the export
    postgresql libqt6sql6-psql # a PostgreSQL server the tests start themselves, and Qt's driver for it
    libpq-dev # libpq beneath that driver: a reader lets go of a server that stopped answering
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
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
    as_root=()
elif command -v sudo >/dev/null 2>&1; then
    as_root=(sudo)
else
    echo "Missing packages (${missing[*]}) and neither root nor sudo is available to install them." >&2
    exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -q
"${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
