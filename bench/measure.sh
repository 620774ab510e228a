# The set-up and run measure of the crafted-page benchmarks, sourced by them
# from the source tree's top with their own arguments in place:
#
#   [-limit SECONDS] [TOOLSDIR...]
#
# takes the time limit of each run (default 60 s) off the arguments and
# leaves the folders of release tools to compare (default build/release/tools,
# built first) as the positional parameters; makes $work, a scratch folder
# removed on exit; and defines `measure CMD...`, which runs one command with
# at most $limit seconds and 8 GiB of address space and prints its wall
# time, its processor time (user and system, which a busy machine changes
# less) and its peak resident memory (GNU time's "Maximum resident set
# size"), or "timeout", or the exit status of a run that failed.
limit=60
if [ "${1:-}" = "-limit" ]; then
  limit=$2
  shift 2
fi
if [ $# -eq 0 ]; then
  bash scripts/build.sh release >/dev/null
  set -- "$PWD/build/release/tools"
fi
[ -x /usr/bin/time ] || { echo "/usr/bin/time not found" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# "SECONDS s (cpu SECONDS s) MEGABYTES MB", "timeout" or "exit N" for one run.
measure() {
  local log="$work/time.log" status=0
  (ulimit -v $((8 << 20)); timeout -s KILL "$limit" /usr/bin/time -v "$@") >/dev/null 2>"$log" ||
    status=$?
  if [ "$status" -eq 137 ]; then echo "timeout (>${limit} s)"; return; fi
  awk -F': ' -v status="$status" '/Elapsed \(wall clock\)/ {n = split($2, t, ":"); s = 0;
                  for (i = 1; i <= n; i++) s = s * 60 + t[i]}
              /User time|System time/ {cpu += $2}
              /Maximum resident set size/ {m = $2 / 1024}
              END {printf "%6.2f s (cpu %6.2f s) %5.0f MB%s", s, cpu, m,
                   status ? " (exit " status ")" : ""}' "$log"
}
