#!/usr/bin/env bash
# Compares the engine's decode of the large symbol-table file with eu-readelf's
# symbol listing of the same file, run alternately, and prints medians and the ratio.
#
# Usage: bench/decode_compare.sh [BUILD_DIR] [RUNS]   (defaults: build, 9)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../build}"
runs="${2:-9}"
gen="$build/bench/kestrix_gen_bigsym"
bench="$build/bench/kestrix_bench_decode"
data="$here/data"
file="$data/bigsym.elf"

for tool in "$gen" "$bench"; do
  [ -x "$tool" ] || { echo "missing $tool: build the bench targets first" >&2; exit 1; }
done
command -v eu-readelf >/dev/null || { echo "eu-readelf not found (elfutils)" >&2; exit 1; }
mkdir -p "$data"
[ -f "$file" ] || "$gen" "$file"

# One engine run per sample (RUNS=1 inside), so both commands pay process start-up alike.
engine_times=() ref_times=()
now() { date +%s.%N; }
for ((i = 0; i < runs; i++)); do
  t0=$(now); "$bench" "$file" 1 >/dev/null; t1=$(now)
  eu-readelf -s -W "$file" >/dev/null; t2=$(now)
  engine_times+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN {print b - a}')")
  ref_times+=("$(awk -v a="$t1" -v b="$t2" 'BEGIN {print b - a}')")
done
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
engine=$(median "${engine_times[@]}")
ref=$(median "${ref_times[@]}")

"$bench" "$file" 3
printf 'engine decode (LoadFile + SymbolsAll + Symbols + Dynamic): median %.3f s over %d runs\n' "$engine" "$runs"
printf 'eu-readelf -s -W:                                          median %.3f s over %d runs\n' "$ref" "$runs"
printf 'ratio engine / eu-readelf: %.3f (goal <= 0.25)\n' "$(awk -v a="$engine" -v b="$ref" 'BEGIN {print a / b}')"
