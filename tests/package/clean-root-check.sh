#!/usr/bin/env bash
# Opt-in, not run by scripts/test: it downloads Debian 12. Builds the package from BUILD, makes a
# fresh Debian 12 root with debootstrap, installs the package there with apt, starts the program
# as its user unit does (offscreen, with a fake clock just before a ticked noon and a sound device
# that writes into a file), checks that it rings bell-12, that SIGTERM ends it in order with its
# settings saved in the per-user folder and nothing written beside it, then purges the package and
# checks that none of its files is left; lintian --pedantic and appstreamcli validate --pedantic
# check the package and its metadata there too. Needs root (debootstrap, chroot, mount).
# Usage: tests/package/clean-root-check.sh [BUILD] [MIRROR]
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
mirror=${2:-http://deb.debian.org/debian}

if [ "$(id -u)" -ne 0 ]; then
  echo "clean-root-check: needs root for debootstrap and chroot" >&2
  exit 2
fi
if ! command -v debootstrap >/dev/null; then
  echo "Installing: debootstrap"
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends debootstrap >/dev/null
fi

work=$(mktemp -d /tmp/chorvane-clean-root-XXXXXX)
root=$work/root
cleanup() {
  for mount in proc dev/pts dev; do
    if mountpoint -q "$root/$mount" 2>/dev/null && ! umount "$root/$mount"; then
      echo "clean-root-check: could not unmount $root/$mount; $work is left" >&2
      return
    fi
  done
  # Never through a mount into this machine's own folders.
  rm -rf --one-file-system "$work"
}
trap cleanup EXIT
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"; }

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/packages" >/dev/null
package=$(ls "$work"/packages/chorvane_*.deb)
echo "== package $(basename "$package")"

echo "== debootstrap bookworm (minbase) from $mirror"
debootstrap --variant=minbase bookworm "$root" "$mirror" >"$work/debootstrap.log" 2>&1 ||
  { tail -20 "$work/debootstrap.log"; exit 1; }
mount -t proc proc "$root/proc"
mount --bind /dev "$root/dev"
mount --bind /dev/pts "$root/dev/pts"
in_root apt-get update -qq
# The fake clock and the package's checkers are the test's, not the package's.
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
  faketime lintian appstream >/dev/null
before=$work/before.txt
(cd "$root" && find . -xdev -not -path './proc/*' -not -path './dev/*' | sort) >"$before"

echo "== apt install ./$(basename "$package")"
cp "$package" "$root/tmp/"
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y "/tmp/$(basename "$package")" \
  >"$work/apt-install.log" 2>&1 || { cat "$work/apt-install.log"; exit 1; }
grep 'newly installed' "$work/apt-install.log"
in_root dpkg -L chorvane | sort >"$work/files.txt"
grep -q '^/usr/lib/systemd/user/chorvane.service$' "$work/files.txt"
lintian_report=$(in_root lintian --pedantic "/tmp/$(basename "$package")" 2>&1 | grep -E '^[EW]:' || true)
[ -z "$lintian_report" ] || { echo "$lintian_report" >&2; exit 1; }
echo "== lintian --pedantic: no error, no warning"
in_root appstreamcli validate --pedantic --no-net /usr/share/metainfo/org.chorvane.chorvane.metainfo.xml
exec_start=$(sed -n 's/^ExecStart=//p' "$root/usr/lib/systemd/user/chorvane.service")
environment=$(sed -n 's/^Environment=//p' "$root/usr/lib/systemd/user/chorvane.service")
echo "== the unit's command: $environment $exec_start"

home=/tmp/home
mkdir -p "$root$home/config" "$root$home/runtime"
chmod 700 "$root$home/runtime"
printf 'pcm.!default { type file; slave.pcm { type null }; file "%s"; format "raw" }\n' \
  "$home/capture.raw" >"$root$home/asoundrc"
printf '[TfrmBells]\r\ncb12=TRUE\r\n' >"$root$home/config/VELKIT.INI"
beside_before=$(ls -A "$root/usr/lib/chorvane")
faketime_library=$(in_root sh -c 'ls /usr/lib/*/faketime/libfaketime.so.1')
# shellcheck disable=SC2086 # the unit's Environment= is a list of assignments
chroot "$root" env -i PATH=/usr/bin:/bin LANG=C.UTF-8 HOME=$home XDG_CONFIG_HOME=$home/config \
  XDG_RUNTIME_DIR=$home/runtime ALSA_CONFIG_PATH=$home/asoundrc LD_PRELOAD="$faketime_library" \
  FAKETIME="@2026-12-15 11:59:40 x10" FAKETIME_DONT_RESET=1 $environment $exec_start \
  >"$work/program.log" 2>&1 &
pid=$!
chime_bytes=$(python3 -c "
import sys; sys.path.insert(0, '$top/tests/e2e'); import harness
print(len(harness.WaveData('$root/usr/lib/chorvane/bell-12.wav').frames))")
for _ in $(seq 120); do
  size=$(stat -c %s "$root$home/capture.raw" 2>/dev/null || echo 0)
  [ "$size" -ge "$chime_bytes" ] && break
  sleep 0.5
done
python3 - "$top/tests/e2e" "$root$home/capture.raw" "$root/usr/lib/chorvane/bell-12.wav" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
import harness
with open(sys.argv[2], "rb") as f:
    mismatch = harness.describe_audio_match(f.read(), harness.WaveData(sys.argv[3]))
if mismatch:
    sys.exit(f"clean-root-check: the sound played is not bell-12: {mismatch}")
print("== rang bell-12 at noon")
PY
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
[ "$status" -eq 0 ] || { cat "$work/program.log"; echo "exit status $status after SIGTERM" >&2; exit 1; }
[ ! -s "$work/program.log" ] || { cat "$work/program.log"; exit 1; }
grep -q 'cbRing=TRUE' "$root$home/config/VELKIT.INI"
grep -q 'WindowPos=' "$root$home/config/VELKIT.INI"
[ "$(ls -A "$root/usr/lib/chorvane")" = "$beside_before" ] || { echo "a file was written beside the program" >&2; exit 1; }
echo "== SIGTERM: ended with status 0, settings saved in \$XDG_CONFIG_HOME/VELKIT.INI"

echo "== apt purge chorvane"
in_root env DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq chorvane >/dev/null
rm -rf "${root:?}$home" "$root/tmp/$(basename "$package")"
left=()
while read -r path; do
  if [ -e "$root$path" ] || [ -L "$root$path" ]; then
    # A folder that another installed package also ships stays, as it must.
    grep -qx ".$path" "$before" || { [ -d "$root$path" ] && in_root dpkg-query -S "$path" \
      >/dev/null 2>&1; } || left+=("$path")
  fi
done <"$work/files.txt"
if [ ${#left[@]} -gt 0 ]; then
  printf 'left after the purge: %s\n' "${left[@]}" >&2
  exit 1
fi
echo "== purged: none of the package's files is left"
