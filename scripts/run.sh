#!/usr/bin/env bash
# Installs what is missing, builds, and starts Pagemint on the default installation with the
# virtual scanner, main window open. Without a display it runs under Xvfb (or offscreen).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh"
build=${PAGEMINT_BUILD_DIR:-$top/build}
program="$build/pagemint/pagemint"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  if command -v xvfb-run >/dev/null; then
    echo "No display: starting Pagemint under Xvfb."
    exec xvfb-run -a -s "-screen 0 1600x1000x24" "$program" "/UI:Open" "$@"
  fi
  echo "No display: starting Pagemint offscreen."
  export QT_QPA_PLATFORM=offscreen
fi
exec "$program" "/UI:Open" "$@"
