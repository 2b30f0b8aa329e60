/*
 * Draws light flares as camera-facing quads, plus the glow that lights throw on the road.
 * FlareTable_Create loads the types and resolves their sprites once; a draw call then finds the
 * type by key, tests blinking and visibility, builds four corners in gPositions and gColours and
 * hands them to DrawQuad, which feeds one shared batch. These buffers are shared, so one quad must
 * be handed over before the next is built. The texture banks have to be ready before
 * FlareTable_Create and Flares_Init, since missing textures are not looked up again.
 */
#include "game/common/render/light_flares.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "game/common/app/app_trace.h"
#include "game/common/app/install_paths.h"
#include "game/common/app/race_session.h"
#include "game/common/render/gfx_options.h"
#include "game/common/render/race_camera.h"
#include "game/common/render/render_batch.h"
#include "game/common/render/render_context.h"
#include "game/common/render/render_services.h"
#include "game/common/render/sun_flares.h"
#include "game/common/render/tex_banks.h"
#include "game/common/render/tex_pool.h"
#include "game/common/world/article_quadtree.h"
#include "game/common/world/geom_util.h"
#include "game/common/world/track_locator.h"
#include "kiln/cmn/bytes.h"
#include "kiln/cmn/error.h"
#include "kiln/cmn/math_rand.h"
#include "kiln/pc/datapath.h"
#include "kiln/pc/quarry.h"
#include "library/bmgl2/include/camera.h"
#include "library/bmgl2/include/renderstate.h"

namespace {

constexpr int kInstallPathShared = 27;
constexpr int32_t kBatchUser = 14, kBatchPrimitive = 4;
constexpr size_t kMaxKeptQuads = 4096;
constexpr float kSpriteScale = 0.1f;
// Depth bias of a flare: the depth factor times this over its squared distance.
constexpr double kFlareBias = -250000.0, kReflectionBias = -25000.0;
// Below this squared distance a flare sits in the eye and is not drawn.
constexpr float kMinFlareDistanceSq = 1e-6f;
constexpr uint32_t kStateAlphaRef = 36;
constexpr int32_t kReflectionAlphaRef = 0, kDefaultAlphaRef = 10;
constexpr float kRoadHeightLift = 0.1f;

std::unique_ptr<FlareTable> gTable;
std::unique_ptr<RenderBatch> gBatch;
StateBlock gStates;
Vec4 gPositions[4];
uint32_t gColours[4];
const float kUV[8] = {0, 0, 1, 0, 1, 1, 0, 1};
const int32_t* gClock = nullptr;
Texture* gBlur = nullptr;
float gRoadHeight = 0;
std::vector<FlareQuad> gDrawn;

int32_t Ticks() {
  // The clock set from outside is read through its pointer on each call, so it must outlive the
  // flares or be reset to null, which falls back to the race tick.
  if (gClock) return *gClock;
  return gRace.tick;
}

float FlickerRandom() { return MATH_frand(); }

GameRenderView* CurrentView() {
  GameRenderContext* ctx = GameRenderContext::Get();
  return ctx ? ctx->CurrentView() : nullptr;
}

// Hands a quad to the batch (when the flares are set up) and keeps it for tests.
void DrawQuad(Texture* texture, const StateBlock* states) {
  FlareQuad q;
  std::copy(gPositions, gPositions + 4, q.corners);
  std::copy(gColours, gColours + 4, q.colours);
  q.texture = texture;
  // Past the limit new quads still go to the batch but are no longer kept, until Flares_TakeDrawn
  // or Flares_Shutdown empties the list.
  if (gDrawn.size() < kMaxKeptQuads) gDrawn.push_back(q);
  if (!gBatch) return;
  gBatch->SetPositions(gPositions, 4);
  gBatch->SetPassColours(0, gColours);
  gBatch->SetPassUV(0, kUV);
  gBatch->SetPassStateBlock(0, states->v);
  gBatch->SetPassTexture(0, texture, 1);
  gBatch->Draw(-1);
}

int32_t Bias(double factor, float d2) {
  const double b = std::nearbyint(factor / static_cast<double>(d2));
  // Clamped before the cast because converting an out-of-range double is undefined: a depth factor
  // of 1 at the smallest squared distance gives -250000 / 1e-6 = -2.5e11, far below the int32
  // range.
  return static_cast<int32_t>(std::clamp(b, -2147483648.0, 2147483647.0));
}

uint32_t WithAlpha(uint32_t colour, float alpha) {
  const long a = std::lround(std::clamp(alpha, 0.0f, 255.0f));
  return (colour & 0x00FFFFFFu) | static_cast<uint32_t>(a) << 24;
}

}  // namespace

// ---- flare types ------------------------------------------------------------------------

bool FlareType::Read(const uint8_t* data, size_t size, FlareType* out) {
  if (!data || size < kRecordBytes) return false;
  ByteReader r(data, kRecordBytes);
  FlareType t;
  t.key = r.u32();
  t.textures[0] = r.u32();
  t.textures[1] = r.u32();
  r.skip(16);
  t.colours[0] = r.u32();
  t.colours[1] = r.u32();
  r.skip(16);
  t.sizes[0] = r.f32();
  t.sizes[1] = r.f32();
  r.skip(16);
  t.flags = r.u32();
  t.blinkPhase = r.i32();
  t.onTime = r.i32();
  t.offTime = r.i32();
  if (!r.ok()) return false;
  // A non-finite size becomes 0 instead of failing the record, unlike the coordinates of a
  // FlareInstance.
  for (float& s : t.sizes)
    if (!std::isfinite(s)) s = 0;
  *out = t;
  return true;
}

void FlareType::Write(std::vector<uint8_t>* out) const {
  ByteWriter w;
  w.u32(key);
  w.u32(textures[0]);
  w.u32(textures[1]);
  w.zeros(16);
  w.u32(colours[0]);
  w.u32(colours[1]);
  w.zeros(16);
  w.f32(sizes[0]);
  w.f32(sizes[1]);
  w.zeros(16);
  w.u32(flags);
  w.i32(blinkPhase);
  w.i32(onTime);
  w.i32(offTime);
  w.zeros(kRecordBytes - w.size());
  out->insert(out->end(), w.buffer().begin(), w.buffer().end());
}

void FlareTable::Load(const uint8_t* data, size_t size, const char* who) {
  entries_.clear();
  if (!data) {
    entries_.push_back(Entry{});
    return;
  }
  const uint64_t whole = size / FlareType::kRecordBytes;
  const uint64_t partial = size % FlareType::kRecordBytes;
  if (whole > kMaxTypes)
    KILN_WARNING("FlareTable::Load - %s holds %llu flare types; the first %zu are kept\n", who,
                 static_cast<unsigned long long>(whole), kMaxTypes);
  else if (partial)
    KILN_WARNING("FlareTable::Load - %s ends with %llu bytes of a partial record; they are dropped\n",
                 who, static_cast<unsigned long long>(partial));
  const uint64_t n = std::min<uint64_t>(whole, kMaxTypes);
  // Entries stay in file order and Find searches by halves, so the records must already be sorted
  // by ascending key.
  entries_.resize(n);
  for (uint64_t i = 0; i < n; ++i)
    FlareType::Read(data + i * FlareType::kRecordBytes, FlareType::kRecordBytes, &entries_[i].type);
}

const FlareTable::Entry* FlareTable::Find(uint32_t key) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                             [](const Entry& e, uint32_t k) { return e.type.key < k; });
  return it != entries_.end() && it->type.key == key ? &*it : nullptr;
}

Texture* FlareType_ResolveTexture(uint32_t name) {
  if (name == kFlareNull) return nullptr;
  if (Texture* t = SkyTextureTable_Find(name)) return t;
  TexturePool* pool = SharedBanks_Common();
  // The pool keeps names in memory order: the key's bytes reversed.
  const uint32_t reversed = (name >> 24) | ((name >> 8) & 0xFF00u) | ((name << 8) & 0xFF0000u) | (name << 24);
  return pool ? pool->FindTexture(0, reversed) : nullptr;
}

void FlareTable_Create() {
  APP_TRACE_CALL();
  gTable = std::make_unique<FlareTable>();
  const char* folder = InstallPaths_Get(kInstallPathShared);
  const std::string path = std::string(folder ? folder : "") + "flare.dat";
  std::vector<uint8_t> file;
  if (DataPath_LoadBytes(path.c_str(), &file)) gTable->Load(file.data(), file.size(), path.c_str());
  else gTable->Load(nullptr, 0, path.c_str());
  // The sprites are borrowed from the sky table and the shared bank; a name found in neither stays
  // null and its layer is skipped when drawing.
  for (FlareTable::Entry& e : gTable->Entries())
    for (int k = 0; k < 2; ++k) e.sprites[k] = FlareType_ResolveTexture(e.type.textures[k]);
}

void FlareTable_Free() {
  APP_TRACE_CALL();
  gTable.reset();
}

FlareTable* FlareTable_Get() { return gTable.get(); }

bool FlareInstance::Read(const uint8_t* data, size_t size, FlareInstance* out) {
  if (!data || size < kBytes) return false;
  ByteReader r(data, kBytes);
  FlareInstance f;
  // Braces fix the evaluation order from left to right; the same reads as function arguments could
  // come in any order and mix up x, y and z.
  f.position = Vec3{r.f32(), r.f32(), r.f32()};
  f.fourth = r.u32();
  f.direction = Vec3{r.f32(), r.f32(), r.f32()};
  f.key = r.u32();
  f.phase = r.i32();
  if (!r.ok()) return false;
  for (float v : {f.position.x, f.position.y, f.position.z, f.direction.x, f.direction.y, f.direction.z})
    if (!std::isfinite(v)) return false;
  *out = f;
  return true;
}

// ---- visibility -------------------------------------------------------------------------

bool Flare_BlinkLit(const FlareType& type, int32_t extraPhase, int32_t ticks) {
  if (type.onTime == 0 && type.offTime == 0) return true;
  const int64_t period = int64_t(type.onTime) + type.offTime;
  if (period <= 0) return true;
  // The sum is 64-bit, so large phases cannot overflow. The second modulo brings negative
  // remainders into range: with 3 on and 2 off, t = -1 gives (-1 + 5) % 5 = 4, which is past
  // onTime and dark.
  const int64_t t = int64_t(type.blinkPhase) + extraPhase + ticks;
  return ((t % period) + period) % period <= type.onTime;
}

// Applies the type's flags to size and alpha in place and returns false when too little remains to
// draw; f is 1 for a flare facing straight at the viewer. The steps build on each other, so their
// order matters: flicker caps alpha first, fading by facing then scales it, and fog comes last.
// After a false result size and alpha may hold partial values.
bool FlareVisibility(const FlareType& type, float f, float* size, float* alpha, float distance, bool fogOn,
                     float (*random)()) {
  const uint32_t flags = type.flags;
  if (flags & kFlareFlicker) *alpha = std::min(*alpha, 190.0f) + (random ? random() : 0.0f) * 64.0f;
  if (flags & kFlareFadeByFacing) {
    if (f < 0.1f) return false;
    *alpha *= f;
  }
  // Nothing at or below f = 0.95 survives, as the scaled alpha is then not positive. Alpha 200 at
  // f = 0.975 gives 0.025 * 200 * 20 = 100.
  if (flags & kFlareSharpFade) {
    if (f < 0.1f) return false;
    *alpha = (f - 0.95f) * *alpha * 20.0f;
    if (*alpha < 0.1f) return false;
  }
  if (flags & (kFlareScaleByFacing | kFlareSharpSize)) {
    if (flags & kFlareScaleByFacing) *size *= f;
    if (flags & kFlareSharpSize) *size = (f - 0.95f) * *size * 20.0f;
    if (*size < 1.0f) return false;
  }
  // Fades linearly to nothing at 300: a flare at 150 keeps half its alpha, and beyond 300 the
  // negative result is rejected.
  if (fogOn) {
    *alpha *= 1.0f - distance / 300.0f;
    if (*alpha < 0.1f) return false;
  }
  return true;
}

// ---- drawing ----------------------------------------------------------------------------

void Flares_Init() {
  gBatch = std::make_unique<RenderBatch>(kBatchUser, kBatchPrimitive, 1, gPositions, 4);
  gStates = StateBlock{};
  gStates.InitMaterial();
  gStates.v[2] = 1;
  gBatch->SetupPass(0, nullptr, kUV, gStates.v, gColours, 1);
  TexturePool* pool = SharedBanks_Common();
  gBlur = pool ? pool->FindTexture(0, TexPool_Name("BLUR")) : nullptr;
  gRoadHeight = 0;
}

void Flares_Shutdown() {
  gBatch.reset();
  gBlur = nullptr;
  gDrawn.clear();
}

void Flares_SetClock(const int32_t* ticks) { gClock = ticks; }

std::vector<FlareQuad> Flares_TakeDrawn() {
  std::vector<FlareQuad> out;
  out.swap(gDrawn);
  return out;
}

void DrawFlare(const FlareInstance& in) {
  GameRenderView* view = CurrentView();
  GameRenderContext* ctx = GameRenderContext::Get();
  if (view) DrawFlareInView(in, view->matrix, ctx ? ctx->DepthFactor() : 0.0f);
}

void DrawFlareInView(const FlareInstance& in, const CameraMatrix& camera, float depthFactor) {
  const FlareTable::Entry* entry = gTable ? gTable->Find(in.key) : nullptr;
  if (!entry) return;
  const FlareType& type = entry->type;
  // The instance's own phase counts only when its type asks for it, which lets flares of one type
  // blink out of step.
  if (!Flare_BlinkLit(type, (type.flags & kFlareInstancePhase) ? in.phase : 0, Ticks())) return;
  Matrix4 model;
  model.SetIdentity();
  if (Camera* cam = Camera::Current()) model = cam->Model().Top();
  // The fourth component 0 keeps the model's translation out of the direction, while 1 applies it
  // to the position.
  const float dir[4] = {in.direction.x, in.direction.y, in.direction.z, 0}, pos[4] = {in.position.x, in.position.y,
                                                                                     in.position.z, 1};
  float D[4], P[4];
  model.TransformVec4(dir, D);
  model.TransformVec4(pos, P);
  const float* F = camera.b + 6;
  // Minus the dot product with the camera's third axis: for unit vectors, opposite directions give
  // 1, a flare seen from the side 0 and one seen from behind a negative value.
  const float f = -(D[0] * F[0] + D[1] * F[1] + D[2] * F[2]);
  const float* eye = camera.p;
  const float d2 = (P[0] - eye[0]) * (P[0] - eye[0]) + (P[1] - eye[1]) * (P[1] - eye[1]) +
                   (P[2] - eye[2]) * (P[2] - eye[2]);
  // Written as a negated test so that a not-a-number distance is refused too. It stands before the
  // render state changes, so leaving here has nothing to restore.
  if (!(d2 >= kMinFlareDistanceSq)) return;
  // Depth factor 1 at distance 50 gives -250000 / 2500 = -100; the bias weakens with the square of
  // the distance.
  gStates.v[4] = Bias(kFlareBias * depthFactor, d2);
  RenderState* rs = RenderState::Current();
  const int32_t fogMode = rs ? rs->FogMode() : 0;
  const bool fog = fogMode != 0;
  const float r = Quad_FastSqrt(d2);
  float angle = 0;
  if ((type.flags & kFlareRotate) || fog) angle = f * 120.0f + r * 3.6f;
  const int32_t depthWrite = rs ? rs->DepthWrite() : 1;
  if (rs) {
    rs->SetDepthWrite(0);
    // Fog is switched off for the quads because FlareVisibility already thins them by distance;
    // the saved mode returns after the loop.
    if (fog) rs->SetFogMode(0);
  }
  const bool fades = fog || (type.flags & (kFlareFadeByFacing | kFlareSharpFade | kFlareFlicker |
                                           kFlareScaleByFacing | kFlareSharpSize));
  for (int k = 0; k < 2; ++k) {
    Texture* tex = entry->sprites[k];
    if (!tex) continue;
    float size = type.sizes[k] * kSpriteScale;
    uint32_t colour = type.colours[k];
    if (fades) {
      float alpha = static_cast<float>(colour >> 24);
      if (!FlareVisibility(type, f, &size, &alpha, r, fog, &FlickerRandom)) continue;
      colour = WithAlpha(colour, alpha);
    }
    BillboardPoint pt;
    // The point stays in model space, not the transformed P, because Billboard_MakeQuads brings
    // the view axes into that same space.
    pt.x = in.position.x;
    pt.y = in.position.y;
    pt.z = in.position.z;
    pt.fourth = in.fourth;
    pt.size = size;
    pt.colour = colour;
    pt.angle = angle;
    if (!Billboard_MakeQuads(1, &pt, gPositions, gColours)) continue;
    DrawQuad(tex, &gStates);
  }
  if (rs) {
    if (fog) rs->SetFogMode(fogMode);
    rs->SetDepthWrite(depthWrite);
  }
}

void DrawFlareSprites(uint32_t key, const float position[4], float intensity, StateBlock* states) {
  const FlareTable::Entry* entry = gTable ? gTable->Find(key) : nullptr;
  if (!entry) return;
  const FlareType& type = entry->type;
  if (!Flare_BlinkLit(type, 0, Ticks())) return;
  // One full turn for every 1440 of x plus y: 400 + 320 gives half a turn.
  const float turns = (type.flags & kFlareRotate) ? (position[0] + position[1]) / 1440.0f : 0.0f;
  const float a = turns * 6.28318530718f;
  const float c = std::cos(a), s = std::sin(a);
  const GameDisplayMode& mode = GameDisplayMode_Get();
  for (int k = 0; k < 2; ++k) {
    Texture* tex = entry->sprites[k];
    if (!tex || !(intensity >= 0.05f)) continue;
    uint32_t colour = type.colours[k];
    // Intensity dims alpha and never raises it: 0.5 turns 200 into 100, while 1 and above leave
    // the colour as it is.
    if (intensity < 1.0f)
      colour = (colour & 0x00FFFFFFu) | static_cast<uint32_t>(static_cast<float>(colour >> 24) * intensity) << 24;
    const float sz = type.sizes[k] * kSpriteScale;
    // Sizes are relative to a 640x480 screen and w and h are half extents: a stored size of 200
    // becomes 20, and a 1280-wide mode makes w 40.
    const float w = static_cast<float>(mode.width) * sz / 640.0f, h = static_cast<float>(mode.height) * sz / 480.0f;
    const float corners[4][2] = {{-w, -h}, {w, -h}, {w, h}, {-w, h}};
    for (int i = 0; i < 4; ++i) {
      const float x = corners[i][0], y = corners[i][1];
      gPositions[i] = Vec4{x * c + y * s + position[0], y * c - x * s + position[1], 0.0f, 1.0f};
      gColours[i] = colour;
    }
    DrawQuad(tex, states ? states : &gStates);
  }
}

// ---- billboards -------------------------------------------------------------------------

void Billboard_MakeQuadsFromAxes(int32_t count, const BillboardPoint* points, const Vec3& R, const Vec3& U,
                                 const Vec3& F, Vec4* positions, uint32_t* colours) {
  // Each point fills four consecutive entries, so both output arrays need room for 4 * count.
  for (int32_t i = 0; i < count; ++i) {
    const BillboardPoint& p = points[i];
    Vec3 r = R, u = U;
    if (p.angle != 0.0f) {
      Matrix4 rot;
      rot.SetRotation(p.angle, F.x, F.y, F.z);
      const float rin[3] = {R.x, R.y, R.z}, uin[3] = {U.x, U.y, U.z};
      float rout[4], uout[4];
      const float r4[4] = {rin[0], rin[1], rin[2], 0}, u4[4] = {uin[0], uin[1], uin[2], 0};
      rot.TransformVec4(r4, rout);
      rot.TransformVec4(u4, uout);
      r = V3(rout[0], rout[1], rout[2]);
      u = V3(uout[0], uout[1], uout[2]);
    }
    const float b = p.size * 0.5f;
    const Vec3 P = V3(p.x, p.y, p.z);
    // Upper left, upper right, lower right, lower left, which is the order kUV is written in. With
    // b at half the size, the quad measures the full size along each side.
    const Vec3 q[4] = {P + (u - r) * b, P + (u + r) * b, P + (r - u) * b, P - (r + u) * b};
    float fourth;
    // The fourth word travels as raw bits; a numeric conversion to float would change them.
    std::memcpy(&fourth, &p.fourth, 4);
    for (int k = 0; k < 4; ++k) {
      positions[4 * i + k] = Vec4{q[k].x, q[k].y, q[k].z, fourth};
      colours[4 * i + k] = p.colour;
    }
  }
}

bool Billboard_MakeQuads(int32_t count, const BillboardPoint* points, Vec4* positions, uint32_t* colours) {
  if (count < 1) {
    KILN_ERROR("Billboard_MakeQuads - ERROR -- must have at least 1 point to create the quads\n");
    return false;
  }
  if (!points) {
    KILN_ERROR("Billboard_MakeQuads - ERROR -- Must specify the size of the quads to create\n");
    return false;
  }
  if (!positions) {
    KILN_ERROR("Billboard_MakeQuads - ERROR -- Must pass output array to store coords\n");
    return false;
  }
  if (!colours) {
    KILN_ERROR("Billboard_MakeQuads - ERROR -- Must specify vertex colour output array\n");
    return false;
  }
  // The view axes in the space of the current model matrix: the rows of the
  // inverse model-view matrix.
  Vec3 R = V3(1, 0, 0), U = V3(0, 1, 0), F = V3(0, 0, 1);
  if (Camera* cam = Camera::Current()) {
    cam->UpdateMatrices();
    Matrix4 mv, inv;
    Matrix4::Multiply(cam->Model().Top(), cam->View().Top(), &mv);
    inv.SetIdentity();
    mv.Invert(&inv);
    R = V3(inv.m[0], inv.m[1], inv.m[2]);
    U = V3(inv.m[4], inv.m[5], inv.m[6]);
    F = V3(inv.m[8], inv.m[9], inv.m[10]);
  }
  Billboard_MakeQuadsFromAxes(count, points, R, U, F, positions, colours);
  return true;
}

// ---- road glow and camera height -------------------------------------------------------

void DrawLightReflection(const Vec3& L, float g, float s, uint32_t c, float intensity) {
  // The capability starts at 0, so no glow appears until GfxCaps_Probe has allowed it.
  if (!GfxCaps_Get().readbackUsable) return;
  GameRenderView* view = CurrentView();
  if (!view) return;
  const float* eye = view->matrix.p;
  float h = eye[1] - L.y, k;
  // An eye level with or above the light uses g less the road height under the camera; an eye
  // below it uses the height gap and sets h to 0, which skips the scaling further down.
  if (h >= 0) {
    k = g - gRoadHeight;
  } else {
    k = L.y - eye[1];
    h = 0;
  }
  const float* r = view->matrix.b;
  const Vec3 A = V3(L.x - r[0] * s, g + 0.1f - r[1] * s, L.z - r[2] * s);
  const Vec3 B = V3(L.x + r[0] * s, g + 0.1f + r[1] * s, L.z + r[2] * s);
  // T runs from the eye towards the light, so B - T and A - T stretch the quad towards the viewer.
  Vec3 T = V3((L.x - eye[0]) * 1.6f * s, k * 1.6f * s, (L.z - eye[2]) * 1.6f * s);
  if (h > 1.0f) {
    // The reciprocal square root estimate of h.
    uint32_t bits;
    std::memcpy(&bits, &h, 4);
    // A height of 4 has the bits 0x40800000; half of that taken from the constant leaves
    // 0x3F000000, which is 0.5. A height of 2 gives 0.75 where the true value is about 0.707.
    bits = 0x5F400000u - (bits >> 1);
    float inv;
    std::memcpy(&inv, &bits, 4);
    T = T * inv;
  }
  const Vec3 q[4] = {A, B, B - T, A - T};
  for (int i = 0; i < 4; ++i) gPositions[i] = Vec4{q[i].x, q[i].y, q[i].z, 1.0f};
  // The edge at the light gets twice the alpha of the edge towards the viewer: 128 and 64 at
  // intensity 1. The mask keeps eight bits, so intensity has to stay below 2, where 256 would wrap
  // to 0.
  const uint32_t near = static_cast<uint32_t>(static_cast<int32_t>(intensity * 128.0f)) & 0xFF;
  const uint32_t far = static_cast<uint32_t>(static_cast<int32_t>(intensity * 64.0f)) & 0xFF;
  gColours[0] = gColours[1] = (c & 0x00FFFFFFu) | near << 24;
  gColours[2] = gColours[3] = (c & 0x00FFFFFFu) | far << 24;
  const Vec3 to = L - V3(eye[0], eye[1], eye[2]);
  const float d2 = Dot(to, to);
  if (!(d2 >= kMinFlareDistanceSq)) return;
  GameRenderContext* ctx = GameRenderContext::Get();
  // A copy, so the changed entries do not carry over into later flares.
  StateBlock states = gStates;
  states.v[0] = 1;
  states.v[4] = Bias(kReflectionBias * (ctx ? ctx->DepthFactor() : 0.0f), d2);
  QUARRY_setstate(kStateAlphaRef, kReflectionAlphaRef);
  DrawQuad(gBlur, &states);
  QUARRY_setstate(kStateAlphaRef, kDefaultAlphaRef);
}

void UpdateCameraRoadHeight() {
  // Cleared first, so a missing camera record or a position without a track face leaves 0 rather
  // than the height of an earlier call.
  gRoadHeight = 0;
  const RaceCameraView* cam = RaceCamera_Record(0);
  if (!cam) return;
  static TrackLocator locator;
  locator.Update(cam->position, true);
  const Vec4* v = locator.Face() ? locator.GetFaceVertex(0) : nullptr;
  if (!v) return;
  gRoadHeight = Geom_PlaneHeightAt(locator.GetUp(), V3(v->x, v->y, v->z), cam->position) + kRoadHeightLift;
}

float Flares_CameraRoadHeight() { return gRoadHeight; }

// ---- the renderer's calls ---------------------------------------------------------------

void LightFlares_Init() {
  APP_TRACE_CALL();
  Flares_Init();
}
void LightFlares_Free() {
  APP_TRACE_CALL();
  Flares_Shutdown();
}
void LightFlares_PrepareView(GameRenderView*) {
  APP_TRACE_CALL();
  UpdateCameraRoadHeight();
}
