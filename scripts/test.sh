#!/usr/bin/env bash
# Set up, build and run every test: the unit, GUI and interoperation tests
# (gcc build), the Qt-free tests once more in a build without Qt, then each
# fuzz target for a few seconds (clang build).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
jobs=$(nproc)

cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build" -j "$jobs"
status=0
(cd "$root/build" && ctest --output-on-failure -j "$jobs") || status=1
"$root/scripts/skipped-tests.sh" "$root/build"

# Without Qt: the Qt-free libraries, the tools that need no window and their
# tests must build and pass on their own.
cmake -S "$root" -B "$root/build-noqt" -G Ninja -DORBA_WITH_QT=OFF -DORBA_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build-noqt" -j "$jobs"
(cd "$root/build-noqt" && ctest --output-on-failure -j "$jobs") || status=1

cmake -S "$root" -B "$root/build-fuzz" -G Ninja -DORBA_FUZZ=ON -DORBA_TESTS=OFF \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build-fuzz" -j "$jobs"
(cd "$root/build-fuzz" && ctest --output-on-failure -j "$jobs") || status=1
exit $status
