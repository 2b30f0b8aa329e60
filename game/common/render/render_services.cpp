// STAND-IN renderer modules; see render_services.h.
#include "game/common/render/render_services.h"

#include <algorithm>

#include "game/common/app/app_trace.h"
#include "game/common/app/setup_block.h"
#include "game/common/render/gfx_options.h"
#include "game/common/render/model_materials.h"
#include "game/common/render/r3d_object.h"
#include "game/common/render/render_context.h"
#include "game/common/sim/car.h"
#include "game/common/sim/car_objects.h"

namespace {
int32_t gParticleSteps = 0;
}  // namespace

#define TRACED_VIEW(name) \
  void name(GameRenderView*) { APP_TRACE_CALL(); }

void RenderMethodCache_Create() {
  APP_TRACE_CALL();
  MethodCache_Create();
}
void RenderMethodCache_Delete() {
  APP_TRACE_CALL();
  MethodCache_Destroy();
}
APP_TRACED(LightFlares_Init)
APP_TRACED(LightFlares_Free)
TRACED_VIEW(LightFlares_PrepareView)
APP_TRACED(FlareTable_Create)
APP_TRACED(FlareTable_Free)
APP_TRACED(ParticleSystems_Init)
APP_TRACED(ParticleSystems_Shutdown)
void ParticleSystems_UpdateAll() { ++gParticleSteps; }
APP_TRACED(ParticleSystems_DrawAll)
int32_t ParticleSystems_StepCount() { return gParticleSteps; }
void ParticleSystems_ResetStepCount() { gParticleSteps = 0; }
APP_TRACED(CarParticles_Init)
APP_TRACED(CarParticles_Shutdown)
APP_TRACED(CarParticles_DrawAll)
APP_TRACED(Weather_Init)
APP_TRACED(Weather_TrackLoaded)
APP_TRACED(Weather_Free)
TRACED_VIEW(Weather_Draw)
APP_TRACED(NightLighting_Load)
void NightLighting_ForCar(int32_t) { APP_TRACE_CALL(); }
TRACED_VIEW(NightLighting_UpdateView)
APP_TRACED(NightLighting_Free)
// Every car object puts itself into the view's buckets.
void Objects_DrawAll(GameRenderView*) {
  APP_TRACE_CALL();
  R3DObject_SubmitAll();
}
TRACED_VIEW(Bundles_EndView)
