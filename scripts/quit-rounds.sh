#!/usr/bin/env bash
# Quits the program 50 times (or $1) at random moments of a preview, a page scan and the page
# detection, and reports any run that did not end with code 0 or lost a listed page.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${PAGEMINT_BUILD_DIR:-$top/build}
PAGEMINT_QUIT_ROUNDS=${1:-50} exec "$build/tests/app/program_quit_tests"
