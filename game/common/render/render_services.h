// The game renderer's later modules as the render context, the race set-up
// and the frame call them: objects and the race camera's view update; the light flares (light_flares.h), drawable bundles
// (r_drawable.h), particles (particles.h, car_particles.h), weather
// (weather.h) and night lighting (night_lighting.h) have their own headers.
//
// RenderMethodCache_Create/Delete make and free the render-method cache
// (model_materials.h).
//
// The calls record their names (app_trace.h); the Sky_* calls are the
// sky's (sky_manager.h).
#pragma once

#include <cstdint>

#include "game/common/render/car_particles.h"
#include "game/common/render/particles.h"
#include "game/common/render/tex_budget.h"

class GameRenderView;

void RenderMethodCache_Create();
void RenderMethodCache_Delete();
void LightFlares_Init();
void LightFlares_Free();
void LightFlares_PrepareView(GameRenderView* view);
void FlareTable_Create();
void FlareTable_Free();
void Sky_LoadTrack(const char* trackName);
void Sky_TrackLoaded();
void Sky_Free();
void Sky_Draw(GameRenderView* view);
void Sky_DrawSunFlare(GameRenderView* view);
uint32_t Sky_ClearColour();
void Objects_DrawAll(GameRenderView* view);
void Bundles_EndView(GameRenderView* view);
// The race camera's view update (race_camera.cpp): the view's camera matrix, field of view
// and near plane for view kind `kind`.
void RaceCamera_UpdateView(GameRenderView* view, int32_t kind);
float RaceCamera_FieldOfView();
// The track slice the camera is on.
int32_t RaceCamera_CurrentSlice();
// Bit 0x10 of the race camera's view flags: set while the mirror view draws.
void RaceCamera_SetMirrorFlag(bool on);
bool RaceCamera_MirrorFlag();

// The shared texture banks (tex_banks.h) as the race set-up and de-init call them.
void TexBanks_Start();
void TexBanks_Free();
