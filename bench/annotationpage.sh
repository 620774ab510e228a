#!/usr/bin/env bash
# Annotation-heavy page benchmark: writes a one-page PDF whose "Annots" array
# holds COUNT references to one small annotation with an appearance stream
# (and, for comparison, a page of COUNT distinct annotations), then renders
# each at 72 dpi with the release build's pagerender tool, converts it with
# psconvert, and renders it with `mutool draw`, printing the wall time and
# the peak resident memory of each run (GNU time's "Maximum resident set
# size").
#
#   bench/annotationpage.sh [COUNT]
set -euo pipefail
cd "$(dirname "$0")/.."
count="${1:-1000000}"
bash scripts/build.sh release >/dev/null
tools="$PWD/build/release/tools"
command -v mutool >/dev/null || { echo "mutool not found" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time not found" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# shared: every entry of "Annots" is "5 0 R"; distinct: objects 6.. each an
# annotation of its own, all sharing the appearance stream 5.
/usr/bin/python3 - "$count" "$work" <<'EOF'
import sys
sys.path.insert(0, "bench")
from pdfobjects import pdf_bytes
count, work = int(sys.argv[1]), sys.argv[2]

def write(path, annots, extra):
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Annots 6 0 R >>",
        b"<< /Length 0 >>\nstream\n\nendstream",
        b"<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] /Length 28 >>\nstream\n"
        b"0 0 1 rg 0 0 10 10 re f 0 g\n\nendstream",
        annots,
    ] + extra
    open(path, "wb").write(pdf_bytes(objects, b"%PDF-1.7\n"))

annot = b"<< /Type /Annot /Subtype /Square /Rect [100 100 110 110] /F 4 /AP << /N 5 0 R >> >>"
write(work + "/shared.pdf", b"[" + b" 7 0 R" * count + b" ]", [annot])
write(work + "/distinct.pdf",
      b"[" + b"".join(b" %d 0 R" % (7 + i) for i in range(count)) + b" ]",
      [b"<< /Type /Annot /Subtype /Square /Rect [%d %d %d %d] /F 4 /AP << /N 5 0 R >> >>"
       % (100 + i % 400, 100 + (i // 400) % 600, 110 + i % 400, 110 + (i // 400) % 600)
       for i in range(count)])
EOF

# "SECONDS MEGABYTES" of one run, or "fail".
measure() {
    local log="$work/time.log" status=0
    /usr/bin/time -v "$@" >/dev/null 2>"$log" || status=$?
    if [ "$status" -ne 0 ]; then echo fail; return; fi
    awk -F': ' '/Elapsed \(wall clock\)/ {n = split($2, t, ":"); s = 0;
                    for (i = 1; i <= n; i++) s = s * 60 + t[i]}
                /Maximum resident set size/ {m = $2 / 1024}
                END {printf "%.2f s %.0f MB", s, m}' "$log"
}

printf '%-10s %-10s %22s\n' page program 'time, peak memory'
for page in shared distinct; do
    file="$work/$page.pdf"
    printf '%-10s %-10s %22s\n' "$page" pagerender \
        "$(measure "$tools/pagerender" -r 72 "$file" "$work/out")"
    printf '%-10s %-10s %22s\n' "$page" psconvert \
        "$(measure "$tools/psconvert" "$file" "$work/out.ps")"
    printf '%-10s %-10s %22s\n' "$page" mutool \
        "$(measure mutool draw -q -r 72 -o "$work/ref.png" "$file")"
done
