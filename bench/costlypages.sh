#!/usr/bin/env bash
# The generator of costly pages: pages composed at random from a seed of
# the kinds of work a page may ask for (bench/costlypages.py says which and
# how), each run through every tool (bench/toolruns.sh: pagerender and
# pagestoimages at the page's resolution, psconvert at levels 1-3 and EPS,
# textextract, batchrun --type html), with the budget's calibration page
# (bench/budgetkinds.py fills, its whole budget spent on full-page fills)
# drawn by pagerender at 150 dpi among them at least once a minute. Each
# run is told as it ends and kept in a table (-o); at the end, and after
# each page, the runs past the bound are listed: more processor time than
# 2.5 times the calibration page's in the same minute (the mean of the two
# calibration runs nearest in time), or more than 1 GB of peak memory, both
# grown as the resolution above 150 dpi, or a failure. A page past it is
# taken apart: each of its ingredients is written and run alone through
# the tool that took too long ("SEED-I" rows).
#
# The seeds that found something are listed, with their kind, in
# bench/costlypages-seeds.tsv; -found runs them again (after a fix). A
# seed written cut:NAME is instead the page NAME cut by hand from such a
# finding (bench/costlyfound.py writes them).
#
# -triage RESULTS runs again, under perf, every page of one ingredient that
# the table RESULTS holds past the bound (an ingredient taken apart, or a
# page of one), through each tool it was past the bound in, and prints its
# processor time and the functions that took most of it, by which the
# kinds of work past the bound are told apart.
#
#   bench/costlypages.sh [-seeds FIRST-LAST | -seeds "SEED..." | -found] [-jobs N]
#                        [-limit SECONDS] [-cpus LIST] [-o RESULTS] [-every SECONDS]
#                        [-tools "NAME..."] [TOOLSDIR]
#   bench/costlypages.sh -triage RESULTS [-limit SECONDS] [TOOLSDIR]
#       -jobs N pages side by side (default 3), each page's runs one after
#       the other; -limit the processor time at which a run is stopped
#       (default 60 s); -tools only the runs named (pagerender,
#       pagestoimages, ps1, ps2, ps3, eps, text, html); a seed written
#       SEED:I,J keeps only those ingredients of its page; -cpus pins every run to those processors (taskset's
#       list); -o keeps the table of runs (tab-separated, appended to);
#       TOOLSDIR the folder of the release tools (default build/release/tools,
#       built first).
set -euo pipefail
cd "$(dirname "$0")/.."
seeds="1-100"
jobs=3
limit=60
cpus=""
out=""
every=60
only=""
triage=""
while [ $# -gt 0 ]; do
  case "$1" in
    -seeds) seeds=$2; shift 2 ;;
    -found) seeds=$(awk -F'\t' '!/^#/ && NF {print $1}' bench/costlypages-seeds.tsv | sort -u | tr '\n' ' ')
            shift ;;
    -jobs) jobs=$2; shift 2 ;;
    -limit) limit=$2; shift 2 ;;
    -cpus) cpus=$2; shift 2 ;;
    -o) out=$2; shift 2 ;;
    -every) every=$2; shift 2 ;;
    -tools) only=" $2 "; shift 2 ;;
    -triage) triage=$2; shift 2 ;;
    *) break ;;
  esac
done
# A range of seeds, FIRST-LAST (not a list, whose cut pages' names may
# hold a dash).
if [[ "$seeds" =~ ^[0-9]+-[0-9]+$ ]]; then
  seeds=$(seq "${seeds%-*}" "${seeds#*-}")
fi
set -- -limit "$limit" "$@"
source bench/measure.sh
pin=$cpus
dpi=72
source bench/toolruns.sh
# Each run is made in a scratch folder of its own: the tools by their full path.
tools=$(cd "$1" && pwd)
results=${out:-$work/results.tsv}
[ -s "$results" ] || printf 'start\tpage\tdpi\ttool\tcpu\twall\tMB\tstatus\tstderr\n' >"$results"
mkdir -p "$work/pages"
/usr/bin/python3 bench/budgetkinds.py "$work/cal" fills

# The short name of a program in the table.
short() {
  case "$1" in
    pagerender*) echo pagerender ;; pagestoimages*) echo pagestoimages ;;
    *-level1*) echo ps1 ;; *-level2*) echo ps2 ;; *-level3*) echo ps3 ;; *-eps*) echo eps ;;
    textextract*) echo text ;; batchrun*) echo html ;;
  esac
}

# One run of PROGRAM on FILE, told and added to the table as NAME.
row() {
  local name=$1 pdpi=$2 program=$3 file=$4 start m cpu wall mb status said
  local -a cmd
  tool_command "$tools" "$file" "$program"
  start=$(date +%s)
  m=$(measure "${cmd[@]}")
  said=""
  [[ "$m" == *" | "* ]] && said=${m#* | }
  m=${m%% | *}
  if [[ "$m" =~ ^\ *([0-9.]+)\ s\ \(wall\ +([0-9.]+)\ s\)\ +([0-9]+)\ MB(\ \(exit\ ([0-9]+)\))? ]]; then
    cpu=${BASH_REMATCH[1]} wall=${BASH_REMATCH[2]} mb=${BASH_REMATCH[3]}
    status=ok
    [ -n "${BASH_REMATCH[5]}" ] && status="exit ${BASH_REMATCH[5]}"
  else
    cpu=$limit wall=0 mb=0 status=timeout
  fi
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$start" "$name" "$pdpi" "$(short "$program")" \
    "$cpu" "$wall" "$mb" "$status" "$said" >>"$results"
  printf '%-12s %4s %-13s %s%s\n' "$name" "$pdpi" "$(short "$program")" "$m" "${said:+ | $said}"
}

calibrate() {
  row calibration 150 "pagerender -r 150 FILE ''" "$work/cal/fills.pdf"
}

# Every run of one page, then its ingredients alone through each tool that
# took it past the bound.
page() {
  local seed=$1 name pdpi program
  if [[ "$seed" == cut:* ]]; then
    /usr/bin/python3 bench/costlyfound.py "$work/pages" "${seed#cut:}" >"$work/pages/$seed.txt"
  else
    /usr/bin/python3 bench/costlypages.py "$work/pages" "$seed" >"$work/pages/$seed.txt"
  fi
  read -r name pdpi _ <"$work/pages/$seed.txt"
  dpi=$pdpi
  set_programs
  for program in "${programs[@]}"; do
    [ -z "$only" ] || [[ "$only" == *" $(short "$program") "* ]] || continue
    row "$name" "$pdpi" "$program" "$work/pages/$name.pdf"
  done
  rm -f "$work/pages/$name.pdf"
  local said part tool alone
  said=$(/usr/bin/python3 bench/costlypages.py --report -page "$name" "$results")
  while read -r _ part tool; do
    read -r alone pdpi _ <<<"$(/usr/bin/python3 bench/costlypages.py "$work/pages" "$part")"
    for program in "${programs[@]}"; do
      if [ "$(short "$program")" = "$tool" ]; then
        row "$alone" "$pdpi" "$program" "$work/pages/$alone.pdf"
      fi
    done
    rm -f "$work/pages/$alone.pdf"
  done < <(grep '^reduce ' <<<"$said" || true)
  # The recipe of a page past the bound is kept with the table.
  if [ -n "$out" ] && grep -q '^past ' <<<"$said"; then
    cat "$work/pages/$seed.txt" >>"${out%.tsv}.recipes"
  fi
  rm -f "$work/pages/$seed.txt"
}

# One page of one ingredient again, under perf: its time and its dearest
# functions.
triage_run() {
  local page_name=$1 tool=$2 name pdpi program
  local info
  info=$(/usr/bin/python3 bench/costlypages.py "$work/pages" "$page_name")
  read -r name pdpi _ <<<"$info"
  sed -n '2,$p' <<<"$info" | cut -c1-300
  dpi=$pdpi
  set_programs
  for program in "${programs[@]}"; do
    [ "$(short "$program")" = "$tool" ] || continue
    local -a cmd
    tool_command "$tools" "$work/pages/$name.pdf" "$program"
    printf '%-12s %4s %-13s %s\n' "$name" "$pdpi" "$tool" \
      "$(measure perf record -q -o "$work/pages/$name.perf" "${cmd[@]}")"
    perf report -i "$work/pages/$name.perf" --no-children --percent-limit 4 --stdio 2>/dev/null |
      awk '/%/ && !/^#/ {printf "      %s %s\n", $1, substr($0, index($0, $5))}' | head -n 5 | cut -c1-110
  done
  rm -f "$work/pages/$name.pdf" "$work/pages/$name.perf"
}

if [ -n "$triage" ]; then
  while read -r _ page_name tool; do
    triage_run "$page_name" "$tool"
  done < <(/usr/bin/python3 bench/costlypages.py --report "$triage" | grep '^triage ' || true)
  exit 0
fi

echo "# $tools, results in ${out:-a scratch table}"
calibrate
last=$(date +%s)
for seed in $seeds; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  if [ $(( $(date +%s) - last )) -ge "$every" ]; then
    calibrate &
    last=$(date +%s)
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  fi
  page "$seed" &
done
wait
calibrate
echo
/usr/bin/python3 bench/costlypages.py --report "$results"
