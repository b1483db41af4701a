#!/usr/bin/env bash
# The settings lock under contention: 4 processes x 200 locked increments of one settings value
# through the INI link, run twice: all four with one HOME, then 2 + 2 with HOME the home itself
# and a symbolic link to it (the lock is named after the file, whatever spelling reaches it).
# Prints the final count (800 when no update was lost) and the waits' p50, p99 and max.
# Usage: tests/bench/lock_contention.sh [BUILD]
# Everything, the lock folder included, lives in a temporary folder removed at the end.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
run=$build/tests/inilink_run
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -m 700 "$work/home"
ln -s "$work/home" "$work/homelink"
unset XDG_CONFIG_HOME
export CHORVANE_TEST_LOCK_HOME=$work

contend() {  # what, then the HOME of each process
  local what=$1 i=0
  shift
  rm -rf "$work/home/.config" "$work"/waits-*
  for home in "$@"; do
    i=$((i + 1))
    HOME=$home "$run" add - 200 > "$work/waits-$i" &
  done
  wait
  local count
  count=$(sed -n 's/^value=//p' "$work/home/.config/VELKIT.INI" | tr -d '\r')
  sort -n "$work"/waits-* | awk -v what="$what" -v count="$count" '
    { wait[NR] = $1 }
    END { printf "%s: count %s of 800; wait p50 %.1f ms, p99 %.1f ms, max %.1f ms (%d waits)\n",
          what, count, wait[int(NR * 0.50)] / 1000, wait[int(NR * 0.99)] / 1000, wait[NR] / 1000, NR }'
}

contend "4 x 200, one HOME" "$work/home" "$work/home" "$work/home" "$work/home"
contend "4 x 200, HOME and a link to it, 2 + 2" \
  "$work/home" "$work/home" "$work/homelink" "$work/homelink"
