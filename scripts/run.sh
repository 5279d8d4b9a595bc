#!/usr/bin/env bash
# Set up, build and start Orba.
#
#   scripts/run.sh                in a folder without a profile: the demo
#   scripts/run.sh --demo [...]   the demo in any case (orba-demo --help)
#   scripts/run.sh [WORDS...]     orba in the current folder, which holds its
#                                 profile ORBA.INI and log (SETUP makes one)
#
# The demo (demo/README.md) runs a whole session with an answering node on
# this computer, in build/demo/system; without a display it runs through
# orba-poll and prints the session.  It never touches the current folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build"
if [ "${1-}" = --demo ]; then
  shift
  exec "$root/build/demo/orba-demo" "$@"
fi
if [ $# -eq 0 ] && [ ! -e ORBA.INI ]; then
  exec "$root/build/demo/orba-demo"
fi
if [ -z "${DISPLAY-}" ] && [ -z "${WAYLAND_DISPLAY-}" ] && [ -z "${QT_QPA_PLATFORM-}" ]; then
  echo "run.sh: orba needs a display; without one, orba-poll polls ($root/build/tools/orba-poll/orba-poll," \
       "README: Polling from cron) and scripts/run.sh --demo shows a session" >&2
  exit 1
fi
exec "$root/build/src/app/orba" "$@"
