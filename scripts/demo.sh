#!/usr/bin/env bash
# The station's main job: set up and build, make a demo folder with its own database, start the
# simulated server and a virtual card reader, and run the station from that folder.
# The station runs in kiosk mode, as at the gate: full screen, plate keyboard always shown.
#   With a display: the station runs until the operator closes it (or Ctrl+C here).
#   Without one: it runs under an 800 x 600 Xvfb, logs in, types a plate on the station's plate
#   keyboard, binds it, saves the settings, saves screenshots into demo/ and ends the station.
# Everything started here ends when the station ends.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
bash scripts/build.sh

bin=$root/build/bin
demo=$root/demo
sign_key=123456
password=demo1234

rm -rf "$demo"
mkdir -p "$demo"
cd "$demo"

pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${pids[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# first_line FILE PREFIX WHAT: waits up to 15 s for a line starting with PREFIX and prints its rest.
first_line() {
  local line
  for _ in $(seq 150); do
    line=$(grep -m1 "^$2 " "$1" 2>/dev/null || true)
    if [ -n "$line" ]; then
      echo "${line#"$2 "}"
      return 0
    fi
    sleep 0.1
  done
  echo "demo: $3 did not start, see $1" >&2
  exit 1
}

"$bin/stationsim" server --listen 127.0.0.1:0 --sign-key "$sign_key" >server.log 2>&1 &
pids+=($!)
address=$(first_line server.log listening "stationsim server")
port=${address##*:}

"$bin/stationsim" reader --card 7996 --card 12345 --card 65535 --every 3 >reader.log 2>&1 &
pids+=($!)
reader=$(first_line reader.log reader "stationsim reader")

db() { "$bin/stationdb" "$@" --file "$demo/KV_DATA" >/dev/null; }
db init
db set ServerIP 127.0.0.1
db set ServerProt "$port"
db set ComName "$reader"
db set ComBund 57600
printf '%s\n' "$sign_key" | db set-key
printf '%s\n' "$password" | db set-password

echo "demo: server 127.0.0.1:$port (log demo/server.log), reader $reader (log demo/reader.log)"
echo "demo: station log files in build/bin/log/"

if [ -n "${DISPLAY:-}" ]; then
  echo "demo: log in as admin with the password $password; a card is presented every 3 seconds"
  echo "demo: the station takes the whole screen; Ctrl+C here ends it"
  # In the background, so that a signal to this script ends the station too (see cleanup).
  "$bin/vidstation" --kiosk &
  station=$!
  pids+=($station)
  wait "$station" || true
  exit 0
fi

# Headless: a virtual display of our own.
display=
for n in $(seq 90 140); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
    display=:$n
    break
  fi
done
[ -n "$display" ] || { echo "demo: no free X display number" >&2; exit 1; }
# The smallest panel the station supports: every position clicked below is its kiosk layout there.
Xvfb "$display" -screen 0 800x600x24 -dpi 96 -nolisten tcp >xvfb.log 2>&1 &
pids+=($!)
export DISPLAY=$display
for _ in $(seq 100); do
  xdpyinfo >/dev/null 2>&1 && break
  sleep 0.1
done
xdpyinfo >/dev/null 2>&1 || { echo "demo: Xvfb did not start, see demo/xvfb.log" >&2; exit 1; }

"$bin/vidstation" --kiosk >station.out 2>&1 &
station=$!
pids+=($station)

window() { timeout 30 xdotool search --sync --onlyvisible --name "$1" | head -1; }
# shot WINDOW FILE: the window's area of the screen (the login dialog's corners are transparent).
shot() {
  local X Y WIDTH HEIGHT WINDOW SCREEN
  eval "$(xdotool getwindowgeometry --shell "$1")"
  import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$2"
  echo "demo: saved demo/$2"
}

login=$(window '^用户登录$')
sleep 1
shot "$login" login.png
xdotool mousemove --window "$login" 441 126 click 1 # the user field, above the touch keyboard
xdotool type --delay 40 admin
xdotool key Tab
xdotool type --delay 40 "$password"
xdotool key Return

# The plate keyboard, 10 keys a row, as the station lays it out full screen at 800 x 600 (left of
# the fields): the first key's centre and the distance between keys, in window pixels.
key_x=24 key_y=78 key_dx=48 key_dy=54
provinces=(京 津 沪 渝 冀 豫 云 辽 黑 湘 皖 鲁 新 苏 浙 赣 鄂 桂 甘 晋 蒙 陕 吉 闽 贵 粤 青 藏 川 宁 琼 使 领)
last_characters=(挂 学 警 港 澳)
# plate_key CHARACTER FIRST: the key's number (0 to 69) for a character at the first position
# (FIRST=1: the upper rows hold the provinces) or a later one (the digits, then 挂学警港澳).
plate_key() {
  local i letters=ABCDEFGHIJKLMNOPQRSTUVWXYZ
  case $1 in
    [A-Z]) letters=${letters%%"$1"*}; echo $((40 + ${#letters})); return ;;
    0) echo 9; return ;;
    [1-9]) echo $(($1 - 1)); return ;;
  esac
  if [ "$2" = 1 ]; then
    for i in "${!provinces[@]}"; do [ "${provinces[$i]}" = "$1" ] && { echo "$i"; return; }; done
  else
    for i in "${!last_characters[@]}"; do [ "${last_characters[$i]}" = "$1" ] && { echo $((10 + i)); return; }; done
  fi
  echo "demo: no key for $1" >&2
  exit 1
}
# type_plate CHARACTER...: clicks the keys one after the other, as an operator's finger would.
type_plate() {
  local first=1 c k
  for c in "$@"; do
    k=$(plate_key "$c" "$first")
    xdotool mousemove --window "$main" $((key_x + k % 10 * key_dx)) $((key_y + k / 10 * key_dy)) click 1
    sleep 0.15
    first=0
  done
}

main=$(window '^Velmora')
# Until the reader has presented a card (every 3 seconds; longer on a busy machine).
for _ in $(seq 300); do
  grep -q '^card number:' station.out && break
  sleep 0.1
done
sleep 0.5
shot "$main" keyboard.png # in kiosk mode the keyboard is there from the start
type_plate 京 A 1 2 3 4 5
sleep 0.5
shot "$main" main.png
xdotool mousemove --window "$main" 574 259 click 1 # "绑定", under the plate field
for _ in $(seq 100); do
  grep -q '^frame binding .*京A12345' server.log && break
  sleep 0.1
done
if grep -q '^frame binding .*京A12345' server.log; then
  echo "demo: the server received the binding of 京A12345, typed on the plate keyboard"
else
  echo "demo: the server did not receive 京A12345, see demo/server.log" >&2
  exit 1
fi

# Save the settings as a technician checking them would: title double-click, "软件配置", "确定",
# then OK on "配置已保存并生效，已回到绑定页面". The station runs on; it is then ended as systemd ends it (SIGTERM),
# in order, without the close question.
xdotool mousemove --window "$main" 400 19 click --repeat 2 --delay 80 1
sleep 0.5
xdotool mousemove --window "$main" 736 20 click 1 # "软件配置", at the title bar's right end
sleep 0.5
shot "$main" settings.png
xdotool mousemove --window "$main" 361 469 click 1 # "确定", under the reader settings
box=$(window '^提示$')
sleep 0.5
shot "$box" saved.png
xdotool mousemove --window "$box" 150 70
xdotool key Return
sleep 0.5
if ! kill -0 "$station" 2>/dev/null; then
  echo "demo: the station ended after saving its settings" >&2
  exit 1
fi
kill -TERM "$station"

for _ in $(seq 100); do
  kill -0 "$station" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$station" 2>/dev/null; then
  echo "demo: the station did not close; ending it" >&2
  exit 1
fi
echo "demo: the station closed; screenshots in demo/"
