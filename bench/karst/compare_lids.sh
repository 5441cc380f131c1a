#!/bin/bash
# Detection, deskew and crop of the same synthetic A4 glasses (dark, white, grey lid and a
# checked cloth) by the program (DetectAndCropPage with the default installation's settings),
# by ImageMagick's "convert -deskew 40%" and by unpaper with its defaults. Each output is
# measured by deskew_bench's own projection-profile search (0.01 degree steps): the residual
# skew of the print, the share of dark pixels along the output's border, and its size against
# the page's true size (crop error; the others keep the glass; the program's truth is the page
# less the installation's margins). Prints CPU seconds per tool.
# Usage: compare_lids.sh <build-dir> [dpi]   (default 300)
set -euo pipefail

if [[ $# -lt 1 || ! -x "$1/bench/karst/deskew_bench" ]]; then
    echo "usage: $0 <build-dir with bench/karst/deskew_bench built> [dpi]" >&2
    exit 2
fi
bench="$1/bench/karst/deskew_bench"
dpi="${2:-300}"
for tool in convert unpaper /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT

cpu_of() { awk '{ printf "%.2f", $1 + $2 }' "$work/time"; }

row() { # tool cpu measure-line truth-w truth-h
    read -r _ skew _ dark _ w h <<<"$3"
    awk -v t="$1" -v c="$2" -v s="$skew" -v d="$dark" -v w="$w" -v h="$h" -v tw="$4" -v th="$5" \
        -v dpi="$dpi" 'BEGIN {
        ew = (w - tw) * 25.4 / dpi; eh = (h - th) * 25.4 / dpi
        printf "  %-20s residual skew %6.2f deg  dark border %5.1f %%  size error %+7.1f x %+7.1f mm  cpu %5.2f s\n",
            t, s, d * 100, ew, eh, c }'
}

echo "host: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg); $dpi dpi colour A4 glasses, page 6 x 9 in"
for lid in dark white grey cloth; do
    for skew in -2.73 1.64; do
        read -r _ tw th < <("$bench" --glass "$dpi" "$skew" "$lid" "$work/glass.png")
        echo "$lid lid, page turned $skew degree"
        read -r _ cpu _ < <("$bench" --program "$work/glass.png" "$work/program.png")
        # The program takes the installation's after-rotation margins (2 mm a side) off.
        cut=$((2 * 20 * dpi / 254))
        row "program" "$cpu" "$("$bench" --measure "$work/program.png")" "$((tw - cut))" \
            "$((th - cut))"

        /usr/bin/time -f "%U %S" -o "$work/time" convert "$work/glass.png" -deskew 40% "$work/im.png"
        row "convert -deskew 40%" "$(cpu_of)" "$("$bench" --measure "$work/im.png")" "$tw" "$th"

        convert "$work/glass.png" "$work/glass.ppm"
        /usr/bin/time -f "%U %S" -o "$work/time" unpaper -q --overwrite "$work/glass.ppm" \
            "$work/unpaper.ppm" >/dev/null 2>&1 || true
        convert "$work/unpaper.ppm" "$work/unpaper.png"
        row "unpaper" "$(cpu_of)" "$("$bench" --measure "$work/unpaper.png")" "$tw" "$th"
    done
done
echo "The program's CPU time covers detection, deskew and crop of the page in memory; the others'"
echo "also reading and writing their files. Residual skew is the print's slope in the output."
