#!/usr/bin/env bash
# Builds everything and runs every test.  Installs missing Debian packages.
# Usage: scripts/test.sh [ctest arguments, e.g. -L kiln]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
# A new build folder is the lean build (no debug information, test sources
# unoptimised), which builds in half the time; LEAN=0 keeps debug information.
LEAN=${LEAN:-1} bash scripts/build.sh
build=${BUILD_DIR:-build}
export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-dummy}
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
ctest --test-dir "$build" -j "$(nproc)" --output-on-failure "$@"
