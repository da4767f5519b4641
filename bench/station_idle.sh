#!/bin/bash
# Idle cost of the real station: vidstation runs offscreen against the simulator's server, with its
# card reader present (the simulator's virtual reader) and with the reader missing, once with the
# port watcher's polling fallback and once with the udev monitor (STATION_PORT_WATCH chooses it;
# where no udev daemon runs the monitor simply hears nothing, which is what an idle station hears).
# For each case, after the start has settled: the CPU the process used (utime + stime from
# /proc/<pid>/stat) as a share of one core, and the read calls a second (/proc/<pid>/io). Then, in a
# shorter second phase under strace, the files the process opened a second.
# Optionally a previous build of the program is measured the same way, as the baseline of this run.
#
#   bash bench/station_idle.sh [BUILD_DIR] [PREVIOUS_VIDSTATION] [SECONDS]
set -euo pipefail

build=$(realpath "${1:-build}")
previous=${2:-}
seconds=${3:-30}
settle=6
bin="$build/bin"
tick=$(getconf CLK_TCK)

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
"$bin/stationsim" server --listen "127.0.0.1:$port" --sign-key 604817 >/dev/null 2>&1 &
pids+=($!)
"$bin/stationsim" reader --link "$work/reader" >/dev/null 2>&1 &
pids+=($!)
for ((i = 0; i < 250; i++)); do [ -e "$work/reader" ] && break; sleep 0.02; done
[ -e "$work/reader" ] || { echo "the simulator's reader did not appear" >&2; exit 1; }

# data_folder NAME READER_PATH -> a folder with its own KV_DATA
data_folder() {
  local folder="$work/$1"
  mkdir -p "$folder/bin"
  ( cd "$folder"
    "$bin/stationdb" init >/dev/null
    "$bin/stationdb" set ServerIP 127.0.0.1 >/dev/null
    "$bin/stationdb" set ServerProt "$port" >/dev/null
    "$bin/stationdb" set ComName "$2" >/dev/null
    "$bin/stationdb" set ComBund 57600 >/dev/null
    "$bin/stationdb" set SignKey 604817 >/dev/null )
  echo "$folder"
}

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
read_calls() { awk '/^syscr/ {print $2}' "/proc/$1/io"; }

# measure BINARY READER_PATH WATCH -> "cpu_percent reads_per_second opens_per_second"
measure() {
  local binary=$1 reader=$2 watch=$3
  local folder
  folder=$(data_folder "run-$RANDOM$RANDOM" "$reader")
  cp "$binary" "$folder/bin/vidstation"
  ( cd "$folder" && exec env QT_QPA_PLATFORM=offscreen STATION_PORT_WATCH="$watch" "$folder/bin/vidstation" \
      >/dev/null 2>&1 ) &
  local pid=$!
  sleep "$settle"
  kill -0 "$pid" 2>/dev/null || { echo "the station ended during its start" >&2; exit 1; }
  local t0 r0 t1 r1
  t0=$(cpu_ticks "$pid"); r0=$(read_calls "$pid")
  sleep "$seconds"
  t1=$(cpu_ticks "$pid"); r1=$(read_calls "$pid")
  local opens=-1
  if command -v strace >/dev/null; then
    local trace="$folder/strace.txt" window=$(( seconds < 10 ? seconds : 10 ))
    timeout -s INT "$window" strace -f -c -e trace=open,openat -o "$trace" -p "$pid" >/dev/null 2>&1 || true
    opens=$(awk -v w="$window" '$NF == "openat" || $NF == "open" {n += $4} END {printf "%.1f", n / w}' "$trace" 2>/dev/null || echo -1)
  fi
  kill "$pid"; wait "$pid" 2>/dev/null || true
  awk -v dt=$((t1 - t0)) -v dr=$((r1 - r0)) -v s="$seconds" -v hz="$tick" -v o="$opens" \
    'BEGIN {printf "%.3f %.1f %s\n", 100 * dt / hz / s, dr / s, o}'
}

cases=("reader open, polling|$bin/vidstation|$work/reader|polling"
       "reader missing, polling|$bin/vidstation|/dev/no-such-reader|polling"
       "reader open, udev|$bin/vidstation|$work/reader|udev"
       "reader missing, udev|$bin/vidstation|/dev/no-such-reader|udev")
if [ -n "$previous" ]; then
  cases+=("previous, reader open, polling|$previous|$work/reader|polling"
          "previous, reader missing, polling|$previous|/dev/no-such-reader|polling")
fi

echo "tty nodes in /sys/class/tty: $(ls /sys/class/tty 2>/dev/null | wc -l); ${seconds} s a case"
declare -A cpu_of opens_of
for c in "${cases[@]}"; do
  IFS='|' read -r name binary reader watch <<<"$c"
  read -r cpu reads opens <<<"$(measure "$binary" "$reader" "$watch")"
  cpu_of[$name]=$cpu
  opens_of[$name]=$opens
  printf '%-36s CPU %6.3f %% of a core  reads %7.1f/s  opens %7s/s\n' "$name" "$cpu" "$reads" "$opens"
done
# The ratios against the previous build, case by case (polling: the previous build had no other
# method without a udev daemon).
if [ -n "$previous" ]; then
  for r in open missing; do
    awk -v n="${cpu_of[reader $r, polling]}" -v p="${cpu_of[previous, reader $r, polling]}" \
        -v no="${opens_of[reader $r, polling]}" -v po="${opens_of[previous, reader $r, polling]}" -v r="$r" \
      'BEGIN {printf "reader %s, now / previous: CPU %s, opens %s\n", r,
              (p > 0 ? sprintf("%.3f", n / p) : "n/a"), (po > 0 ? sprintf("%.4f", no / po) : "n/a")}'
  done
fi
