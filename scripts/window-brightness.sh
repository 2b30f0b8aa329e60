#!/usr/bin/env bash
# Compares what the game's window shows with what the game saves of the same
# moment, on a display (Xvfb is enough), for the "soft" and "gl" drivers: a
# windowed demo race runs; some seconds into it the window is captured by
# the display (xwd) and, at once, the game's own screenshot key (Ctrl+P) is
# pressed (xdotool).  The mean brightness of the display's capture is
# printed beside the mean of the game's screenshot and, on "soft", of the
# frame the driver saved last ("QUARRY_SOFT_FRAMES"); the script fails when
# they differ by more than 5%.
#
# Usage: scripts/window-brightness.sh [drivers...]   (default: soft gl)
#   Needs DISPLAY, or Xvfb to start one; xwd (x11-apps) and xdotool.
#   WAIT_SECONDS (default 14) sets when the capture is taken.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/${BUILD_DIR:-build}"
drivers=("$@")
[ ${#drivers[@]} -gt 0 ] || drivers=(soft gl)
for tool in xwd xdotool; do
  if ! command -v "$tool" >/dev/null; then
    echo "window-brightness: $tool is missing (x11-apps, xdotool)" >&2
    exit 2
  fi
done
work="$(mktemp -d)"
xvfb=""
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ]; then
  command -v Xvfb >/dev/null || { echo "window-brightness: no DISPLAY and no Xvfb" >&2; exit 2; }
  Xvfb :97 -screen 0 800x600x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  export DISPLAY=:97
  sleep 2
fi
bash "$root/scripts/build.sh" corvane sampledata driver_soft driver_gl >/dev/null

# Mean of (R + G + B) / 3 over a picture: an X window dump (32-bit
# ZPixmap), a TGA (16, 24 or 32 bits, uncompressed) or a binary PPM.
mean() {
  python3 - "$1" <<'EOF'
import struct, sys
d = open(sys.argv[1], 'rb').read()
def out(total, n): print('%.2f' % (total / (3.0 * n)))
if d[:2] == b'P6':
    parts = d.split(b'\n', 3)
    px = parts[3]
    out(sum(px), len(px) // 3)
elif sys.argv[1].endswith('.tga'):
    idlen, cmtype, kind = d[0], d[1], d[2]
    w, h, bpp = struct.unpack('<HHB', d[12:17])
    if kind != 2 or cmtype != 0: sys.exit('tga kind %d' % kind)
    px = d[18 + idlen:18 + idlen + w * h * (bpp // 8)]
    t = 0
    if bpp == 16:
        for i in range(0, len(px), 2):
            v = px[i] | px[i + 1] << 8
            t += ((v >> 10) & 31) * 255 // 31 + ((v >> 5) & 31) * 255 // 31 + (v & 31) * 255 // 31
    else:
        s = bpp // 8
        for i in range(0, len(px), s): t += px[i] + px[i + 1] + px[i + 2]
    out(t, w * h)
else:
    hsize, ver, fmt, depth, w, h = struct.unpack('>6I', d[:24])
    bpl = struct.unpack('>I', d[48:52])[0]
    bpp = struct.unpack('>I', d[44:48])[0]
    ncolors = struct.unpack('>I', d[76:80])[0]
    off = hsize + ncolors * 12
    if bpp != 32: sys.exit('xwd with %d bits a pixel' % bpp)
    t = 0
    for y in range(h):
        row = d[off + y * bpl:off + y * bpl + w * 4]
        for i in range(0, len(row), 4): t += row[i] + row[i + 1] + row[i + 2]
    out(t, w * h)
EOF
}

status=0
for driver in "${drivers[@]}"; do
  data="$work/$driver"
  CORVANE_BUILD_DIR="$build" bash "$root/scripts/sample-data.sh" "$data" >/dev/null
  awk -v drivers="$build/drivers/" 'NR == 26 { print "D25" drivers; next } { print }' \
    "$data/install.txt" > "$data/install.txt.new"
  mv "$data/install.txt.new" "$data/install.txt"
  printf '\nDRIVER = %s\nWIDTH = 640\nHEIGHT = 480\nDEPTH = 32\n' "$driver" >> "$data/fe.txt"
  mkdir -p "$data/config/run" "$data/frames"
  chmod 700 "$data/config/run"
  (
    cd "$data"
    export XDG_CONFIG_HOME="$data/config" XDG_RUNTIME_DIR="$data/config/run" SDL_AUDIODRIVER=dummy
    if [ "$driver" = soft ]; then
      export QUARRY_SOFT_FRAMES="$data/frames" QUARRY_SOFT_FRAMES_MAX=100000
    fi
    exec "$build/corvane" FE=0 "CAR[0].AIDRIVE=1" > "$data/game.log" 2>&1
  ) &
  game=$!
  sleep "${WAIT_SECONDS:-14}"
  window="$(xdotool search --pid "$game" 2>/dev/null | tail -1 || true)"
  if [ -z "$window" ]; then
    echo "$driver: no window of the game (log: $(tail -3 "$data/game.log"))" >&2
    kill "$game" 2>/dev/null || true
    status=1
    continue
  fi
  xdotool windowactivate --sync "$window" >/dev/null 2>&1 || xdotool windowfocus "$window" >/dev/null 2>&1 || true
  xwd -silent -id "$window" > "$work/$driver.xwd"
  # The last frame the driver saved before the capture.
  saved="$(ls -t "$data/frames" 2>/dev/null | grep '\.ppm$' | head -1 || true)"
  [ -n "$saved" ] && cp "$data/frames/$saved" "$work/$driver.ppm"
  xdotool key --window "$window" ctrl+p
  sleep 2
  kill "$game" 2>/dev/null || true
  wait "$game" 2>/dev/null || true
  shot="$(find "$data" -name 'Farwind*.tga' | head -1)"
  window_mean="$(mean "$work/$driver.xwd")"
  line="$driver: window $window_mean"
  compare=()
  if [ -n "$shot" ]; then
    shot_mean="$(mean "$shot")"
    line="$line, game screenshot $shot_mean"
    compare+=("$shot_mean")
  else
    line="$line, no game screenshot"
  fi
  if [ -f "$work/$driver.ppm" ]; then
    frame_mean="$(mean "$work/$driver.ppm")"
    line="$line, saved frame $frame_mean"
    compare+=("$frame_mean")
  fi
  echo "$line"
  for m in "${compare[@]}"; do
    if ! python3 -c "import sys; a, b = float(sys.argv[1]), float(sys.argv[2]); sys.exit(0 if abs(a - b) <= 0.05 * max(a, b, 1) else 1)" \
         "$window_mean" "$m"; then
      echo "$driver: the window's brightness $window_mean and $m differ by more than 5%" >&2
      status=1
    fi
  done
  [ ${#compare[@]} -gt 0 ] || status=1
done
exit "$status"
