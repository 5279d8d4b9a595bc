#!/usr/bin/env bash
# Zmodem throughput and CPU cost against lrzsz, over the same channels in
# the same run: a pty pair (socat) and TCP on loopback (the test relay,
# without damage).  For each pair of sender and receiver it prints file
# bytes per second and the CPU time (user + system) per MiB of each side,
# then each of ours as a ratio to lrzsz's (above 1 is better for
# throughput, below 1 is better for CPU).
#
#   bench/zmodem/zmodem_bench.sh [BUILD_DIR] [MIB] [RUNS]
#
# BUILD_DIR defaults to ./build; MIB (default 20) is the size of the random
# file; each case runs RUNS (default 3) times and the median is taken.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
mib=${2:-20}
runs=${3:-3}
orba_sz=$build/tools/orba-sz/orba-sz
orba_rz=$build/tools/orba-rz/orba-rz
relay=$build/tests/zmodem/zmodem_relay
for p in "$orba_sz" "$orba_rz" "$relay" /usr/bin/sz /usr/bin/rz /usr/bin/socat /usr/bin/time; do
  [ -x "$p" ] || { echo "missing: $p (build the tools and tests first; install lrzsz, socat, time)" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/src"
head -c $((mib << 20)) /dev/urandom > "$work/src/bench.bin"
bytes=$((mib << 20))

# run CHANNEL SENDER RECEIVER -> "seconds sender_cpu receiver_cpu"
run() {
  local channel=$1 sender=$2 receiver=$3
  rm -rf "$work/dst" && mkdir -p "$work/dst"
  local s_cmd r_cmd
  case $sender in
    orba) s_cmd="cd $work/src && exec /usr/bin/time -f %U+%S -o $work/s.time $orba_sz bench.bin 2>/dev/null" ;;
    lrzsz) s_cmd="cd $work/src && exec /usr/bin/time -f %U+%S -o $work/s.time sz -b -8 bench.bin 2>/dev/null" ;;
  esac
  case $receiver in
    orba) r_cmd="exec /usr/bin/time -f %U+%S -o $work/r.time $orba_rz $work/dst 2>/dev/null" ;;
    lrzsz) r_cmd="cd $work/dst && exec /usr/bin/time -f %U+%S -o $work/r.time rz -b -y 2>/dev/null" ;;
  esac
  local start end
  start=$(date +%s.%N)
  if [ "$channel" = pty ]; then
    socat -b 65536 SYSTEM:"$s_cmd",pty,rawer SYSTEM:"$r_cmd",pty,rawer 2>/dev/null || true
  else
    "$relay" --tcp "$s_cmd" "$r_cmd" 2>/dev/null || true
  fi
  end=$(date +%s.%N)
  local got
  got=$(ls "$work/dst")
  cmp -s "$work/dst/$got" "$work/src/bench.bin" || { echo "transfer $sender->$receiver over $channel failed" >&2; exit 1; }
  echo "$(echo "$end - $start" | bc -l) $(awk -F+ '{print $1+$2}' "$work/s.time") $(awk -F+ '{print $1+$2}' "$work/r.time")"
}

median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

declare -A secs scpu rcpu
for channel in pty tcp; do
  for pair in "lrzsz lrzsz" "orba lrzsz" "lrzsz orba" "orba orba"; do
    set -- $pair
    results=()
    for ((i = 0; i < runs; i++)); do results+=("$(run "$channel" "$1" "$2")"); done
    key="$channel $1 $2"
    secs[$key]=$(printf '%s\n' "${results[@]}" | awk '{print $1}' | median)
    scpu[$key]=$(printf '%s\n' "${results[@]}" | awk '{print $2}' | median)
    rcpu[$key]=$(printf '%s\n' "${results[@]}" | awk '{print $3}' | median)
  done
done

printf '%-4s %-16s %12s %14s %14s\n' chan "sender->receiver" "MiB/s" "send CPU s/MiB" "recv CPU s/MiB"
for channel in pty tcp; do
  for pair in "lrzsz lrzsz" "orba lrzsz" "lrzsz orba" "orba orba"; do
    set -- $pair
    key="$channel $1 $2"
    printf '%-4s %-16s %12.1f %14.4f %14.4f\n' "$channel" "$1->$2" \
      "$(echo "$mib / ${secs[$key]}" | bc -l)" "$(echo "${scpu[$key]} / $mib" | bc -l)" "$(echo "${rcpu[$key]} / $mib" | bc -l)"
  done
done
echo
echo "ratios against lrzsz on the same channel (throughput: ours/lrzsz; CPU: ours/lrzsz):"
for channel in pty tcp; do
  base="$channel lrzsz lrzsz"
  printf '%s: orba-sz->rz throughput %.2f, orba-sz CPU %.2f | sz->orba-rz throughput %.2f, orba-rz CPU %.2f | orba->orba throughput %.2f\n' \
    "$channel" \
    "$(echo "${secs[$base]} / ${secs[$channel orba lrzsz]}" | bc -l)" \
    "$(echo "${scpu[$channel orba lrzsz]} / ${scpu[$base]}" | bc -l)" \
    "$(echo "${secs[$base]} / ${secs[$channel lrzsz orba]}" | bc -l)" \
    "$(echo "${rcpu[$channel lrzsz orba]} / ${rcpu[$base]}" | bc -l)" \
    "$(echo "${secs[$base]} / ${secs[$channel orba orba]}" | bc -l)"
done
