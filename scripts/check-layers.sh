#!/bin/sh
# Checks the include rule between the layers (docs/architecture.md):
#  - no kiln/cmn file includes kiln/pc (the portable half declares its seams
#    and the platform half fills them);
#  - KILN includes only KILN headers and the driver ABI header by its bare
#    name "quarry_driver.h" (the quarry_abi target): nothing in drivers/,
#    game/ or any other area above it;
#  - the game reaches the frontend only through the application's calls
#    into the menus: no file under game/ includes frontend/ but the ones
#    named in FRONTEND_DOORS.
# Run from anywhere; exits 1 and names each offending line.
cd "$(dirname "$0")/.." || exit 2
status=0
bad=$(grep -rn '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]kiln/pc/' kiln/cmn)
if [ -n "$bad" ]; then
  echo "kiln/cmn includes kiln/pc:"; echo "$bad"; status=1
fi
bad=$(grep -rn '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' kiln |
      grep -v '#[[:space:]]*include[[:space:]]*"kiln/' |
      grep -v '#[[:space:]]*include[[:space:]]*"quarry_driver\.h"')
if [ -n "$bad" ]; then
  echo "kiln includes a header outside KILN (only \"quarry_driver.h\" of quarry_abi may be):"
  echo "$bad"; status=1
fi
FRONTEND_DOORS='game/common/app/app_main.cpp
game/common/app/frontend_renderer.cpp
game/common/app/frontend_renderer.h
game/common/app/loading_screen.cpp
game/common/app/race_loop.cpp
game/common/app/update.cpp'
bad=$(grep -rn '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]frontend/' game |
      while IFS= read -r line; do
        file=${line%%:*}
        printf '%s\n' "$FRONTEND_DOORS" | grep -qxF "$file" || printf '%s\n' "$line"
      done)
if [ -n "$bad" ]; then
  echo "game includes frontend/ outside the application's calls into the menus:"
  echo "$bad"; status=1
fi
[ $status -eq 0 ] && echo "layering: ok"
exit $status
