#!/usr/bin/env bash
# Builds every fuzz target (fuzz/fuzz_<name>.cpp) with clang in build-fuzz/
# and runs each for the given number of seconds (default 30) on a seed
# corpus made by the data writers.  Ends with the execs/s of each target;
# exits non-zero when a target finds a crash.
# Usage: scripts/fuzz.sh [seconds [target...]]   (targets by name: "param",
# "layout", ...; default all).  FUZZ_JOBS sets the build's parallel jobs
# (default 8), FUZZ_ARGS adds libFuzzer options (e.g. "-max_len=4096").
set -euo pipefail
cd "$(dirname "$0")/.."
secs=${1:-30}
shift || true
build=${FUZZ_BUILD_DIR:-build-fuzz}
command -v clang++ >/dev/null || bash scripts/deps.sh clang
bash scripts/deps.sh

san="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
if [ ! -f "$build/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS="$san" -DCMAKE_CXX_FLAGS="$san" \
    $(command -v ccache >/dev/null && echo -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
targets=()
if [ $# -gt 0 ]; then
  for name in "$@"; do
    [ -f "fuzz/fuzz_$name.cpp" ] || { echo "no fuzz target $name" >&2; exit 2; }
    targets+=("fuzz_$name")
  done
else
  for f in fuzz/fuzz_*.cpp; do targets+=("$(basename "$f" .cpp)"); done
fi
cmake --build "$build" -j "${FUZZ_JOBS:-8}" --target fuzzseeds "${targets[@]}"

seeds="$build/fuzz-seeds"
rm -rf "$seeds"
"$build/fuzzseeds" "$seeds" >/dev/null

summary=()
status=0
for t in "${targets[@]}"; do
  name=${t#fuzz_}
  corpus="$build/fuzz-corpus/$name"
  mkdir -p "$corpus"
  [ -d "$seeds/$name" ] && cp -n "$seeds/$name"/* "$corpus"/ 2>/dev/null || true
  log="$build/fuzz-$name.log"
  echo "== $t ($secs s)"
  # shellcheck disable=SC2086
  if (cd "$build" && "./fuzz/$t" -max_total_time="$secs" -timeout=10 -print_final_stats=1 ${FUZZ_ARGS:-} \
        -artifact_prefix="fuzz-$name-" "fuzz-corpus/$name") >"$log" 2>&1; then
    result=ok
  else
    result="FAILED (see $log)"
    status=1
  fi
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo 0)
  time=$(grep -o 'stat::average_exec_per_sec: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo 0)
  summary+=("$(printf '%-16s %12s runs %10s execs/s  %s' "$t" "$runs" "$time" "$result")")
done
echo
printf '%s\n' "${summary[@]}"
exit $status
