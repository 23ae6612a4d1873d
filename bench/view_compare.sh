#!/usr/bin/env bash
# Times the viewer until "Symbols (.symtab)" of the large symbol-table file is painted
# (offscreen), next to eu-readelf's symbol listing of the same file, run alternately;
# prints medians, the ratio and the viewer's last full report (scroll, Copy Table, memory).
#
# Usage: bench/view_compare.sh [BUILD_DIR] [RUNS]   (defaults: build, 7)
set -euo pipefail
bench_name=kestrix_bench_view default_runs=7
source "$(dirname "$0")/common.sh"
export QT_QPA_PLATFORM=offscreen

# The viewer's own "view ready" time (load, choose the view, paint), and eu-readelf's whole run.
view_times=() ref_times=() report=""
now() { date +%s.%N; }
for ((i = 0; i < runs; i++)); do
  report="$("$bench" "$file" 2>/dev/null)"
  view_times+=("$(printf '%s\n' "$report" | awk '/^view ready/ {print $3}')")
  t1=$(now); eu-readelf -s -W "$file" >/dev/null; t2=$(now)
  ref_times+=("$(awk -v a="$t1" -v b="$t2" 'BEGIN {print b - a}')")
done
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
view=$(median "${view_times[@]}")
ref=$(median "${ref_times[@]}")

printf '%s\n' "$report"
printf 'viewer, symbol view ready: median %.3f s over %d runs\n' "$view" "$runs"
printf 'eu-readelf -s -W:          median %.3f s over %d runs\n' "$ref" "$runs"
printf 'ratio viewer / eu-readelf: %.3f (goal <= 0.5, peak RSS < 512 MiB)\n' "$(awk -v a="$view" -v b="$ref" 'BEGIN {print a / b}')"
