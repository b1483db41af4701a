#!/usr/bin/env bash
# Replays every kept regression of one fuzzer, then fuzzes for a bounded time over its seed corpus
# (tests/fuzz/CMakeLists.txt builds the fuzzers).
#
#   tests/fuzz/run_fuzz.sh PROGRAM NAME [WORKDIR] [SECONDS]
#
# NAME is formreader (the form reader and writer) or profile (settings-file text). A crashing input
# is left in WORKDIR as NAME-crash-*; keep it in tests/fuzz/regressions/NAME/ once fixed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
binary=${1:?the fuzzer program}
name=${2:?which fuzzer: formreader or profile}
workdir=${3:-.}
seconds=${4:-20}
mkdir -p "$workdir/corpus-$name"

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
