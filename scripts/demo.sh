#!/usr/bin/env bash
# Builds the game and runs one race without the frontend on a sample data
# folder.  Installs missing Debian packages first (scripts/deps.sh).
#
# Usage: scripts/demo.sh [data folder] [extra setup words...]
#   The data folder (default build/demo) gets the sample data
#   (scripts/sample-data.sh: install.txt, fe.txt, a generated track, the
#   reference car).  With a display the race shows in a window (arrows
#   drive, Escape ends it); without one it runs headless and ends by itself
#   after DEMO_SECONDS (default 10).  The race draws through the "gl" driver (OpenGL) when the
#   display has OpenGL, else through "soft"; DEMO_DRIVER names one instead.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/deps.sh"
build="$root/${BUILD_DIR:-build}"
# Only what the demo runs: the game, the sample data builder, the driver
# check and the rendering drivers.
targets=(corvane sampledata drivercheck driver_soft driver_dx7z)
bash "$root/scripts/build.sh" "${targets[@]}"
if ninja -C "$build" -t targets all 2>/dev/null | grep -q '^driver_gl:'; then
  bash "$root/scripts/build.sh" driver_gl driver_glz
fi

data="${1:-$build/demo}"
shift || true
# The sample data, then this build's rendering drivers as install entry 25,
# and the software driver.
CORVANE_BUILD_DIR="$build" bash "$root/scripts/sample-data.sh" "$data"
data="$(cd "$data" && pwd)"
mkdir -p "$data/config"
awk -v drivers="$build/drivers/" 'NR == 26 { print "D25" drivers; next } { print }' \
  "$data/install.txt" > "$data/install.txt.new"
mv "$data/install.txt.new" "$data/install.txt"
# The driver: "gl" when a display is there and drivercheck can draw on it
# through OpenGL, else "soft".
driver="${DEMO_DRIVER:-}"
if [ -z "$driver" ]; then
  driver=soft
  if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] &&
     "$build/drivercheck" --driver gl --window --frames 2 >/dev/null 2>&1; then
    driver=gl
  fi
fi
echo "demo: drawing through the \"$driver\" driver"
cat >> "$data/fe.txt" <<FE
# Added by scripts/demo.sh
DRIVER = $driver
FE

cd "$data"
export XDG_CONFIG_HOME="$data/config"
seconds="${DEMO_SECONDS:-10}"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "demo: a window opens; arrows drive, Escape ends the race"
  exec "$build/corvane" FE=0 "$@"
fi
# Runs the race for $seconds, then asks it to end (an interrupt is taken as
# the exit key).
runner='"$0" FE=0 "$@" & pid=$!; sleep "$DEMO_RUN_SECONDS"; kill -INT "$pid" 2>/dev/null; wait "$pid"'
export DEMO_RUN_SECONDS="$seconds"
echo "demo: no display; running headless for ${seconds}s"
export CORVANE_HEADLESS=1
exec bash -c "$runner" "$build/corvane" "$@"
