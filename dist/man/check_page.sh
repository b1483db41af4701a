#!/usr/bin/env bash
# Formats a manual page with every groff warning on; any warning or error fails the check. Without
# groff the check is skipped (status 77).
set -uo pipefail
page=$1
if ! command -v groff >/dev/null; then
  echo "groff is not installed: $page is not checked"
  exit 77
fi
if ! warnings=$(groff -man -ww -z "$page" 2>&1); then
  echo "groff could not format $page:"
  echo "$warnings"
  exit 1
fi
if [ -n "$warnings" ]; then
  echo "groff warns about $page:"
  echo "$warnings"
  exit 1
fi
