#!/usr/bin/env bash
# Compares `kestrix -deps FILE` (the whole library tree found and every import of every
# object bound) with the system loader listing the same file's libraries
# (`/lib64/ld-linux-x86-64.so.2 --list FILE`, which binds no symbols), on /usr/bin/ls,
# libQt6Widgets and libLLVM-15. The commands are timed by hyperfine in alternating rounds;
# the script prints each command's median and the ratio kestrix / loader, then the engine's
# own time for the same work inside one process (kestrix_bench_deps, the median of its runs
# in each round), start-up aside, with its ratio to the loader measured in the same rounds.
# Given a second build folder (OLD_BUILD_DIR, e.g. the build of the commit before a change),
# every round runs its kestrix and its engine too, next to the first build's, and a line per
# file gives that build's figures and the first build's times over its.
#
# Usage: bench/deps_compare.sh [BUILD_DIR] [ROUNDS] [RUNS_PER_ROUND] [OLD_BUILD_DIR]
#   (defaults: build, 5, 20, none)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../build}"
rounds="${2:-5}"
runs="${3:-20}"
old="${4:-}"
kestrix="$build/app/kestrix"
ldso=/lib64/ld-linux-x86-64.so.2

[ -x "$kestrix" ] || { echo "missing $kestrix: build the kestrix target first" >&2; exit 1; }
[ -z "$old" ] || [ -x "$old/app/kestrix" ] || { echo "missing $old/app/kestrix" >&2; exit 1; }
[ -x "$ldso" ] || { echo "$ldso not found" >&2; exit 1; }
for tool in hyperfine python3; do
  command -v "$tool" >/dev/null || { echo "$tool not found (tools/deps.sh installs it)" >&2; exit 1; }
done

files=()
for f in /usr/bin/ls /usr/lib/x86_64-linux-gnu/libQt6Widgets.so.6 /usr/lib/x86_64-linux-gnu/libLLVM-15.so.1; do
  if [ -f "$f" ]; then files+=("$f"); else echo "skipping $f (not found)" >&2; fi
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

engine="$build/bench/kestrix_bench_deps"
[ -x "$engine" ] || engine=""
old_engine="${old:+$old/bench/kestrix_bench_deps}"
[ -n "$engine" ] && [ -x "${old_engine:-/nonexistent}" ] || old_engine=""
printf '%-22s %5s %11s %11s %7s %11s %7s\n' file libs "kestrix ms" "loader ms" "k/ld" "engine ms" "e/ld"
for f in "${files[@]}"; do
  libs=$("$ldso" --list "$f" | grep -c '=>' || true)
  # Each round runs both commands one after the other, then the engine alone in one process
  # (the median of its runs), so drifts in machine load hit them alike. -deps exits 1 when
  # something would be missing, which is not a failure here.
  : > "$work/engine.txt"
  : > "$work/engine_old.txt"
  for ((r = 0; r < rounds; r++)); do
    hyperfine -N -i --style none --warmup 2 --runs "$runs" --export-json "$work/round$r.json" \
      "$kestrix -deps $f" "$ldso --list $f" ${old:+"$old/app/kestrix -deps $f"} >/dev/null 2>&1
    [ -z "$engine" ] || "$engine" "$f" "$runs" | awk '{print $1}' >> "$work/engine.txt"
    [ -z "$old_engine" ] || "$old_engine" "$f" "$runs" | awk '{print $1}' >> "$work/engine_old.txt"
  done
  python3 - "$f" "$work" "$rounds" "$libs" <<'PY'
import json, os, statistics, sys
name, work, rounds, libs = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
times = [[], [], []]
for r in range(rounds):
    with open(os.path.join(work, f"round{r}.json")) as fh:
        for i, res in enumerate(json.load(fh)["results"]):
            times[i] += res["times"]
k, ld = (statistics.median(t) * 1000 for t in times[:2])
def engine_of(file):
    with open(os.path.join(work, file)) as fh:
        return [float(x) for x in fh.read().split()]
def cells(engine):
    return f"{statistics.median(engine):11.2f} {statistics.median(engine) / ld:7.3f}" if engine else f"{'-':>11} {'-':>7}"
engine = engine_of("engine.txt")
print(f"{os.path.basename(name):<22} {libs:>5} {k:11.2f} {ld:11.2f} {k / ld:7.3f} {cells(engine)}")
if times[2]:
    ko = statistics.median(times[2]) * 1000
    old = engine_of("engine_old.txt")
    ratio = f"  new/old {k / ko:.3f}" + (f", engine {statistics.median(engine) / statistics.median(old):.3f}" if engine and old else "")
    print(f"{'  old build':<22} {'':>5} {ko:11.2f} {ld:11.2f} {ko / ld:7.3f} {cells(old)}{ratio}")
PY
done
