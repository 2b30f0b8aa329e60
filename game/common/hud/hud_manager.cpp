// STAND-IN HUD; see hud_manager.h.
#include "game/common/hud/hud_manager.h"

#include "game/common/app/app_trace.h"

#define TRACED(name) \
  void name() { AppTrace_Add(#name); }
TRACED(HudManager_SendPlayerPicture)
TRACED(HudManager_Reset)
TRACED(HudUtil_BuildTrackOutline)
TRACED(HudManager_Create)
TRACED(HudManager_Destroy)
TRACED(HudInput_Enable)
TRACED(HudInput_Disable)
TRACED(HudManager_ToggleHidden)
TRACED(HudManager_DismissTopPanel)
TRACED(HudManager_ApplyLayout)
TRACED(HudManager_ToggleHud)
TRACED(HudManager_CycleMapMode)
TRACED(HudManager_MapScaleUp)
TRACED(HudManager_MapScaleDown)
TRACED(HudManager_ToggleRearView)
TRACED(HudManager_ToggleMap)
TRACED(HudManager_ToggleTranslucency)

void HudManager_RaceEnded(int32_t) { AppTrace_Add("HudManager_RaceEnded"); }
// STAND-IN: the quit panel shows nothing and answers "leave the race" at the
// next input pass, so the pause key still ends a race until the real panel
// asks the player.
namespace {
bool gQuitPanel = false;
}
void HudManager_ShowQuitPanel() {
  AppTrace_Add("HudManager_ShowQuitPanel");
  gQuitPanel = true;
}
int32_t HudManager_HandleInput() {
  if (!gQuitPanel) return 0;
  gQuitPanel = false;
  return 5;
}
bool HudManager_PanelOpen() { return gQuitPanel; }

// The frame's HUD draws: nothing is drawn; the rear-view mirror never shows.
void HudManager_Draw(GameRenderView*) { AppTrace_Add("HudManager_Draw"); }
void HudManager_DrawPointer(GameRenderView*) { AppTrace_Add("HudManager_DrawPointer"); }
bool HudManager_RearViewShown() { return false; }
