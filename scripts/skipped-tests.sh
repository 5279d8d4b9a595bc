#!/usr/bin/env bash
# Lists the tests of the last ctest run in BUILD_DIR that skipped, each with
# the reason it gave.  Only tests that need hardware (a real serial device,
# ORBA_TEST_TTY) skip; everything else the set-up installs.
set -euo pipefail
build="${1:-build}"
log="$build/Testing/Temporary/LastTest.log"
[ -f "$log" ] || exit 0
awk -v build="$build" '
  /^".*" start time:/ { name = $0; sub(/^"/, "", name); sub(/" start time:.*/, "", name); why = ""; next }
  /: Skipped$/        { getline why; next }
  /^Skip regular expression found/ { skipped[name] = why }
  END {
    n = 0
    for (t in skipped) n++
    if (n == 0) { print build ": no test skipped."; exit }
    print build ": " n " test(s) skipped:"
    for (t in skipped) print "  " t ": " (skipped[t] == "" ? "(no reason given)" : skipped[t])
  }' "$log"
