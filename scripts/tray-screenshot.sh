#!/usr/bin/env bash
# Shows Pagemint's tray icon with its menu under a tray host (trayer) on a private X display,
# once with the virtual scanner on line and once off line, then presses the scanner's "Book
# Scan Manager" button and keeps a screenshot of each step and the lamps it saw:
#   scripts/tray-screenshot.sh [display, default :99] [output folder, default build/screenshots]
# Uses its own home, hives and control folder, so your settings and files are not touched.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${PAGEMINT_BUILD_DIR:-$top/build}
display=${1:-:99}
out=${2:-$build/screenshots}
program="$build/pagemint/pagemint"
scannerctl="$build/tools/scannerctl/scannerctl"
for tool in Xvfb openbox trayer xdotool xwininfo import convert; do
  command -v "$tool" >/dev/null || { echo "missing $tool: run scripts/install-deps.sh" >&2; exit 1; }
done
mkdir -p "$out"
out=$(cd "$out" && pwd)
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=$display
for _ in $(seq 50); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done
openbox >/dev/null 2>&1 &
pids+=($!)
trayer --edge top --align right --widthtype request --height 32 --SetDockType true \
  --transparent false --tint 0xdddddd >/dev/null 2>&1 &
pids+=($!)

mkdir -p "$work/home" && mkdir -m 700 "$work/run"
export HOME="$work/home" XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/config"
export XDG_CACHE_HOME="$work/cache" PAGEMINT_USER_HIVE="$work/user.reg"
export PAGEMINT_VSCAN_CONTROL="$work/control"
"$program" >"$work/pagemint.log" 2>&1 &
pids+=($!)

# The icon is the window of class pagemint that the tray host swallowed: xwininfo gives its
# place on the screen ("WxH+x+y  +X+Y"); the centre of that box is what a user clicks.
icon_box() {
  xwininfo -root -tree 2>/dev/null |
    sed -n 's/.*"pagemint": ("pagemint" "pagemint")  \([0-9]*\)x\([0-9]*\)+[-0-9]*+[-0-9]*  +\([0-9]*\)+\([0-9]*\).*/\1 \2 \3 \4/p' |
    awk '$1 >= 8 && $1 <= 64 && $2 <= 64 { print; exit }'
}
for _ in $(seq 100); do [ -n "$(icon_box)" ] && break; sleep 0.1; done
read -r w h x y <<<"$(icon_box)" || { echo "the tray icon never appeared" >&2; exit 1; }
cx=$((x + w / 2)) cy=$((y + h / 2))
shoot() { import -window root "$out/$1"; echo "wrote $out/$1"; }
menu() {
  sleep 2
  xdotool mousemove $cx $cy click 3
  sleep 1
  shoot "$1"
  xdotool key Escape
}
tip() {
  xdotool mousemove 10 400
  sleep 0.5
  xdotool mousemove $((cx - 1)) $((cy - 1))
  sleep 0.3
  xdotool mousemove $cx $cy
  sleep 3
  import -window root "$work/tip.png"
  convert "$work/tip.png" -crop 420x80+$((cx - 380))+0 +repage "$out/$1"
  echo "wrote $out/$1 ($("$scannerctl" lamps | tr '\n' ' '))"
}
menu tray-online.png
tip tray-tip-online.png
"$scannerctl" offline
menu tray-offline.png
tip tray-tip-offline.png
"$scannerctl" online
sleep 3
echo "lamps before the press: $("$scannerctl" lamps | tr '\n' ' ')"
"$scannerctl" press 9
sleep 5
shoot tray-button-opens-window.png
echo "lamps after the press: $("$scannerctl" lamps | tr '\n' ' ')"
# After the first preview, the "Color Scan Btn" scans a page: its lamp blinks while it scans.
sleep 10
"$scannerctl" press 4
for _ in $(seq 24); do
  echo "  $(date +%S.%1N) lamps: $("$scannerctl" lamps | tr '\n' ' ')"
  sleep 0.5
done
shoot tray-button-scans-page.png
"$program" /q
