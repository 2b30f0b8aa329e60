#!/usr/bin/env bash
# Configures and builds into build/ (or $BUILD_DIR): everything, or only the
# targets named on the command line.  JOBS sets the build's parallelism
# (default: all processors); LEAN=1 makes a new build folder the lean build
# (no debug information, test sources unoptimised: CORVANE_LEAN_BUILD).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
jobs=${JOBS:-$(nproc)}
if [ ! -f "$build/build.ninja" ]; then
  lean=OFF
  [ "${LEAN:-0}" = 1 ] && lean=ON
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} -DCORVANE_LEAN_BUILD=$lean
fi
if [ $# -gt 0 ]; then
  cmake --build "$build" -j "$jobs" --target "$@"
else
  cmake --build "$build" -j "$jobs"
fi
