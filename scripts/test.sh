#!/usr/bin/env bash
# Set up, build and run every test: the unit, GUI and interoperation tests
# (gcc build), then each fuzz target for a few seconds (clang build).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
jobs=$(nproc)

cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build" -j "$jobs"
status=0
(cd "$root/build" && ctest --output-on-failure -j "$jobs") || status=1
"$root/scripts/skipped-tests.sh" "$root/build"

cmake -S "$root" -B "$root/build-fuzz" -G Ninja -DORBA_FUZZ=ON -DORBA_TESTS=OFF \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build-fuzz" -j "$jobs"
(cd "$root/build-fuzz" && ctest --output-on-failure -j "$jobs") || status=1
exit $status
