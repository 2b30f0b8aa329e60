// STAND-IN renderer modules; see render_services.h.
#include "game/common/render/render_services.h"

#include <algorithm>

#include "game/common/app/app_trace.h"
#include "game/common/app/setup_block.h"
#include "game/common/render/gfx_options.h"
#include "game/common/render/render_context.h"
#include "game/common/sim/car.h"
#include "game/common/sim/car_objects.h"

namespace {
int32_t gParticleSteps = 0;
}  // namespace

#define TRACED(name) \
  void name() { AppTrace_Add(#name); }
#define TRACED_VIEW(name) \
  void name(GameRenderView*) { AppTrace_Add(#name); }

TRACED(RenderMethodCache_Create)
TRACED(RenderMethodCache_Delete)
TRACED(TexBanks_Start)
TRACED(TexBanks_Free)
TRACED(LightFlares_Init)
TRACED(LightFlares_Free)
TRACED_VIEW(LightFlares_PrepareView)
TRACED(FlareTable_Create)
TRACED(FlareTable_Free)
TRACED(ParticleSystems_Init)
TRACED(ParticleSystems_Shutdown)
void ParticleSystems_UpdateAll() { ++gParticleSteps; }
TRACED(ParticleSystems_DrawAll)
int32_t ParticleSystems_StepCount() { return gParticleSteps; }
void ParticleSystems_ResetStepCount() { gParticleSteps = 0; }
TRACED(CarParticles_Init)
TRACED(CarParticles_Shutdown)
TRACED(CarParticles_DrawAll)
TRACED(LightRegistry_Init)
TRACED(LightRegistry_Free)
void Sky_LoadTrack(const char*) { AppTrace_Add("Sky_LoadTrack"); }
TRACED(Sky_TrackLoaded)
TRACED(Sky_Free)
TRACED_VIEW(Sky_Draw)
TRACED_VIEW(Sky_DrawSunFlare)
uint32_t Sky_ClearColour() {
  auto byte = [](int32_t v) { return static_cast<uint32_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
  return 0xff000000u | byte(gGameSetup.skyRed) << 16 | byte(gGameSetup.skyGreen) << 8 |
         byte(gGameSetup.skyBlue);
}
TRACED(Weather_Init)
TRACED(Weather_TrackLoaded)
TRACED(Weather_Free)
TRACED_VIEW(Weather_Draw)
TRACED(NightLighting_Load)
void NightLighting_ForCar(int32_t) { AppTrace_Add("NightLighting_ForCar"); }
TRACED_VIEW(NightLighting_UpdateView)
TRACED(NightLighting_Free)
TRACED_VIEW(Objects_DrawAll)
TRACED_VIEW(Bundles_EndView)

TexBudgetClass TexBudget_ClassInfo(int32_t) {
  return TexBudgetClass{GameDisplayMode_Get().depth <= 16 ? 16 : 32};
}
