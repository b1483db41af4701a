#!/usr/bin/env bash
# The settings lock tried adversarially: N processes do locked increments of one value through the
# INI link (inilink_run add), 800 in all, while what they have in common is taken apart:
#   plain          nothing differs
#   symlinked HOME half reach the settings file through a HOME that is a link to the same home
#   runtime 50 ms  /run/user/<uid> is mounted and unmounted every 50 ms while they run
#   runtime 1 s    the same every second (a login or logout while a service copy runs)
#   namespaces     half run in a mount namespace of their own that has /run/user/<uid>
#   SIGKILLs       a participant killed every 30 ms (a quarter of them), half through the link
# A run keeps every completed increment when the final count is at least the number of increments
# the processes reported done (and at most that plus one for each process killed).
# Prints a table, and the waits for the lock (p50, p99, max) of the plain runs; then the CPU that
# 32 processes use in 3 s of waiting for a held lock, beside what 32 that do not wait use.
#
# Usage (as root): tests/bench/lock_torture.sh [BUILD] [PROCESSES...]   (default: 8 32)
# Everything runs in a private mount namespace over fresh tmpfs mounts of the user's home (where
# the lock folder is), /run/user and a work folder, so no real file of the user is read or
# written. (Earlier versions fell back to /tmp/chorvane-<uid> only without a usable home.)
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
shift || true
counts=("${@:-8}")
[ $# -gt 0 ] || counts=(8 32)

if [ -z "${CHORVANE_TORTURE_WORK:-}" ]; then
  [ "$(id -u)" = 0 ] || { echo "lock_torture.sh: run as root (mount namespaces, tmpfs)" >&2; exit 2; }
  work=$(mktemp -d)
  trap 'rmdir "$work"' EXIT
  CHORVANE_TORTURE_WORK=$work unshare -m --propagation private "$0" "$build" "${counts[@]}"
  exit
fi

uid=$(id -u)
home=$(getent passwd "$uid" | cut -d: -f6)
work=$CHORVANE_TORTURE_WORK
mount -t tmpfs -o mode=700 chorvane-home "$home"
mount -t tmpfs -o mode=755 chorvane-run /run/user
mount -t tmpfs -o mode=700 chorvane-work "$work"
run=$build/tests/inilink_run
probe=$build/tests/profile_lock_run
mkdir -m 700 "$work/home"
ln -s "$work/home" "$work/homelink"
unset XDG_CONFIG_HOME XDG_RUNTIME_DIR CHORVANE_TEST_LOCK_HOME CHORVANE_TEST_LOCK_PLACES
runtime=/run/user/$uid
settings=$work/home/.config/VELKIT.INI

runtime_up() { mkdir -m 700 "$runtime" 2> /dev/null && mount -t tmpfs -o mode=700 run "$runtime"; }
runtime_down() {
  umount -l "$runtime" 2> /dev/null || true
  rmdir "$runtime" 2> /dev/null || true
}

toggle() {  # every $1 seconds, until killed
  while true; do
    runtime_up || true
    sleep "$1"
    runtime_down
    sleep "$1"
  done
}

# One participant: i, the processes, the case.
participant() {
  local i=$1 n=$2 what=$3 linked=0 times=$((800 / n))
  case $what in symlinked* | SIGKILLs) linked=$((i % 2)) ;; esac
  local h=$work/home
  [ "$linked" = 1 ] && h=$work/homelink
  if [ "$what" = namespaces ] && [ $((i % 2)) = 1 ]; then
    HOME=$h exec unshare -m --propagation private sh -c \
      "mkdir -p -m 700 $runtime && mount -t tmpfs -o mode=700 run $runtime && exec $run add - $times"
  fi
  HOME=$h exec "$run" add - "$times"
}

attempt() {  # processes, case; prints one table line
  local n=$1 what=$2 toggler='' killer='' i
  rm -rf "$work/home/.config" "$work"/out-*
  runtime_down
  mkdir -p "$work/home/.config"
  case $what in
    "runtime 50 ms") toggle 0.05 & toggler=$! ;;
    "runtime 1 s") toggle 1 & toggler=$! ;;
  esac
  local pids=() start
  start=$(date +%s%N)
  for ((i = 0; i < n; i++)); do
    participant "$i" "$n" "$what" > "$work/out-$i" 2> "$work/err-$i" &
    pids+=($!)
  done
  local kills=0
  if [ "$what" = SIGKILLs ]; then
    for ((k = 0; k < n / 4; k++)); do
      sleep 0.03
      kill -9 "${pids[$((RANDOM % n))]}" 2> /dev/null && kills=$((kills + 1))
    done
  fi
  wait "${pids[@]}" 2> /dev/null || true
  local seconds
  seconds=$(awk -v ns=$(($(date +%s%N) - start)) 'BEGIN { printf "%.1f", ns / 1e9 }')
  if [ -n "$toggler" ]; then
    kill "$toggler"
    wait "$toggler" 2> /dev/null || true
  fi
  runtime_down
  local finished final
  finished=$(cat "$work"/out-* | wc -l)
  final=$(sed -n 's/^value=//p' "$settings" | tr -d '\r')
  final=${final:-0}
  local verdict=kept
  if [ "$final" -lt "$finished" ]; then verdict="LOST $((finished - final))"; fi
  if [ "$final" -gt $((finished + kills)) ]; then verdict="TOO MANY"; fi
  printf '| %-14s | %9d | %4d | %5d | %5d | %7s | %s |\n' "$what" "$n" "$finished" "$final" \
    "$kills" "$seconds" "$verdict"
  cat "$work"/err-* | sort | uniq -c | sed 's/^/    stderr: /' | head -n 3
}

waits() {  # the waits of the last run, in microseconds, one a line
  sort -n "$work"/out-* | awk '{ w[NR] = $1 }
    END { printf "waits for the lock: p50 %.2f ms, p99 %.2f ms, max %.2f ms (%d)\n",
          w[int(NR * 0.50)] / 1000, w[int(NR * 0.99)] / 1000, w[NR] / 1000, NR }'
}

echo "| case           | processes | done | final | kills | seconds | every completed increment |"
echo "|---|---|---|---|---|---|---|"
for n in "${counts[@]}"; do
  for what in plain "symlinked HOME" "runtime 50 ms" "runtime 1 s" namespaces SIGKILLs; do
    attempt "$n" "$what"
    if [ "$what" = plain ]; then waits; fi
  done
done

# 32 processes waiting 3 s each for a lock that another holds: their CPU time in all.
"$probe" hold torturecpu > "$work/held" &
holder=$!
until [ -s "$work/held" ]; do sleep 0.01; done
for wait in 0 3000; do
  TIMEFORMAT="32 processes waiting $wait ms: %U s user + %S s system CPU (%R s)"
  time (
    for ((i = 0; i < 32; i++)); do "$probe" try torturecpu "$wait" & done
    wait
  )
done
kill "$holder"
wait "$holder" 2> /dev/null || true
