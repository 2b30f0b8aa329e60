#!/usr/bin/env bash
# Makes the HUD's fonts again: rasterises DejaVu Sans through FreeType with
# fontgen into tools/data/fonts (committed; builds use them as they are and
# need neither FreeType nor the faces).  Installs the faces and FreeType's
# headers first (scripts/deps.sh --fonts).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/deps.sh" --fonts
build="$root/${BUILD_DIR:-build}"
# A configured build that did not find FreeType before must look again.
if [ -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -U 'FREETYPE_*' >/dev/null
fi
bash "$root/scripts/build.sh" fontgen
"$build/fontgen" --typeface /usr/share/fonts/truetype/dejavu "$root/tools/data/fonts"
