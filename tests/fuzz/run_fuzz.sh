#!/usr/bin/env bash
# Builds one fuzzer with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer) from the
# units it exercises, which need no Qt, then replays every kept regression and fuzzes for a bounded
# time over its seed corpus.
#
#   tests/fuzz/run_fuzz.sh NAME [WORKDIR] [SECONDS]
#
# NAME is formreader (the form reader and writer) or profile (settings-file text). A crashing input
# is left in WORKDIR as NAME-crash-*; keep it in tests/fuzz/regressions/NAME/ once fixed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
name=${1:?which fuzzer: formreader or profile}
workdir=${2:-$root/build-fuzz}
seconds=${3:-20}
clangxx=${CLANGXX:-clang++}
mkdir -p "$workdir/corpus-$name"

case "$name" in
  formreader)
    sources=(
      "$root/platform/core/asciistrings.cpp"
      "$root/platform/core/classinfo.cpp"
      "$root/platform/core/component.cpp"
      "$root/platform/core/exceptionreporter.cpp"
      "$root/platform/streaming/formlexer.cpp"
      "$root/platform/streaming/formreader.cpp"
      "$root/platform/streaming/formwriter.cpp"
      "$root/platform/streaming/propertytext.cpp"
    )
    headers=("$root"/platform/*/*.h "$root"/tests/platform/streaming/formfixtures.h)
    ;;
  profile)
    sources=(
      "$root/platform/core/asciistrings.cpp"
      "$root/platform/core/integertext.cpp"
      "$root/platform/system/profiletext.cpp"
    )
    headers=("$root"/platform/core/*.h "$root"/platform/system/profiletext.h)
    ;;
  *)
    echo "run_fuzz.sh: no fuzzer named $name" >&2
    exit 2
    ;;
esac
sources+=("$here/${name}_fuzz.cpp")

binary=$workdir/${name}_fuzz
stale=0
[ -x "$binary" ] || stale=1
if [ "$stale" -eq 0 ]; then
  for file in "${sources[@]}" "${headers[@]}"; do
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

regressions=("$here/regressions/$name"/*)
if [ -e "${regressions[0]}" ]; then
  echo "replaying ${#regressions[@]} kept inputs"
  "$binary" -rss_limit_mb=1024 -timeout=10 "${regressions[@]}"
fi

"$binary" -max_total_time="$seconds" -rss_limit_mb=1024 -timeout=10 -max_len=4096 \
  -dict="$here/$name.dict" -artifact_prefix="$workdir/$name-" -print_final_stats=1 \
  "$workdir/corpus-$name" "$here/corpus/$name" "$here/regressions/$name"
