#!/usr/bin/env bash
# Runs the viewer's sort, filter and demangle benchmark on the large symbol-table file
# (offscreen) several times and prints the medians over the runs of each run's own medians,
# next to the goals; then the last run's full report.
#
# Usage: bench/browse_compare.sh [BUILD_DIR] [RUNS]   (defaults: build, 5)
set -euo pipefail
bench_name=kestrix_bench_browse default_runs=5
source "$(dirname "$0")/common.sh"
export QT_QPA_PLATFORM=offscreen

name_sort=() worst_sort=() first_key=() narrow_key=() slowest_key=() demangle=() peak=() report=""
for ((i = 0; i < runs; i++)); do
  report="$("$bench" "$file" 3 2>/dev/null)"
  name_sort+=("$(printf '%s\n' "$report" | awk '/^sort by Name/ {print $5}')")
  worst_sort+=("$(printf '%s\n' "$report" | awk '/^goals/ {gsub(/[),]/, "", $9); print $9}')")
  first_key+=("$(printf '%s\n' "$report" | awk '/^filter keystroke/ {print $8}')")
  narrow_key+=("$(printf '%s\n' "$report" | awk '/^filter keystroke/ {print $14}')")
  slowest_key+=("$(printf '%s\n' "$report" | awk '/^filter keystroke/ {print $(NF-1)}')")
  demangle+=("$(printf '%s\n' "$report" | awk '/^demangle first/ {print $3}')")
  peak+=("$(printf '%s\n' "$report" | awk '/^peak RSS with sort/ {print $8}')")
done
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

printf '%s\n' "$report"
printf -- '--- medians over %d runs\n' "$runs"
printf 'sort by Name:                 %.3f s   (worst column %.3f s; goal <= 0.5 s)\n' "$(median "${name_sort[@]}")" "$(median "${worst_sort[@]}")"
printf 'filter keystroke, all rows:   %.3f s   (narrowing %.3f s, slowest %.3f s; goal <= 0.1 s)\n' \
  "$(median "${first_key[@]}")" "$(median "${narrow_key[@]}")" "$(median "${slowest_key[@]}")"
printf 'demangle when checked:        %.3f s   (goal <= 2 s)\n' "$(median "${demangle[@]}")"
printf 'peak RSS, sorted and filtered: %.1f MiB (goal < 512 MiB)\n' "$(median "${peak[@]}")"
