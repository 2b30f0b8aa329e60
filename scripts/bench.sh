#!/usr/bin/env bash
# Builds and runs every benchmark program (bench/*.cpp).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
BUILD_TYPE=Release BUILD_DIR=${BUILD_DIR:-build-bench} bash scripts/build.sh
build=${BUILD_DIR:-build-bench}
for b in "$build"/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" "$@"
done
