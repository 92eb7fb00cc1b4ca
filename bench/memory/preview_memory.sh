#!/usr/bin/env bash
# Resident memory of kelo-phone previewing on the photo page over an hour of
# phone time (virtual clock): the menu bar opened and closed every minute, the
# screen redrawn. Prints the resident set at each sampled minute, then the first,
# the last and the largest.
#
#   bench/memory/preview_memory.sh [BUILD_DIR] [MINUTES]
set -euo pipefail
build=${1:-build/default}
minutes=${2:-60}
phone=$build/simulator/kelo-phone
[ -x "$phone" ] || { echo "no kelo-phone in $build (build first)" >&2; exit 1; }

work=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] && echo "kept $work" || rm -rf "$work"' EXIT
fifo=$work/script
mkfifo "$fifo"

"$phone" --headless --device "$work/device" --script - < "$fifo" > "$work/out.txt" 2>&1 &
pid=$!
exec 3> "$fifo"

say() { echo "$1" >&3; }
rss_kb() { awk '/^VmRSS/ { print $2 }' "/proc/$pid/status"; }

say "launch camera"
say "wait-until window ClsKeloCamera"
say "wait 3000"
samples=()
for ((m = 0; m < minutes; m++)); do
  say "key f1"
  say "wait 2000"
  say "key f1"
  say "wait 58000"
  # The script is read line by line: a marker file tells when the minute is done.
  say "wait-until window ClsKeloCamera"
  say "screenshot $work/minute.png"
  while ! grep -q "screenshot=.*minute.png" "$work/out.txt" 2>/dev/null || \
        [ "$(grep -c 'screenshot=.*minute.png' "$work/out.txt")" -le "$m" ]; do
    kill -0 "$pid" 2>/dev/null || { echo "kelo-phone ended early:" >&2; cat "$work/out.txt" >&2; exit 1; }
    sleep 0.05
  done
  kb=$(rss_kb)
  samples+=("$kb")
  echo "minute $((m + 1)): ${kb} kB resident"
done
say "key f2"
say "wait-until gone ClsKeloCamera"
say "quit"
exec 3>&-
wait "$pid" || true

first=${samples[0]}
last=${samples[-1]}
max=$first
for s in "${samples[@]}"; do ((s > max)) && max=$s; done
echo "first ${first} kB, last ${last} kB, largest ${max} kB (goal: under 98304 kB and flat)"
