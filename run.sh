#!/usr/bin/env bash
# Installs what is missing, builds, and runs Kestrix with the given arguments.
set -euo pipefail
cd "$(dirname "$0")"
tools/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build
if [ -x build/app/kestrix ]; then
  exec build/app/kestrix "$@"
fi
