#!/bin/sh
# Times the image library beside the standard Linux tools on the same synthetic A4 colour
# page, in one run: libjpeg-turbo's cjpeg and djpeg, and ImageMagick's rotate by 1.5 degrees.
# Each command runs three times; the best wall time, the CPU time of that run (user + system,
# all threads) and the largest peak memory are shown. The machine may be shared: CPU time is the
# steadier figure when others are busy.
#
#   bench/imagelib/compare.sh [build-folder]
set -eu

build=${1:-$(dirname "$0")/../../build-imagelib}
bench=$build/bench/imagelib/imagelib_bench
[ -x "$bench" ] || { echo "build imagelib_bench first: ninja -C $build imagelib_bench" >&2; exit 1; }
magick=$(command -v convert-im6.q16 || command -v convert)
scratch=/tmp
[ -w /dev/shm ] && scratch=/dev/shm
work=$(mktemp -d "$scratch/pm-compare.XXXXXX")
trap 'rm -rf "$work"' EXIT

# best_of <label> <megapixels> <command...>: three runs under /usr/bin/time.
best_of() {
    label=$1 mpix=$2
    shift 2
    for run in 1 2 3; do
        /usr/bin/time -f "%e %M %U %S" -o "$work/time.$run" "$@" >/dev/null 2>"$work/err" ||
            { cat "$work/err" >&2; exit 1; }
    done
    cat "$work/time.1" "$work/time.2" "$work/time.3" | awk -v l="$label" -v m="$mpix" '
        NR == 1 || $1 < t { t = $1; c = $3 + $4 } $2 > r { r = $2 }
        END { printf "%-32s %7.3f s %8.1f MPix/s %7.3f s cpu %6.0f MB peak\n", l, t, (t > 0 ? m / t : 0), c, r / 1024 }'
}

for dpi in 300 600; do
    if [ "$dpi" = 300 ]; then mpix=8.700; else mpix=34.799; fi
    page=$work/page$dpi.ppm
    "$bench" --write-page=$dpi "$page"
    cjpeg -quality 85 -outfile "$work/page$dpi.jpg" "$page"
    echo "== A4 colour, $dpi dpi ($mpix MPix) =="
    best_of "cjpeg -quality 85 (ppm in)" $mpix cjpeg -quality 85 -outfile "$work/out.jpg" "$page"
    best_of "djpeg (ppm to /dev/null)" $mpix djpeg -outfile /dev/null "$work/page$dpi.jpg"
    best_of "convert ppm -> ppm (I/O only)" $mpix "$magick" "$page" "$work/out.ppm"
    best_of "convert -rotate 1.5 ppm -> ppm" $mpix "$magick" "$page" -rotate 1.5 "$work/out.ppm"
    echo "-- ImageLib.so (each operation in its own process; the peak includes the source page) --"
    for op in JpegSave JpegLoad Rotate1_5 Rotate90 ToneApply GreyConvert ResampleTo150; do
        "$bench" --benchmark_filter="^$op/$dpi/" --benchmark_format=csv 2>/dev/null |
            awk -F, -v op="$op" '
                /^name,/ { for (i = 1; i <= NF; i++) col[$i] = i; next }
                /^"/ && col["real_time"] {
                    printf "%-32s %7.3f s %8.1f MPix/s %7.3f s cpu %6.0f MB peak\n", op,
                        $col["real_time"] / 1000, $col["\"MPix/s\""], $col["\"cpu_ms\""] / 1000,
                        $col["\"peakMB\""] }'
    done
done
