#!/usr/bin/env bash
# Builds and runs every benchmark program (bench/*.cpp), on SDL's dummy video
# and sound devices unless SDL_VIDEODRIVER / SDL_AUDIODRIVER name others, so
# the programs that open a window or a sound device run on a machine without
# either.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
BUILD_TYPE=Release BUILD_DIR=${BUILD_DIR:-build-bench} bash scripts/build.sh
build=${BUILD_DIR:-build-bench}
export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-dummy}
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
for b in "$build"/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" "$@"
done
