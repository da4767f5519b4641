#!/usr/bin/env bash
# Installs every Debian package that building, testing and running the station needs.
# Safe to run again: packages already present are skipped.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  qtbase5-dev qtbase5-dev-tools libqt5serialport5-dev libqt5sql5-sqlite
  libbenchmark-dev
  libudev-dev
  libsystemd-dev                       # the service manager's readiness and watchdog notifications
  g++-mingw-w64-x86-64-posix python3   # the Windows compile check, scripts/wincheck.sh
  locales
  fonts-font-awesome fonts-wqy-microhei
  iputils-ping sqlite3
  xvfb xdotool x11-utils imagemagick
  lintian dpkg-dev fakeroot file desktop-file-utils appstream
  help2man
  devscripts                 # hardening-check, in the package test
  systemd man-db bsdextrautils   # systemd-analyze verify/security, man and col for the package test
  libsystemd-dev             # sd_notify: the station tells the unit it is ready and alive
  clang libclang-rt-14-dev   # libFuzzer for the fuzz run (tests/fuzz)
  # Windows for real, scripts/windows.sh: Qt for Windows built from Debian's sources (tcl makes the SQLite
  # amalgamation), Wine runs the results, NSIS makes the installer
  gcc-mingw-w64-x86-64-posix tcl wine wine64 nsis zip unzip xz-utils
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

# scripts/windows.sh fetches Qt's and SQLite's sources with apt-get source, which needs a source entry.
sources_file=/etc/apt/sources.list.d/vidstation-src.sources
need_sources=0
if ! grep -rqsE '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  need_sources=1
fi

if [ ${#missing[@]} -eq 0 ] && [ "$need_sources" -eq 0 ]; then
  echo "setup: all packages present"
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1; then
  as_root=(sudo)
else
  echo "setup: need root or sudo to install: ${missing[*]}" >&2
  exit 1
fi

if [ "$need_sources" -eq 1 ]; then
  echo "setup: adding the source entry $sources_file"
  "${as_root[@]}" tee "$sources_file" >/dev/null <<'SOURCES'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
  if [ ${#missing[@]} -eq 0 ]; then
    "${as_root[@]}" apt-get update -qq
    exit 0
  fi
fi

echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
