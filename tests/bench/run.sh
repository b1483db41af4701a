#!/usr/bin/env bash
# Start-up time (to the window mapped on X and to its first paint) and peak memory of Chorvane
# against the same window built in plain Qt and a minimal Qt Widgets window, in interleaved
# rounds; peak memory against the minimal window once the sound output is ready; the time
# from the deciding tick to the first frame at the sound device, and the cost of a locked settings
# write against plain atomic file replacements, and the window's close with its settings save.
# Usage: tests/bench/run.sh [BUILD] [INSTALLED]
# INSTALLED, an installed program's folder (<prefix>/lib/chorvane), measures the installed program:
# start-up from a copy of that folder, and the peak memory of the installed executable itself.
# Runs offscreen in a temporary HOME whose default ALSA device pipes each stream into a program
# that notes when its first byte arrives.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
bench=$build/bench
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
startup=$bench/bench_chorvane_startup
installed=""
if [ -n "${2:-}" ]; then
  installed=$(cd "$2" && pwd)
  # The start-up probe is main() with a stop once painted; beside the installed chimes it starts as
  # the installed program does. A copy keeps the installed folder untouched.
  mkdir "$work/installed"
  cp -a "$installed/." "$work/installed/"
  cp "$startup" "$work/installed/"
  startup=$work/installed/bench_chorvane_startup
fi

export HOME=$work XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime
export QT_QPA_PLATFORM=offscreen
mkdir -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
printf 'pcm.!default { type file; slave.pcm "null"; file "|%s %s"; format "raw" }\n' \
  "$bench/bench_first_byte_stamp" "$work/stamps" > "$HOME/.asoundrc"
touch "$work/stamps"
# Start-up reads a settings file, as every start after the first does.
printf '[TfrmBells]\r\nWindowPos=364,748,214,314\r\ncbRing=TRUE\r\n' > "$XDG_CONFIG_HOME/VELKIT.INI"
for hour in 8 9 7 6 12 13 11 10 14 16 15 17 18 19 20 21; do
  printf 'cb%s=FALSE\r\n' "$hour" >> "$XDG_CONFIG_HOME/VELKIT.INI"
done

echo "== start-up: Chorvane, the same window built in plain Qt, a minimal window"
# The same window is a yardstick only while its first paint is Chorvane's, byte for byte.
"$top/tests/bench/same_window_check.sh" "$bench" "$work/same-window-differs"
# The window mapped is seen on an X server of our own, with a session bus and an accessibility
# bus as a desktop has them; all three live in process groups of their own, ended at the exit.
services=()
stop_services() {
  for pid in "${services[@]}"; do kill -- "-$pid" 2>/dev/null || true; done
}
trap 'stop_services; rm -rf "$work"' EXIT
mkfifo "$work/display" "$work/bus"
setsid Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset \
  3>"$work/display" 2>"$work/xvfb.log" &
services+=($!)
read -r -t 20 display_number <"$work/display"
setsid dbus-daemon --session --nofork --nosyslog --print-address=1 >"$work/bus" \
  2>"$work/bus.log" &
services+=($!)
read -r -t 20 DBUS_SESSION_BUS_ADDRESS <"$work/bus"
export DBUS_SESSION_BUS_ADDRESS
setsid /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
services+=($!)
for _ in $(seq 100); do
  dbus-send --session --print-reply --reply-timeout=2000 --dest=org.a11y.Bus /org/a11y/bus \
    org.a11y.Bus.GetAddress >/dev/null 2>&1 && break
  sleep 0.2
done
echo "goals: chorvane / same window to mapped <= 1.02, to first paint <= 1.03; peak memory <= +1 MiB"
# The clock label reads hours and minutes in this locale in both windows, as in the check above.
env LC_ALL=en_GB.UTF-8 "$bench/bench_startup_rounds" --rounds 40 --warmup 5 --x ":$display_number" \
  "chorvane=$startup" "same_window=$bench/bench_same_window" "minimal=$bench/bench_minimal_window"
stop_services
services=()
if command -v valgrind >/dev/null; then
  echo "== instructions to first paint, offscreen, main thread (callgrind: steady on a busy machine)"
  # Main thread only: valgrind runs so slowly that the sound warm-up, a second after the window
  # is up, comes before the first paint on a thread of its own.
  for probe in "chorvane=$startup" "same_window=$bench/bench_same_window" \
    "minimal=$bench/bench_minimal_window"; do
    env LC_ALL=en_GB.UTF-8 valgrind --tool=callgrind --separate-threads=yes \
      --callgrind-out-file="$work/callgrind.${probe%%=*}" "${probe#*=}" --stamp-fd 1 \
      >/dev/null 2>"$work/callgrind.log"
  done
  python3 - "$work" <<'PY'
import sys
counts = {}
for name in ("chorvane", "same_window", "minimal"):
    with open(f"{sys.argv[1]}/callgrind.{name}-01") as dump:
        counts[name] = next(int(line.split()[1]) for line in dump if line.startswith("summary:"))
    print(f"  {name:12s} {counts[name] / 1e6:7.2f} M")
print(f"  chorvane / same_window: {counts['chorvane'] / counts['same_window']:.3f}")
print(f"  same_window / minimal: {counts['same_window'] / counts['minimal']:.3f}")
PY
fi

echo "== peak memory (maximum resident set, median of 5 runs)"
peak() {
  for _ in 1 2 3 4 5; do /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; done | sort -n | sed -n 3p
}
minimal_kb=$(peak "$bench/bench_minimal_window")
chorvane_kb=$(peak "$startup")
# The sound output gets ready a second after the window is up; three seconds cover it.
ready_kb=$(peak "$startup" --settle 3)
mib() { awk -v d="$1" 'BEGIN { printf "%+.1f MiB", d / 1024 }'; }
# The first chime loads libsndfile and its codecs besides: the window ringing three chimes.
cp "$build/bin/bell-1.wav" "$bench/bell-1.wav"
chimed_kb=$(peak "$bench/bench_first_frame" "$work/stamps" 3)
echo "minimal window:               ${minimal_kb} KB"
echo "chorvane, window painted:     ${chorvane_kb} KB  ($(mib $((chorvane_kb - minimal_kb))))"
echo "chorvane, sound output ready: ${ready_kb} KB  ($(mib $((ready_kb - minimal_kb))), goal <= +3 MiB)"
echo "chorvane, three chimes rung:  ${chimed_kb} KB  ($(mib $((chimed_kb - minimal_kb))))"
if [ -n "$installed" ]; then
  # The installed executable as it runs, ended by SIGTERM with its settings saved like the probe.
  installed_kb=$(peak timeout --preserve-status -s TERM 3 "$installed/chorvane")
  echo "installed chorvane, 3 s:      ${installed_kb} KB  ($(mib $((installed_kb - minimal_kb))), goal <= +3 MiB)"
fi

echo "== deciding tick to first frame at the device"
"$bench/bench_first_frame" "$work/stamps" 20

echo "== the window's close: its position and seventeen boxes saved, 35 keyed writes"
"$bench/bench_chorvane_close" 15

echo "== settings writes: keyed (lock, one profile write, unlock; directly and through the INI link) against plain atomic replacements; the start-up's keyed reads"
# Repetitions interleaved at random, so a burst of disk traffic elsewhere does not fall on one side.
"$bench/bench_profile_write" --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true --benchmark_format=json >"$work/profile.json"
python3 - "$work/profile.json" <<'PY'
import json, sys
rows = json.load(open(sys.argv[1]))["benchmarks"]
median = {r["run_name"]: r for r in rows if r.get("aggregate_name") == "median"}
# Wall time is mostly the disk's flushes; processor time shows what the lock and parsing add.
for writes, what in ((1, "one keyed write"), (35, "the window's 35-write save")):
    floor = median[f"BM_ReplacementFloor/{writes}/real_time"]
    for way, name in (("", "BM_KeyedWrites"), (" through the link", "BM_LinkKeyedWrites")):
        keyed = median[f"{name}/{writes}/real_time"]
        for field, kind in (("real_time", "wall"), ("cpu_time", "processor")):
            print(f"{what}{way}, {kind}: median {keyed[field]:.2f} ms, floor {floor[field]:.2f} ms "
                  f"(ratio {keyed[field] / floor[field]:.2f}, goal <= 1.50)")
reads = median["BM_LinkKeyedReads/18/real_time"]
print(f"the start-up's 18 keyed reads through the link: median {reads['real_time']:.0f} us wall, "
      f"{reads['cpu_time']:.0f} us processor")
PY

"$top/tests/bench/sound.sh" "$build"
"$top/tests/bench/close.sh" "$build"
