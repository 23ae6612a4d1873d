#!/bin/bash
# Symbol versions of libLLVM-15 decoded and printed next to readelf -VW (alternating runs),
# and the notes of a 1 GB core file listed next to readelf -nW. The core file is made on
# first use in bench/data/ with gcore, from a process that maps a 1 GB file.
#   bench/versions_compare.sh [BUILD] [RUNS]
set -e
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../build}"
runs="${2:-10}"
bench="$build/bench/kestrix_bench_versions"
data="$here/data"
lib=/usr/lib/x86_64-linux-gnu/libLLVM-15.so.1
[ -x "$bench" ] || { echo "missing $bench: build the bench targets first" >&2; exit 1; }
mkdir -p "$data"

now() { date +%s%N; }
# Alternates the two commands RUNS times; prints the median wall time of each in ms.
compare() {
  local label=$1 own=$2 ref=$3 a=() b=()
  for ((i = 0; i < runs; i++)); do
    t0=$(now); eval "$own" >/dev/null; t1=$(now); eval "$ref" >/dev/null; t2=$(now)
    a+=($(((t1 - t0) / 1000))); b+=($(((t2 - t1) / 1000)))
  done
  ma=$(printf '%s\n' "${a[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p")
  mb=$(printf '%s\n' "${b[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p")
  awk -v l="$label" -v a="$ma" -v b="$mb" \
    'BEGIN { printf "%-34s kestrix %8.2f ms   readelf %8.2f ms   ratio %.3f\n", l, a / 1000, b / 1000, a / b }'
}

if [ -f "$lib" ]; then
  compare "versions of $(basename "$lib")" "'$bench' versions '$lib'" "LC_ALL=C readelf -VW '$lib'"
else
  echo "skipped: $lib is not installed"
fi

core="$data/core1g"
if [ ! -f "$core" ] && command -v gcore >/dev/null; then
  echo "making $core (a process mapping a 1 GB file, then gcore)..." >&2
  truncate -s 1G "$data/big.map"
  /usr/bin/python3 -c '
import mmap, sys, time
f = open(sys.argv[1], "r+b")
m = mmap.mmap(f.fileno(), 0)
open("/proc/self/coredump_filter", "w").write("0x3f")
m[0] = 1
time.sleep(600)' "$data/big.map" &
  pid=$!
  sleep 1
  gcore -o "$data/core" "$pid" >/dev/null 2>&1 || true
  kill "$pid"
  mv "$data/core.$pid" "$core" 2>/dev/null || true
  rm -f "$data/big.map"
fi
if [ -f "$core" ]; then
  echo "core file: $(du -h --apparent-size "$core" | cut -f1)"
  compare "notes of a core file" "'$bench' notes '$core'" "LC_ALL=C readelf -nW '$core'"
else
  echo "skipped: no core file (gcore cannot attach here)"
fi
