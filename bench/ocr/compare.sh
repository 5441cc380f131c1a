#!/bin/bash
# Ten (or N) 300 dpi book pages made searchable by the program's Tesseract engine and by
# ocrmypdf, same language and same JPEG page images. Prints both times and their ratio (goal:
# ours <= 0.6 of ocrmypdf's), the word accuracy of each against the known text of the pages
# (share of the page's known words its text gives back), and both output sizes.
#
# Usage: compare.sh <build-dir> [pages] [language]
set -euo pipefail

if [[ $# -lt 1 || ! -x "$1/bench/ocr/ocr_bench" || ! -x "$1/tools/glassgen/glassgen" ]]; then
    echo "usage: $0 <build-dir with bench/ocr/ocr_bench, tools/glassgen and Pelora.so built> [pages] [language]" >&2
    exit 2
fi
build=$(cd "$1" && pwd)
pages=${2:-10}
language=${3:-eng}
here=$(cd "$(dirname "$0")" && pwd)
for tool in ocrmypdf img2pdf pdftotext convert python3 /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT

QT_QPA_PLATFORM=offscreen "$build/tools/glassgen/glassgen" --page "$work/page.png" 300
convert "$work/page.png" -quality 85 -density 300 -units PixelsPerInch "$work/page.jpg"
list=()
for ((i = 1; i <= pages; i++)); do
    cp "$work/page.jpg" "$work/p$(printf %02d "$i").jpg"
    list+=("$work/p$(printf %02d "$i").jpg")
done

# The known words: the page's text as glassgen draws it.
python3 - "$here/../../tools/glassgen/page_text.h" > "$work/known.txt" <<'PY'
import re, sys
text = open(sys.argv[1]).read()
parts = re.findall(r'"((?:[^"\\]|\\.)*)"', text)
print(" ".join(parts))
PY

timed() { /usr/bin/time -f "%e" -o "$work/time" "$@" >/dev/null 2>"$work/err" || { cat "$work/err" >&2; exit 1; }; cat "$work/time"; }

ours=$(timed "$build/bench/ocr/ocr_bench" "$language" "$work/ours.pdf" "${list[@]}")
img2pdf --output "$work/images.pdf" "${list[@]}"
theirs=$(timed ocrmypdf -l "$language" --jobs "$(nproc)" "$work/images.pdf" "$work/theirs.pdf")

accuracy() {
    pdftotext "$1" - | python3 -c '
import collections, re, sys
# Word recall: of the words glassgen drew (each page a copy), how many the text layer gives,
# as a multiset, so order and layout do not matter. The page cuts its last paragraph short,
# which lowers the ceiling for both tools alike.
known = collections.Counter(re.findall(r"[A-Za-z]+", open(sys.argv[1]).read()))
pages = int(sys.argv[2])
found = collections.Counter(re.findall(r"[A-Za-z]+", sys.stdin.read()))
total = sum(known.values()) * pages
hit = sum(min(n * pages, found[w]) for w, n in known.items())
print("%.4f" % (hit / total))
' "$work/known.txt" "$pages"
}
size() { stat -c %s "$1"; }

echo "pages=$pages language=$language"
echo "ours_seconds=$ours ocrmypdf_seconds=$theirs ratio=$(python3 -c "print('%.2f' % ($ours / $theirs))") (goal <= 0.6)"
echo "ours_accuracy=$(accuracy "$work/ours.pdf") ocrmypdf_accuracy=$(accuracy "$work/theirs.pdf")"
echo "ours_bytes=$(size "$work/ours.pdf") ocrmypdf_bytes=$(size "$work/theirs.pdf") images_pdf_bytes=$(size "$work/images.pdf")"
