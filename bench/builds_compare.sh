#!/usr/bin/env bash
# Times the headless modes of two builds side by side in one hyperfine run each: -dump, -xdump,
# -check, -table (relocations; the symbols of the 2,000,000-symbol file as --tsv), -security,
# -deps and -scan, on libLLVM-15, libQt6Widgets, /usr/bin/ls and the large symbol-table file.
# Prints each pair's medians and the ratio new / old, for changes that must keep the speed.
#
# Usage: bench/builds_compare.sh OLD_BUILD NEW_BUILD [RUNS]   (default 15 runs)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
old="${1:?old build folder}"
new="${2:?new build folder}"
runs="${3:-15}"
command -v hyperfine >/dev/null || { echo "hyperfine not found (tools/deps.sh installs it)" >&2; exit 1; }
gen="$new/bench/kestrix_gen_bigsym"
big="$here/data/bigsym.elf"
mkdir -p "$here/data"
[ -f "$big" ] || "$gen" "$big" >/dev/null
llvm=/usr/lib/x86_64-linux-gnu/libLLVM-15.so.1
qt=/usr/lib/x86_64-linux-gnu/libQt6Widgets.so.6
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

cases=(
  "-dump $llvm $work/OUT.json"
  "-dump $big $work/OUT.json"
  "-xdump $llvm $work/OUT.json"
  "-check $llvm"
  "-table relocations $llvm"
  "-table 7 $big --tsv"
  "-security $llvm"
  "-deps $qt"
  "-scan /usr/bin --jobs 4"
)
printf '%-52s %10s %10s %7s\n' case "old ms" "new ms" new/old
for c in "${cases[@]}"; do
  missing=""
  for word in $c; do
    case $word in /*OUT*) ;; /*) [ -e "$word" ] || missing=$word ;; esac
  done
  [ -z "$missing" ] || { echo "skipping $c (missing $missing)" >&2; continue; }
  hyperfine -N --warmup 2 --runs "$runs" -i --export-json "$work/h.json" \
    "$old/app/kestrix ${c//OUT/old}" "$new/app/kestrix ${c//OUT/new}" >/dev/null 2>&1
  read -r o n < <(python3 -c '
import json,sys
r=json.load(open(sys.argv[1]))["results"]
print(r[0]["median"]*1000, r[1]["median"]*1000)' "$work/h.json")
  printf '%-52s %10.2f %10.2f %7.3f\n' "${c//$work\/OUT.json/OUT}" "$o" "$n" "$(python3 -c "print($n/$o)")"
done > >(sed "s#$here/data/##g")
wait
