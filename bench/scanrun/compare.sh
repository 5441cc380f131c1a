#!/bin/bash
# One whole page through ScanPage (virtual scanner, crop, deskew, tone, JPEG save) at 300 and
# 600 dpi in colour and grey, beside the usual Linux chain doing that work on the same glass:
# the glass as PNM (what a scanimage run would leave), unpaper with its defaults (deskew and
# crop to the page), cjpeg. Also times cjpeg alone on the page the program made, and prints
# the ratios: chain time / program time (goal >= 10), program time / cjpeg on the finished page
# (goal <= 4), program's peak memory / raw page size (goal < 3).
#
# Usage: compare.sh <build-dir> [pages]   (the build dir with scanrun_bench and glassgen built)
set -euo pipefail

if [[ $# -lt 1 || ! -x "$1/bench/scanrun/scanrun_bench" || ! -x "$1/tools/glassgen/glassgen" ]]; then
    echo "usage: $0 <build-dir with bench/scanrun/scanrun_bench and tools/glassgen built> [pages]" >&2
    exit 2
fi
build=$(cd "$1" && pwd)
bench="$build/bench/scanrun/scanrun_bench"
pages=${2:-5}
for tool in unpaper cjpeg djpeg pngtopnm ppmtopgm /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT

# Runs a command under /usr/bin/time; prints "wall cpu maxKiB".
timed() {
    /usr/bin/time -f "%e %U %S %M" -o "$work/time.raw" "$@"
    awk '{ printf "%.3f %.3f %d\n", $1, $2 + $3, $4 }' "$work/time.raw"
}
# The fastest of three runs (short runs are noisy).
best_of_three() {
    local best="" t
    for _ in 1 2 3; do
        t=$(timed "$@")
        if [[ -z $best ]] || awk -v a="$t" -v b="$best" 'BEGIN { split(a, x, " "); split(b, y, " "); exit !(x[1] < y[1]) }'; then
            best=$t
        fi
    done
    echo "$best"
}
field() { sed -n "s/.*\b$1=\([^ ]*\).*/\1/p" <<<"$2"; }

echo "host: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg); $pages timed pages per run"
declare -A glass
glass[300]="$build/pagemint/Glass/sample-glass.png"
QT_QPA_PLATFORM=offscreen "$build/tools/glassgen/glassgen" "$work/glass600.png" 600
glass[600]="$work/glass600.png"

for dpi in 300 600; do
    for mode in colour grey; do
        echo
        echo "== $dpi dpi $mode, sample glass drawn at $dpi dpi =="
        ours=$("$bench" "${glass[$dpi]}" "$dpi" "$mode" "$pages" "$work/ours")
        memory=$(GLIBC_TUNABLES=glibc.malloc.mmap_threshold=131072 \
            "$bench" "${glass[$dpi]}" "$dpi" "$mode" 2 "$work/ours-memory")
        wall=$(field seconds_per_page "$ours")
        cpu=$(field cpu_seconds_per_page "$ours")
        raw=$(field raw_mib "$ours")
        printf "  %-34s %7.3f s wall %7.3f s cpu  (read %.3f s, process %.3f s)  %.2f pages/s\n" \
            "ScanPage" "$wall" "$cpu" "$(field read_seconds "$ours")" \
            "$(field process_seconds "$ours")" "$(field pages_per_second "$ours")"
        printf "  %-34s raw page %.1f MiB, process peak %.1f MiB, pages' own peak %.1f MiB\n" \
            "memory" "$raw" "$(field peak_rss_mib "$ours")" "$(field pipeline_peak_mib "$memory")"

        # The chain: the glass as PNM, unpaper, cjpeg.
        ext=ppm
        if [[ $mode == grey ]]; then
            ext=pgm
            scan=$(timed bash -c 'pngtopnm "$1" | ppmtopgm >"$2"' _ "${glass[$dpi]}" "$work/glass.$ext")
        else
            scan=$(timed bash -c 'pngtopnm "$1" >"$2"' _ "${glass[$dpi]}" "$work/glass.$ext")
        fi
        unpaper=$(timed bash -c 'unpaper --overwrite "$1" "$2" >/dev/null 2>&1' _ \
            "$work/glass.$ext" "$work/unpaper.$ext")
        encode=$(timed cjpeg -quality 80 -outfile "$work/chain.jpg" "$work/unpaper.$ext")
        read -r sw sc _ <<<"$scan"
        read -r uw uc uk <<<"$unpaper"
        read -r ew ec _ <<<"$encode"
        printf "  %-34s %7.3f s wall %7.3f s cpu\n" "glass as PNM (pngtopnm)" "$sw" "$sc"
        printf "  %-34s %7.3f s wall %7.3f s cpu  %.1f MiB peak\n" "unpaper (deskew, crop)" "$uw" "$uc" \
            "$(awk -v k="$uk" 'BEGIN { print k / 1024 }')"
        printf "  %-34s %7.3f s wall %7.3f s cpu\n" "cjpeg -quality 80" "$ew" "$ec"

        # cjpeg alone on the page the program made, 20 encodes in one timed run: a single encode
        # lasts about as long as the 10 ms steps the timer counts in.
        djpeg -outfile "$work/finished.$ext" "$work/ours/page.jpg"
        read -r fw fc _ <<<"$(best_of_three bash -c 'for _ in $(seq 20); do
            cjpeg -quality 80 -outfile "$1" "$2"; done' _ "$work/finished.jpg" "$work/finished.$ext")"
        read -r fw fc <<<"$(awk -v w="$fw" -v c="$fc" 'BEGIN { printf "%.4f %.4f", w / 20, c / 20 }')"
        printf "  %-34s %7.4f s wall %7.4f s cpu  (mean of 20)\n" "cjpeg on the finished page" "$fw" "$fc"

        awk -v w="$wall" -v c="$cpu" -v uw="$uw" -v uc="$uc" -v ew="$ew" -v ec="$ec" -v sw="$sw" \
            -v sc="$sc" -v fw="$fw" -v fc="$fc" -v raw="$raw" -v total="$(field peak_rss_mib "$ours")" \
            -v own="$(field pipeline_peak_mib "$memory")" 'BEGIN {
            printf "  ratios: chain / ScanPage  %.1fx wall %.1fx cpu (unpaper+cjpeg; %.1fx wall with the PNM step)  [goal >= 10]\n",
                (uw + ew) / w, (uc + ec) / c, (sw + uw + ew) / w
            printf "          ScanPage / cjpeg on finished page  %.1fx wall %.1fx cpu  [goal <= 4]\n",
                w / fw, c / (fc > 0 ? fc : 0.01)
            printf "          memory / raw page  %.2fx for the pages, %.2fx for the whole process  [goal < 3]\n",
                own / raw, total / raw
        }'
    done
done
echo
echo "ScanPage: the virtual scanner makes the page from the decoded glass (read), then detection on"
echo "a 150 dpi copy, cut-out, turn, second detection, crop, deskew filter, tone, JPEG save (process)."
echo "The whole process's peak includes the libraries and the scanner's decoded glass; the pages'"
echo "own peak is what the timed pages added (measured with freed memory returned to the system)."
