#!/usr/bin/env bash
# Times the hex view on the large symbol-table file (offscreen): the scroll bar dragged from
# the start to the end and Page Down, frame by frame; a search from the start for 16 bytes
# that occur only near the end, and one backward over the whole file. Beside them, in the
# same run: GNU grep finding the same bytes (LC_ALL=C grep -obUaP), and xxd writing the text
# of the whole file, which the view never builds. Prints medians over RUNS runs.
#
# Usage: bench/hex_compare.sh [BUILD_DIR] [RUNS] [window]   (defaults: build, 5; "window":
# the view as the viewer's "Hex" tab at the window's opening size)
set -euo pipefail
bench_name=kestrix_bench_hex default_runs=5
source "$(dirname "$0")/common.sh"
export QT_QPA_PLATFORM=offscreen

now() { date +%s.%N; }
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
fwd=() back=() grep_times=() report=""
for ((i = 0; i < runs; i++)); do
  report="$("$bench" "$file" 2000 ${3:-} 2>/dev/null)"
  fwd+=("$(printf '%s\n' "$report" | awk '/^find forward/ {print $(NF-1)}')")
  back+=("$(printf '%s\n' "$report" | awk '/^find backward/ {print $(NF-1)}')")
  needle="$(printf '%s\n' "$report" | awk '/^needle / {print $2}')"
  pattern="$(printf '%s' "$needle" | sed 's/../\\x&/g')"
  t1=$(now); hit="$(LC_ALL=C grep -obUaP "$pattern" "$file" | head -1 | cut -d: -f1)"; t2=$(now)
  grep_times+=("$(awk -v a="$t1" -v b="$t2" 'BEGIN {print (b - a) * 1000}')")
done
expected="$(printf '%s\n' "$report" | awk '/^needle-offset/ {print $2}')"
[ "$hit" = "$expected" ] || echo "warning: grep found the bytes at $hit, the view at $expected" >&2
t1=$(now); xxd "$file" >/dev/null; t2=$(now)
xxd_s=$(awk -v a="$t1" -v b="$t2" 'BEGIN {print b - a}')

printf '%s\n' "$report" | grep -v '^needle'
printf 'find forward, bytes near the end: view median %.1f ms, grep -obUaP median %.1f ms over %d runs (goal <= 500 ms)\n' \
  "$(median "${fwd[@]}")" "$(median "${grep_times[@]}")" "$runs"
printf 'find backward, whole file:        view median %.1f ms\n' "$(median "${back[@]}")"
printf 'xxd, the text of the whole file:  %.3f s (the view builds none)\n' "$xxd_s"
