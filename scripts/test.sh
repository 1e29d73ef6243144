#!/usr/bin/env bash
# Builds (when needed) and runs every test.
#   bash scripts/test.sh [build-dir]         (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build}
[ -f "$build_dir/build.ninja" ] || bash scripts/setup.sh "$build_dir"
cmake --build "$build_dir" --parallel
jobs=$(nproc 2>/dev/null || echo 4)
ctest --test-dir "$build_dir" --output-on-failure --parallel "$jobs" --timeout 300
