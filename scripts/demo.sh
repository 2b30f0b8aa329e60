#!/usr/bin/env bash
# Builds the game and runs it on a sample data folder.  With a display the
# game starts at its menus (FE=1): the profile name, the race set-up page
# (car, track, laps; Race, which opens the machine's own game and starts
# the race), the race, and back to the menus.  Without a
# display it walks the same menus by script, headless; DEMO_MENUS=0 runs a
# whole race without the menus instead.  Installs missing Debian packages
# first (scripts/deps.sh).
#
# Usage: scripts/demo.sh [data folder] [extra setup words...]
#   The data folder (default build/demo) gets the sample data
#   (scripts/sample-data.sh: install.txt, fe.txt, the generated tracks, the
#   reference car, the frontend's pages and the script "singlerace.fes").
#   With a display the menus open in a window (Escape asks to quit; in the
#   race arrows drive).  The race draws through the "gl" driver (OpenGL)
#   when the display has OpenGL, else through "soft"; DEMO_DRIVER names one
#   instead.  DEMO_HEADLESS=1 runs headless even with a display.
#
#   Headless the game draws through "soft" unless DEMO_DRIVER names another,
#   and ends by itself (DEMO_SECONDS, default 1200, bounds the run):
#   - The menus (DEMO_MENUS=1, the default), scripted by "singlerace.fes"
#     (FESCRIPT): profile "Player", the reference car on the farmland
#     circuit, one lap, Race; the computer drives the player's car
#     (CAR[0].AIDRIVE=1) and the race runs unpaced (LOCKSIM=1: the machine's
#     own game makes its frames as fast as the race takes them).  The
#     player leaves the race at control poll DEMO_EXITPOLL (default 2900,
#     after the finish), the next menus show the set-up page and the script
#     leaves.  It prints each page it passed, the race's results, and where
#     the profile and the replay went.
#   - DEMO_MENUS=0: three laps of the stadium loop against computer cars
#     (FE=0), then the race's automatic replay, then the results table.  The
#     local car is driven by a control script (demo.ctl, written below) that
#     follows the road with stretches of varied frames drawn from DEMO_SEED
#     (default 7), and the simulation runs as fast as it can, two ticks a
#     pass (LOCKSIM=1).  The run fails when the automatic replay of those
#     frames does not drive the race again (the playback check, and the
#     local car's place at the end of both).
#     DEMO_TRAFFIC=1 (only with DEMO_MENUS=0) brings a traffic car and a cop
#     into the race (COPS=1 with the sample's cop file): the cop chases a
#     car that breaks the speed limit, and each chase is printed.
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
headless=0
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] || [ "${DEMO_HEADLESS:-0}" = 1 ]; then headless=1; fi
menus="${DEMO_MENUS:-1}"
if [ "$headless" = 1 ] && [ "$menus" != 0 ] && [ "${DEMO_TRAFFIC:-0}" = 1 ]; then
  echo "demo: DEMO_TRAFFIC=1 needs DEMO_MENUS=0 (the menus' race has no traffic of its own)" >&2
  exit 2
fi
# The driver: headless "soft"; with a display "gl" when drivercheck can draw
# on it through OpenGL, else "soft".
driver="${DEMO_DRIVER:-}"
if [ -z "$driver" ]; then
  driver=soft
  if [ "$headless" = 0 ] &&
     "$build/drivercheck" --driver gl --window --frames 2 >/dev/null 2>&1; then
    driver=gl
  fi
fi
echo "demo: drawing through the \"$driver\" driver"
# Without the menus: two more computer cars like the sample's one, each 4%
# slower than the one before (skills are 16.16 values: 65536 is 1.0), and
# names for the results table.  The menus write their own cars.
{
  echo "# Added by scripts/demo.sh"
  echo "DRIVER = $driver"
  if [ "$headless" = 0 ] || [ "$menus" = 0 ]; then
    echo "NUMCARS = 4"
    for n in 2 3; do
      grep '^CAR\[1\]' "$data/fe.txt" |
        sed "s/^CAR\[1\]/CAR[$n]/; s/STARTINGPOS = .*/STARTINGPOS = $n/; s/\(SKILL[A-Z]* = \).*/\1$((65536 - 2621 * n))/"
    done
    echo "CAR[0].DRIVERNAME = Player"
    for n in 1 2 3; do echo "CAR[$n].DRIVERNAME = Rival$n"; done
    # Traffic (class 4) and a cop (class 8) in the reference car, and the
    # cops switched on.
    if [ "${DEMO_TRAFFIC:-0}" = 1 ]; then
      echo "NUMCARS = 6"
      echo "COPS = 1"
      for n in 4 5; do
        grep '^CAR\[1\]' "$data/fe.txt" |
          sed "s/^CAR\[1\]/CAR[$n]/; s/STARTINGPOS = .*/STARTINGPOS = $n/; s/CLASS = .*/CLASS = $(( n == 4 ? 4 : 8 ))/"
      done
      echo "CAR[4].DRIVERNAME = Traffic"
      echo "CAR[5].DRIVERNAME = Cop"
    fi
  fi
} >> "$data/fe.txt"

cd "$data"
export XDG_CONFIG_HOME="$data/config"
seconds="${DEMO_SECONDS:-1200}"
if [ "$headless" = 0 ]; then
  echo "demo: a window opens at the menus; Escape asks to quit, arrows drive in the race"
  exec "$build/corvane" FE=1 "$@"
fi
export CORVANE_HEADLESS=1
# Headless, nobody listens: the sound library mixes into SDL's silent
# device unless SDL_AUDIODRIVER names another (a machine without a sound
# device would otherwise stop at the audio device's error).
export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"
# A lock folder of the demo's own, so another running copy of the game on
# this machine does not stop this one.
mkdir -p "$data/config/run"
chmod 700 "$data/config/run"
export XDG_RUNTIME_DIR="$data/config/run"
if [ "$menus" != 0 ]; then
  echo "demo: no display; the menus are walked by script (singlerace.fes), the computer drives the player's car"
  rm -f "$data/save/"*.sav "$data/save/player.lst" "$data/save/replay.rpl"
  status=0
  timeout --signal=INT --kill-after=10 "$seconds" \
    "$build/corvane" FE=1 NOINTROMOVIES=1 LOCKSIM=1 "CAR[0].AIDRIVE=1" FESCRIPT=singlerace.fes \
    CONTROLSEED=1 "CONTROLEXIT=${DEMO_EXITPOLL:-2900}" "$@" > "$data/demo.log" 2>&1 || status=$?
  sed -n '/^Frontend script: /p;/^Frontend run /p;/^Race on /p;/^Race run ended/p;/^Results:/,/^Sim De-init/p' \
    "$data/demo.log" | grep -v '^Sim De-init'
  if [ "$status" -ne 0 ]; then
    echo "demo: the game ended with status $status (log: $data/demo.log)" >&2
    exit "$status"
  fi
  if ! grep -q '^Frontend script: done' "$data/demo.log" || ! grep -q '^Results:' "$data/demo.log"; then
    echo "demo: the menus' walk or its race did not finish (log: $data/demo.log)" >&2
    exit 1
  fi
  for f in "$data/save/"*Player.sav "$data/save/player.lst" "$data/save/replay.rpl"; do
    if [ -f "$f" ]; then echo "demo: wrote $f"; else echo "demo: $f is missing" >&2; exit 1; fi
  done
  exit 0
fi
echo "demo: no display; the race runs headless, the local car driven by a control script of varied frames"
# The local car's control script (CONTROLSCRIPT): it follows the road at
# 30 m/s, and every 20 s (1280 ticks of 64) drives two seconds of varied
# frames drawn from DEMO_SEED (steering, throttle and brake at random), then
# follows the road again.  Ten seconds later it presses the reset key
# (action 5): a car that a heavy impact has stopped (its engine stopped)
# waits for its player's reset, and only a car slower than 27.6 m/s is put
# back.  So the car finishes its laps and the race ends by itself.
awk -v seed="${DEMO_SEED:-7}" 'BEGIN {
  srand(seed)
  print "# Written by scripts/demo.sh (DEMO_SEED " seed ")"
  print "0 follow 30"
  for (c = 0; c < 45; ++c) {
    base = 1024 + c * 1280
    for (i = 0; i < 4; ++i) {
      steer = int(rand() * 128) - 64
      throttle = int(rand() * 128)
      brake = rand() < 0.25 ? int(rand() * 128) : 0
      print base + 32 * i " frame " steer " " throttle " " brake
    }
    print base + 128 " follow 30"
    print base + 768 " key 5"
  }
}' > "$data/demo.ctl"
# The race ends by itself; the timeout (an interrupt, taken as the exit key)
# only guards against a race that does not.
status=0
TIMEFORMAT='%R %U %S'
{ time timeout --signal=INT --kill-after=10 "$seconds" \
  "$build/corvane" FE=0 LOCKSIM=1 CONTROLSCRIPT=demo.ctl "$@" > "$data/demo.log" 2>&1 || status=$?; } \
  2> "$data/demo.time"
read -r wall user sys < "$data/demo.time"
echo "demo: the game ran ${wall} s (processor: ${user} s user, ${sys} s system)"
sed -n '/^Cop /p;/^Race run ended/p;/^Playback/p;/^Local car at/p;/^Results:/,$p' "$data/demo.log"
if [ "$status" -ne 0 ]; then
  echo "demo: the game ended with status $status (log: $data/demo.log)" >&2
  exit "$status"
fi
# The replay holds the race's frames: its playback equals the race tick for
# tick and leaves the local car where the race left it.
if ! grep -q '^Playback equals the race over' "$data/demo.log" || grep -q '^Playback differs' "$data/demo.log"; then
  echo "demo: the replay did not play the race back (log: $data/demo.log)" >&2
  exit 1
fi
places=$(grep '^Local car at' "$data/demo.log" | sort -u | wc -l)
runs=$(grep -c '^Local car at' "$data/demo.log")
if [ "$runs" -lt 2 ] || [ "$places" -ne 1 ]; then
  echo "demo: the replay left the local car elsewhere than the race (log: $data/demo.log)" >&2
  exit 1
fi
