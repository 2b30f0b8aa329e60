// The game renderer's later modules as the render context, the race set-up
// and the frame call them: light flares, particles, car particles, sky,
// weather, night lighting, objects, drawable bundles and the race camera's
// view update.
//
// RenderMethodCache_Create/Delete make and free the render-method cache
// (model_materials.h).
//
// STAND-IN: these modules are built later.  Each call records its name
// (app_trace.h) and draws nothing; the particle step counts its steps.
// The Sky_* calls are the sky's (sky_manager.h).
#pragma once

#include <cstdint>

#include "game/common/render/tex_budget.h"

class GameRenderView;

void RenderMethodCache_Create();
void RenderMethodCache_Delete();
void LightFlares_Init();
void LightFlares_Free();
void LightFlares_PrepareView(GameRenderView* view);
void FlareTable_Create();
void FlareTable_Free();
void ParticleSystems_Init();
void ParticleSystems_Shutdown();
void ParticleSystems_UpdateAll();
void ParticleSystems_DrawAll();
// Particle steps run since the last reset (tests).
int32_t ParticleSystems_StepCount();
void ParticleSystems_ResetStepCount();
void CarParticles_Init();
void CarParticles_Shutdown();
void CarParticles_DrawAll();
void Sky_LoadTrack(const char* trackName);
void Sky_TrackLoaded();
void Sky_Free();
void Sky_Draw(GameRenderView* view);
void Sky_DrawSunFlare(GameRenderView* view);
uint32_t Sky_ClearColour();
void Weather_Init();
void Weather_TrackLoaded();
void Weather_Free();
void Weather_Draw(GameRenderView* view);
void NightLighting_Load();
void NightLighting_ForCar(int32_t car);
void NightLighting_UpdateView(GameRenderView* view);
void NightLighting_Free();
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
