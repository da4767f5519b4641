#!/bin/bash
# Whole-process measurement of the station's start under Xvfb:
#  - time from start to the first window (the login dialog, or a box before it), with the server answering its ping and with a
#    ping that gets no answer (a stand-in `ping` that waits its one-second timeout and fails: no echo
#    request leaves the machine), as a ratio of the two in the same run;
#  - the peak resident memory (VmHWM) with Qt's GL integration off (the program's default now) and on
#    (as it was), as a ratio.
# Optionally a previous build of the program is measured the same way for comparison.
#
#   bash bench/station_startup.sh [BUILD_DIR] [PREVIOUS_VIDSTATION] [ROUNDS]
set -euo pipefail

build=$(realpath "${1:-build}")
previous=${2:-}
rounds=${3:-3}
bin="$build/bin"
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done

work=$(mktemp -d)
xvfb_pid=
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
( cd "$work"
  "$bin/stationdb" init >/dev/null
  "$bin/stationdb" set ServerIP 127.0.0.1 >/dev/null
  "$bin/stationdb" set ServerProt "$port" >/dev/null
  "$bin/stationdb" set ComName /dev/no-such-reader >/dev/null
  "$bin/stationdb" set ComBund 57600 >/dev/null
  "$bin/stationdb" set SignKey 604817 >/dev/null )

mkdir -p "$work/silent-ping"
cat > "$work/silent-ping/ping" <<'PING'
#!/bin/sh
# No answer within the one-second reply timeout.
sleep 1
echo "1 packets transmitted, 0 received, 100% packet loss"
exit 1
PING
chmod +x "$work/silent-ping/ping"

exec 3< <(Xvfb -displayfd 1 -nolisten tcp -screen 0 1024x768x24 2>/dev/null & echo "pid $!"; wait)
read -r _ xvfb_pid <&3
read -r display <&3
export DISPLAY=":$display"

# measure NAME BINARY PING_DIR GL -> prints "ms hwm_kb"
measure() {
  local binary=$1 pingdir=$2 gl=$3
  local folder="$work/run-$RANDOM"
  mkdir -p "$folder"
  cp "$binary" "$folder/vidstation"
  local envs=(QT_QPA_PLATFORM=xcb)
  [ -n "$gl" ] && envs+=(QT_XCB_GL_INTEGRATION="$gl")
  local path=$PATH
  [ -n "$pingdir" ] && path="$pingdir:$PATH"
  local start end pid
  start=$(date +%s%N)
  ( cd "$work" && exec env -u QT_XCB_GL_INTEGRATION PATH="$path" "${envs[@]}" "$folder/vidstation" >/dev/null 2>&1 ) &
  pid=$!
  # Polled every 20 ms (xdotool's own --sync waits half a second between looks).
  for ((i = 0; i < 1500; i++)); do
    xdotool search --onlyvisible --pid "$pid" >/dev/null 2>&1 && break
    sleep 0.02
  done
  end=$(date +%s%N)
  sleep 3
  local hwm
  hwm=$(awk '/VmHWM/ {print $2}' "/proc/$pid/status")
  kill "$pid"; wait "$pid" 2>/dev/null || true
  echo "$(( (end - start) / 1000000 )) $hwm"
}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

declare -A ms hwm
cases=(reachable silent gl-on)
[ -n "$previous" ] && cases+=(previous-silent)
for ((r = 0; r < rounds; r++)); do
  for c in "${cases[@]}"; do
    case $c in
      reachable) out=$(measure "$bin/vidstation" "" "") ;;
      silent) out=$(measure "$bin/vidstation" "$work/silent-ping" "") ;;
      gl-on) out=$(measure "$bin/vidstation" "" xcb_glx) ;;
      previous-silent) out=$(measure "$previous" "$work/silent-ping" "") ;;
    esac
    ms[$c]+="${out% *} "
    hwm[$c]+="${out#* } "
  done
done

for c in "${cases[@]}"; do
  m=$(echo "${ms[$c]}" | tr ' ' '\n' | grep . | median)
  h=$(echo "${hwm[$c]}" | tr ' ' '\n' | grep . | median)
  printf '%-16s window after %5d ms (runs: %s)  VmHWM %6d kB\n' "$c" "$m" "${ms[$c]}" "$h"
  declare "m_${c//-/_}=$m" "h_${c//-/_}=$h"
done
awk -v s="$m_silent" -v r="$m_reachable" 'BEGIN {printf "first appearance, ping unanswered / answered: %.2f (target at most 1, plus noise)\n", s / r}'
awk -v off="$h_reachable" -v on="$h_gl_on" 'BEGIN {printf "VmHWM, GL integration off / on: %.2f (%.1f MB / %.1f MB; target at most 60 MB)\n", off / on, off / 1024, on / 1024}'
if [ -n "$previous" ]; then
  awk -v p="$m_previous_silent" -v r="$m_reachable" 'BEGIN {printf "previous build, ping unanswered / answered now: %.2f\n", p / r}'
fi
