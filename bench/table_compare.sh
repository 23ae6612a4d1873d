#!/usr/bin/env bash
# Compares `kestrix -table relocations FILE` (Copy Table's text, and --tsv) with
# `eu-readelf -r FILE`, both to /dev/null, run alternately on libLLVM-15 (or FILE); prints
# medians and the ratios, then the view's own figures (ready, every cell, sorts, filters,
# next to the symbol view) from kestrix_bench_table.
#
# Usage: bench/table_compare.sh [BUILD_DIR] [RUNS] [FILE]   (defaults: build, 9, libLLVM-15)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="${1:-$here/../build}"
runs="${2:-9}"
file="${3:-/usr/lib/x86_64-linux-gnu/libLLVM-15.so.1}"
kestrix="$build/app/kestrix"
bench="$build/bench/kestrix_bench_table"
[ -x "$kestrix" ] || { echo "missing $kestrix: build the kestrix target first" >&2; exit 1; }
command -v eu-readelf >/dev/null || { echo "eu-readelf not found (elfutils)" >&2; exit 1; }
[ -f "$file" ] || { echo "$file not found" >&2; exit 1; }

now() { date +%s.%N; }
timed() { local t1 t2; t1=$(now); "$@" >/dev/null; t2=$(now); awk -v a="$t1" -v b="$t2" 'BEGIN {print b - a}'; }
copy=() tsv=() ref=()
for ((i = 0; i < runs; i++)); do
  copy+=("$(timed "$kestrix" -table relocations "$file")")
  ref+=("$(timed eu-readelf -r "$file")")
  tsv+=("$(timed "$kestrix" -table relocations "$file" --tsv)")
done
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
c=$(median "${copy[@]}") t=$(median "${tsv[@]}") r=$(median "${ref[@]}")
printf 'kestrix -table relocations:       median %.3f s over %d runs\n' "$c" "$runs"
printf 'kestrix -table relocations --tsv: median %.3f s\n' "$t"
printf 'eu-readelf -r:                    median %.3f s\n' "$r"
printf 'ratio -table / eu-readelf: %.3f, --tsv: %.3f (goal <= 0.5)\n' \
  "$(awk -v a="$c" -v b="$r" 'BEGIN {print a / b}')" "$(awk -v a="$t" -v b="$r" 'BEGIN {print a / b}')"
/usr/bin/time -f 'kestrix -table relocations: peak %M KiB' "$kestrix" -table relocations "$file" >/dev/null
[ -x "$bench" ] && "$bench" "$file" Relocations 5
