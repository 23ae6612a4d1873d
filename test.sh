#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the suite in a release build, the
# same suite built with AddressSanitizer and UndefinedBehaviorSanitizer, and a short run of
# each fuzz target. KESTRIX_FUZZ_SECONDS sets the fuzz time per target (default 60, 0 skips).
set -euo pipefail
cd "$(dirname "$0")"
tools/deps.sh
export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)
fuzz_seconds=${KESTRIX_FUZZ_SECONDS:-60}

echo "== release build and tests"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRIX_WERROR=ON >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

echo "== sanitizer build and tests (address, undefined)"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRIX_WERROR=ON \
  -DKESTRIX_SANITIZE=address,undefined -DKESTRIX_BUILD_BENCH=OFF >/dev/null
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"

if [ "$fuzz_seconds" -gt 0 ]; then
  echo "== fuzz runs (${fuzz_seconds}s per target)"
  fuzz/run.sh document "$fuzz_seconds" build-fuzz
  fuzz/run.sh table "$fuzz_seconds" build-fuzz
  fuzz/run.sh deps "$fuzz_seconds" build-fuzz
  fuzz/run.sh text "$fuzz_seconds" build-fuzz
fi
