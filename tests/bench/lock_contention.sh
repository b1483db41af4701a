#!/usr/bin/env bash
# The named lock under contention: 4 processes x 200 locked increments of one settings value, run
# twice: all four in one environment, then split 2 + 2 between different XDG_RUNTIME_DIR and
# TMPDIR. Prints the final count (800 when no update was lost) and the waits' p50, p99 and max.
# Usage: tests/bench/lock_contention.sh [BUILD]
# The processes use the user's own lock folder, as the program does; the lock file they make
# there (benchcontention.lock) is removed at the end.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
run=$build/tests/profile_lock_run
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unset CHORVANE_TEST_LOCK_PLACES
mkdir -m 700 "$work/runtime-a" "$work/tmp-b"

contend() {  # what, then one environment per process: words for env(1), or nothing
  local what=$1 i=0
  shift
  rm -f "$work/counter.ini" "$work"/waits-*
  for environment in "$@"; do
    i=$((i + 1))
    # shellcheck disable=SC2086  # each environment is a list of words
    env $environment "$run" add "$work/counter.ini" benchcontention 200 > "$work/waits-$i" &
  done
  wait
  local count
  count=$(sed -n 's/^value=//p' "$work/counter.ini" | tr -d '\r')
  sort -n "$work"/waits-* | awk -v what="$what" -v count="$count" '
    { wait[NR] = $1 }
    END { printf "%s: count %s of 800; wait p50 %.1f ms, p99 %.1f ms, max %.1f ms (%d waits)\n",
          what, count, wait[int(NR * 0.50)] / 1000, wait[int(NR * 0.99)] / 1000, wait[NR] / 1000, NR }'
}

contend "4 x 200, one environment" "" "" "" ""
contend "4 x 200, split 2 + 2 between environments" \
  "XDG_RUNTIME_DIR=$work/runtime-a TMPDIR=$work/runtime-a" \
  "XDG_RUNTIME_DIR=$work/runtime-a TMPDIR=$work/runtime-a" \
  "-u XDG_RUNTIME_DIR TMPDIR=$work/tmp-b" "-u XDG_RUNTIME_DIR TMPDIR=$work/tmp-b"
rm -f "$("$run" folder)/benchcontention.lock"
