// The in-race HUD as the race spine calls it.
//
// STAND-IN: the HUD is built later.  No panel ever opens and no result code
// is ever given (HudManager_HandleInput answers 0); the calls record their
// names (app_trace.h).
#pragma once

#include <cstdint>

struct Car_tObj;

void HudManager_SendPlayerPicture();
void HudManager_Reset();
void HudUtil_BuildTrackOutline();
void HudManager_Create();
void HudManager_Destroy();
void HudManager_RaceEnded(int32_t replay);
// The lap-time display's lap handling for the local human car.
void HudManager_LapCompleted(const Car_tObj* car);
void HudInput_Enable();
void HudInput_Disable();
int32_t HudManager_HandleInput();
bool HudManager_PanelOpen();
void HudManager_ShowQuitPanel();
void HudManager_ToggleHidden();
void HudManager_DismissTopPanel();
void HudManager_ApplyLayout();
void HudManager_ToggleHud();
void HudManager_CycleMapMode();
void HudManager_MapScaleUp();
void HudManager_MapScaleDown();
void HudManager_ToggleRearView();
void HudManager_ToggleMap();
void HudManager_ToggleTranslucency();

class GameRenderView;
// The frame render's HUD calls: the HUD with the HUD view, the mouse
// pointer, and whether the rear-view mirror overlay is fully shown (the
// mirror view is drawn only then).
void HudManager_Draw(GameRenderView* view);
void HudManager_DrawPointer(GameRenderView* view);
bool HudManager_RearViewShown();
