#!/usr/bin/env bash
# Checks that the hand-built window (bench_same_window) is still Chorvane's window: the first
# paint of each, grabbed offscreen with the clock at the same fixed time and in the same locale,
# must be the same PNG, byte for byte. Exits 1 when they differ, keeping both pictures in KEEP.
# Usage: tests/bench/same_window_check.sh BENCH [KEEP]
set -euo pipefail
bench=$(cd "$1" && pwd)
keep=${2:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime
export QT_QPA_PLATFORM=offscreen
mkdir -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
# The settings the start-up figures are taken with: ringing on, no hour ticked.
printf '[TfrmBells]\r\nWindowPos=364,748,214,314\r\ncbRing=TRUE\r\n' > "$XDG_CONFIG_HOME/VELKIT.INI"
for hour in 8 9 7 6 12 13 11 10 14 16 15 17 18 19 20 21; do
  printf 'cb%s=FALSE\r\n' "$hour" >> "$XDG_CONFIG_HOME/VELKIT.INI"
done
# The clock reads hours and minutes in this locale in both windows.
env LC_ALL=en_GB.UTF-8 "$bench/bench_chorvane_startup" --grab "$work/chorvane.png"
env LC_ALL=en_GB.UTF-8 "$bench/bench_same_window" --grab "$work/same_window.png"
if cmp -s "$work/chorvane.png" "$work/same_window.png"; then
  echo "same window: its first paint is Chorvane's, byte for byte ($(stat -c %s "$work/chorvane.png") bytes)"
  exit 0
fi
echo "same window: its first paint differs from Chorvane's" >&2
if [ -n "$keep" ]; then
  mkdir -p "$keep"
  cp "$work/chorvane.png" "$work/same_window.png" "$keep/"
  echo "both pictures are in $keep" >&2
fi
exit 1
