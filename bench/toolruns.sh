# The runs of one crafted page through every tool, sourced by the crafted-
# page benchmarks (bench/hostilepages.sh, bench/costlypages.sh) after
# bench/measure.sh has set $work and $limit:
#
#   measure CMD...   runs one command in a scratch folder of its own, with at
#       most $limit seconds of processor time (or ten times that of wall
#       time, on a busy machine) and 8 GiB of address space, pinned to the
#       processors $pin names (taskset's list; none when empty), and prints
#       "CPU s (wall W s) MEGABYTES MB [(exit N)]" (processor time, user and
#       system, which a busy machine changes less; peak resident memory, GNU
#       time's "Maximum resident set size") or "timeout (>LIMIT s)", then
#       " | " and the first line the tool wrote on standard error (the stop
#       of a page is told there), if any;
#   set_programs     sets the array `programs` to every program of the
#       matrix, FILE standing for the page's file and HOME for the
#       converter's settings folder: images
#       (pagerender and pagestoimages writing PNG, at $dpi), PostScript
#       levels 1-3 and EPS (psconvert), text (textextract) and HTML (batchrun
#       --type html, at its own 150 dpi);
#   tool_command TOOLS FILE PROGRAM   sets the array `cmd` to the program's
#       command line for FILE, with the tools of folder TOOLS.
pin=${pin:-}

measure() {
  local dir log status=0
  dir=$(mktemp -d "$work/run.XXXXXX")
  log="$dir/time.log"
  local -a taskset=()
  [ -n "$pin" ] && taskset=(taskset -c "$pin")
  (cd "$dir"; ulimit -v $((8 << 20)); ulimit -t "$limit"
   timeout -s KILL $((10 * limit)) "${taskset[@]}" /usr/bin/time -o "$log" -v "$@") \
    >"$dir/out" 2>"$dir/err" || status=$?
  if [ "$status" -eq 137 ] || grep -q 'Command terminated by signal 9\|signal 24' "$log" 2>/dev/null; then
    echo "timeout (>${limit} s)"
  else
    awk -F': ' -v status="$status" '/Elapsed \(wall clock\)/ {n = split($2, t, ":"); s = 0;
                  for (i = 1; i <= n; i++) s = s * 60 + t[i]}
              /User time|System time/ {cpu += $2}
              /Maximum resident set size/ {m = $2 / 1024}
              END {printf "%6.2f s (wall %6.2f s) %5.0f MB%s", cpu, s, m,
                   status ? " (exit " status ")" : ""}' "$log"
  fi
  # The stop, or another diagnostic, as the tool told it.
  local said
  said=$(grep -v '^batchrun: Finished' "$dir/err" | head -n 1 | cut -c1-100)
  [ -n "$said" ] && printf ' | %s' "$said"
  rm -rf "$dir"
}

set_programs() {
  programs=(
    "pagerender -r $dpi FILE ''"
    "pagestoimages -r $dpi -t 4 FILE out"
    "psconvert -level1 FILE out.ps"
    "psconvert -level2 FILE out.ps"
    "psconvert -level3 FILE out.ps"
    "psconvert -eps FILE out.eps"
    "textextract FILE"
    "batchrun --home HOME --type html FILE"
  )
}

tool_command() {
  local tools=$1 f=$2 program=$3
  local -a words
  eval "words=($program)"
  cmd=("$tools/${words[0]}")
  local w
  for w in "${words[@]:1}"; do
    case "$w" in
      FILE) cmd+=("$f") ;;
      HOME) cmd+=("$work/home") ;;
      *) cmd+=("$w") ;;
    esac
  done
}

# The converter's settings folder for batchrun (no log).
mkdir -p "$work/home"
printf '[Settings]\nlog=0\n' >"$work/home/Settings.ini"
