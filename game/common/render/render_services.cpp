// The renderer calls the render context makes; see render_services.h.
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

// Every car object puts itself into the view's buckets.
void Objects_DrawAll(GameRenderView*) {
  APP_TRACE_CALL();
  R3DObject_SubmitAll();
}
