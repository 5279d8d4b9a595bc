#!/usr/bin/env bash
# Set up, build and run every test: the unit, GUI and interoperation tests
# (gcc build), the Qt-free tests once more in a clang build with
# AddressSanitizer and UndefinedBehaviorSanitizer, then each fuzz target for
# a few seconds (clang build). Every build treats a warning as an error;
# clang-tidy (scripts/tidy.sh) checks every file the first build compiles.
# The builds are the presets of CMakePresets.json.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
jobs=$(nproc)
cd "$root"

status=0
for preset in default asan fuzz; do
  cmake --preset "$preset" -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs" || status=1
  if [ "$preset" = default ]; then
    scripts/tidy.sh || status=1
  fi
done
# Last, what each build's tests skipped and why.
for dir in build build-asan build-fuzz; do
  scripts/skipped-tests.sh "$dir"
done
exit $status
