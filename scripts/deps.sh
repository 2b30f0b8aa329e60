#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those that are missing.
# The GL and EGL headers build the "gl" rendering driver; Mesa's EGL and its
# drivers (software GL included) let it draw here, with or without a display.
# The JPEG library reads (and the sample tools write) JPEG face pictures.
# Xvfb and xdotool run the tests of the program in a window on a virtual
# display of their own (they skip, saying so, where either is missing).
# With --fonts first it adds what making the HUD's fonts needs
# (scripts/fonts.sh: the DejaVu faces and FreeType's headers); builds never
# need those.
# Usage: scripts/deps.sh [--fonts] [extra packages...]
set -euo pipefail
fonts=()
if [ "${1:-}" = --fonts ]; then
  fonts=(fonts-dejavu-core libfreetype-dev)
  shift
fi
want=(cmake ninja-build g++ pkg-config libgtest-dev libbenchmark-dev libsdl2-dev
      libgl-dev libegl-dev libegl1 libegl-mesa0 libgl1-mesa-dri libjpeg62-turbo-dev xvfb xdotool "${fonts[@]}" "$@")
missing=()
for p in "${want[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y --no-install-recommends "${missing[@]}"
fi
