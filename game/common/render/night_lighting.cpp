// Headlights, the police beacon and the headlight layers (night_lighting.h).
#include "game/common/render/night_lighting.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game/common/app/app_trace.h"
#include "game/common/app/install_paths.h"
#include "game/common/render/r3d_car.h"
#include "game/common/render/r_custom_layers.h"
#include "game/common/render/tex_banks.h"
#include "game/common/render/tex_pool.h"
#include "game/common/sim/car.h"
#include "game/common/sim/car_objects.h"
#include "kiln/cmn/error.h"
#include "kiln/cmn/math.h"
#include "kiln/cmn/mem.h"
#include "kiln/cmn/shape.h"
#include "kiln/cmn/timer.h"
#include "kiln/pc/datapath.h"
#include "library/bmgl2/include/camera.h"
#include "library/bmgl2/include/material.h"
#include "library/bmgl2/include/rendercontrol.h"

using BMGL::Layer;
using BMGL::LayerKey;
using BMGL::StreamSlot;

namespace {

constexpr int kInstallPathShared = 27;
constexpr const char* kPatternBank = "night.psh";
constexpr const char* kPatternName = "nght";
// Serves both as the byte stride between pattern rows and as the least width and height a loaded
// image may have, so the row and column limits below must stay inside it.
constexpr int32_t kRow = kHeadlightPatternSize;
// Column offsets are signed around the car's axis: -62 to 62 becomes byte 2 to 126 of a row.
constexpr int32_t kCentreColumn = 64;

// The player's headlights.
constexpr uint32_t kPlayerColour = 0xFF808080u;
// Pattern cells per unit of distance. A point 50 units ahead falls on row 64, and one 10 units to
// the side lands 36 columns from the centre. With the row limit of 126, the headlights reach just
// under 99 units.
constexpr float kPlayerDepthScale = 1.28f, kPlayerSideScale = 3.62f;
// The falloff is in pattern steps per unit of height, taken off before the scale turns the 0 to
// 255 value into a factor below 1.
constexpr float kPlayerFalloff = 32.0f, kPlayerScale = 1.0f / 256.0f;
constexpr float kTextureDrop = 4.8f, kTextureTilt = -17.0f;
// With these limits the highest byte read is 126 * 128 + 126 = 16254, inside the 16384 of a 128 by
// 128 pattern. Widening one needs that sum checked again.
constexpr int32_t kNearRow = 1, kFarRow = 126, kSideColumns = 62;
// The beacon.
constexpr uint32_t kBeaconFront = 0xFFFF0000u, kBeaconBack = 0xFF0000FFu;
// 3.5 cells per unit gives the beacon a reach of about 36 units along its axis. Its intensity step
// is half that of the headlights.
constexpr float kBeaconScale = 3.5f, kBeaconFalloff = 16.0f, kBeaconIntensity = 1.0f / 512.0f;
constexpr float kBeaconRange = 180.0f;
// Must stay the reciprocal of kBeaconTurnPerTick: 50 * 0.02 is one whole turn, so the angle wraps
// without a jump.
constexpr int32_t kBeaconTicksPerTurn = 50;  // 0.02 turns a tick
constexpr float kBeaconTurnPerTick = 0.02f;
constexpr uint8_t kLightBarBit = 0x02;
// The projected headlight texture.
constexpr float kTextureDepthOffset = 16.0f, kNearestDepth = 10.0f, kBehindScale = 0.1f;

// State shared by the loader, the per-view update and the layers. Creating a vertex light layer
// sets `on`, which loading and choosing the player's car both require; NightLighting_UpdateView
// then refreshes the matrices that the layers read while drawing. `lit` passes from the vertex
// light layer to the texture layer within a draw.
struct NightState {
  bool on = false;
  ShapeBank* bank = nullptr;
  Shape* unpacked = nullptr;
  const uint8_t* pattern = nullptr;
  const uint8_t* testPattern = nullptr;
  Texture* head = nullptr;
  HeadlightProjector player;
  HeadlightProjector beacon;
  Matrix4 texture{};
  bool lit = false;
};
NightState gNight;

// The pattern points into one of the two blocks freed here, so it is dropped along with them. A
// pattern given through NightLighting_SetPattern is not owned and stays.
void FreePattern() {
  gNight.pattern = nullptr;
  if (gNight.unpacked) MEM_free(gNight.unpacked);
  gNight.unpacked = nullptr;
  if (gNight.bank) MEM_free(gNight.bank);
  gNight.bank = nullptr;
}

// The pattern set by NightLighting_SetPattern wins over the loaded one. Null means neither exists,
// and both intensity functions then answer 0.
const uint8_t* Pattern() { return gNight.testPattern ? gNight.testPattern : gNight.pattern; }

// Halves go away from zero (0.5 to 1, -0.5 to -1), so cells are symmetric about the axis, unlike a
// plain cast, which would make cell 0 twice as wide.
int32_t Round(float v) { return static_cast<int32_t>(std::lround(v)); }

uint8_t Channel(uint32_t colour, int shift) { return static_cast<uint8_t>(colour >> shift); }

// Adds i x each channel of `light` to `base`, capped at 255, alpha 0xFF.
uint32_t AddLight(uint32_t base, float i, uint32_t light) {
  // Each channel is rounded on its own and the base's alpha is discarded. For example, i = 0.5
  // with a light channel of 128 adds 64: a base of 100 becomes 164, and a base of 208 stops at 255
  // instead of wrapping.
  uint32_t out = 0xFF000000u;
  for (int shift = 0; shift <= 16; shift += 8) {
    const int32_t c = Channel(base, shift) + Round(i * static_cast<float>(Channel(light, shift)));
    out |= static_cast<uint32_t>(std::clamp(c, 0, 255)) << shift;
  }
  return out;
}

// The point through the object matrix (skipped when its diagonal is
// exactly 1) and then into the projector's space.
void ToProjector(const float* p, const float* object, const CameraMatrix& m, float out[3]) {
  // Works on a copy, so the source positions stay as they were for the other layers. A null object
  // matrix means the points are used as they stand.
  float w[3] = {p[0], p[1], p[2]};
  if (object != nullptr && !(object[0] == 1.0f && object[5] == 1.0f && object[10] == 1.0f)) {
    for (int c = 0; c < 3; ++c)
      w[c] = p[0] * object[c] + p[1] * object[4 + c] + p[2] * object[8 + c] + object[12 + c];
  }
  // Row vector times matrix, with the translation added after the rotation; `t` is therefore
  // expressed in the projector's own axes, not in world axes.
  for (int c = 0; c < 3; ++c)
    out[c] = w[0] * m.a[c] + w[1] * m.a[3 + c] + w[2] * m.a[6 + c] + m.t[c];
}

// Looks up the pattern by depth and side, then takes off the height. At local (0, 1, 50) the cell
// is row 64, column 64; a pattern value of 200 less a drop of 32 gives 168 / 256 = 0.656. The
// result can be negative, so callers must test for more than 0.
float PlayerIntensity(const float local[3]) {
  const uint8_t* pattern = Pattern();
  if (pattern == nullptr) return 0.0f;
  const int32_t row = Round(local[2] * kPlayerDepthScale);
  // Rows start at 1, so points behind the car or almost level with its origin get no light.
  if (row < kNearRow || row > kFarRow) return 0.0f;
  const int32_t column = Round(local[0] * kPlayerSideScale);
  if (column < -kSideColumns || column > kSideColumns) return 0.0f;
  // The distance above and below the car's plane counts alike, which makes the beam fade both
  // ways.
  const int32_t drop = std::abs(Round(local[1] * kPlayerFalloff));
  return static_cast<float>(pattern[row * kRow + column + kCentreColumn] - drop) * kPlayerScale;
}

CameraMatrix CarMatrix(const Car_tObj* car, const Mat3& body) {
  CameraMatrix m{};
  m.Identity();
  const float position[3] = {car->position.x, car->position.y, car->position.z};
  m.SetRotation(body.m);
  m.SetPosition(position);
  return m;
}

// True when at least one switch in the inclusive range is on. A missing car or model counts as
// dark, which is how clearing the projector's car turns its light off.
bool LightsOn(const Car_tObj* car, int32_t lowest, int32_t highest) {
  if (car == nullptr || car->model == nullptr) return false;
  for (int32_t i = lowest; i <= highest; ++i)
    if (car->model->GetLightSwitch(i)) return true;
  return false;
}

const float* ObjectMatrix(RenderControl* rc) {
  return rc && rc->mCamera ? rc->mCamera->Model().Top().m : nullptr;
}

// ---- Layers -------------------------------------------------------------------------

constexpr LayerKey kVertexDeps[3] = {{5, 0}, {kLayerTypeIndexCoords, 0}, {1, 0}};
// The order is a contract with LayerVertexLight::Apply, which reads the index first and the
// positions second here, and the same pair one place later in kVertexDeps, after the colours.
constexpr LayerKey kAmbientDeps[2] = {{kLayerTypeIndexCoords, 0}, {1, 0}};
// Positions come first here, the reverse of kAmbientDeps; LayerUVLight::Apply fetches them as 0
// and 1.
constexpr LayerKey kUVDeps[2] = {{1, 0}, {kLayerTypeIndexCoords, 0}};

// Common ground of the headlight layers: finding the streams of the layers they depend on, and
// checking them against the draw before anything is written to the vertex buffer.
class HeadlightLayer : public Layer {
 public:
  // The argument is the vertex size in bytes; 32 holds until someone sets another.
  HeadlightLayer(int32_t type, int32_t id) : Layer(type, id) { mArgument = 32; }

 protected:
  // Values other than 40 are treated as 32, so the offsets used by the layers always belong to one
  // of the two known vertex forms.
  int32_t Stride() const { return mArgument == 40 ? 40 : 32; }
  // The stream of dependency k with its size; empty when missing.  A
  // position dependency that found the plane stream looks further back.
  StreamSlot Stream(int k, bool positions) const {
    // Only the upper bound of k is checked, so callers must not pass a negative one; the ambient
    // form skips its colour fetch for that reason.
    if (mDependencyLayers == nullptr || k >= mNumDependencies || mMaterial == nullptr ||
        mMaterial->mData == nullptr)
      return {};
    const Layer* d = mDependencyLayers[k];
    // Follows `prev` until a type 1 layer that is not the plane stream turns up. Running off the
    // start of the chain leaves null, which becomes an empty slot below.
    if (positions)
      while (d != nullptr && (d->mType != 1 || d->mId == kLayerIdPlanes)) d = d->prev;
    if (d == nullptr) return {};
    // Read through the material's slot table on every call, because the streams behind the slots
    // change from piece to piece.
    return mMaterial->mData[d->mData2Index];
  }
  // The draw's source positions (16 bytes each) and index bytes; false,
  // reported once, when they do not fit the draw.
  bool Sources(RenderControl* rc, const StreamSlot& pos, const StreamSlot& idx, int32_t* count,
               const char* who) {
    // Four floats per position, of which only the first three are used. A trailing part of less
    // than 16 bytes is not counted.
    const int64_t sources = pos.size / 16;
    const int64_t vertices = rc->mVertexCount;
    // The callers keep per-position results in stack arrays of kHeadlightMaxPositions, so a larger
    // stream has to be refused here.
    bool ok = pos.data != nullptr && sources <= kHeadlightMaxPositions;
    if (ok && idx.data != nullptr) {
      // One index byte per vertex, and each must name an existing position: with 24 positions the
      // highest valid index is 23. The scan stops at the first bad one.
      ok = idx.size >= vertices;
      const auto* b = static_cast<const uint8_t*>(idx.data);
      for (int64_t v = 0; ok && v < vertices; ++v) ok = b[v] < sources;
    } else if (ok) {
      // Without an index, vertex v uses position v, so there must be at least as many positions as
      // vertices. Extra ones are ignored through the count given back.
      ok = sources >= vertices;
    }
    if (!ok) {
      // The flag belongs to the layer object, so a bad piece drawn every frame does not flood the
      // log.
      if (!reported_)
        KILN_WARNING("%s - %lld positions do not fit a draw of %lld vertices; left unlit", who,
                     static_cast<long long>(sources), static_cast<long long>(vertices));
      reported_ = true;
      return false;
    }
    *count = static_cast<int32_t>(idx.data ? sources : vertices);
    return true;
  }
  bool reported_ = false;
};

// Vertex light: the base colours with the headlights' and the beacon's
// light added.  `Translucent` is the constant a material builder may ask.
class LayerVertexLight : public HeadlightLayer {
 public:
  LayerVertexLight(int32_t id, bool ambient, bool translucent)
      : HeadlightLayer(-1, id), ambient_(ambient), translucent_(translucent) {}
  // Only the ambient form has a data stream of its own, a single 4-byte colour for the whole draw;
  // the other takes its colours from the layer it depends on.
  bool UsesData() override { return ambient_; }
  bool UsesData2() override { return false; }
  int32_t GetDataSize() override { return 4; }
  int32_t GetData2Size() override { return 0; }
  const LayerKey* GetDependencies(int32_t* count) override {
    *count = ambient_ ? 2 : 3;
    return ambient_ ? kAmbientDeps : kVertexDeps;
  }
  virtual bool Translucent() const { return translucent_; }

  Layer* Apply(StreamSlot* data, StreamSlot*) override {
    // Cleared before the early returns, so a draw that cannot be lit does not inherit the previous
    // draw's result and pick up the headlight texture.
    gNight.lit = false;
    RenderControl* rc = RenderControl::Current();
    if (rc == nullptr) return next;
    // Shifts the dependency numbers so both forms share the code below: index and positions are 0
    // and 1 with ambient, 1 and 2 without.
    const int base = ambient_ ? -1 : 0;
    const StreamSlot colours = ambient_ ? StreamSlot{} : Stream(base, false);
    const StreamSlot index = Stream(base + 1, false);
    const StreamSlot pos = Stream(base + 2, true);
    int32_t sources = 0;
    if (!Sources(rc, pos, index, &sources, "Headlights::LayerVertexLight::Apply")) return next;
    uint32_t ambient = 0xFFFFFFFFu;
    if (ambient_) {
      // The colour must be complete before it is copied; otherwise the layer passes on without
      // touching the buffer or claiming the colours.
      if (data == nullptr || data->data == nullptr || data->size < 4) return next;
      std::memcpy(&ambient, data->data, 4);
    } else if (colours.data == nullptr || colours.size / 4 < static_cast<uint32_t>(sources)) {
      return next;
    }
    const auto* baseColours = static_cast<const uint32_t*>(colours.data);
    const auto* idx = static_cast<const uint8_t*>(index.data);
    const auto* p = static_cast<const float*>(pos.data);
    const float* object = ObjectMatrix(rc);
    float player[kHeadlightMaxPositions];
    const bool lights = LightsOn(gNight.player.car, 0, 1);
    // Light is worked out once per source position and then shared by the vertices that index it.
    // The array stays unset when the lights are off, and is read only under the same condition.
    if (lights) Headlights_LightVertices(sources, p, object, player);
    const int stride = Stride();
    for (uint32_t v = 0; v < rc->mVertexCount; ++v) {
      const int32_t s = idx ? idx[v] : static_cast<int32_t>(v);
      uint32_t c = ambient_ ? ambient : baseColours[s];
      if (lights) {
        if (player[s] > 0.0f) {
          c = AddLight(c, player[s], gNight.player.front);
          // One lit vertex is enough to let the texture layer run for the whole draw.
          gNight.lit = true;
        } else {
          // Gives unlit vertices the same full alpha AddLight produces, so a piece partly in the
          // beam does not vary in alpha.
          c |= 0xFF000000u;
        }
      }
      // The colour sits at byte 16 in both vertex sizes.
      std::memcpy(rc->mVertexBuffer + static_cast<size_t>(v) * stride + 16, &c, 4);
    }
    // Must follow the loop: the beacon reads the colours back from the vertex buffer and adds to
    // them. It works with the headlights off too, and does not set `lit`.
    if (gNight.beacon.car != nullptr)
      Headlights_AddBeacon(sources, static_cast<int32_t>(rc->mVertexCount), p, true, stride, idx,
                           object);
    // Set only once the colours are really written; the early returns above leave it alone.
    rc->mFlags |= RC_OWNDIFFUSE;
    return next;
  }

 private:
  bool ambient_;
  bool translucent_;
};

// The headlight texture projected onto the pass from the player's car.
class LayerUVLight : public HeadlightLayer {
 public:
  explicit LayerUVLight(int32_t id) : HeadlightLayer(3, id) {}
  bool UsesData() override { return false; }
  bool UsesData2() override { return true; }
  int32_t GetDataSize() override { return 0; }
  int32_t GetData2Size() override { return 4; }
  const LayerKey* GetDependencies(int32_t* count) override {
    *count = 2;
    return kUVDeps;
  }
  Layer* Apply(StreamSlot*, StreamSlot* data2) override {
    RenderControl* rc = RenderControl::Current();
    // Relies on the vertex light layer having run earlier in the same draw, since `lit` is its
    // result. Only switch 0 counts here, while the vertex light accepts 0 or 1.
    if (rc == nullptr || !LightsOn(gNight.player.car, 0, 0) || !gNight.lit) return nullptr;
    const StreamSlot pos = Stream(0, true);
    const StreamSlot index = Stream(1, false);
    int32_t sources = 0;
    if (!Sources(rc, pos, index, &sources, "Headlights::LayerUVLight::Apply")) return nullptr;
    // The texture is supplied at draw time instead of by the material, because NightLighting_Load
    // looks it up again.
    if (data2 != nullptr) data2->data = gNight.head;
    const auto* p = static_cast<const float*>(pos.data);
    const auto* idx = static_cast<const uint8_t*>(index.data);
    const float* object = ObjectMatrix(rc);
    // Per source position: u, v and the factor of q.
    float uvq[kHeadlightMaxPositions][3];
    for (int32_t s = 0; s < sources; ++s) {
      float w[3] = {p[4 * s], p[4 * s + 1], p[4 * s + 2]};
      if (object != nullptr && !(object[0] == 1.0f && object[5] == 1.0f && object[10] == 1.0f)) {
        float o[3];
        for (int c = 0; c < 3; ++c)
          o[c] = w[0] * object[c] + w[1] * object[4 + c] + w[2] * object[8 + c] + object[12 + c];
        std::memcpy(w, o, sizeof w);
      }
      float t[3];
      gNight.texture.TransformPoint(w, t);
      // Moves the projection point back 16 units, so points level with the car still have a
      // positive depth. For t = (5, 2, 34) the depth is 50 and k 0.02, giving u = 0.6, v = 0.54
      // and a q factor of 50.
      float z = t[2] + kTextureDepthOffset;
      float k = 1.0f / z;
      // Behind the projection point the division would mirror the picture. Such points get v
      // pinned to 0 and the side offset at the fixed scale instead.
      if (k < 0.0f) {
        uvq[s][0] = t[0] * kBehindScale + 0.5f;
        uvq[s][1] = 0.0f;
        uvq[s][2] = kNearestDepth;
        continue;
      }
      // Depths under 10 are held at 10, which bounds the coordinates near the projection point. It
      // also catches a depth of exactly 0, where k is infinite. Both values change together
      // because kBehindScale is 1 / kNearestDepth.
      if (k > kBehindScale) {
        k = kBehindScale;
        z = kNearestDepth;
      }
      uvq[s][0] = t[0] * k + 0.5f;
      uvq[s][1] = t[1] * k + 0.5f;
      uvq[s][2] = z;
    }
    const int stride = Stride();
    // The 40-byte vertex takes the projected pair as its second texture coordinates, the 32-byte
    // one as its only pair. The flag set after the loop has to match this choice.
    const size_t at = stride == 40 ? 32 : 24;
    for (uint32_t v = 0; v < rc->mVertexCount; ++v) {
      const int32_t s = idx ? idx[v] : static_cast<int32_t>(v);
      unsigned char* rec = rc->mVertexBuffer + static_cast<size_t>(v) * stride;
      // Copies u and v only; the third value goes into q.
      std::memcpy(rec + at, uvq[s], 8);
      float q;
      std::memcpy(&q, rec + 12, 4);
      // Scales what is already in the buffer, so the word at byte 12 must have been written before
      // this layer runs, and running it twice would scale twice.
      q *= uvq[s][2];
      std::memcpy(rec + 12, &q, 4);
    }
    rc->mFlags |= stride == 40 ? RC_OWNUV2 : RC_OWNUV1;
    return next;
  }
};

}  // namespace

// ---- Factory and state ------------------------------------------------------------------

Layer* Headlights_CreateLayer(int32_t number, int32_t id) {
  // Nothing here keeps the new layer, so the caller holds the only pointer. An unknown number
  // gives null.
  switch (number) {
    case kHeadlightVertexLight:
      // Turns the whole night system on, so methods with these layers have to be built before the
      // pattern is loaded or the player's car is set. The texture layer alone does not do it.
      gNight.on = true;
      return new LayerVertexLight(id, false, true);
    case kHeadlightVertexLightOpaque:
      gNight.on = true;
      return new LayerVertexLight(id, false, false);
    case kHeadlightVertexLightAmbient:
      gNight.on = true;
      return new LayerVertexLight(id, true, true);
    case kHeadlightUVLight: return new LayerUVLight(id);
    default: return nullptr;
  }
}

bool NightLighting_IsOn() { return gNight.on; }

void NightLighting_Forget() {
  // Has to come before the reset, which would otherwise overwrite the only pointers to the loaded
  // blocks.
  NightLighting_Free();
  gNight = NightState{};
}

void NightLighting_Load() {
  APP_TRACE_CALL();
  if (gNight.on) {
    // Lets the load be repeated: the previous bank and unpacked image go before their pointers are
    // replaced.
    FreePattern();
    const char* folder = InstallPaths_Get(kInstallPathShared);
    char path[2048];
    std::snprintf(path, sizeof path, "%s%s", folder ? folder : "", kPatternBank);
    // The size is asked first, so a missing file gives a null bank and ends in the warning below.
    gNight.bank = DataPath_FileSizeQuiet(path) > 0 ? DataPath_LoadShapeFile(path, 0) : nullptr;
    const Shape* found = gNight.bank ? SHAPE_locate(gNight.bank, kPatternName) : nullptr;
    // A packed image is unpacked into a block of its own (freed with the bank).
    const Shape* s = found ? SHAPE_unpack(found) : nullptr;
    // When the unpacked pointer equals the found one, the pixels lie in the bank itself; recording
    // it too would free memory inside the bank.
    if (s != nullptr && s != found) gNight.unpacked = const_cast<Shape*>(s);
    if (found != nullptr && s == nullptr) {
      KILN_WARNING("NightLighting_Load - \"%s\" cannot be unpacked; the night is not lit", kPatternName);
    } else if (s == nullptr) {
      KILN_WARNING("NightLighting_Load - no \"%s\" in \"%s\"; the night is not lit", kPatternName,
                   kPatternBank);
    } else if (SHAPE_width(s) < kRow || SHAPE_height(s) < kRow || SHAPE_bitdepth(s) != 8 ||
               SHAPE_rowbytes(s) < kRow) {
      KILN_WARNING("NightLighting_Load - \"%s\" is %dx%d at %d bits; it must be at least %dx%d at 8",
                   kPatternName, SHAPE_width(s), SHAPE_height(s), SHAPE_bitdepth(s), kRow, kRow);
    } else if (SHAPE_rowbytes(s) != kRow || SHAPE_avail(s) < 16 + int64_t{kRow} * kRow) {
      KILN_WARNING("NightLighting_Load - \"%s\" is not 128 rows of 128 bytes", kPatternName);
    } else {
      // Reached only with rows of exactly 128 bytes and at least 16 + 128 * 128 = 16400 bytes
      // available, which the unchecked lookups in the intensity functions depend on. No copy is
      // made, so the bank or unpacked block must outlive it.
      gNight.pattern = SHAPE_pixels(s);
    }
  }
  // Runs even when the night is off, and clears first, so an absent pool leaves null instead of a
  // texture from an earlier load.
  gNight.head = nullptr;
  if (TexturePool* pool = SharedBanks_Common()) gNight.head = pool->FindTexture(0, TexPool_Name("HEAD"));
  // The race start-up sets the player's car (track load) before it loads
  // the pattern (culler creation): keep it, or the headlights never light.
  gNight.beacon.car = nullptr;
}

// Leaves `on`, the head texture and the test pattern in place; NightLighting_Forget is the full
// reset. The player's car must be set again afterwards before the headlights light.
void NightLighting_Free() {
  APP_TRACE_CALL();
  gNight.player.car = nullptr;
  gNight.beacon.car = nullptr;
  FreePattern();
}

void NightLighting_SetPlayerCar(int32_t carIndex) {
  APP_TRACE_CALL();
  NightLighting_SetPlayerCarObject(Car_Get(carIndex));
}

void NightLighting_SetPlayerCarObject(Car_tObj* car) {
  // Ignored until a vertex light layer exists, so a call made too early has to be repeated.
  if (!gNight.on) return;
  HeadlightProjector& p = gNight.player;
  // A null car is accepted and simply leaves the headlights dark. The matrix is not touched here;
  // it follows at the next NightLighting_UpdateView.
  p.car = car;
  p.front = kPlayerColour;
  p.back = 0;
  p.depthScale = kPlayerDepthScale;
  p.sideScale = kPlayerSideScale;
}

void NightLighting_UpdateView(GameRenderView* view) {
  APP_TRACE_CALL();
  if (!gNight.on || view == nullptr) return;
  if (const Car_tObj* car = gNight.player.car) {
    // A snapshot of the car's place, so this has to run after the car has moved and before the
    // view's pieces draw.
    gNight.player.matrix = CarMatrix(car, car->body);
    Matrix4 t;
    t.SetFromMat3(gNight.player.matrix.a, gNight.player.matrix.t);
    // The drop is applied before the tilt is multiplied in; swapping the two would give a
    // different projection.
    t.m[13] -= kTextureDrop;
    Matrix4 tilt;
    tilt.SetRotation(kTextureTilt, 1.0f, 0.0f, 0.0f);
    t.PostMultiply(tilt);
    gNight.texture = t;
  }
  // The beacon: the nearest police car with its light bar on, within range.
  HeadlightProjector& b = gNight.beacon;
  // Chosen afresh for each view, so the light vanishes when no car qualifies.
  b.car = nullptr;
  float best = kBeaconRange;
  for (int32_t i = 0; i < gCarLists.copCount && i < kCarMaxSetupCars; ++i) {
    Car_tObj* cop = gCarLists.cops[i];
    if (cop == nullptr || !cop->active || !(cop->lightFlags & kLightBarBit)) continue;
    const float dx = std::fabs(cop->position.x - view->matrix.p[0]);
    const float dz = std::fabs(cop->position.z - view->matrix.p[2]);
    // Estimates the ground distance without a square root, ignoring height: offsets of 100 and 40
    // give 110, against a true 107.7. Offsets of 175 and 40 give 185, out of range.
    const float d = std::max(dx, dz) + 0.25f * std::min(dx, dz);
    // A strict comparison: a car at exactly 180 is left out, and of two equally near cars the
    // earlier in the list wins.
    if (d < best) {
      best = d;
      b.car = cop;
    }
  }
  if (b.car == nullptr) return;
  // Whole turns dropped first, so a long race keeps the angle exact.
  const int32_t ticks = TIMER_ticks() % kBeaconTicksPerTurn;
  Mat3 turned;
  // Turns a copy of the body's rotation, leaving the car itself alone. Tick 130 leaves 30 after
  // the remainder, which is 0.6 of a turn.
  MAT3_rotatey(&b.car->body, static_cast<float>(ticks) * kBeaconTurnPerTick, &turned);
  b.matrix = CarMatrix(b.car, turned);
  // The two colours cover opposite halves of the turning projector, so a still point sees red and
  // blue by turns.
  b.front = kBeaconFront;
  b.back = kBeaconBack;
  b.depthScale = kBeaconScale;
  b.sideScale = kBeaconScale;
}

void Headlights_LightVertices(int32_t count, const float* positions, const float* objectMatrix,
                              float* intensities) {
  // Entries beyond the clamp are not written, so a caller passing a larger count must not read
  // them.
  count = std::clamp(count, 0, kHeadlightMaxPositions);
  for (int32_t i = 0; i < count; ++i) {
    float local[3];
    ToProjector(positions + 4 * i, objectMatrix, gNight.player.matrix, local);
    intensities[i] = PlayerIntensity(local);
  }
}

// Like PlayerIntensity, but shining both ways along the axis. At local (0, 2, 10) the row is 35; a
// pattern value of 100 less 32 gives 68 / 512 = 0.133.
float Headlights_BeaconIntensity(const float local[3]) {
  const uint8_t* pattern = Pattern();
  if (pattern == nullptr) return 0.0f;
  const int32_t row = Round(local[2] * kBeaconScale);
  if (row < -kFarRow || row > kFarRow) return 0.0f;
  const int32_t column = Round(local[0] * kBeaconScale);
  if (column < -kSideColumns || column > kSideColumns) return 0.0f;
  // The rear half reuses the front rows through the absolute value. Height keeps its sign here, so
  // points below the car's origin gain light: at height -2 the same 100 becomes 132.
  const int32_t value =
      pattern[std::abs(row) * kRow + column + kCentreColumn] - Round(local[1] * kBeaconFalloff);
  return static_cast<float>(value) * kBeaconIntensity;
}

void Headlights_AddBeacon(int32_t positionCount, int32_t vertices, const float* positions,
                          bool add, int32_t stride, const uint8_t* index,
                          const float* objectMatrix) {
  RenderControl* rc = RenderControl::Current();
  if (gNight.beacon.car == nullptr || positions == nullptr) return;
  positionCount = std::clamp(positionCount, 0, kHeadlightMaxPositions);
  float intensity[kHeadlightMaxPositions];
  bool back[kHeadlightMaxPositions];
  for (int32_t i = 0; i < positionCount; ++i) {
    float local[3];
    ToProjector(positions + 4 * i, objectMatrix, gNight.beacon.matrix, local);
    intensity[i] = Headlights_BeaconIntensity(local);
    // Decided per position in the turned space, so the border between the colours sweeps round
    // with the beacon.
    back[i] = local[2] < 0.0f;
  }
  if (!add || rc == nullptr) return;
  // The vertex buffer is trusted only up to the current draw's own count, whatever the caller asks
  // for.
  vertices = std::clamp(vertices, 0, static_cast<int32_t>(rc->mVertexCount));
  for (int32_t v = 0; v < vertices; ++v) {
    const int32_t s = index ? index[v] : v;
    // Written as a negated test so that an intensity that is not a number is skipped as well.
    if (s >= positionCount || !(intensity[s] > 0.0f)) continue;
    unsigned char* rec = rc->mVertexBuffer + static_cast<size_t>(v) * stride + 16;
    uint32_t c;
    std::memcpy(&c, rec, 4);
    // Adds to the colour already in the buffer, headlights included. At intensity 0.25 the red
    // front adds 64 to the red channel.
    c = AddLight(c, intensity[s], back[s] ? gNight.beacon.back : gNight.beacon.front);
    std::memcpy(rec, &c, 4);
  }
}

// Describes the latest vertex light draw and changes with the next one.
bool Headlights_LitThisDraw() { return gNight.lit; }
const uint8_t* NightLighting_Pattern() { return Pattern(); }
// The bytes are borrowed: they must cover 128 rows of 128 and stay alive until replaced. Null
// returns to the loaded pattern.
void NightLighting_SetPattern(const uint8_t* pattern) { gNight.testPattern = pattern; }
Texture* NightLighting_HeadTexture() { return gNight.head; }
const HeadlightProjector& NightLighting_Player() { return gNight.player; }
const HeadlightProjector& NightLighting_Beacon() { return gNight.beacon; }
// Points into the shared state, so its contents change with NightLighting_UpdateView.
const float* NightLighting_TextureMatrix() { return gNight.texture.m; }
