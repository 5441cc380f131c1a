#!/bin/bash
# Detection, deskew and crop by the program (DetectAndCropPage with the default installation's
# settings), by ImageMagick's "convert -deskew 40%" and by unpaper with its defaults, on the
# same inputs in one run:
#  - synthetic A4 glasses (dark, white, grey lid and a checked cloth) with a known page;
#  - real scanned and photographed book pages (bench/data/realscans, see SOURCE.txt there).
# Each output is measured by deskew_bench's own projection-profile search (0.01 degree steps):
# the residual skew of the print, the share of dark pixels along the output's border, and for
# the glasses its size against the page's true size (crop error; the others keep the glass;
# the program's truth is the page less the installation's margins). CPU seconds per tool: the
# program's in memory, and its whole process (libraries, reading, writing) like the others'.
# Usage: compare_deskew.sh <build-dir> [dpi [real]]   (glasses' dpi, default 300; "real": the
# real pages only)
set -euo pipefail
set=glass # which summary a row counts in

if [[ $# -lt 1 || ! -x "$1/bench/karst/deskew_bench" ]]; then
    echo "usage: $0 <build-dir with bench/karst/deskew_bench built> [dpi]" >&2
    exit 2
fi
bench="$1/bench/karst/deskew_bench"
dpi="${2:-300}"
scans="$(cd "$(dirname "$0")/../data/realscans" && pwd)"
for tool in convert identify unpaper /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT

cpu_of() { awk '{ printf "%.2f", $1 + $2 }' "$work/time"; }

row() { # tool cpu measure-line [truth-w truth-h]
    read -r _ skew _ dark _ w h _ <<<"$3"
    echo "${1%% *} $skew $dark $set" >>"$work/rows"
    awk -v t="$1" -v c="$2" -v s="$skew" -v d="$dark" -v w="$w" -v h="$h" -v tw="${4:-}" \
        -v th="${5:-}" -v dpi="$dpi" 'BEGIN {
        size = ""
        if (tw != "")
            size = sprintf("  size error %+6.1f x %+6.1f mm", (w - tw) * 25.4 / dpi,
                           (h - th) * 25.4 / dpi)
        printf "  %-20s residual skew %6.2f deg  dark border %5.1f %%%s  cpu %s s\n",
            t, s, d * 100, size, c }'
}

# Runs the three tools on one input; the glass's true page size is optional.
compare() { # input [truth-w truth-h]
    local in="$1"
    /usr/bin/time -f "%U %S" -o "$work/time" "$bench" --program "$in" "$work/program.png" \
        >"$work/said"
    read -r _ cpu _ angle _ <"$work/said"
    read -r _ _ _ _ _ _ _ _ _ _ _ next < <("$bench" --program "$in" "$work/again.png" 3)
    local cut=$((2 * 20 * dpi / 254)) # the installation's after-rotation margins, 2 mm a side
    row "program" "$cpu / $next ($(cpu_of))" "$("$bench" --measure "$work/program.png")" \
        ${2:+$(($2 - cut))} ${3:+$(($3 - cut))}
    echo "    (program turned by $angle deg)"

    /usr/bin/time -f "%U %S" -o "$work/time" convert "$in" -deskew 40% "$work/im.png"
    row "convert -deskew 40%" "$(cpu_of)" "$("$bench" --measure "$work/im.png")" ${2:-} ${3:-}

    convert "$in" -type TrueColor "$work/in.ppm"
    /usr/bin/time -f "%U %S" -o "$work/time" unpaper -q --overwrite "$work/in.ppm" \
        "$work/unpaper.ppm" >/dev/null 2>&1 || true
    convert "$work/unpaper.ppm" "$work/unpaper.png"
    row "unpaper" "$(cpu_of)" "$("$bench" --measure "$work/unpaper.png")" ${2:-} ${3:-}
}

summary() { # title [set]
    echo "$1"
    for tool in program convert unpaper; do
        awk -v t="$tool" -v set="${2:-}" '$1 == t && (set == "" || $4 == set) {
            v = $2 < 0 ? -$2 : $2 + 0; print (v == 0 ? 0 : v), $3 }' "$work/rows" | sort -n |
            awk -v t="$tool" '{ s[NR] = $1; d += $2 } END {
                if (NR == 0) exit
                printf "  %-8s residual skew median %.2f worst %.2f deg over %d; dark border mean %.1f %%\n",
                    t, (NR % 2 ? s[(NR + 1) / 2] : (s[NR / 2] + s[NR / 2 + 1]) / 2), s[NR], NR,
                    100 * d / NR }'
    done
}

echo "host: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
: >"$work/rows"
[[ "${3:-}" == real ]] || echo "== synthetic $dpi dpi colour A4 glasses, page 6 x 9 in"
[[ "${3:-}" == real ]] || for lid in dark white grey cloth; do
    for skew in -2.73 1.64; do
        read -r _ tw th < <("$bench" --glass "$dpi" "$skew" "$lid" "$work/glass.png")
        echo "$lid lid, page turned $skew degree"
        compare "$work/glass.png" "$tw" "$th"
    done
done
[[ "${3:-}" == real ]] || summary "synthetic glasses:" glass
: >"$work/rows"

echo "== real scanned and photographed book pages"
for f in "$scans"/*.jpg "$scans"/*.tif "$scans"/*.png; do
    name=$(basename "$f")
    in="$f"
    if [[ "$name" == rabi.png ]]; then # states no resolution; a 300 dpi scan like feyn.tif
        convert "$f" -units PixelsPerInch -density 300 "$work/rabi.png"
        in="$work/rabi.png"
    fi
    read -r _ skew _ dark _ w h _ res < <("$bench" --measure "$in")
    # Pages scanned at a scanner's resolution apart from the small photographed ones.
    set=$(identify -format '%x %U' "$in[0]" | awk '{ d = $1 * ($2 == "PixelsPerCentimeter" ? 2.54 : 1)
        print (($2 != "Undefined" && d >= 290) ? "scanner" : "small") }')
    echo "$name ($w x $h, print's slope $skew deg as scanned, dark border $(awk -v d="$dark" \
        'BEGIN { printf "%.1f", 100 * d }') %; the measure resolves $res deg here)"
    compare "$in"
done
summary "real pages scanned at 300 dpi (the measure resolves 0.02-0.06 deg):" scanner
summary "small photographed and scanned pages, 75-150 dpi (the measure resolves 0.07-0.17 deg):" small
summary "all real pages:"
echo "The program's CPU figures: detection, deskew and crop of the page in memory as the process's"
echo "first page / as a following page (a run of pages reuses memory the first one touches fresh);"
echo "in brackets its whole process for one page (reading, writing), the others' likewise."
echo "Residual skew is the print's slope in the output, read to 0.01 degree; print that snaps to"
echo "whole pixels hides a tilt of less than one pixel over the measured width (the resolution"
echo "given per page), and a photographed page's lines bow, so differences below it are ties."
