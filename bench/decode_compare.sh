#!/usr/bin/env bash
# Compares the engine's decode of the large symbol-table file with eu-readelf's
# symbol listing of the same file, run alternately, and prints medians and the ratio.
#
# Usage: bench/decode_compare.sh [BUILD_DIR] [RUNS]   (defaults: build, 9)
set -euo pipefail
bench_name=kestrix_bench_decode default_runs=9
source "$(dirname "$0")/common.sh"

# Each sample: one benchmark process (its median of 3 in-process decodes, and its
# first, cold decode) followed by one eu-readelf run, timed from outside.
engine_times=() cold_times=() ref_times=()
now() { date +%s.%N; }
for ((i = 0; i < runs; i++)); do
  out=$("$bench" "$file" 3)
  engine_times+=("$(sed -n 's/^median \([0-9.]*\) s.*/\1/p' <<<"$out")")
  cold_times+=("$(sed -n 's/.*first \([0-9.]*\)).*/\1/p' <<<"$out")")
  t1=$(now)
  eu-readelf -s -W "$file" >/dev/null
  t2=$(now)
  ref_times+=("$(awk -v a="$t1" -v b="$t2" 'BEGIN {print b - a}')")
done
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
engine=$(median "${engine_times[@]}")
cold=$(median "${cold_times[@]}")
ref=$(median "${ref_times[@]}")

"$bench" "$file" 3
printf 'engine decode (LoadFile + SymbolsAll + Symbols + Dynamic): median %.3f s over %d runs\n' "$engine" "$runs"
printf 'engine decode, first in a fresh process:                   median %.3f s\n' "$cold"
printf 'eu-readelf -s -W:                                          median %.3f s over %d runs\n' "$ref" "$runs"
printf 'ratio engine / eu-readelf: %.3f (goal <= 0.25); first decode: %.3f\n' \
  "$(awk -v a="$engine" -v b="$ref" 'BEGIN {print a / b}')" "$(awk -v a="$cold" -v b="$ref" 'BEGIN {print a / b}')"
