#!/usr/bin/env bash
# The second configuration CI builds: clang with AddressSanitizer and UBSan, in build-clang/.
# Builds the fuzzers of tests/fuzz and runs each on its corpus for PAGEMINT_FUZZ_SECONDS
# (default 60) seconds. With --tests it also builds every test (no benchmarks) and runs them
# under the sanitizers first; --tests-only skips the fuzzers.
set -euo pipefail
tests=0 fuzz=1
for arg in "$@"; do
  case $arg in
    --tests) tests=1 ;;
    --tests-only) tests=1 fuzz=0 ;;
    *) echo "usage: $0 [--tests | --tests-only]" >&2; exit 2 ;;
  esac
done
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${PAGEMINT_FUZZ_SECONDS:-60}
jobs=$(nproc)

# configure <folder> <sanitize everything: ON|OFF>. -O1 keeps the sanitized code and its
# tests quick; line tables are enough for reports.
configure() {
  [ -f "$1/build.ninja" ] && return
  CC=clang CXX=clang++ cmake -S "$top" -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=None \
    -DCMAKE_C_FLAGS="-O1 -gline-tables-only" -DCMAKE_CXX_FLAGS="-O1 -gline-tables-only" \
    -DPAGEMINT_SANITIZE="$2" -DPAGEMINT_BENCH=OFF >/dev/null
}
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_odr_violation=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
if ((tests)); then
  build=$top/build-clang
  configure "$build" ON
  cmake --build "$build" -j "$jobs"
  # The threaded tests carry the label "threads" where they have it: ctest -L threads.
  (cd "$build" && ctest --output-on-failure -j "$jobs" --timeout 900)
fi
((fuzz)) || exit 0
mapfile -t lines <"$top/tests/fuzz/targets.txt"
names=()
for line in "${lines[@]}"; do names+=("${line%% *}"); done
# The fuzzers bring their own sanitizers; libFuzzer wants the static runtime.
build=$top/build-clang-fuzz
configure "$build" OFF
cmake --build "$build" -j "$jobs" --target "${names[@]}"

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
