#!/usr/bin/env bash
# The window's close with its settings save, beside QSettings writing the same 35 keys and the
# floor that writing key by key sets (bench_close_figures), in a temporary HOME and XDG folders.
# Usage: tests/bench/close.sh [BUILD] [ROUNDS]
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime
export QT_QPA_PLATFORM=offscreen
mkdir -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
echo "== the window's close: 35 keyed writes, beside QSettings and the key-by-key floor"
echo "machine load before: $(cut -d' ' -f1-3 /proc/loadavg)"
"$build/bench/bench_close_figures" "${2:-21}"
