#!/usr/bin/env bash
# Compares the engine's decode of every relocation table of libLLVM-15 (or FILE) with
# eu-readelf -r on the same file, run alternately, and prints medians, the ratio and the
# memory the relocations take per entry.
#
# Usage: bench/reloc_compare.sh [BUILD_DIR] [RUNS] [FILE]   (defaults: build, 9, libLLVM-15)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="${1:-$here/../build}"
runs="${2:-9}"
file="${3:-/usr/lib/x86_64-linux-gnu/libLLVM-15.so.1}"
bench="$build/bench/kestrix_bench_relocations"
[ -x "$bench" ] || { echo "missing $bench: build the bench targets first" >&2; exit 1; }
command -v eu-readelf >/dev/null || { echo "eu-readelf not found (elfutils)" >&2; exit 1; }
[ -f "$file" ] || { echo "$file not found" >&2; exit 1; }

# Each sample: one benchmark process (its median of 3 in-process decodes) followed by one
# eu-readelf run, timed from outside.
engine_times=() ref_times=()
now() { date +%s.%N; }
for ((i = 0; i < runs; i++)); do
  out=$("$bench" "$file" 3)
  engine_times+=("$(sed -n 's/^median \([0-9.]*\) s.*/\1/p' <<<"$out")")
  t1=$(now)
  eu-readelf -r "$file" >/dev/null
  t2=$(now)
  ref_times+=("$(awk -v a="$t1" -v b="$t2" 'BEGIN {print b - a}')")
done
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
engine=$(median "${engine_times[@]}")
ref=$(median "${ref_times[@]}")

"$bench" "$file" 3
printf 'engine (LoadFile + Relocations): median %.3f s over %d runs\n' "$engine" "$runs"
printf 'eu-readelf -r:                   median %.3f s over %d runs\n' "$ref" "$runs"
printf 'ratio engine / eu-readelf: %.3f (goal <= 0.25)\n' "$(awk -v a="$engine" -v b="$ref" 'BEGIN {print a / b}')"
