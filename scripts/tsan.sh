#!/usr/bin/env bash
# Builds one area's test program under ThreadSanitizer in build-tsan/ and
# runs the tests named by a gtest filter (default: every test of the area).
# Exits non-zero when a test fails or the sanitizer reports a race.
# Usage: scripts/tsan.sh AREA [gtest filter]     e.g. scripts/tsan.sh sim 'CarNet*'
set -euo pipefail
cd "$(dirname "$0")/.."
area=${1:?usage: scripts/tsan.sh AREA [gtest filter]}
filter=${2:-*}
build=${TSAN_BUILD_DIR:-build-tsan}
san="-fsanitize=thread -fno-omit-frame-pointer"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS="$san" -DCMAKE_CXX_FLAGS="$san" -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread
fi
cmake --build "$build" -j "${JOBS:-3}" --target "test_$area"
TSAN_OPTIONS="halt_on_error=1 ${TSAN_OPTIONS:-}" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
  "$build/tests/test_$area" --gtest_filter="$filter"
