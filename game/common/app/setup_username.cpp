/*
 * Fills in the setup block's user name when it is empty, falling back to "Unknown".
 */
#include <cstring>

#include "game/common/app/setup_block.h"
#include "kiln/pc/username.h"

void GameSetup_FillUserName() {
  if (gGameSetup.userName[0]) return;
  if (!SYS_getusername(gGameSetup.userName, sizeof gGameSetup.userName))
    std::strcpy(gGameSetup.userName, "Unknown");
}
