// STAND-IN renderer calls; see render_race.h.
#include "game/common/render/render_race.h"

#include <atomic>

#include "game/common/app/app_trace.h"
#include "game/common/render/render_startup.h"

namespace {
std::atomic<int32_t> gFrames{0};
bool gLook[4] = {false, false, false, false};
uint32_t gRenderRandomState = 987654321u;
}

#define TRACED(name) \
  void name() { AppTrace_Add(#name); }
TRACED(Render_SelectDetailLevel)
TRACED(Render_RaceStartUp)
TRACED(Render_RaceLightsStartUp)
TRACED(Render_RaceShutdown)
TRACED(Render_RaceViewsInit)
TRACED(Render_RaceViewsFree)
TRACED(Render_RaceRestart)
TRACED(Render_UpdateObjects)
TRACED(CarParticles_UpdateAll)
TRACED(CarRender_Init)
TRACED(CarRender_Shutdown)
TRACED(Render_SetTextureBudget)
TRACED(Render_StepViewDistance)
TRACED(GfxSetup_ApplyOptions)
TRACED(ModelMaterials_Rebuild)
TRACED(ModelMaterials_Rebind)
TRACED(TextureManager_Unload)
TRACED(TextureManager_Upload)
TRACED(TextureManager_Rebind)
TRACED(RaceCamera_KeepOffset)
TRACED(RaceCamera_ResetOffsets)
TRACED(RaceCamera_RotateCounterClockwise)
TRACED(RaceCamera_RotateClockwise)
TRACED(RaceCamera_StopRotation)
TRACED(RaceCamera_CycleMode)
TRACED(RaceFrame_End)

void TexBudget_Setup(const char*) { AppTrace_Add("TexBudget_Setup"); }
void TextureManager_SetEnabled(bool on) {
  AppTrace_Add(on ? "TextureManager_SetEnabled 1" : "TextureManager_SetEnabled 0");
}
void RaceCamera_Update(void*) { AppTrace_Add("RaceCamera_Update"); }
void RaceCamera_SetLook(bool forward, bool right, bool behind, bool left) {
  gLook[0] = forward;
  gLook[1] = right;
  gLook[2] = behind;
  gLook[3] = left;
}
bool RaceCamera_Looking(int32_t direction) {
  return direction >= 0 && direction < 4 && gLook[direction];
}

void RaceFrame_Begin() {
  AppTrace_Add("RaceFrame_Begin");
  gFrames.store(0);
}
void RaceFrame_Render() {
  gFrames.fetch_add(1);
  Render_ClearAndFlip();
}
void RaceFrame_SetWidescreen(int32_t) {}
int32_t RaceFrame_Count() { return gFrames.load(); }

bool Render_SaveScreenshot(const std::string&) { return false; }

void Render_SeedRandom(uint32_t seed) {
  gRenderRandomState = 987654321u;
  const uint32_t n = seed % 500u;
  if (n == 0) return;
  uint32_t p = 26801u;
  for (uint32_t i = 0; i < n; ++i) p *= static_cast<uint32_t>(-13035);
  gRenderRandomState = p & 0xFFFFu;
}
uint32_t Render_RandomState() { return gRenderRandomState; }
