#!/usr/bin/env bash
# Zmodem over an ISDN port whose B channel the CAPI module paces at 64000
# bit/s: a random file sent and received by the mailer's engine, and by
# lrzsz's sz and rz relayed through the same port, module and pacing, all
# in the same run.  Each figure is the file's bytes per second as a
# percentage of the line's 8000 bytes per second, and ours as a ratio to
# lrzsz's.  The same port without pacing shows what the CAPI sender thread
# carries by itself, so that it is not what limits the paced line.
#
#   bench/isdn/isdn_bench.sh [BUILD_DIR] [MIB]
#
# BUILD_DIR defaults to ./build; MIB (default 4) is the size of the file.
# The cases run side by side, each on its own call (about 9 minutes for
# 4 MiB).
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
mib=${2:-4}
transfer=$build/bench/isdn/isdn_transfer
for p in "$transfer" "$build/capi/capi.so" /usr/bin/sz /usr/bin/rz; do
  [ -e "$p" ] || { echo "missing: $p (build isdn_transfer and the module; install lrzsz)" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bytes=$((mib << 20))
head -c "$bytes" /dev/urandom >"$work/bench.bin"

# case NAME DIRECTION SIDE PACE: one transfer in its own folder; its
# seconds go to $work/NAME.seconds.
case_run() {
  mkdir -p "$work/$1"
  if ! "$transfer" "$2" "$3" "$work/bench.bin" "$work/$1" "$4" >"$work/$1.seconds" 2>"$work/$1.err"; then
    echo "$1: the transfer failed: $(tail -1 "$work/$1.err")" >&2
    return 1
  fi
}

pids=()
for c in "send-orba send orba 64000" "send-lrzsz send lrzsz 64000" "receive-orba receive orba 64000" \
         "receive-lrzsz receive lrzsz 64000" "send-unpaced send orba 0" "receive-unpaced receive orba 0"; do
  # shellcheck disable=SC2086
  case_run $c &
  pids+=($!)
done
failed=0
for p in "${pids[@]}"; do wait "$p" || failed=1; done
[ "$failed" = 0 ] || exit 1

rate() { echo "$bytes / $(cat "$work/$1.seconds")" | bc -l; }
percent() { echo "100 * $(rate "$1") / 8000" | bc -l; }

echo "A $mib MiB random file over an ISDN port paced at 64000 bit/s (8000 bytes/s), blocks of 2048 bytes:"
printf '%-9s %-10s %9s %9s %10s\n' direction "our side" seconds bytes/s "% of line"
for c in "send-orba send orba" "send-lrzsz send sz" "receive-orba receive orba" "receive-lrzsz receive rz"; do
  set -- $c
  printf '%-9s %-10s %9.1f %9.0f %9.1f%%\n' "$2" "$3" "$(cat "$work/$1.seconds")" "$(rate "$1")" "$(percent "$1")"
done
printf 'orba / lrzsz: send %.3f, receive %.3f\n' "$(echo "$(rate send-orba) / $(rate send-lrzsz)" | bc -l)" \
  "$(echo "$(rate receive-orba) / $(rate receive-lrzsz)" | bc -l)"
printf 'the same port unpaced (orba): send %.0f bytes/s, receive %.0f bytes/s (%.1f and %.1f times the line)\n' \
  "$(rate send-unpaced)" "$(rate receive-unpaced)" "$(echo "$(rate send-unpaced) / 8000" | bc -l)" \
  "$(echo "$(rate receive-unpaced) / 8000" | bc -l)"
