#!/usr/bin/env bash
# Runs clang-tidy with the tree's .clang-tidy over every source file the
# default build compiles (src, tools, capi, tests, bench, demo), or over the files
# named, and fails on any finding. The test command runs it after the build.
#   scripts/tidy.sh                 # every file
#   scripts/tidy.sh src/ports/*.cpp # these files only
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"
[ -f "$build/compile_commands.json" ] || cmake --preset default -S "$root" >/dev/null
if (($#)); then
  files=()
  for f in "$@"; do files+=("$(realpath "$f")"); done
else
  mapfile -t files < <(grep -oE '"file": "[^"]+"' "$build/compile_commands.json" | cut -d'"' -f4 |
    grep -E "^$root/(src|tools|capi|tests|bench|demo)/" | sort -u)
fi
# One clang-tidy per file, as many at once as there are cores; a file's
# findings are printed together, the compiler's counting lines left out.
if printf '%s\0' "${files[@]}" | xargs -0 -P "$(nproc)" -n 1 sh -c '
  out=$(clang-tidy -p "$0" --quiet "$1" 2>&1) && exit 0
  printf "%s\n" "$out" | grep -vE "warnings? (generated|treated as errors?)|^Suppressed [0-9]+ warnings|^Use -header-filter"
  exit 1' "$build"; then
  echo "clang-tidy: ${#files[@]} files, nothing found"
else
  echo "clang-tidy: findings above (.clang-tidy says what each check is for)"
  exit 1
fi
