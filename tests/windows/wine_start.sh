#!/usr/bin/env bash
# Runs a Windows test program under wine (WINE_PROGRAM names it, default
# wine): the emulator the Windows test suite is configured with.
#
# On a busy machine wine now and then ends a program with a failure before
# the program has printed a single byte. A test program prints before its
# first test, so such a run tested nothing: it is started once more, and the
# log says so. A program that printed anything keeps its result.
#
# On a terminal the program runs as it is, since wine makes that terminal its
# console and nothing is to be captured.
set -uo pipefail

wine=${WINE_PROGRAM:-wine}
if [ -t 0 ] || [ -t 1 ] || [ -t 2 ]; then
  exec "$wine" "$@"
fi

out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT

for attempt in 1 2; do
  "$wine" "$@" > "$out" 2> "$err"
  status=$?
  if [ "$status" -eq 0 ] || [ -s "$out" ] || [ -s "$err" ] || [ "$attempt" -eq 2 ]; then
    break
  fi
  echo "wine_start: wine ended the program with status $status before it printed anything;" \
    "starting it once more" >&2
done
cat "$out"
cat "$err" >&2
exit "$status"
