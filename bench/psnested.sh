#!/usr/bin/env bash
# Time of PostScript output for a file whose forms nest many levels deep and
# share one large embedded TrueType program (bench/nestedforms.py): psconvert
# at each level and as EPS, against Ghostscript's ps2write on the same file,
# in one run. Prints seconds, output size and the number of font resources.
#
#   bench/psnested.sh [-levels N] PSCONVERT...   (release builds of the tool;
#                                                 several compare versions)
set -euo pipefail
levels=14
if [ "${1:-}" = "-levels" ]; then
  levels=$2
  shift 2
fi
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pdf="$work/nested.pdf"
/usr/bin/python3 "$here/nestedforms.py" "$pdf" "$levels"
seconds() { /usr/bin/time -f %e "$@" 2>&1 >/dev/null | tail -1; }
printf '%-40s %9s %12s %6s\n' what seconds bytes fonts
for psconvert in "$@"; do
  for kind in -level1 -level2 -level3 "-level2 -eps -l 1"; do
    # shellcheck disable=SC2086
    t=$(seconds "$psconvert" $kind "$pdf" "$work/out.ps")
    printf '%-40s %9s %12s %6s\n' "$psconvert $kind" "$t" "$(stat -c %s "$work/out.ps")" \
      "$(grep -c '^%%BeginResource: font' "$work/out.ps" || true)"
  done
done
t=$(seconds gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=ps2write -sOutputFile="$work/gs.ps" "$pdf")
printf '%-40s %9s %12s %6s\n' "gs ps2write" "$t" "$(stat -c %s "$work/gs.ps")" "-"
