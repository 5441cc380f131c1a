#!/usr/bin/env bash
# Shows Pagemint's tray icon with its menu under a tray host (trayer) on a private X display,
# once with the virtual scanner on line and once off line, and keeps a screenshot of each:
#   scripts/tray-screenshot.sh [display, default :99] [output folder, default build/screenshots]
# Uses its own hives and control folder, so your settings are not touched.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${PAGEMINT_BUILD_DIR:-$top/build}
display=${1:-:99}
out=${2:-$build/screenshots}
program="$build/pagemint/pagemint"
scannerctl="$build/tools/scannerctl/scannerctl"
for tool in Xvfb openbox trayer xdotool import; do
  command -v "$tool" >/dev/null || { echo "missing $tool: run scripts/install-deps.sh" >&2; exit 1; }
done
mkdir -p "$out"
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb "$display" -screen 0 640x400x24 -nolisten tcp &
pids+=($!)
export DISPLAY=$display
for _ in $(seq 50); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done
openbox >/dev/null 2>&1 &
pids+=($!)
trayer --edge top --align right --widthtype request --height 32 --SetDockType true \
  --transparent false --tint 0xdddddd >/dev/null 2>&1 &
pids+=($!)

mkdir -m 700 "$work/run"
export XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"
export PAGEMINT_USER_HIVE="$work/user.reg" PAGEMINT_VSCAN_CONTROL="$work/control"
"$program" &
pids+=($!)

# The icon is the only one in the tray: right-click the tray's middle.
tray_window() { xdotool search --class trayer 2>/dev/null | head -1; }
for _ in $(seq 100); do [ -n "$(tray_window)" ] && break; sleep 0.1; done
shoot() {
  sleep 2
  eval "$(xdotool getwindowgeometry --shell "$(tray_window)")"
  xdotool mousemove $((X + WIDTH - 16)) $((Y + HEIGHT / 2)) click 3
  sleep 1
  import -window root "$out/$1"
  xdotool key Escape
  echo "wrote $out/$1"
}
shoot tray-online.png
"$scannerctl" offline
shoot tray-offline.png
"$scannerctl" online
"$program" /q
