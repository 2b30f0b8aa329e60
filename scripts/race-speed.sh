#!/usr/bin/env bash
# The whole headless race (scripts/demo.sh without a display, DEMO_MENUS=0: three laps of
# the sample race against computer cars, then its replay) on the "soft" and
# the "gl" drivers, alternately, ROUNDS times each (default 2), so both
# see the same load.  Prints for each run the game's wall and processor
# time and its real-time factor (game time over wall time), then the
# soft/gl ratios of the best runs.  Build it in Release first (BUILD_TYPE=
# Release BUILD_DIR=build-bench); BUILD_DIR is passed on to demo.sh.
#
# Usage: scripts/race-speed.sh [data folder]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
data="${1:-${TMPDIR:-/tmp}/corvane-race-speed}"
rounds="${ROUNDS:-2}"
declare -A best_wall best_cpu
for ((r = 1; r <= rounds; ++r)); do
  for driver in soft gl; do
    rm -rf "$data"
    out=$(DEMO_HEADLESS=1 DEMO_MENUS=0 DEMO_DRIVER=$driver bash "$root/scripts/demo.sh" "$data" 2>&1) || {
      echo "race-speed: the race on $driver failed:" >&2
      echo "$out" | tail -5 >&2
      exit 1
    }
    read -r wall user sys < "$data/demo.time"
    # The race and its replay: 64 ticks a second.
    ticks=$(sed -n 's/^Playback equals the race over \([0-9]*\) ticks.*/\1/p' "$data/demo.log")
    game=$(awk -v t="$ticks" 'BEGIN { printf "%.1f", 2 * t / 64 }')
    factor=$(awk -v g="$game" -v w="$wall" 'BEGIN { printf "%.1f", g / w }')
    cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", u + s }')
    echo "round $r, $driver: ${wall} s wall, ${cpu} s processor, ${game} s of game: ${factor}x real time ($(uptime | sed 's/.*load/load/'))"
    if [ -z "${best_wall[$driver]:-}" ] || awk -v a="$wall" -v b="${best_wall[$driver]}" 'BEGIN { exit !(a < b) }'; then
      best_wall[$driver]=$wall
    fi
    if [ -z "${best_cpu[$driver]:-}" ] || awk -v a="$cpu" -v b="${best_cpu[$driver]}" 'BEGIN { exit !(a < b) }'; then
      best_cpu[$driver]=$cpu
    fi
  done
done
awk -v sw="${best_wall[soft]}" -v gw="${best_wall[gl]}" -v sc="${best_cpu[soft]}" -v gc="${best_cpu[gl]}" \
  'BEGIN { printf "headless race, best runs: soft/gl wall = %.3f (%s s / %s s), processor = %.3f (%s s / %s s)\n", sw / gw, sw, gw, sc / gc, sc, gc }'
rm -rf "$data"
