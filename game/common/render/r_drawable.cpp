// STAND-IN null drawer; see r_drawable.h.
#include "game/common/render/r_drawable.h"

#include "game/common/world/world_bundle.h"

RDrawableBundle::RDrawableBundle(WWorldBundle* b) : bundle(b), drawnThisFrame(b ? b->Count() : 0) {}

void RDrawableBundle::Submit(uint32_t index, float) { submitted.push_back(index); }

void RDrawableBundle::EndFrame() {
  drawnThisFrame.assign(bundle ? bundle->Count() : 0, 0);
  submitted.clear();
}
