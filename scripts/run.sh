#!/usr/bin/env bash
# Set up, build and start Orba in the current directory (its profile
# ORBA.INI and log live where it is started).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build"
exec "$root/build/src/app/orba" "$@"
