#!/bin/bash
# Detection and deskew of the same synthetic glasses by KARST, by ImageMagick's
# "convert -deskew 40%" and by unpaper (with its defaults, and tuned: filters off, all four
# edges, a finer step, and the glass first turned into a light lid around a dark page, which is
# what unpaper's edge scan needs). Prints each tool's angle error, wall time, CPU time and peak
# memory. Usage: compare.sh <build-dir> [dpi...]   (default 300)
set -euo pipefail

if [[ $# -lt 1 || ! -x "$1/bench/karst/karst_bench" ]]; then
    echo "usage: $0 <build-dir with bench/karst/karst_bench built> [dpi...]" >&2
    exit 2
fi
bench="$1/bench/karst/karst_bench"
shift
resolutions=("${@:-300}")
for tool in convert unpaper /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT

# Runs a command under /usr/bin/time; leaves "wall user+sys maxKiB" in $work/time.
timed() {
    /usr/bin/time -f "%e %U %S %M" -o "$work/time.raw" "$@"
    awk '{ printf "%.2f %.2f %d\n", $1, $2 + $3, $4 }' "$work/time.raw" >"$work/time"
}

# unpaper reports the rotation it applies in radians, turning the other way round.
unpaper_degrees() {
    awk '/^rotate/ { a = $NF } END { printf "%.4f", -a * 45 / atan2(1, 1) }' "$1"
}

row() { # tool skew angle timefile
    read -r wall cpu kib <"$4"
    awk -v t="$1" -v s="$2" -v a="$3" -v w="$wall" -v c="$cpu" -v k="$kib" 'BEGIN {
        e = a - s; if (e < 0) e = -e
        printf "  %-22s angle %8.4f  error %7.4f  %6.2f s wall %6.2f s cpu %7.1f MiB\n", t, a, e, w, c, k / 1024 }'
}

unpaper_tuned=(--no-blackfilter --no-noisefilter --no-blurfilter --no-grayfilter --no-mask-center
    --no-border-align --no-border-scan -dn "left,right,top,bottom" -dr 6 -dp 0.05)

echo "host: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
for dpi in "${resolutions[@]}"; do
    for lid in dark light; do
        for skew in -3.73 1.91 4.46; do
            glass="$work/glass.ppm"
            "$bench" --write "$dpi" "$skew" "$lid" "$glass" >/dev/null
            echo "$dpi dpi A4 glass, $lid lid, page skewed $skew degree"

            "$bench" --detect "$dpi" "$skew" "$lid" >"$work/karst"
            read -r _ _ angle _ _ _ wall _ _ cpu _ _ peak _ <"$work/karst"
            awk -v w="$wall" -v c="$cpu" -v p="$peak" 'BEGIN { printf "%s %s %d\n", w, c, p * 1024 }' \
                >"$work/karst.time"
            row "KARST (detect+deskew)" "$skew" "$angle" "$work/karst.time"

            timed convert "$glass" -deskew 40% -format "%[deskew:angle]\n" -write info:"$work/im" \
                "$work/im.ppm"
            row "convert -deskew 40%" "$skew" "$(cat "$work/im")" "$work/time"

            timed unpaper -v --overwrite "$glass" "$work/out.ppm" >"$work/unpaper" 2>&1
            row "unpaper (defaults)" "$skew" "$(unpaper_degrees "$work/unpaper")" "$work/time"

            if [[ $lid == dark ]]; then
                convert "$glass" -negate -level 0,80% "$work/prepared.ppm"
            else
                convert "$glass" -level 85%,94% -negate "$work/prepared.ppm"
            fi
            timed unpaper -v --overwrite "${unpaper_tuned[@]}" "$work/prepared.ppm" "$work/out.ppm" \
                >"$work/unpaper" 2>&1
            row "unpaper (tuned)" "$skew" "$(unpaper_degrees "$work/unpaper")" "$work/time"
        done
    done
done
echo "KARST: detection on a 150 dpi copy, cut-out, turn by ImageLib.so, second detection and crop,"
echo "as the program does it, on the page in memory; the others also read and write the PPM file."
