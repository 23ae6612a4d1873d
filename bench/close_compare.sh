#!/usr/bin/env bash
# How soon the viewer's process ends once its window is closed, on a virtual X display
# (Xvfb): the large symbol-table file loaded, its symbols shown demangled, without and with
# a Copy Table of all 1,999,000 rows before closing. Prints the median of each (goal < 0.2 s).
#
# Usage: bench/close_compare.sh [BUILD_DIR] [RUNS]   (defaults: build, 5)
# WM=twm (or another window manager's command) runs the display with that window manager.
set -euo pipefail
bench_name=kestrix_bench_close default_runs=5
source "$(dirname "$0")/common.sh"
command -v Xvfb >/dev/null || { echo "Xvfb not found (xvfb)" >&2; exit 1; }

display=":$((90 + RANDOM % 100))"
Xvfb "$display" -screen 0 1920x1080x24 >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true' EXIT
sleep 1
if [ -n "${WM:-}" ]; then
  DISPLAY="$display" $WM >/dev/null 2>&1 &
  wm=$!
  trap 'kill "$wm" "$xvfb" 2>/dev/null || true' EXIT
  sleep 1
fi
unset WAYLAND_DISPLAY QT_QPA_PLATFORM

median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
for mode in "" copy; do
  times=()
  for ((i = 0; i < runs; i++)); do
    out="$(DISPLAY="$display" "$bench" "$file" $mode 2>/dev/null)"
    end=$(date +%s%N)
    closing=$(printf '%s\n' "$out" | awk '/^closing/ {print $2}')
    times+=("$(awk -v a="$closing" -v b="$end" 'BEGIN {print (b - a) / 1e9}')")
  done
  printf 'window closed to process ended%s: median %.3f s over %d runs\n' \
    "${mode:+ (after Copy Table)}" "$(median "${times[@]}")" "$runs"
done
