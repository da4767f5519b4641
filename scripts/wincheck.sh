#!/usr/bin/env bash
# Windows compile check. The programs are Windows programs first, but the tree is built on Linux; this
# replays the compile commands of a Linux build (its compile_commands.json) with MinGW-w64 in
# syntax-only mode against Debian's Qt 5 headers, so every Q_OS_WIN branch is parsed and type-checked.
# Run it after building: the moc and uic headers of the build must exist.
#
#   bash scripts/wincheck.sh [BUILD_DIR]      (default: build)
#
# It also configures the tree for Windows with cmake/MinGW64Toolchain.cmake (one more check).
# Prints the diagnostics of each failing file and "wincheck: N passed, N failed"; exits non-zero on
# any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${1:-build}
compiler=x86_64-w64-mingw32-g++-posix   # the -posix variant has std::thread, which QThread::create needs
jobs=${WINCHECK_JOBS:-6}

# Files that exist only for Linux, relative to the source tree; everything else must compile for Windows.
skip=(
  comChange/UdevPortSource.cpp    # udev monitor; Windows reads device-change messages instead
  tools/stationsim/SimReader.cpp  # virtual reader on a pseudo-terminal
  tools/ptyline/PtyLine.cpp       # pseudo-terminal line shared by the simulator and the tests
  tests/support/PtyPair.cpp       # pseudo-terminal fixture
  tests/tst_comchange.cpp         # pseudo-terminals and the udev source
  tests/tst_reader.cpp            # pseudo-terminals, POSIX signals and thread clocks
  tests/tst_database.cpp          # geteuid(): a read-only file does not stop root
  tests/tst_stationdb.cpp         # POSIX file modes, geteuid()
  tests/support/FullBacklogListener.cpp  # a raw POSIX listening socket whose accept queue is full
  tests/tst_applog.cpp            # a full disk through /dev/full, geteuid()
  tests/tst_datadir.cpp           # /dev/full, geteuid()
  tests/tst_faultprocess.cpp      # POSIX signals to the station
  tests/tst_unitsandbox.cpp       # mount namespaces, geteuid()
  tests/tst_watchdog.cpp          # the service manager's notify socket (AF_UNIX datagrams)
  bench/bench_frame.cpp           # Google Benchmark headers of the Linux system
  bench/slowsync.c                # LD_PRELOAD shim over the C library's sync calls
  bench/bench_dbworker.cpp        # finds the shim with dlsym
  tests/tst_dbworker.cpp          # POSIX signals to its child, geteuid()
)
# Definitions the Linux build adds that a Windows build does not have.
linux_defines=(COMCHANGE_HAVE_UDEV STATION_HAVE_SYSTEMD)

if ! command -v "$compiler" >/dev/null 2>&1; then
  echo "wincheck: $compiler not found (Debian: g++-mingw-w64-x86-64-posix)" >&2
  exit 2
fi
if [ ! -f "$build/compile_commands.json" ]; then
  echo "wincheck: $build/compile_commands.json not found: configure and build $build first" >&2
  exit 2
fi

# The tree must also configure for Windows: a configure with the MinGW toolchain file against the Qt 5
# CMake files of the Linux build (Debian has no Qt for Windows, so nothing is linked). Counted as one
# more check.
configured=1
qt5_dir=$(sed -n 's/^Qt5_DIR:[A-Z]*=//p' "$build/CMakeCache.txt" 2>/dev/null)
windows_build="$build/windows-configure"
if ! cmake -S . -B "$windows_build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/MinGW64Toolchain.cmake" \
    -DQt5_DIR="$qt5_dir" -Wno-dev >"$windows_build.log" 2>&1; then
  configured=0
  echo "wincheck: FAIL configuring for Windows ($windows_build.log)"
  grep -A8 'CMake Error' "$windows_build.log" || tail -n 20 "$windows_build.log"
fi

exec python3 - "$root" "$build/compile_commands.json" "$compiler" "$jobs" "${skip[*]}" "${linux_defines[*]}" "$configured" <<'EOF'
import concurrent.futures
import json
import os
import shlex
import subprocess
import sys

root, database, compiler, jobs, skip, linux_defines, configured = sys.argv[1:8]
skip = {os.path.realpath(os.path.join(root, f)) for f in skip.split()}
dropped_defines = {'-D' + d for d in linux_defines.split()}

for f in sorted(skip):
    if not os.path.exists(f):
        print('wincheck: the skip list names a file that does not exist: ' + os.path.relpath(f, root))

def windows_command(entry):
    args = entry['arguments'] if 'arguments' in entry else shlex.split(entry['command'])
    source = entry['file']
    out = [compiler]
    it = iter(args[1:])
    for a in it:
        if a in ('-o', '-MT', '-MF', '-MQ'):
            next(it, None)
        elif a in ('-c', '-MD', '-MMD', '-fPIC', '-fPIE', source) or a in dropped_defines:
            pass
        elif a.startswith(('-fsanitize', '-fno-sanitize')):
            pass
        else:
            out.append(a)
    # Qt's own Windows builds define UNICODE: the Windows API calls resolve to their wide versions.
    return out + ['-fsyntax-only', '-Werror', '-DUNICODE', '-D_UNICODE', source]

entries = json.load(open(database))
checked = [e for e in entries if os.path.realpath(e['file']) not in skip]
missing = [e['file'] for e in checked if not os.path.exists(e['file'])]
if missing:
    print('wincheck: generated files missing, build first: ' + ' '.join(missing[:3]), file=sys.stderr)
    sys.exit(2)

def check(entry):
    p = subprocess.run(windows_command(entry), cwd=entry['directory'], stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT, universal_newlines=True)
    return entry['file'], p.returncode, p.stdout

failed = 0 if configured == '1' else 1
with concurrent.futures.ThreadPoolExecutor(max_workers=int(jobs)) as pool:
    for source, rc, output in pool.map(check, checked):
        if rc != 0:
            failed += 1
            print('wincheck: FAIL ' + os.path.relpath(source, root))
            sys.stdout.write(output)
# The Windows configure counts as one check beside the files.
print('wincheck: %d passed, %d failed (%d Linux-only files skipped)'
      % (len(checked) + 1 - failed, failed, len(entries) - len(checked)))
sys.exit(1 if failed else 0)
EOF
