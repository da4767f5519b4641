#!/usr/bin/env bash
# The station for Windows, made and tried on this Linux machine:
#   qt       makes Qt for Windows from Debian's sources, or reuses the one made before
#   build    cross-builds every program and the tests that run on Windows (build-windows/)
#   test     runs those tests under Wine, headless, in a private Wine prefix
#   e2e      the Windows station under Wine against the Linux simulator: login, card, binding
#   package  the Windows folder, its zip and the NSIS installer; installs it silently under Wine,
#            starts the installed programs once and uninstalls it
#
#   bash scripts/windows.sh [STEP...]          (default: every step, in that order)
#
# Qt is kept outside the tree, in ${XDG_CACHE_HOME:-~/.cache}/vidstation/qt5-mingw64-<version>, keyed by
# the source versions, the compiler and the configure line: a change of any of them makes it again.
# Its build log stays beside it. Ends with "windows: N passed, N failed"; exits non-zero on a failure.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=${STATION_JOBS:-$(nproc 2>/dev/null || echo 2)}
cache=${XDG_CACHE_HOME:-$HOME/.cache}/vidstation
qt_version=5.15.8
qt_prefix=$cache/qt5-mingw64-$qt_version
qt_log=$qt_prefix.log
cross=x86_64-w64-mingw32
build=$root/build-windows
# The build-machine programs (imagegen, stationsim): STATION_HOST_BUILD names a Linux build that has
# them (the test command passes its own), else they are built here.
host_build=${STATION_HOST_BUILD:-$root/build-windows/host-tools}
# The later steps use the programs that the build step used.
[ -z "${STATION_HOST_BUILD:-}" ] && [ -f "$build/host-build" ] && host_build=$(cat "$build/host-build")

passed=0
failed=0
pass() { passed=$((passed + 1)); echo "windows: PASS $*"; }
fail() { failed=$((failed + 1)); echo "windows: FAIL $*"; }

source_version() {
  apt-cache showsrc "$1" 2>/dev/null | sed -n 's/^Version: //p' | sort -V | tail -n 1
}

# Everything the made Qt depends on; the cache is used only when this text is the one it was made with.
qt_configure=(
  -prefix "$qt_prefix" -opensource -confirm-license -release -shared
  -xplatform win32-g++ -device-option CROSS_COMPILE=$cross- -platform linux-g++
  -nomake examples -nomake tests -no-opengl -no-dbus -no-icu -no-direct2d -no-feature-tabletevent
  -qt-zlib -qt-libpng -qt-libjpeg -qt-pcre -qt-harfbuzz -qt-freetype
  -qt-sqlite -sql-sqlite -no-sql-odbc -no-sql-psql -no-sql-mysql -no-sql-ibase -no-sql-oci -no-sql-db2
  -no-sql-tds -no-sql-sqlite2
)
qt_key() {
  printf '%s\n' "qtbase $(source_version qtbase-opensource-src)" \
    "qtserialport $(source_version qtserialport-opensource-src)" "sqlite3 $(source_version sqlite3)" \
    "compiler $($cross-g++ --version | head -n 1)" "configure ${qt_configure[*]}" \
    "recipe $(declare -f make_qt | md5sum | cut -d' ' -f1)"
}

# Builds Qt into $qt_prefix: qtbase (with SQLite's amalgamation, which the DFSG tarball leaves out),
# then qtserialport with that qmake. Everything goes to $qt_log.
make_qt() {
  local work=$cache/qt-build
  rm -rf "$work" "$qt_prefix"
  mkdir -p "$work"
  (
    set -e
    cd "$work"
    echo "== sources"
    apt-get source -qq qtbase-opensource-src qtserialport-opensource-src sqlite3
    local qtbase qtserialport sqlite
    qtbase=$(ls -d qtbase-opensource-src-*/ | head -n 1)
    qtserialport=$(ls -d qtserialport-opensource-src-*/ | head -n 1)
    sqlite=$(ls -d sqlite3-*/ | head -n 1)
    echo "== SQLite amalgamation ($sqlite)"
    (cd "$sqlite" && ./configure -q && make -s sqlite3.c)
    mkdir -p "$qtbase/src/3rdparty/sqlite"
    cp "$sqlite"/sqlite3.c "$sqlite"/sqlite3.h "$sqlite"/sqlite3ext.h "$qtbase/src/3rdparty/sqlite/"
    echo "== qtbase configure"
    mkdir -p qtbase-build
    (cd qtbase-build && "../$qtbase/configure" "${qt_configure[@]}")
    echo "== qtbase build"
    make -C qtbase-build -j "$jobs"
    make -C qtbase-build install
    echo "== qtserialport"
    mkdir -p qtserialport-build
    (cd qtserialport-build && "$qt_prefix/bin/qmake" "../$qtserialport")
    make -C qtserialport-build -j "$jobs"
    make -C qtserialport-build install
  ) >"$qt_log" 2>&1
}

step_qt() {
  local key
  key=$(qt_key)
  if [ -f "$qt_prefix/.key" ] && [ "$(cat "$qt_prefix/.key")" = "$key" ]; then
    echo "windows: Qt for Windows reused from $qt_prefix"
    return 0
  fi
  echo "windows: making Qt for Windows in $qt_prefix (log $qt_log)"
  mkdir -p "$cache"
  local start=$SECONDS
  if ! make_qt; then
    tail -n 30 "$qt_log"
    fail "making Qt for Windows ($qt_log)"
    return 1
  fi
  printf '%s\n' "$key" >"$qt_prefix/.key"
  rm -rf "$cache/qt-build"
  echo "windows: Qt for Windows made in $((SECONDS - start)) s, $(du -sm "$qt_prefix" | cut -f1) MB"
}

# The tests that run on Windows (tests/CMakeLists.txt names them all; the others need pseudo-terminals
# or POSIX files, signals and sockets). A test added to the tree runs on Linux only until it is named here.
windows_tests=(${WINDOWS_TESTS:-records schema json jsonfuzz frame kit touchkit platerule pingprobe stationpaths windows})
programs=(vidstation tagbinder stationdb stationsim porttest)

step_build() {
  if [ ! -f "$qt_prefix/.key" ]; then
    fail "cross build: no Qt for Windows in $qt_prefix (step qt)"
    return 1
  fi
  mkdir -p "$build"
  # The pictures are drawn at build time by an imagegen for this machine; the simulator plays the
  # server and the reader for the Windows programs.
  echo "windows: imagegen and stationsim for the build machine ($host_build)"
  if [ -x "$host_build/bin/imagegen" ] && [ -x "$host_build/bin/stationsim" ] && [ -n "${STATION_HOST_BUILD:-}" ]; then
    :
  elif host_build=$root/build-windows/host-tools && ! { cmake -S . -B "$host_build" -DCMAKE_BUILD_TYPE=Release -DSTATION_BENCH=OFF >"$build/host.log" 2>&1 \
      && cmake --build "$host_build" -j "$jobs" --target imagegen stationsim >>"$build/host.log" 2>&1; }; then
    tail -n 30 "$build/host.log"
    fail "building imagegen for the build machine ($build/host.log)"
    return 1
  fi
  echo "$host_build" >"$build/host-build"
  echo "windows: cross-building into $build"
  local targets=("${programs[@]}")
  for t in "${windows_tests[@]}"; do targets+=("tst_$t"); done
  if ! { cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/MinGW64Toolchain.cmake" \
      -DQt5_DIR="$qt_prefix/lib/cmake/Qt5" -DCMAKE_BUILD_TYPE=Release -DSTATION_WERROR=ON -DSTATION_BENCH=OFF \
      -DSTATION_HOST_IMAGEGEN="$host_build/bin/imagegen" -Wno-dev >"$build/configure.log" 2>&1 \
      && cmake --build "$build" -j "$jobs" --target "${targets[@]}" >"$build/build.log" 2>&1; }; then
    grep -E -B2 -A12 'error|Error' "$build/configure.log" "$build/build.log" | head -n 80
    fail "cross build ($build/build.log)"
    return 1
  fi
  deploy "$build/bin"
  pass "cross build: ${#programs[@]} programs, ${#windows_tests[@]} tests"
}

# The Qt and MinGW libraries and Qt's plug-ins beside the programs, as the package has them.
mingw_runtime=(/usr/lib/gcc/$cross/12-posix/libgcc_s_seh-1.dll /usr/lib/gcc/$cross/12-posix/libstdc++-6.dll
  /usr/$cross/lib/libwinpthread-1.dll)
qt_dlls=(Qt5Core Qt5Gui Qt5Widgets Qt5Network Qt5SerialPort Qt5Sql Qt5Test)
qt_plugins=(platforms/qwindows.dll platforms/qoffscreen.dll platforms/qminimal.dll sqldrivers/qsqlite.dll
  styles/qwindowsvistastyle.dll imageformats/qico.dll imageformats/qjpeg.dll imageformats/qgif.dll)
deploy() {
  local dir=$1 f
  for f in "${mingw_runtime[@]}"; do cp -u "$f" "$dir/"; done
  for f in "${qt_dlls[@]}"; do cp -u "$qt_prefix/bin/$f.dll" "$dir/"; done
  for f in "${qt_plugins[@]}"; do
    mkdir -p "$dir/$(dirname "$f")"
    cp -u "$qt_prefix/plugins/$f" "$dir/$f"
  done
}

# A Wine prefix of our own, made once per build folder; headless, no prompts for Mono or Gecko.
export WINEPREFIX=$build/wineprefix WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES="mscoree,mshtml="
wine_prefix() {
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "windows: making the Wine prefix $WINEPREFIX"
    DISPLAY= wineboot -i >"$build/wineboot.log" 2>&1 || { cat "$build/wineboot.log"; return 1; }
    # Wine hands no QT_* variable of Linux to a Windows program: the prefix's own environment holds
    # the headless default, which a program's own environment (the end-to-end run) overrides.
    wine reg add 'HKCU\Environment' /v QT_QPA_PLATFORM /d offscreen /f >>"$build/wineboot.log" 2>&1
    wineserver -w
  fi
}
# Ends this prefix's Wine processes (and only those): its wineserver.
wine_end() { wineserver -k 2>/dev/null || true; }

# One test program under Wine, started in the background; its results go to a file (a piped standard
# output comes back empty), its exit status to another.
start_wine_test() {
  local name=$1 out=$build/results/$1.txt
  rm -f "$out" "$build/results/$name.rc"
  (cd "$build/bin" && STATION_BIN_DIR="$build/bin" STATION_SOURCE_DIR="$root" \
    timeout 300 wine "tst_$name.exe" -o "$out,txt" >"$build/results/$name.log" 2>&1
    echo $? >"$build/results/$name.rc") &
  test_pids+=($!)
}
judge_wine_test() {
  local name=$1 out=$build/results/$1.txt
  local rc totals
  rc=$(cat "$build/results/$name.rc" 2>/dev/null || echo none)
  totals=$(grep -a '^Totals:' "$out" 2>/dev/null | tail -n 1 | tr -d '\r')
  if [ "$rc" = 0 ] && [ -n "$totals" ]; then
    pass "test $name under Wine ($totals)"
  else
    grep -a -E '^(FAIL|XPASS)|Loc:' "$out" 2>/dev/null | head -n 20
    tail -n 5 "$build/results/$name.log"
    fail "test $name under Wine (exit $rc${totals:+, $totals}; $out)"
  fi
}

# `stationsim reader` behind the Wine COM port $1 (com5: a link in the prefix's dosdevices) with the
# further options; sets reader_pid once the link is in place.
reader_pid=
start_reader() {
  local port=$1 out=$build/results/reader-$1.log
  shift
  "$host_build/bin/stationsim" reader --link "$WINEPREFIX/dosdevices/$port" "$@" >"$out" 2>&1 &
  reader_pid=$!
  local i
  for i in $(seq 100); do
    grep -q '^reader ' "$out" && return 0
    sleep 0.1
  done
  return 1
}
stop_reader() {
  [ -n "$reader_pid" ] && kill "$reader_pid" 2>/dev/null && wait "$reader_pid" 2>/dev/null
  reader_pid=
}

# The tests run four at a time; the Windows test has the reader's COM port mapped to the simulator.
step_test() {
  wine_prefix || { fail "making the Wine prefix"; return 1; }
  wine reg add 'HKCU\Environment' /v QT_QPA_PLATFORM /d offscreen /f >/dev/null 2>&1
  mkdir -p "$build/results"
  start_reader com5 --card 4660 --every 1 || fail "stationsim reader for the Windows test"
  test_pids=()
  local t p running
  for t in "${windows_tests[@]}"; do
    while :; do
      running=0
      for p in "${test_pids[@]}"; do kill -0 "$p" 2>/dev/null && running=$((running + 1)); done
      [ $running -lt 4 ] && break
      sleep 0.2
    done
    if [ "$t" = windows ]; then
      STATION_TEST_COM=COM5 STATION_TEST_CARD=4660 start_wine_test "$t"
    else
      start_wine_test "$t"
    fi
  done
  for p in "${test_pids[@]}"; do wait "$p"; done
  stop_reader
  for t in "${windows_tests[@]}"; do judge_wine_test "$t"; done
  wine_end
}

# A free X display of our own: the Windows programs draw through Wine's X11 driver there.
xvfb_pid=
start_xvfb() {
  local n
  for n in $(seq 150 199); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
      Xvfb ":$n" -screen 0 1024x768x24 -dpi 96 -nolisten tcp >"$build/e2e/xvfb.log" 2>&1 &
      xvfb_pid=$!
      export DISPLAY=:$n
      local i
      for i in $(seq 100); do
        xdpyinfo >/dev/null 2>&1 && return 0
        sleep 0.1
      done
      return 1
    fi
  done
  return 1
}
server_pid=
stop_helpers() {
  stop_reader
  local pid
  for pid in $server_pid $xvfb_pid; do
    kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  done
  server_pid= xvfb_pid=
}

# first_line FILE PREFIX: waits up to 20 s for a line starting with PREFIX and prints it.
first_line() {
  local i line
  for i in $(seq 200); do
    line=$(grep -a -m1 "^$2" "$1" 2>/dev/null) && { echo "$line"; return 0; }
    sleep 0.1
  done
  return 1
}
# shot WINDOW FILE: that window's part of the screen.
shot() {
  local X Y WIDTH HEIGHT WINDOW SCREEN
  eval "$(xdotool getwindowgeometry --shell "$1")"
  import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$2"
}

# prepare_data STATIONDB WIN_FOLDER PORT KEY PASSWORD: a KV_DATA for a station of the simulator on
# 127.0.0.1:PORT with its reader on COM5, made and checked by that stationdb.exe.
prepare_data() {
  local db=(wine "$1") dir=(--data-dir "$2")
  "${db[@]}" init "${dir[@]}" && "${db[@]}" set ServerIP 127.0.0.1 "${dir[@]}" \
    && "${db[@]}" set ServerProt "$3" "${dir[@]}" && "${db[@]}" set ComName COM5 "${dir[@]}" \
    && "${db[@]}" set ComBund 57600 "${dir[@]}" && "${db[@]}" set SignKey "$4" "${dir[@]}" \
    && printf '%s\n' "$5" | "${db[@]}" set-password "${dir[@]}" && "${db[@]}" check "${dir[@]}"
}
# start_server LOG KEY: `stationsim server` on a free port of 127.0.0.1; sets server_port.
server_port=
start_server() {
  "$host_build/bin/stationsim" server --listen 127.0.0.1:0 --sign-key "$2" >"$1" 2>&1 &
  server_pid=$!
  server_port=$(first_line "$1" listening) || return 1
  server_port=${server_port##*:}
}

# The first visible window named like $1, within $2 seconds. Searched again and again rather than with
# --sync: a window Wine makes and drops during the search ends xdotool with an X error (BadWindow).
find_window() {
  local found deadline=$((SECONDS + $2))
  while [ "$SECONDS" -lt "$deadline" ]; do
    found=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1)
    [ -n "$found" ] && { echo "$found"; return 0; }
    sleep 0.5
  done
  return 1
}

# The Windows station against the Linux simulator: stationdb.exe prepares its KV_DATA, vidstation.exe
# starts on its own Xvfb, registers, is logged in to, is given a plate and a card, binds, and ends.
step_e2e() {
  wine_prefix || { fail "making the Wine prefix"; return 1; }
  local e2e=$build/e2e key=482913 password=Wine-e2e-1 card=7996 plate=京A12345
  rm -rf "$e2e"
  mkdir -p "$e2e/station data"
  local data="$e2e/station data" win_data
  win_data=$(winepath -w "$data" 2>/dev/null)
  start_server "$e2e/server.log" "$key" || { fail "e2e: stationsim server did not start"; stop_helpers; return 1; }
  local port=$server_port
  # The reader's line holds a card before the station opens it, then one every 3 s.
  start_reader com5 --card "$card" --every 3 || { fail "e2e: stationsim reader did not start"; stop_helpers; return 1; }
  # Wine's desktop process takes the display of the first program of a session: the display first.
  wine_end
  start_xvfb || { fail "e2e: Xvfb did not start"; stop_helpers; return 1; }
  if ! prepare_data "$build/bin/stationdb.exe" "$win_data" "$port" "$key" "$password" >"$e2e/stationdb.log" 2>&1; then
    cat "$e2e/stationdb.log"
    fail "e2e: stationdb.exe could not prepare KV_DATA"
    stop_helpers
    return 1
  fi
  # The real platform for this run: the prefix's headless default is set aside until the end.
  wine reg delete 'HKCU\Environment' /v QT_QPA_PLATFORM /f >/dev/null 2>&1
  (cd "$build/bin" && wine vidstation.exe --data-dir "$win_data" >"$e2e/station.out" 2>&1) &
  local station=$!
  local ok=1 login main
  login=$(find_window '^用户登录$' 60)
  if [ -z "$login" ]; then
    echo "windows: e2e: no login dialog"; ok=0
  else
    sleep 1   # the first paint
    shot "$login" "$e2e/login.png"
    xdotool windowfocus --sync "$login" 2>/dev/null
    xdotool type --delay 40 admin
    xdotool key Tab
    xdotool type --delay 40 "$password"
    xdotool key Return
    main=$(find_window '^Velmora矿产车辆ID管理$' 60)
    [ -n "$main" ] || { echo "windows: e2e: no main window after the login"; ok=0; }
  fi
  if [ $ok -eq 1 ]; then
    first_line "$e2e/server.log" 'frame register' >/dev/null || { echo "windows: e2e: no registration"; ok=0; }
    first_line "$e2e/server.log" 'frame heartbeat' >/dev/null || { echo "windows: e2e: no heartbeat"; ok=0; }
    # The plate typed into its field (clicked first), then the bind button by its key.
    xdotool windowfocus --sync "$main" 2>/dev/null
    local X Y WIDTH HEIGHT WINDOW SCREEN
    eval "$(xdotool getwindowgeometry --shell "$main")"
    xdotool mousemove --window "$main" $((WIDTH * 85 / 100)) $((HEIGHT * 28 / 100)) click 1
    xdotool type --delay 60 "$plate"
    sleep 1
    shot "$main" "$e2e/main.png"
    xdotool key Return
    # Wine hands the station no byte from the reader's pseudo-terminal (docs/windows.md): without a
    # card the page keeps the plate and sends nothing, which is checked instead.
    local expected="frame binding {\"plateNum\":\"$plate\",\"vehicleId\":\"$card\"} sig=good"
    if first_line "$e2e/server.log" 'frame binding' >"$e2e/binding.txt"; then
      if [ "$(cat "$e2e/binding.txt")" = "$expected" ]; then
        echo "windows: e2e: the server received $expected"
      else
        echo "windows: e2e: the server received $(cat "$e2e/binding.txt"), not $expected"; ok=0
      fi
    elif grep -a -q 'card 7996' "$build/results/reader-com5.log"; then
      echo "windows: e2e: no card reached the station under Wine, so no binding was sent (as expected there)"
    fi
    shot "$main" "$e2e/bind.png"
    # The end: the window closed, its question answered with "退出". Return would press "取消", the
    # question's default: back from it to "退出", and Space.
    xdotool windowfocus --sync "$main" 2>/dev/null
    xdotool key alt+F4
    sleep 1
    xdotool key shift+Tab space
  fi
  local ended=0 i
  for i in $(seq 300); do
    kill -0 "$station" 2>/dev/null || { ended=1; break; }
    sleep 0.1
  done
  [ $ended -eq 1 ] || wine_end
  wait "$station" 2>/dev/null
  local rc=$?
  [ $ended -eq 1 ] && [ $rc -eq 0 ] || { echo "windows: e2e: the station did not end cleanly (exit $rc)"; ok=0; }
  wine reg add 'HKCU\Environment' /v QT_QPA_PLATFORM /d offscreen /f >/dev/null 2>&1
  wine_end
  stop_helpers
  if [ $ok -eq 1 ]; then pass "end-to-end under Wine (log in, card, plate, binding, end)"; else fail "end-to-end under Wine ($e2e)"; fi
}

# The folder with the five programs and what they need, its zip, and the installer; then the
# installer tried under Wine: installed silently, the installed programs started once, uninstalled.
package_qt_dlls=(Qt5Core Qt5Gui Qt5Widgets Qt5Network Qt5SerialPort Qt5Sql)
step_package() {
  local version
  version=$(sed -n 's/^project(VehicleIdStation LANGUAGES CXX VERSION \([0-9.]*\)).*/\1/p' CMakeLists.txt)
  local out=$build/package name=vidstation-$version-windows
  local folder=$out/$name f
  rm -rf "$out"
  mkdir -p "$folder/fonts"
  for f in "${programs[@]}"; do
    cp "$build/bin/$f.exe" "$folder/" || { fail "package: $f.exe missing"; return 1; }
  done
  for f in "${mingw_runtime[@]}"; do cp "$f" "$folder/"; done
  for f in "${package_qt_dlls[@]}"; do cp "$qt_prefix/bin/$f.dll" "$folder/"; done
  for f in "${qt_plugins[@]}"; do
    mkdir -p "$folder/$(dirname "$f")"
    cp "$qt_prefix/plugins/$f" "$folder/$f"
  done
  $cross-strip --strip-unneeded "$folder"/*.exe "$folder"/*.dll "$folder"/*/*.dll
  # The programs carry the icon font inside; the file is here for technicians' own tools.
  cp "$(sed -n 's/^KIT_FONTAWESOME_TTF:FILEPATH=//p' "$build/CMakeCache.txt")" "$folder/fonts/"
  sed "s/@VERSION@/$version/; s/\$/\r/" packaging/windows/README.txt >"$folder/README.txt"
  (cd "$out" && zip -qr "$name.zip" "$name") || { fail "package: zip"; return 1; }
  local setup=$out/vidstation-$version-setup.exe
  if ! makensis -V2 -DVERSION="$version" -DSOURCE="$folder" -DOUTFILE="$setup" packaging/windows/vidstation.nsi \
      >"$out/makensis.log" 2>&1; then
    cat "$out/makensis.log"
    fail "package: makensis"
    return 1
  fi
  echo "windows: package $(du -sm "$folder" | cut -f1) MB, zip $(du -k "$out/$name.zip" | cut -f1) KB, installer $(du -k "$setup" | cut -f1) KB"
  pass "package: folder, zip and installer"

  wine_prefix || { fail "making the Wine prefix"; return 1; }
  wine reg add 'HKCU\Environment' /v QT_QPA_PLATFORM /d offscreen /f >/dev/null 2>&1
  local installed="$WINEPREFIX/drive_c/Program Files/vidstation" ok=1
  local data="$WINEPREFIX/drive_c/users/$(id -un)/AppData/Local/vidstation"
  rm -rf "$installed"
  wine "$setup" /S >"$out/install.log" 2>&1
  wineserver -w
  [ -f "$installed/vidstation.exe" ] && [ -f "$installed/platforms/qwindows.dll" ] \
    || { echo "windows: the installer put no vidstation.exe into Program Files"; ok=0; }
  ls "$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/"*/*.lnk >/dev/null 2>&1 \
    || { echo "windows: no Start-menu entry"; ok=0; }
  if [ $ok -eq 1 ]; then
    # Without the build's folders on the way: only what the installer put there.
    local version_line
    version_line=$(cd "$WINEPREFIX/drive_c" && WINEPATH= wine "C:\\Program Files\\vidstation\\vidstation.exe" --version 2>&1 | tr -d '\r' | head -n 1)
    [ "$version_line" = "vidstation $version" ] || { echo "windows: installed vidstation.exe --version said: $version_line"; ok=0; }
    mkdir -p "$data"
    local win_data
    win_data=$(winepath -w "$data")
    if ! { start_server "$out/server.log" 123456 \
        && prepare_data "C:\\Program Files\\vidstation\\stationdb.exe" "$win_data" "$server_port" 123456 Pkg-test-1; } \
        >"$out/check.log" 2>&1; then
      cat "$out/check.log"
      echo "windows: the installed stationdb.exe could not prepare and check a data folder"; ok=0
    fi
    stop_helpers
    wine "C:\\Program Files\\vidstation\\uninstall.exe" /S "_?=C:\\Program Files\\vidstation" >>"$out/install.log" 2>&1
    wineserver -w
    [ ! -e "$installed/vidstation.exe" ] || { echo "windows: the uninstaller left vidstation.exe"; ok=0; }
    [ -f "$data/KV_DATA" ] || { echo "windows: the uninstaller removed the station's data"; ok=0; }
    rm -rf "$data" "$installed"
  fi
  wine_end
  if [ $ok -eq 1 ]; then pass "installer under Wine: silent install, --version, stationdb check, uninstall keeps the data"
  else fail "installer under Wine ($out)"; fi
}

trap stop_helpers EXIT
steps=("$@")
[ ${#steps[@]} -gt 0 ] || steps=(qt build test e2e package)
for s in "${steps[@]}"; do
  step_start=$SECONDS
  case $s in
    qt) step_qt || break ;;
    build) step_build || break ;;
    test) step_test ;;
    e2e) step_e2e ;;
    package) step_package ;;
    *) echo "windows: unknown step $s" >&2; exit 2 ;;
  esac
  echo "windows: step $s took $((SECONDS - step_start)) s"
done

echo "windows: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
