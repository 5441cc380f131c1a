#!/bin/bash
# Ten 300 dpi colour JPEG pages (the sample glass, as the PDF job's page files are), delivered:
# - as one PDF by our PDF library and by img2pdf (goal: ours at least 10 times faster; both
#   must embed the page files byte for byte, which is checked with pdfimages -j);
# - as one multi-page TIFF by our TIFF library and by tiffcp with the same compression (goal:
#   ours no slower): JPEG (ours keeps the JPEG pages as they are; tiffcp re-encodes the
#   single-page JPEG TIFFs it is given) and Deflate with the predictor.
# Prints best-of-three times, ratios and output sizes.
#
# Usage: compare.sh <build-dir>   (with bench/delivery/delivery_bench and the libraries built)
set -euo pipefail
if [[ $# -lt 1 || ! -x "$1/bench/delivery/delivery_bench" ]]; then
    echo "usage: $0 <build-dir with bench/delivery/delivery_bench built>" >&2
    exit 2
fi
build=$(cd "$1" && pwd)
bench="$build/bench/delivery/delivery_bench"
for tool in img2pdf tiffcp pdfimages qpdf convert cjpeg /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "missing: $tool (scripts/install-deps.sh)" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT

best_of_three() { # prints the best wall time of the command
    local best="" t
    for _ in 1 2 3; do
        /usr/bin/time -f "%e" -o "$work/t" "$@" >/dev/null 2>&1
        t=$(cat "$work/t")
        if [[ -z $best ]] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$t; fi
    done
    echo "$best"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", (b > 0 ? a / b : 0) }'; }
size() { stat -c %s "$1"; }

echo "host: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
glass="$build/pagemint/Glass/sample-glass.png"
convert "$glass" -strip ppm:"$work/glass.ppm"
pages=()
for i in $(seq -w 1 10); do
    # Ten different pages: the glass shifted a little each time.
    convert "$work/glass.ppm" -roll +$((10#$i * 7))+$((10#$i * 5)) ppm:- |
        cjpeg -quality 85 -density 300 > "$work/Image00$i.jpg" 2>/dev/null ||
        cjpeg -quality 85 "$work/glass.ppm" > "$work/Image00$i.jpg"
    pages+=("$work/Image00$i.jpg")
done
read -r w h < <(identify -format "%w %h\n" "${pages[0]}")
echo "pages: 10 x ${w}x${h} colour JPEG, $(du -cb "${pages[@]}" | tail -1 | cut -f1) bytes in all"

echo
echo "== PDF, one document of the ten pages =="
ours=$("$bench" pdf "$work/ours.pdf" 3 "${pages[@]}")
ours_s=$(sed -n 's/.*seconds=\([^ ]*\).*/\1/p' <<<"$ours")
theirs_s=$(best_of_three img2pdf --output "$work/img2pdf.pdf" "${pages[@]}")
qpdf --check "$work/ours.pdf" >/dev/null && echo "  qpdf --check: ours is clean"
identical=yes
mkdir "$work/x"
pdfimages -j "$work/ours.pdf" "$work/x/p"
i=0
for f in "$work"/x/p-*.jpg; do
    cmp -s "$f" "${pages[$i]}" || identical=no
    i=$((i + 1))
done
[[ $i -eq 10 ]] || identical=no
printf "  ours     %8.4f s  %10d bytes\n" "$ours_s" "$(size "$work/ours.pdf")"
printf "  img2pdf  %8.4f s  %10d bytes\n" "$theirs_s" "$(size "$work/img2pdf.pdf")"
echo "  img2pdf / ours: $(ratio "$theirs_s" "$ours_s")x (goal >= 10); JPEG streams identical to the pages: $identical"

echo
echo "== multi-page TIFF of the ten pages =="
tiffs=()
for p in "${pages[@]}"; do
    t="${p%.jpg}.tif"
    "$bench" tiff 1 80 "$t" 1 "$p" >/dev/null
    tiffs+=("$t")
done
for case in "JPEG:1 80:jpeg:80" "Deflate:1 100:zip:p2"; do
    IFS=: read -r name args compression <<<"$case"
    read -r mode quality <<<"$args"
    ours=$("$bench" tiff "$mode" "$quality" "$work/ours.tif" 3 "${pages[@]}")
    ours_s=$(sed -n 's/.*seconds=\([^ ]*\).*/\1/p' <<<"$ours")
    theirs_s=$(best_of_three tiffcp -c "$compression" "${tiffs[@]}" "$work/tiffcp.tif")
    printf "  %-8s ours   %8.4f s  %10d bytes\n" "$name" "$ours_s" "$(size "$work/ours.tif")"
    printf "  %-8s tiffcp %8.4f s  %10d bytes\n" "$name" "$theirs_s" "$(size "$work/tiffcp.tif")"
    echo "  $name tiffcp / ours: $(ratio "$theirs_s" "$ours_s")x (goal >= 1)"
done
