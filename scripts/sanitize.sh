#!/usr/bin/env bash
# Runs the tests under the sanitizers, each in its own build folder:
#   build-asan  the whole suite under AddressSanitizer + UndefinedBehavior-
#               Sanitizer (float-to-integer overflow included); any report
#               fails the test that caused it.
#   build-tsan  the tests of code that threads share under ThreadSanitizer:
#               locks and threads, the timer and task list, file devices and
#               streams, the window thread and input, the memory pools and
#               heaps, the control-frame ring and the game clock, network car state, the HUD's input hooks,
#               the network core's links and transports (TCP, datagrams,
#               gathering, the connection manager, ping, the modem line, the
#               multi-process probe), the network game (connections, the
#               session and its hosting, the game server, pings, the session
#               programs, voice chat against the mixer), the sound library's
#               mixing thread and the SDL device's output hand-over, the
#               software driver's drawing threads and its worker pool.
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

configure() {  # folder, flags
  local dir=$1 flags=$2
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
      -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags"
  fi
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
  # The suites whose code runs on more than one thread.
  threaded='^(Lock|Thread|Event|Queue|QueueThreads|QueueShared|TaskList|FakeTimer|TimerStart|TimerRealClock'
  threaded+='|FilesysTest|FileApiTest|ArchiveTest|AsyncTest|StreamTest|Stream|PosixFileTest'
  threaded+='|Window|WindowPlace|Input|Keyboard|Mouse|Joy|Sdl|Abort|Instance'
  threaded+='|PoolTest|HeapTest|HeapNull|MemPages|MemStatus'
  threaded+='|ControlFrameRing|ControlFramesTest|ControlsThreads|Display|Binding|SoftExact|SoftPool'
  threaded+='|CarNet|CarPairs|PropVehicles|HudInputTest|LeaderThreads|SndThread|SndSdlRing'
  threaded+='|NetDevice|LayerStack|Providers|Mailbox|PacketLink|UnrelyLink|LLPacketLink|MemdataLink|MemdataRing|SerialBuffers'
  threaded+='|Tcp|Dgram|Gather|GatherTest|Conman|ConmanTest|ConmanModemTest|Ping|Modem|LoopbackModem|NetProbe'
  threaded+='|NetConnThreads|NetSessionThreads|NetServerThreads|NetPingThreads|HostJoinTest|NetSessions|NetVoiceThreads)\.'
  TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:die_after_fork=0} \
    ctest --test-dir build-tsan -j "$jobs" --output-on-failure -R "$threaded" "$@" || status=1
fi

exit $status
