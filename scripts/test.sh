#!/usr/bin/env bash
# Set-up, configure, build and run every test: once normally (warnings as errors, benchmark built),
# the Windows compile check on that build, once more under ASan + UBSan, the fuzz run, then the Windows
# build with its tests under Wine (scripts/windows.sh).
# Ends with one line "N passed, N failed" over all of them; exits non-zero when anything failed.
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh || exit 1

jobs=${STATION_JOBS:-$(nproc 2>/dev/null || echo 2)}
export QT_QPA_PLATFORM=offscreen

# Qt for Windows is made (or found in the cache) beside the Linux suites: on a fresh machine it
# takes minutes. The rest of scripts/windows.sh runs after them.
mkdir -p build-windows
STATION_JOBS=$jobs bash scripts/windows.sh qt >build-windows/qt.log 2>&1 &
windows_qt=$!

passed=0
failed=0
log=$(mktemp)
trap 'rm -f "$log"' EXIT

# Adds the figures of the last line of $log that matches: ctest's "P% tests passed, F tests failed
# out of T" or the Windows check's "P passed, F failed". No such line counts as one failure.
tally() {
  local line
  line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
  if [ -n "$line" ]; then
    local bad total
    bad=$(sed -E 's/.* ([0-9]+) tests? failed out of.*/\1/' <<<"$line")
    total=$(sed -E 's/.* failed out of ([0-9]+).*/\1/' <<<"$line")
    passed=$((passed + total - bad))
    failed=$((failed + bad))
    return
  fi
  line=$(grep -E '^(wincheck|fuzz|windows|demo): [0-9]+ passed, [0-9]+ failed' "$log" | tail -n 1)
  if [ -n "$line" ]; then
    passed=$((passed + $(sed -E 's/^[a-z]+: ([0-9]+) passed.*/\1/' <<<"$line")))
    failed=$((failed + $(sed -E 's/^[a-z]+: [0-9]+ passed, ([0-9]+) failed.*/\1/' <<<"$line")))
    return
  fi
  failed=$((failed + 1))
}

# Configures and builds $1 with the remaining arguments; a failed build counts as one failure.
build_suite() {
  local dir=$1; shift
  if cmake -S . -B "$dir" "$@" >/dev/null && cmake --build "$dir" -j "$jobs"; then
    return 0
  fi
  echo "test: building $dir failed"
  failed=$((failed + 1))
  return 1
}

run_tests() {
  (cd "$1" && ctest --output-on-failure -j "$(( jobs < 8 ? jobs : 8 ))") | tee "$log"
  tally
}

echo "== normal build =="
if build_suite build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSTATION_WERROR=ON -DSTATION_BENCH=ON; then
  run_tests build
  echo "== Windows compile check =="
  bash scripts/wincheck.sh build | tee "$log"
  tally
  # The README's first command, headless: it clicks the kiosk page at its places, so a layout that
  # moves a key without the demo following fails here.
  echo "== demo (headless) =="
  if env -u DISPLAY -u QT_QPA_PLATFORM timeout 240 bash scripts/demo.sh 2>&1 | tail -n 12; then
    echo "demo: 1 passed, 0 failed" | tee "$log"
  else
    echo "demo: 0 passed, 1 failed" | tee "$log"
  fi
  tally
fi

echo "== sanitizer build (ASan + UBSan) =="
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
if build_suite build-asan -DCMAKE_BUILD_TYPE=Debug -DSTATION_SANITIZE=ON -DSTATION_BENCH=OFF; then
  run_tests build-asan
fi

# Every parser of outside bytes under libFuzzer, a few seconds each (tests/fuzz/run.sh).
echo "== fuzz run (libFuzzer, ASan + UBSan) =="
bash tests/fuzz/run.sh build-fuzz 5 | tee "$log"
tally

echo "== Windows: cross build, tests under Wine, end-to-end run, package =="
wait "$windows_qt"
sed "s/^/qt: /" build-windows/qt.log
# The Linux build lends its imagegen and stationsim, when it has them.
STATION_HOST_BUILD=$PWD/build bash scripts/windows.sh qt build test e2e package | tee "$log"
tally

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
