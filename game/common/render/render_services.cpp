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

void Sky_LoadTrack(const char*) { APP_TRACE_CALL(); }
APP_TRACED(Sky_TrackLoaded)
APP_TRACED(Sky_Free)
TRACED_VIEW(Sky_Draw)
TRACED_VIEW(Sky_DrawSunFlare)
uint32_t Sky_ClearColour() {
  auto byte = [](int32_t v) { return static_cast<uint32_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
  return 0xff000000u | byte(gGameSetup.skyRed) << 16 | byte(gGameSetup.skyGreen) << 8 |
         byte(gGameSetup.skyBlue);
}
// Every car object puts itself into the view's buckets.
void Objects_DrawAll(GameRenderView*) {
  APP_TRACE_CALL();
  R3DObject_SubmitAll();
}
