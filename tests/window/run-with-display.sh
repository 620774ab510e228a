#!/usr/bin/env bash
# Runs a command (a window test) on a virtual X display of its own: starts
# Xvfb, which picks a free display number and reports it (-displayfd, so
# parallel tests never race for a number), runs the command with DISPLAY set,
# and stops the server again. Without Xvfb the command runs as it is; the
# window tests then fail (or skip where QVX_ALLOW_MISSING_REFERENCES is set).
set -u
# The desktop libraries under the window (GTK, GLib, fontconfig, D-Bus) keep
# memory for the life of the process; the leak checker is told so.
here="$(cd "$(dirname "$0")" && pwd)"
export LSAN_OPTIONS="suppressions=$here/desktop-libraries.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
if ! command -v Xvfb >/dev/null 2>&1; then
  exec "$@"
fi
dir="$(mktemp -d "${TMPDIR:-/tmp}/qvx-xvfb-XXXXXX")"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$dir/display" 2>"$dir/log" &
server=$!
# A busy machine may take a while to start it: wait as long as it lives, up
# to two minutes (ctest's own timeout bounds the test as a whole).
for _ in $(seq 1 2400); do
  [ -s "$dir/display" ] && break
  kill -0 "$server" 2>/dev/null || break
  sleep 0.05
done
if [ ! -s "$dir/display" ]; then
  echo "run-with-display: Xvfb did not start:" >&2
  cat "$dir/log" >&2
  kill "$server" 2>/dev/null
  rm -rf "$dir"
  exit 1
fi
export DISPLAY=":$(head -n 1 "$dir/display")"
"$@"
status=$?
kill "$server" 2>/dev/null
wait "$server" 2>/dev/null
rm -rf "$dir"
exit $status
