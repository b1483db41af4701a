#!/usr/bin/env bash
# Builds the form reader's fuzzer with clang (libFuzzer, AddressSanitizer, UndefinedBehavior-
# Sanitizer) from the reader, the writer and the component model, which need no Qt, then replays
# every kept regression and fuzzes for a bounded time over the seed corpus.
#
#   tests/fuzz/run_fuzz.sh [WORKDIR] [SECONDS]
#
# A crashing input is left in WORKDIR as crash-*; keep it in tests/fuzz/regressions/ once fixed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
workdir=${1:-$root/build-fuzz}
seconds=${2:-20}
clangxx=${CLANGXX:-clang++}
mkdir -p "$workdir/corpus"

sources=(
  "$root/platform/core/asciistrings.cpp"
  "$root/platform/core/classinfo.cpp"
  "$root/platform/core/component.cpp"
  "$root/platform/streaming/formreader.cpp"
  "$root/platform/streaming/formwriter.cpp"
  "$root/platform/streaming/propertytext.cpp"
  "$here/formreader_fuzz.cpp"
)
binary=$workdir/formreader_fuzz
stale=0
[ -x "$binary" ] || stale=1
if [ "$stale" -eq 0 ]; then
  for file in "${sources[@]}" "$root"/platform/*/*.h "$root"/tests/platform/streaming/formfixtures.h; do
    if [ "$file" -nt "$binary" ]; then stale=1; break; fi
  done
fi
if [ "$stale" -eq 1 ]; then
  echo "building $binary"
  "$clangxx" -std=c++20 -g -O1 -Wall -Wextra -fno-omit-frame-pointer \
    -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$root" "${sources[@]}" -o "$binary.new"
  mv "$binary.new" "$binary"
fi

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:allocator_may_return_null=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

regressions=("$here"/regressions/*)
if [ -e "${regressions[0]}" ]; then
  echo "replaying ${#regressions[@]} kept inputs"
  "$binary" -rss_limit_mb=1024 -timeout=10 "${regressions[@]}"
fi

"$binary" -max_total_time="$seconds" -rss_limit_mb=1024 -timeout=10 -max_len=4096 \
  -dict="$here/formreader.dict" -artifact_prefix="$workdir/" -print_final_stats=1 \
  "$workdir/corpus" "$here/corpus" "$here/regressions"
