#include "game/common/world/world_race.h"

#include <string>

#include "game/common/app/app_print.h"
#include "game/common/app/app_trace.h"
#include "game/common/app/install_paths.h"
#include "game/common/app/setup_block.h"
#include "game/common/world/bworld.h"
#include "game/common/world/scene_trigger.h"
#include "game/common/world/skid_marks.h"
#include "kiln/cmn/error.h"
#include "kiln/pc/datapath.h"

bool BWorld_Init() {
  APP_TRACE_CALL();
  BWorld_Destroy();
  char name[sizeof(gGameSetup.trackName) + 1] = {};
  for (size_t i = 0; i < sizeof(gGameSetup.trackName) && gGameSetup.trackName[i]; ++i)
    name[i] = gGameSetup.trackName[i];
  // The track name can come from a network host: only a bare file name is
  // put into a path.
  // A track that cannot be loaded (not installed, damaged, or a name that
  // is no file name) stops this race only: the race loop says so and the
  // player goes back to the menus.
  if (!name[0] || !DataPath_PlainName(name)) {
    KILN_WARNING("BWorld_Init - Couldn't load track: '%s' is not a track name", name);
    return false;
  }
  const char* prefix = InstallPaths_Get(6);
  bool loaded;
  {
    KilnWarningScope refused;
    loaded = BWorld_LoadFrom(prefix ? prefix : "", name);
  }
  if (!loaded) {
    KILN_WARNING("BWorld_Init - Couldn't load track: '%s' (%s%s.crp)", name, prefix ? prefix : "", name);
    BWorld_Destroy();
    return false;
  }
  App_Print("...done Init BWorld.\n");
  return true;
}

void BWorld_DeInit() {
  // Quietly: the race tear-down prints its own "Sim De-init ... Done" line
  // around this call.
  APP_TRACE_CALL();
  BWorld_Destroy();
}

bool BWorld_Loaded() { return BWorld_Get() && BWorld_Get()->Loaded(); }

void BWorld_ResetForRestart() {
  APP_TRACE_CALL();
  if (BWorld_Get()) BWorld_Get()->ResetForRestart();
  WLineBundle_ClearAll();
}

void SkidMarks_FadeAll() {
  APP_TRACE_CALL();
  WLineBundle_FadeTick();
}

void Triggers_UpdateAll() {
  APP_TRACE_CALL();
  Trigger_UpdateAll();
}
