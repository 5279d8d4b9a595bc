#!/usr/bin/env bash
# Formats, with clang-format and the tree's .clang-format, the lines you
# changed since your branch left main (committed or not), and only those:
# the tree is kept in its layout line by line as it is edited, never
# reformatted wholesale under the feet of others.
#   scripts/format.sh            # formats the changed lines in place
#   scripts/format.sh --check    # shows what it would change; fails if anything
#   scripts/format.sh [--check] BASE   # against BASE instead of main
set -euo pipefail
cd "$(dirname "$0")/.."
mode=()
if [ "${1:-}" = --check ]; then mode=(--diff); shift; fi
base=$(git merge-base "${1:-main}" HEAD)
out=$(git clang-format --force "${mode[@]}" --extensions c,cpp,h "$base" -- src tools tests fuzz bench capi demo) || true
echo "$out"
if ((${#mode[@]})) && [[ "$out" != *"no modified files to format"* && "$out" != *"did not modify any files"* ]]; then
  exit 1
fi
