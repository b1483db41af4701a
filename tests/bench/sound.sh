#!/usr/bin/env bash
# Time from the deciding tick to the chime's first frame at the sound device, with a reader that
# is already running: the default ALSA device is a file plugin writing into a FIFO (a path, not
# "|program", so nothing is started when the device opens), and first_byte_stamp waits at its
# other end and notes when each stream's first byte arrives (CLOCK_MONOTONIC).
# Each of RUNS rounds (default 20) starts two fresh processes: the window as the program has it,
# whose first activation with an hour ticked has libsndfile loaded after the sound warm-up, and
# one never activated, whose first chime loads libsndfile itself. Each lets the warm-up run, then
# rings three chimes: the first chime after start, then two warm ones. The kinds are thus
# interleaved, so a burst of load elsewhere falls on all of them.
# Usage: tests/bench/sound.sh [BUILD] [RUNS]
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
runs=${2:-20}
bench=$build/bench
work=$(mktemp -d)
reader=""
cleanup() {
  if [ -n "$reader" ]; then kill "$reader" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

export HOME=$work XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime
export QT_QPA_PLATFORM=offscreen
mkdir -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
mkfifo "$work/device"
touch "$work/stamps"
printf 'pcm.!default { type file; slave.pcm "null"; file "%s"; format "raw" }\n' \
  "$work/device" > "$HOME/.asoundrc"
# The chime sits beside the executable, as the program looks for it.
cp "$build/bin/bell-1.wav" "$bench/bell-1.wav"

"$bench/bench_first_byte_stamp" "$work/stamps" "$work/device" &
reader=$!

: > "$work/ahead" && : > "$work/unactivated" && : > "$work/loaded"
for run in $(seq "$runs"); do
  for kind in ahead unactivated; do
    flags=(--each)
    if [ "$kind" = unactivated ]; then flags+=(--unactivated); fi
    if ! "$bench/bench_first_frame" "$work/stamps" 3 "${flags[@]}" > "$work/run"; then
      echo "run $run ($kind) failed" >&2
      exit 1
    fi
    sed -n 's/^round \([0-9]*\): \([0-9.]*\) ms$/\1 \2/p' "$work/run" >> "$work/$kind"
    sed -n "s/^libsndfile.*: /$kind /p" "$work/run" >> "$work/loaded"
  done
done

echo "== deciding tick to first frame at the device, reader already waiting at a FIFO"
echo "libsndfile loaded before the first chime: $(grep -c '^ahead yes' "$work/loaded") of $runs" \
  "activated windows, $(grep -c '^unactivated yes' "$work/loaded") of $runs unactivated ones"
echo "machine load while measuring: $(cut -d' ' -f1-3 /proc/loadavg)"
summary() {  # what, goal, then the times on standard input
  sort -n | awk -v what="$1" -v goal="$2" '
    { t[NR] = $1 }
    END {
      printf "%s: median %.2f ms, quartiles %.2f-%.2f ms, min %.2f ms, max %.2f ms over %d (goal <= %s ms)\n",
        what, (t[int((NR + 1) / 2)] + t[int(NR / 2) + 1]) / 2, t[int(NR / 4) + 1], t[int((3 * NR + 3) / 4)], t[1], t[NR], NR, goal
    }'
}
awk '$1 == 0 { print $2 }' "$work/ahead" | summary "first chime after start" 5
awk '$1 == 0 { print $2 }' "$work/unactivated" |
  summary "first chime, libsndfile loaded by it (unactivated window)" 5
awk '$1 > 0 { print $2 }' "$work/ahead" "$work/unactivated" | summary "warm chime" 1
