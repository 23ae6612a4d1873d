#!/usr/bin/env bash
# Compares `kestrix -dump FILE OUT` with eu-readelf and readelf printing the same parts
# (file header, program and section headers, dynamic section, dynamic symbols) on three
# files: libLLVM-15, the large symbol-table file and /bin/ls. The commands are timed by
# hyperfine in alternating rounds; the script prints each command's median and the ratio
# kestrix / eu-readelf.
#
# Usage: bench/dump_compare.sh [BUILD_DIR] [ROUNDS] [RUNS_PER_ROUND]   (defaults: build, 5, 10)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../build}"
rounds="${2:-5}"
runs="${3:-10}"
kestrix="$build/app/kestrix"
gen="$build/bench/kestrix_gen_bigsym"
big="$here/data/bigsym.elf"

[ -x "$kestrix" ] || { echo "missing $kestrix: build the kestrix target first" >&2; exit 1; }
for tool in eu-readelf readelf hyperfine python3; do
  command -v "$tool" >/dev/null || { echo "$tool not found (tools/deps.sh installs it)" >&2; exit 1; }
done
if [ ! -f "$big" ]; then
  [ -x "$gen" ] || { echo "missing $gen: build the bench targets first" >&2; exit 1; }
  mkdir -p "$(dirname "$big")"
  "$gen" "$big"
fi

files=()
for f in /usr/lib/x86_64-linux-gnu/libLLVM-15.so.1 "$big" /bin/ls; do
  if [ -f "$f" ]; then files+=("$f"); else echo "skipping $f (not found)" >&2; fi
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
opts="-h -l -S -d --dyn-syms -W"

printf '%-40s %12s %12s %12s %10s %10s\n' file "kestrix ms" "eu-readelf" "readelf" "k/eu" "k/readelf"
for f in "${files[@]}"; do
  out="$work/out.json"
  # Each round runs the three commands one after another, so drifts in machine load
  # hit them alike; -N runs them without a shell in between.
  for ((r = 0; r < rounds; r++)); do
    hyperfine -N --style none --warmup 2 --runs "$runs" --export-json "$work/round$r.json" \
      "$kestrix -dump $f $out" \
      "eu-readelf $opts $f" \
      "readelf $opts $f" >/dev/null 2>&1
  done
  # hyperfine -N cannot redirect, so the readers' text goes to hyperfine's pipe, which
  # discards it just like > /dev/null.
  python3 - "$f" "$work" "$rounds" <<'PY'
import json, os, statistics, sys
name, work, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3])
times = [[], [], []]
for r in range(rounds):
    with open(os.path.join(work, f"round{r}.json")) as fh:
        for i, res in enumerate(json.load(fh)["results"]):
            times[i] += res["times"]
k, eu, re_ = (statistics.median(t) * 1000 for t in times)
print(f"{os.path.basename(name):<40} {k:12.2f} {eu:12.2f} {re_:12.2f} {k / eu:10.3f} {k / re_:10.3f}")
PY
done
