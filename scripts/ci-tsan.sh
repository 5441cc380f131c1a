#!/usr/bin/env bash
# The threaded tests (ctest label "threads": the main window, the preview and scan threads,
# the page pipeline) once more under ThreadSanitizer, in a build directory of their own that
# builds only what those tests need.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${PAGEMINT_TSAN_BUILD_DIR:-$top/build-tsan}
# gcc: its ThreadSanitizer runtime is a shared library that the program's libraries link
# against, while clang 14's shared one crashes at start. -O1 as in the other sanitizer build,
# quick to build and to run; line tables are enough for reports.
if [ ! -f "$build/build.ninja" ]; then
  CC=gcc CXX=g++ cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=None \
    -DCMAKE_C_FLAGS="-O1 -g1" -DCMAKE_CXX_FLAGS="-O1 -g1" \
    -DPAGEMINT_TSAN=ON -DPAGEMINT_BENCH=OFF >/dev/null
fi
# Also for the build: its tools are built with the sanitizer too and run Qt's thread pool.
export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1 suppressions=$top/scripts/tsan.supp"
cmake --build "$build" -j "$(nproc)" --target threads_tests
export QT_QPA_PLATFORM=offscreen
cd "$build"
ctest -L threads --output-on-failure -j "$(nproc)" --timeout 1200
