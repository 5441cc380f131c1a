#!/bin/bash
# CPU time of detection, deskew and crop (DetectAndCropPage with the default installation's
# settings) for the first page of a fresh process and for a following page, user and system
# time and page faults apart, on synthetic A4 colour glasses at 300 and 600 dpi. Each page is
# read from a file on the process's one worker thread, as the program's scan thread gets it.
# Every figure is the middle one of three fresh processes; "malloc defaults" runs without the
# program's allocation settings (sys::keepFreedMemory), for comparison; the image library's
# kept blocks (32 MiB and more, the 600 dpi steps) work in both. Page faults cost most where
# the machine touches memory for the first time, so first-page figures vary with what ran before.
# Usage: first_page.sh <build-dir> [runs]
set -euo pipefail

if [[ $# -lt 1 || ! -x "$1/bench/karst/karst_bench" ]]; then
    echo "usage: $0 <build-dir with bench/karst/karst_bench built> [runs]" >&2
    exit 2
fi
bench="$1/bench/karst/karst_bench"
glass="$1/bench/karst/deskew_bench"
runs="${2:-3}"
work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT

# The middle run by the first page's CPU time.
middle() { sort -n -k3 "$work/runs" | sed -n "$(((runs + 1) / 2))p"; }

echo "host: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
for dpi in 300 600; do
    "$glass" --glass "$dpi" -2.73 white "$work/glass.png" >/dev/null
    for how in program default; do
        : >"$work/runs"
        for _ in $(seq "$runs"); do
            PAGEMINT_BENCH_MALLOC=$how "$bench" --first-page "$work/glass.png" 3 >>"$work/runs"
        done
        read -r _ _ cpu _ user _ sys _ faults _ _ ncpu _ nuser _ nsys _ nfaults < <(middle)
        label=$([[ $how == program ]] && echo "program" || echo "malloc defaults")
        printf "%4d dpi %-15s first page cpu %.3f s (user %.3f sys %.3f, %6d faults)" \
            "$dpi" "$label" "$cpu" "$user" "$sys" "$faults"
        printf "   following page cpu %.3f s (user %.3f sys %.3f, %6d faults)\n" \
            "$ncpu" "$nuser" "$nsys" "$nfaults"
    done
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
