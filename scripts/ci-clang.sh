#!/usr/bin/env bash
# The second configuration CI builds: clang with AddressSanitizer and UBSan, in build-clang/.
# It builds every test (no benchmarks) and the fuzzers of tests/fuzz, runs the tests under
# the sanitizers, then each fuzzer on its corpus for PAGEMINT_FUZZ_SECONDS (default 60)
# seconds. --threads builds and runs only the threaded tests (ctest -L threads) before the
# fuzzers, --tests-only skips the fuzzers, --fuzz-only runs no test.
set -euo pipefail
tests=all fuzz=1
for arg in "$@"; do
  case $arg in
    --threads) tests=threads ;;
    --tests-only) fuzz=0 ;;
    --fuzz-only) tests=none ;;
    *) echo "usage: $0 [--threads] [--tests-only | --fuzz-only]" >&2; exit 2 ;;
  esac
done
top=$(cd "$(dirname "$0")/.." && pwd)
build=${PAGEMINT_CLANG_BUILD_DIR:-$top/build-clang}
seconds=${PAGEMINT_FUZZ_SECONDS:-60}
jobs=$(nproc)

# -O1 keeps the sanitized code and its tests quick; line tables are enough for reports.
if [ ! -f "$build/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=None \
    -DCMAKE_C_FLAGS="-O1 -gline-tables-only" -DCMAKE_CXX_FLAGS="-O1 -gline-tables-only" \
    -DPAGEMINT_SANITIZE=ON -DPAGEMINT_BENCH=OFF >/dev/null
fi
mapfile -t lines <"$top/tests/fuzz/targets.txt"
names=()
for line in "${lines[@]}"; do names+=("${line%% *}"); done
case $tests in
  all) cmake --build "$build" -j "$jobs" ;;
  threads) cmake --build "$build" -j "$jobs" --target threads_tests "${names[@]}" ;;
  none) cmake --build "$build" -j "$jobs" --target "${names[@]}" ;;
esac

export QT_QPA_PLATFORM=offscreen
# intercept_tls_get_addr=0: clang 14's runtime misreads glibc's dynamic TLS blocks and its leak
# check crashed at exit ("Tracer caught signal 11") on a bogus block, depending on heap layout.
# Our code keeps no heap pointers in thread-local storage.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_odr_violation=0:intercept_tls_get_addr=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$top/scripts/lsan.supp:print_suppressions=0
if [ "$tests" = threads ]; then
  (cd "$build" && ctest -L threads --output-on-failure -j "$jobs" --timeout 900)
elif [ "$tests" = all ]; then
  # Tesseract is not built with the sanitizers and reads a whole page four times over in
  # this test (minutes even without them); our side of it runs in the other OCR tests.
  (cd "$build" && ctest --output-on-failure -j "$jobs" --timeout 900 \
    -E '^TesseractEngine\.SidewaysPageIsTurnedUpright$')
fi
((fuzz)) || exit 0

# The fuzzers, two at a time. New inputs go to a scratch folder, the seeds stay untouched.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fuzz() {
  local name=$1 corpus=$2
  mkdir -p "$scratch/$name"
  if ! "$build/tests/fuzz/$name" -max_total_time="$seconds" -rss_limit_mb=1024 -timeout=20 \
      -print_final_stats=1 -artifact_prefix="$scratch/$name/" \
      "$scratch/$name" "$top/tests/fuzz/corpus/$corpus" >"$scratch/$name.log" 2>&1; then
    tail -n 60 "$scratch/$name.log"
    echo "fuzzer $name found a fault; the input is in its log above" >&2
    return 1
  fi
  grep -E '^stat::number_of_executed_units|^Done' "$scratch/$name.log" | sed "s/^/$name: /"
}
targets=()
for line in "${lines[@]}"; do targets+=("${line%% *}:${line#* }"); done
status=0
pids=()
for t in "${targets[@]}"; do
  fuzz "${t%%:*}" "${t#*:}" &
  pids+=($!)
  if ((${#pids[@]} >= jobs)); then
    wait "${pids[0]}" || status=1
    pids=("${pids[@]:1}")
  fi
done
for p in "${pids[@]}"; do wait "$p" || status=1; done
exit $status
