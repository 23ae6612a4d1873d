#!/usr/bin/env bash
# Runs one fuzz target for a number of seconds and prints executions, coverage and findings.
#   fuzz/run.sh document|table|deps|text SECONDS [BUILD_DIR]
# KESTRIX_FUZZ_ARGS adds libFuzzer options (for example -fork=8 for parallel workers).
# Builds the targets with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer) when needed.
# Exits non-zero when the run found a crash, leak, timeout or out-of-memory.
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:?target: document, table, deps or text}
seconds=${2:?seconds}
build=${3:-build-fuzz}

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DKESTRIX_FUZZ=ON -DKESTRIX_BUILD_UI=OFF -DKESTRIX_BUILD_TESTS=OFF -DKESTRIX_BUILD_BENCH=OFF >/dev/null
fi
if ! out=$(cmake --build "$build" --target kestrix_fuzz_"$target" kestrix_fuzz_seeds 2>&1); then echo "$out" | tail -n 30; exit 1; fi

work=fuzz/corpus-work/$target
findings=fuzz/findings/$target
mkdir -p "$work" "$findings"
if [ "$target" != text ]; then
  "$build"/fuzz/kestrix_fuzz_seeds "$work"
else
  for s in 0 1F 0x401000 " 0000\`0040\`1000 " FFFFFFFFFFFFFFFF /elf/libc.so.6 libfoo.so /libfoo.so .profile; do
    printf '%s' "$s" > "$work/seed-$(printf '%s' "$s" | md5sum | cut -c1-8)"
  done
fi

log=$(mktemp)
set +e
ASAN_OPTIONS=quarantine_size_mb=16:detect_leaks=1:allocator_may_return_null=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  "$build"/fuzz/kestrix_fuzz_"$target" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 -max_len=16384 \
  -print_final_stats=1 -artifact_prefix="$findings/" ${KESTRIX_FUZZ_ARGS:-} "$work" >"$log" 2>&1
status=$?
set -e
grep -E '^#[0-9]+ +DONE|^stat::number_of_executed_units|^stat::peak_rss_mb|^INFO: fuzzed for' "$log" || tail -n 5 "$log"
grep -E '^#[0-9]+' "$log" | tail -n 1 || true
found=$(find "$findings" -type f | wc -l)
echo "fuzz $target: ${seconds}s, exit $status, findings in $findings: $found"
if [ "$status" -ne 0 ]; then
  grep -E 'ERROR|SUMMARY|check failed|Test unit written' "$log" | head -n 20
  rm -f "$log"
  exit 1
fi
rm -f "$log"
