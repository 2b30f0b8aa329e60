#!/usr/bin/env bash
# Makes a sample data folder the program runs on (install.txt, fe.txt, the
# stadium track, the reference car, the shared texture banks and the sound files).  Usage: scripts/sample-data.sh [folder]
# (default: build/sample).  Builds the sampledata tool when needed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$root/build/sample}"
build="${CORVANE_BUILD_DIR:-$root/build}"
if [ ! -x "$build/sampledata" ]; then
  cmake -S "$root" -B "$build" -G Ninja >/dev/null
  cmake --build "$build" --target sampledata -j8 >/dev/null
fi
"$build/sampledata" "$out"
