#!/usr/bin/env bash
# kestrix -scan over the system's trees next to scanelf -R -a over the same trees, run
# alternately on a warm cache, then -scan --deps and -security of libLLVM-15; prints medians
# and the ratio.
#
# Usage: bench/scan_compare.sh [BUILD_DIR] [RUNS] [TREE...]
#   (defaults: build, 9, /usr/bin /usr/lib/x86_64-linux-gnu)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="${1:-$here/../build}"
runs="${2:-9}"
shift $(($# < 2 ? $# : 2))
trees=("$@")
[ ${#trees[@]} -gt 0 ] || trees=(/usr/bin /usr/lib/x86_64-linux-gnu)
kestrix="$build/app/kestrix"
llvm=/usr/lib/x86_64-linux-gnu/libLLVM-15.so.1
[ -x "$kestrix" ] || { echo "missing $kestrix: build first" >&2; exit 1; }
command -v scanelf >/dev/null || { echo "scanelf not found (pax-utils)" >&2; exit 1; }

now() { date +%s.%N; }
# The seconds one command takes, its output discarded (the scans exit 1 on weak files).
timed() {
  local t1 t2
  t1=$(now)
  "$@" >/dev/null 2>&1 || true
  t2=$(now)
  awk -v a="$t1" -v b="$t2" 'BEGIN {print b - a}'
}
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

# Warm the cache with one run of each.
timed "$kestrix" -scan "${trees[@]}" >/dev/null
timed scanelf -R -a "${trees[@]}" >/dev/null
own=() ref=()
for ((i = 0; i < runs; i++)); do
  own+=("$(timed "$kestrix" -scan "${trees[@]}")")
  ref+=("$(timed scanelf -R -a "${trees[@]}")")
done
o=$(median "${own[@]}")
r=$(median "${ref[@]}")
elf=$("$kestrix" -scan --json "${trees[@]}" 2>/dev/null | tail -1 | sed -n 's/.*"elf":\([0-9]*\).*/\1/p' || true)
printf 'kestrix -scan:      median %.3f s over %d runs (%s ELF files)\n' "$o" "$runs" "$elf"
printf 'scanelf -R -a:      median %.3f s over %d runs\n' "$r" "$runs"
printf 'ratio kestrix / scanelf: %.2f (goal <= 1.0)\n' "$(awk -v a="$o" -v b="$r" 'BEGIN {print a / b}')"

deps=()
for ((i = 0; i < 3; i++)); do deps+=("$(timed "$kestrix" -scan --deps "${trees[@]}")"); done
printf 'kestrix -scan --deps: median %.3f s over 3 runs (goal <= 5 s)\n' "$(median "${deps[@]}")"

if [ -f "$llvm" ]; then
  sec=()
  for ((i = 0; i < runs; i++)); do sec+=("$(timed "$kestrix" -security "$llvm")"); done
  printf 'kestrix -security libLLVM-15: median %.3f s over %d runs (goal <= 0.1 s)\n' "$(median "${sec[@]}")" "$runs"
fi
