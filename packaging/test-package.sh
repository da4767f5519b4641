#!/usr/bin/env bash
# The Debian package as a technician gets it: built with cpack from the built tree, checked with
# lintian, unpacked into a temporary root, and its programs run from there: stationdb prepares a
# data folder, vidstation --data-dir runs against the simulated server and a virtual reader.
#   test-package.sh BUILD_DIR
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
! grep -qi 'warning' "$work/cpack.log" || { cat "$work/cpack.log" >&2; fail "cpack gives a warning"; }
debs=("$work"/out/vidstation_*_amd64.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "no single vidstation_*_amd64.deb in the cpack output"
deb=${debs[0]}
echo "package test: $(basename "$deb")"

# Every tag lintian shows, information and pedantic ones included, is either absent or one that
# docs/install.md explains ("Lintian tags").
source_dir=$(cd "$(dirname "$0")/.." && pwd)
explained=(hardening-no-fortify-functions)
lintian --pedantic -I --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 || { cat "$work/lintian.log" >&2; fail "lintian failed"; }
while read -r tag; do
  [ -n "$tag" ] || continue
  printf '%s\n' "${explained[@]}" | grep -qx "$tag" || { cat "$work/lintian.log" >&2; fail "lintian: $tag"; }
  grep -q "\`$tag\`" "$source_dir/docs/install.md" || fail "docs/install.md does not explain the lintian tag $tag"
done < <(sed -nE 's/^[EWIPX]: vidstation[^:]*: ([a-z0-9-]+).*/\1/p' "$work/lintian.log" | sort -u)
echo "package test: lintian --pedantic -I: $(grep -cE '^[EWIPX]: ' "$work/lintian.log" || true) tag(s), all explained"

# What the station needs at run time must be in Depends.
depends=$(dpkg-deb -f "$deb" Depends)
for need in libqt5sql5-sqlite iputils-ping fonts-wqy-microhei libqt5core5a libqt5serialport5; do
  grep -q "\b$need\b" <<<"$depends" || fail "Depends lacks $need: $depends"
done
# The programs, the unit, the menu entry, the icon and a manual page for each program.
contents=$(dpkg-deb -c "$deb")
for f in usr/bin/vidstation usr/bin/tagbinder etc/xdg/autostart/vidstation-kiosk.desktop usr/libexec/vidstation/vidstation-kiosk \
         usr/bin/stationdb usr/bin/stationsim usr/bin/porttest \
         usr/lib/systemd/user/vidstation.service usr/share/applications/vidstation.desktop \
         usr/share/metainfo/com.velmora.vidstation.metainfo.xml usr/share/icons/hicolor/256x256/apps/vidstation.png \
         usr/share/doc/vidstation/copyright usr/share/doc/vidstation/changelog.gz usr/share/doc/vidstation/install.md.gz \
         usr/share/man/man1/vidstation.1.gz usr/share/man/man1/tagbinder.1.gz usr/share/man/man1/stationdb.1.gz \
         usr/share/man/man1/stationsim.1.gz usr/share/man/man1/porttest.1.gz; do
  grep -q " \./$f\$" <<<"$contents" || fail "the package lacks /$f"
done

root=$work/root
dpkg-deb -x "$deb" "$root"
bin=$root/usr/bin
programs=(vidstation tagbinder stationdb stationsim porttest)
desktop-file-validate "$root/usr/share/applications/vidstation.desktop" || fail "the desktop file is not valid"
desktop-file-validate "$root/etc/xdg/autostart/vidstation-kiosk.desktop" || fail "the autostart entry is not valid"
dpkg-deb --ctrl-tarfile "$deb" | tar -xOf - ./conffiles | grep -qx /etc/xdg/autostart/vidstation-kiosk.desktop \
  || fail "the autostart entry is not a conffile"
sh -n "$root/usr/libexec/vidstation/vidstation-kiosk" || fail "vidstation-kiosk is not a valid shell script"
exec_line=$(sed -n 's/^Exec=//p' "$root/etc/xdg/autostart/vidstation-kiosk.desktop")
[ "$exec_line" = /usr/libexec/vidstation/vidstation-kiosk ] && [ -x "$root$exec_line" ] || fail "the autostart entry runs $exec_line"

# The unit as systemd reads it, with the program where this test unpacked it; any remark fails.
mkdir -p "$work/unit" "$work/verify-runtime"
chmod 0700 "$work/verify-runtime"
sed "s|/usr/bin/vidstation|$bin/vidstation|" "$root/usr/lib/systemd/user/vidstation.service" >"$work/unit/vidstation.service"
XDG_RUNTIME_DIR=$work/verify-runtime systemd-analyze --user verify --man=no "$work/unit/vidstation.service" \
  >"$work/verify.log" 2>&1 || { cat "$work/verify.log" >&2; fail "systemd-analyze verify failed"; }
[ ! -s "$work/verify.log" ] || { cat "$work/verify.log" >&2; fail "systemd-analyze verify has remarks on the unit"; }
unit=$root/usr/lib/systemd/user/vidstation.service
# No system-wide setting: nothing for sysctl, no maintainer script that would apply one.
! grep -q 'sysctl' <<<"$contents" || fail "the package holds a sysctl file: $(grep sysctl <<<"$contents")"
! dpkg-deb --ctrl-tarfile "$deb" | tar -tf - | grep -qE '(pre|post)(inst|rm)' || fail "the package has a maintainer script"
# An upgrade from a package that still had the ping setting (this one with the old file put back,
# version 0.9) into a dpkg root of its own: the file is gone afterwards.
mkdir "$work/old"
dpkg-deb -R "$deb" "$work/old"
mkdir -p "$work/old/usr/lib/sysctl.d"
printf 'net.ipv4.ping_group_range = 0 2147483647\n' >"$work/old/usr/lib/sysctl.d/60-vidstation-ping.conf"
sed -i 's/^Version: .*/Version: 0.9.0/' "$work/old/DEBIAN/control"
dpkg-deb -b -Zgzip "$work/old" "$work/old.deb" >/dev/null
dpkgroot=$work/dpkgroot
mkdir -p "$dpkgroot/var/lib/dpkg/info" "$dpkgroot/var/lib/dpkg/updates"
touch "$dpkgroot/var/lib/dpkg/status"
dpkg_root() { dpkg --root="$dpkgroot" --log=/dev/null --force-depends --force-script-chrootless --force-not-root "$@"; }
dpkg_root -i "$work/old.deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "the old package does not install"; }
[ -f "$dpkgroot/usr/lib/sysctl.d/60-vidstation-ping.conf" ] || fail "the old package left no sysctl file to remove"
dpkg_root -i "$deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "the upgrade failed"; }
[ ! -e "$dpkgroot/usr/lib/sysctl.d/60-vidstation-ping.conf" ] || fail "the upgrade left the old sysctl file"
echo "package test: no sysctl file, no maintainer script; an upgrade removes the old sysctl file"
for line in 'Type=notify' 'WatchdogSec=30' 'StartLimitIntervalSec=0' 'RestartSec=5' 'Restart=always' 'RestartPreventExitStatus=2 3 6 7 8 9' 'ReadWritePaths=-%h/.local/share/vidstation -%h/.cache -/run/lock' \
            'PassEnvironment=DISPLAY WAYLAND_DISPLAY XAUTHORITY' \
            'ExecStart=/usr/bin/vidstation --kiosk --data-dir %h/.local/share/vidstation'; do
  grep -qxF "$line" "$unit" || fail "the unit lacks $line"
done
exposure=$(XDG_RUNTIME_DIR=$work/verify-runtime systemd-analyze --user security --offline=yes "$work/unit/vidstation.service" 2>/dev/null \
  | sed -nE 's/.*Overall exposure level for vidstation.service: ([0-9.]+).*/\1/p')
[ -n "$exposure" ] || fail "systemd-analyze security gave no figure"
echo "package test: systemd-analyze --user security: exposure $exposure"
awk -v e="$exposure" 'BEGIN { exit !(e <= 3.0) }' || fail "the unit's exposure rose to $exposure (docs/install.md: 2.3)"

# Debian's hardening in every program. Debian 12's C start files carry no control-flow note, so no
# linked program does; the project's own objects must (checked on the build tree below).
for p in "${programs[@]}"; do
  report=$(hardening-check --nocfprotection "$bin/$p" 2>&1) || {
    # Only stationdb and stationsim may lack fortified calls: the ones they make have sizes the
    # compiler cannot know, so glibc has nothing to check (docs/install.md).
    case $p in
      stationdb|stationsim) grep -q 'Fortify Source functions: no, only unprotected functions found' <<<"$report" \
                              && [ "$(grep -c ': yes' <<<"$report")" -ge 4 ] || { echo "$report" >&2; fail "$p is not hardened"; } ;;
      *) echo "$report" >&2; fail "$p is not hardened" ;;
    esac
  }
  grep -q 'Stack protected: yes' <<<"$report" || fail "$p has no stack protector"
  echo "package test: hardening $p:$(grep -oE '^ [A-Za-z -]+: (yes|no|unknown)' <<<"$report" | sed -E 's/^ ([^:]*): /\1=/' | tr '\n' ';')"
done
for o in $(find "$build" -path '*/CMakeFiles/*' -name '*.o' ! -path '*/tests/*' ! -path '*/bench/*'); do
  notes=$(readelf -n "$o")
  grep -q 'x86 feature: IBT, SHSTK' <<<"$notes" || fail "$o was built without -fcf-protection"
done
if readelf -S "$build/bin/vidstation" | grep -q debug_info; then
  producer=$(readelf --debug-dump=info "$build/bin/vidstation" | grep 'DW_AT_producer.*GNU C++' | head -n 1 || true)
  for flag in -fstack-protector-strong -fstack-clash-protection -fcf-protection=full -O; do
    grep -qe "$flag" <<<"$producer" || fail "vidstation was compiled without $flag: $producer"
  done
fi
for p in "${programs[@]}"; do
  for dir in "$source_dir" "$build"; do
    ! grep -qaF "$dir/" "$bin/$p" || fail "$p holds the build path $dir"
  done
done

# One version everywhere: the package's, the changelog's top entry, the metainfo release, the
# manual pages and each program's --version.
version=$(dpkg-deb -f "$deb" Version)
[ "$(zcat "$root/usr/share/doc/vidstation/changelog.gz" | head -n 1)" = "vidstation ($version) bookworm; urgency=medium" ] \
  || fail "the changelog's top entry is not $version: $(zcat "$root/usr/share/doc/vidstation/changelog.gz" | head -n 1)"
sed -n '/<release /{p;q}' "$root/usr/share/metainfo/com.velmora.vidstation.metainfo.xml" | grep -qF "version=\"$version\"" \
  || fail "the metainfo's latest release is not $version"
# --help and --version need no display: none is given, and Qt would take its X11 plug-in.
nodisplay=(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM)
for p in "${programs[@]}"; do
  page=$root/usr/share/man/man1/$p.1.gz
  th=$(zcat "$page" | sed -n '/^\.TH /{p;q}')
  grep -qF "\"vidstation $version\"" <<<"$th" || fail "the manual page of $p is not of $version: $th"
  out=$("${nodisplay[@]}" "$bin/$p" --version 2>"$work/err") || fail "$p --version failed: $(cat "$work/err")"
  [ "$out" = "$p $version" ] && [ ! -s "$work/err" ] || fail "$p --version says: $out $(cat "$work/err")"
  "${nodisplay[@]}" "$bin/$p" --help >"$work/help" 2>"$work/err" || fail "$p --help failed: $(cat "$work/err")"
  [ ! -s "$work/err" ] && head -n 1 "$work/help" | grep -q "^usage: $p" || fail "$p --help printed: $(cat "$work/help" "$work/err")"
  status=0
  "${nodisplay[@]}" "$bin/$p" --no-such-option >"$work/stdout" 2>"$work/err" || status=$?
  [ "$status" -eq 2 ] && [ ! -s "$work/stdout" ] && sed -n 2p "$work/err" | grep -q "^usage: $p" \
    || fail "$p with an unknown option: status $status, $(cat "$work/stdout" "$work/err")"
  # The manual page names every option and command that --help prints.
  text=$(MANWIDTH=400 man --nh --nj -l "$page" 2>/dev/null | col -b | sed 's/\xe2\x88\x92/-/g; s/\xe2\x80\x90/-/g')
  for option in $(grep -E '^  -' "$work/help" | grep -oE '(^|[ ,])--?[a-z][a-z-]*' | tr -d ' ,'); do
    grep -qe "$option" <<<"$text" || fail "the manual page of $p lacks $option"
  done
  while read -r command; do
    [ -n "$command" ] || continue
    grep -qF "$command" <<<"$text" || fail "the manual page of $p lacks the command \"$command\""
  done < <(sed -n '/^Commands:/,/^$/p' "$work/help" | sed -nE 's/^  ([a-z][a-z -]*[a-z]).*/\1/p' | sed -E 's/  .*//; s/ [A-Z]+.*//; s/ --.*//')
  grep -q 'EXIT STATUS' <<<"$text" || fail "the manual page of $p has no EXIT STATUS"
done
echo "package test: version $version in the changelog, the metainfo, the manual pages and --version of ${programs[*]}"
status=0
"${nodisplay[@]}" "$bin/vidstation" --kiosk >"$work/stdout" 2>"$work/err" || status=$?
[ "$status" -eq 7 ] && [ "$(wc -l <"$work/err")" -eq 1 ] || fail "vidstation without a display: status $status, $(cat "$work/err")"
appstreamcli validate --no-net "$root/usr/share/metainfo/com.velmora.vidstation.metainfo.xml" >"$work/appstream.log" 2>&1 \
  || { cat "$work/appstream.log" >&2; fail "the AppStream metainfo is not valid"; }
before=$(cd "$bin" && find . | sort)

# Where the system refuses ping its socket the station tests the server with a TCP connect instead:
# the run below needs no ping.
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
printf '%s\n' "$key" | db set-key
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
head -n 1 "$log" | grep -qF "File:(vidstation/qmain.cpp) " || fail "the first log line names another source file: $(head -n 1 "$log")"
head -n 1 "$log" | grep -qF "vidstation $version, KV_DATA: " || fail "the first log line does not name the version: $(head -n 1 "$log")"
after=$(cd "$bin" && find . | sort)
[ "$before" = "$after" ] || fail "files appeared beside the extracted programs: $(diff <(echo "$before") <(echo "$after") || true)"
[ -z "$(ls -A "$work/cwd")" ] || fail "files appeared in the working folder: $(ls -A "$work/cwd")"
echo "package test: registered with the server, logs in $data/log"
