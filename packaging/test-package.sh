#!/usr/bin/env bash
# The Debian package as a technician gets it: built with cpack from the built tree, checked with
# lintian, unpacked into a temporary root, and its programs run from there: stationdb prepares a
# data folder, vidstation --data-dir runs against the simulated server and a virtual reader.
#   test-package.sh BUILD_DIR
# Exit 77 (skipped) only where the system refuses ping its socket: the station connects only to a
# server that answers its ping.
set -euo pipefail
build=$(cd "$1" && pwd)

work=$(mktemp -d)
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "package test: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log" >&2; fail "cpack failed"; }
debs=("$work"/out/vidstation_*_amd64.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "no single vidstation_*_amd64.deb in the cpack output"
deb=${debs[0]}
echo "package test: $(basename "$deb")"

lintian --fail-on error "$deb" >"$work/lintian.log" 2>&1 || { cat "$work/lintian.log" >&2; fail "lintian reports errors"; }

# What the station needs at run time must be in Depends.
depends=$(dpkg-deb -f "$deb" Depends)
for need in libqt5sql5-sqlite iputils-ping fonts-wqy-microhei libqt5core5a libqt5serialport5; do
  grep -q "\b$need\b" <<<"$depends" || fail "Depends lacks $need: $depends"
done
# The programs, the unit, the menu entry, the icon and a manual page for each program.
contents=$(dpkg-deb -c "$deb")
for f in usr/bin/vidstation usr/bin/tagbinder usr/bin/stationdb usr/bin/stationsim usr/bin/porttest \
         usr/lib/systemd/user/vidstation.service usr/share/applications/vidstation.desktop \
         usr/share/metainfo/com.velmora.vidstation.metainfo.xml usr/share/icons/hicolor/256x256/apps/vidstation.png \
         usr/share/doc/vidstation/copyright usr/share/doc/vidstation/changelog.gz \
         usr/share/man/man1/vidstation.1.gz usr/share/man/man1/tagbinder.1.gz usr/share/man/man1/stationdb.1.gz \
         usr/share/man/man1/stationsim.1.gz usr/share/man/man1/porttest.1.gz; do
  grep -q " \./$f\$" <<<"$contents" || fail "the package lacks /$f"
done

root=$work/root
dpkg-deb -x "$deb" "$root"
bin=$root/usr/bin
desktop-file-validate "$root/usr/share/applications/vidstation.desktop" || fail "the desktop file is not valid"
appstreamcli validate --no-net "$root/usr/share/metainfo/com.velmora.vidstation.metainfo.xml" >"$work/appstream.log" 2>&1 \
  || { cat "$work/appstream.log" >&2; fail "the AppStream metainfo is not valid"; }
before=$(cd "$bin" && find . | sort)

if ! ping -c 1 -W 1 127.0.0.1 >"$work/ping.log" 2>&1; then
  if grep -qi -e 'not permitted' -e 'permission denied' "$work/ping.log"; then
    echo "package test: skipped the run, the system refuses ping its socket: $(cat "$work/ping.log")"
    exit 77
  fi
fi

# A user of its own: nothing of the run lands in the real home folder.
export HOME=$work/home XDG_DATA_HOME=$work/home/.local/share XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 0700 "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM=offscreen

# first_line FILE PREFIX: waits up to 20 s for a line starting with PREFIX and prints its rest.
first_line() {
  local line
  for _ in $(seq 200); do
    line=$(grep -m1 "^$2 " "$1" 2>/dev/null || true)
    if [ -n "$line" ]; then echo "${line#"$2 "}"; return 0; fi
    sleep 0.1
  done
  return 1
}

key=604817
"$bin/stationsim" server --listen 127.0.0.1:0 --sign-key "$key" >"$work/server.log" 2>&1 &
pids+=($!)
address=$(first_line "$work/server.log" listening) || fail "stationsim server did not start"
"$bin/stationsim" reader >"$work/reader.log" 2>&1 &
pids+=($!)
reader=$(first_line "$work/reader.log" reader) || fail "stationsim reader did not start"

# A space in the folder name, as a technician may well choose.
data="$work/station data"
db() { "$bin/stationdb" "$@" --data-dir "$data" >/dev/null || fail "stationdb $1 failed"; }
db init
db set ServerIP 127.0.0.1
db set ServerProt "${address##*:}"
db set ComName "$reader"
db set ComBund 57600
db set SignKey "$key"
printf 'package test\n' | db set-password
[ -f "$data/KV_DATA" ] || fail "stationdb --data-dir made no $data/KV_DATA"

mkdir -p "$work/cwd"
(cd "$work/cwd" && exec "$bin/vidstation" --data-dir "$data") >"$work/station.out" 2>&1 &
station=$!
pids+=($station)
first_line "$work/server.log" "frame register" >/dev/null \
  || { cat "$work/station.out" >&2; fail "no registration frame reached the server"; }
grep -q '^frame register .* sig=good$' "$work/server.log" || fail "the registration frame is not signed right"
kill -0 "$station" 2>/dev/null || fail "the station ended"

log=$data/log/vidstation_Debug_$(date +%Y-%m-%d)_log.txt
[ -f "$log" ] || fail "no log file in $data/log: $(ls -A "$data/log" 2>&1)"
grep -qF "KV_DATA: $data/KV_DATA, log folder: $data/log" "$log" || fail "the log does not name the KV_DATA and log folder"
after=$(cd "$bin" && find . | sort)
[ "$before" = "$after" ] || fail "files appeared beside the extracted programs: $(diff <(echo "$before") <(echo "$after") || true)"
[ -z "$(ls -A "$work/cwd")" ] || fail "files appeared in the working folder: $(ls -A "$work/cwd")"
echo "package test: registered with the server, logs in $data/log"
