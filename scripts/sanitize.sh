#!/usr/bin/env bash
# Runs the tests under the sanitizers, each in its own build folder:
#   build-asan  the whole suite under AddressSanitizer + UndefinedBehavior-
#               Sanitizer (float-to-integer overflow included); any report
#               fails the test that caused it.
#   build-tsan  the tests labelled "tsan" under ThreadSanitizer: the tests
#               of code that threads share (locks and threads, the timer,
#               file devices, the window thread and input, pools and heaps,
#               the control-frame ring, network car state, the network core
#               and the network game, the sound library's mixing thread, the
#               software driver's threads...), each test source marked with a
#               "// tsan:" line.
# Usage: scripts/sanitize.sh [asan|tsan|all] [ctest arguments...]
# JOBS sets the build and test parallelism (default: all processors).
set -euo pipefail
cd "$(dirname "$0")/.."
which=${1:-all}
[ $# -gt 0 ] && shift
jobs=${JOBS:-$(nproc)}
bash scripts/deps.sh

export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-dummy}
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
# The tests' wall-clock bounds (waits on programs and threads) stretch by
# this factor (tests/common/wall_time.h).
export CORVANE_TEST_TIME_SCALE=${CORVANE_TEST_TIME_SCALE:-4}

configure() {  # folder, flags
  local dir=$1 flags=$2
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
      -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags"
  fi
  # The sanitizers run the whole-program tests several times slower: each
  # test gets four times the usual time before ctest stops it.
  cmake -S . -B "$dir" -DCORVANE_TEST_TIMEOUT=1200 >/dev/null
  # Benchmarks are not run here; everything else is built.
  cmake --build "$dir" -j "$jobs"
}

status=0

if [ "$which" = asan ] || [ "$which" = all ]; then
  echo "== AddressSanitizer + UndefinedBehaviorSanitizer (build-asan)"
  configure build-asan "-fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=all -fno-omit-frame-pointer"
  # Leak checking is off: the library keeps process-lifetime blocks (lock
  # pools, the system clock, driver tables) on purpose and never frees them.
  # Death tests fork; their children's reports end them as failures.
  ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1} \
  UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} \
    ctest --test-dir build-asan -j "$jobs" --output-on-failure "$@" || status=1
fi

if [ "$which" = tsan ] || [ "$which" = all ]; then
  echo "== ThreadSanitizer (build-tsan)"
  configure build-tsan "-fsanitize=thread -fno-omit-frame-pointer"
  # The tests labelled "tsan": each test source that runs code two threads
  # share holds a "// tsan:" line, which gives its suites the label
  # (tests/CMakeLists.txt; scripts/check-tsan-labels.sh checks the sources).
  TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:die_after_fork=0} \
    ctest --test-dir build-tsan -j "$jobs" --output-on-failure -L tsan "$@" || status=1
fi

exit $status
