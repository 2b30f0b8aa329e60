/*
 * Rewrites a car's lighting record in place and supplies the setters that do it. The update stores
 * the car's position first, and in front-end mode it stops soon after with the reflection textures
 * cleared. Otherwise it looks for a roof and the nearest lamp, then selects the environment
 * section of the car's track node before it reads textures and colours from the table. A value
 * that a branch skips stays as the previous update left it.
 */
#include "game/common/render/r3d_lighting.h"

#include <cmath>
#include <cstring>

#include "game/common/app/setup_block.h"
#include "game/common/render/gfx_options.h"
#include "game/common/render/light_registry.h"
#include "game/common/render/render_context.h"
#include "game/common/render/sun_flares.h"
#include "game/common/sim/car.h"
#include "game/common/world/sim_path.h"
#include "kiln/cmn/bytes.h"
#include "library/bmgl2/include/camera.h"
#include "library/bmgl2/include/texture.h"

namespace {

// Roof surface bits: the face above covers the road.
constexpr uint16_t kCoveredBits = 0xC000;
// "CARCHROME" at this level turns reflections and lamp textures on.
constexpr int32_t kFullChrome = 2;
constexpr EnvColour kLevelColours[3] = {{1, 0.2f, 0.2f, 0.2f}, {1, 0.8f, 0.8f, 0.8f}, {1, 1, 1, 1}};

// The tiling change is made on a local state block, which is then handed back to the texture; a
// null texture only empties the slot.
void SetTiled(Texture*& slot, Texture* texture) {
  slot = texture;
  if (!texture) return;
  StateBlock b = texture->Stages();
  b.SetTiling(1);
  texture->SetStageStates(b);
}

EnvColour Mul(const EnvColour& a, const EnvColour& b) {
  return EnvColour{a.a * b.a, a.r * b.r, a.g * b.g, a.b * b.b};
}

void SpecularColours(R3DLighting* l, float factor) {
  for (int k = 0; k < 3; ++k) l->specularLevel[k] = kLevelColours[k];
  l->specularFactor = factor;
}

}  // namespace

const EnvColour* R3DLighting::Colour(int32_t index) const {
  if (index >= 0 && index <= 2) return &base[index];
  if (index >= 4 && index <= 6) return &lit[index - 4];
  return nullptr;
}

void R3DLighting::SetSkyMapTexture(int k, Texture* texture) {
  if (k >= 0 && k <= 2) SetTiled(skyMap[k], texture);
}

void R3DLighting::SetSpecularTexture(int k, Texture* texture) {
  if (k >= 0 && k <= 2) SetTiled(specularTexture[k], texture);
}

void R3DLighting::SetLightMatrix(const uint8_t* record) {
  ByteReader r(record, 64);
  for (float& f : lightMatrix) f = r.f32();
}

void R3DLighting_UpdateCar(R3DLighting* l, Car_tObj* car) {
  const Vec3 p = car->position;
  l->skyOrigin[0] = p.x;
  l->skyOrigin[1] = p.y;
  l->skyOrigin[2] = p.z;
  if (GfxOptions_Get().frontendMode) {
    l->skyVFactor = 1.0f;
    for (Texture*& t : l->skyMap) t = nullptr;
    l->override = 0;
    return;
  }
  l->specular = EnvColour{1, 1, 1, 1};
  // The covered factor of 5 goes in first; the open-air branch further down replaces it with 10.
  SpecularColours(l, R3DLighting::kCoveredSpecularFactor);

  // The roof search runs on a copy, so it cannot move the car's own locator, which is still needed
  // for the node and the shade.
  TrackLocator roof = car->locator;
  WTreeElem_Face* face = nullptr;
  const bool covered = (roof.FindRoofFace(p, &face) & kCoveredBits) != 0;

  const bool chrome = gGameSetup.carChrome == kFullChrome;
  LightRegistry* registry = LightRegistry_Get();
  LightRegistry::Found lamp = registry ? registry->FindNearest(p.x, p.y, p.z) : LightRegistry::Found{};
  if (lamp.record && chrome) {
    l->SetLightMatrix(lamp.record);
    l->lightTexture = lamp.texture;
  } else {
    // The matrix keeps its earlier contents here, so it may be out of date whenever lightTexture
    // is null.
    l->lightTexture = nullptr;
  }

  EnvTable* env = EnvTable_Get();
  const int node = car->locator.node;
  if (env) env->SelectSection(uint32_t(int32_t(node)));
  for (int k = 0; k < 3; ++k) l->SetSkyMapTexture(k, env && chrome ? env->GetTexture(covered, k) : nullptr);
  l->skyUScale = 1.0f / (env ? env->GetTextureSize() : EnvTable::kDefaultTextureSize);
  l->skyVFactor = env ? env->GetAspect() : 1.0f;

  const SimPath* path = SimPath_Get();
  if (path && node >= 0 && size_t(node) < path->nodes.size()) {
    const SimPathNode& n = path->nodes[size_t(node)];
    const float c[3] = {p.x - n.position.x, p.y - n.position.y, p.z - n.position.z};
    // The car's offset from the node is projected on the node's right and forward vectors; with a
    // unit right vector, 12 units to the right scroll by 12 / 6 = 2.
    l->skyUOffset = (n.right.x * c[0] + n.right.y * c[1] + n.right.z * c[2]) / R3DLighting::kScrollScale;
    l->skyVOffset = (n.forward.x * c[0] + n.forward.y * c[1] + n.forward.z * c[2]) / R3DLighting::kScrollScale;
  }

  float frame[16] = {};
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 3; ++k) frame[4 * r + k] = car->pathFrame.m[3 * r + k];
  frame[15] = 1.0f;
  MAT4_transpose(frame, l->skyMatrix);

  float s[4];
  car->locator.ShadeAtPoint(p, s);
  const EnvColour shade{1.0f, s[1], s[2], s[3]};
  const EnvColour ambient = env ? env->ambient : EnvColour{};
  l->base[0] = EnvColour{1.0f, ambient.r * shade.r, ambient.g * shade.g, ambient.b * shade.b};
  l->base[1] = Mul(env ? env->interior : EnvColour{}, l->base[0]);
  l->base[2] = Mul(env ? env->lightDecal : EnvColour{}, l->base[0]);
  l->lit[0] = Mul(env ? env->tint : EnvColour{}, shade);
  // Mul also multiplied the alphas, so alpha is put back to 1 before lit[2] is built from this
  // colour; lit[2] then keeps the decal colour's own alpha.
  l->lit[0].a = 1.0f;
  l->lit[1] = Mul(env ? env->interiorDiffuse : EnvColour{}, shade);
  l->lit[1].a = 1.0f;
  l->lit[2] = Mul(env ? env->lightDecal : EnvColour{}, l->lit[0]);
  l->valid = 1;

  if (covered) {
    l->specularEnable = 0;
    l->lightDirection[0] = 0.0f;
    l->lightDirection[1] = -1.0f;
    l->lightDirection[2] = 0.0f;
  } else {
    l->specularEnable = (gGameSetup.replay > 1 || gGameSetup.specular > 0) ? 1 : 0;
    SpecularColours(l, R3DLighting::kOpenSpecularFactor);
    float sun[3];
    SunFlares_SunPosition(sun);
    float len = std::sqrt(sun[0] * sun[0] + sun[1] * sun[1] + sun[2] * sun[2]);
    // A sun at (0, 3, 4) has length 5 and gives the direction (0, -0.6, -0.8); a zero vector keeps
    // the old direction instead of dividing by zero.
    if (len > 0.0f)
      for (int i = 0; i < 3; ++i) l->lightDirection[i] = -sun[i] / len;
  }
  GameRenderContext* ctx = GameRenderContext::Get();
  GameRenderView* view = ctx ? ctx->CurrentView() : nullptr;
  l->override = view && view->targetKind == 1 ? 1 : 0;
}
