#!/usr/bin/env bash
# Builds the game and runs one race without the frontend on a sample data
# folder.  Installs missing Debian packages first (scripts/deps.sh).
#
# Usage: scripts/demo.sh [data folder] [extra setup words...]
#   The data folder (default build/demo) gets install.txt, fe.txt and
#   whatever the data tools that exist can make (a track from trackgen).
#   With a display the race shows in a window (Escape ends it); without one
#   it runs under xvfb-run when that is installed, else headless, and ends
#   by itself after DEMO_SECONDS (default 10).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
want=()
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then want+=(xvfb xauth); fi
bash "$root/scripts/deps.sh" "${want[@]}" || echo "demo: could not install ${want[*]}; running headless"
bash "$root/scripts/build.sh"
build="$root/${BUILD_DIR:-build}"

data="${1:-$build/demo}"
shift || true
mkdir -p "$data/save" "$data/tracks" "$data/config"
data="$(cd "$data" && pwd)"

# install.txt: 60 folder prefixes relative to the data folder (the program
# runs there); entry 6 the tracks, 25 the rendering drivers, 48 the save
# folder.
{
  for i in $(seq 0 59); do
    case $i in
      6) echo "06 tracks/" ;;
      25) echo "25 $build/drivers/" ;;
      48) echo "48 save/" ;;
      *) printf '%02d \n' "$i" ;;
    esac
  done
} > "$data/install.txt"

cat > "$data/fe.txt" <<'FE'
# One race without the frontend, drawn by the software driver.
FE = 0
DRIVER = soft
TRACK_NAME = demo
NUM_LAPS = 2
NUMCARS = 3
NUMPLAYERRACECARS = 1
NUMOPPONENTRACECARS = 2
CAR[0].CLASS = Human
CAR[1 to 2].CLASS = AI
RAND_SEED = 7
FE

if [ -x "$build/trackgen" ]; then
  shape=$( ("$build/trackgen" 2>&1 || true) | sed -n 's/^shapes: *//p' | awk '{print $1}')
  if [ -n "$shape" ]; then
    "$build/trackgen" --out "$data/tracks" "$shape" demo || echo "demo: trackgen failed; going on"
  fi
fi

cd "$data"
export XDG_CONFIG_HOME="$data/config"
seconds="${DEMO_SECONDS:-10}"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "demo: a window opens; press Escape to end the race"
  exec "$build/corvane" FE=0 "$@"
fi
# Runs the race for $seconds, then asks it to end (an interrupt is taken as
# the exit key).
runner='"$0" FE=0 "$@" & pid=$!; sleep "$DEMO_RUN_SECONDS"; kill -INT "$pid" 2>/dev/null; wait "$pid"'
export DEMO_RUN_SECONDS="$seconds"
if command -v xvfb-run >/dev/null 2>&1; then
  echo "demo: no display; running under xvfb-run for ${seconds}s"
  exec xvfb-run -a bash -c "$runner" "$build/corvane" "$@"
fi
echo "demo: no display; running headless for ${seconds}s"
export CORVANE_HEADLESS=1
exec bash -c "$runner" "$build/corvane" "$@"
