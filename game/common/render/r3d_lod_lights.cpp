/*
 * Turns a lamp's record into flare quads or a beam tube and draws both through one shared
 * material. CarFlareRecord::Read decodes the record, Twin derives its mirrored partner, and the
 * two draw functions build vertices from it with the matrices they are given. A flare also needs a
 * view: one set through CarLights_SetView wins, otherwise CarLightView_Current gathers it afresh
 * for each flare. Both paths end in Draw, which records the call in gDrawn up to a cap, then draws
 * only if a render control and a camera are current.
 */
#include "game/common/render/r3d_lod_lights.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "game/common/render/car_render.h"
#include "game/common/render/gfx_options.h"
#include "game/common/render/light_flares.h"
#include "game/common/render/r3d_car.h"
#include "game/common/render/render_context.h"
#include "game/common/render/sky_manager.h"
#include "game/common/render/tex_pool.h"
#include "kiln/cmn/bytes.h"
#include "kiln/cmn/math.h"
#include "library/bmgl2/include/camera.h"
#include "library/bmgl2/include/material.h"
#include "library/bmgl2/include/rendercontrol.h"
#include "library/bmgl2/include/renderstate.h"

namespace {

constexpr int32_t kPrimStrip = 1, kPrimQuads = 4;
// The gain is 1 / (1 - edge), so a directional light runs from 0 at the edge to its full intensity
// head on: a facing of 0.975 gives (0.975 - 0.95) * 20 = 0.5.
constexpr float kDirectionalEdge = 0.95f, kDirectionalGain = 20.0f;
constexpr float kMinBrightness = 0.1f;
constexpr double kBiasFactor = -20000.0;
constexpr float kBeamLength = 8.0f, kBeamSpread = 5.0f, kBeamRing = 0.3f;
constexpr uint32_t kBeamNearAlpha = 0x10;
constexpr size_t kMaxKept = 1024;

// Indexed by the type byte stored in the models, so rows must keep their places. Types 4, 5 and 11
// are directional.
const CarFlareType kTypes[CarFlareType::kRows] = {
    {false, {"CARG", "SPIK"}}, {false, {"CARG", "SPIK"}}, {false, {"CARG", "SPIK"}}, {false, {"CARG", "SPIK"}},
    {true, {"CARG", "GLNT"}},  {true, {"CARG", "SPIK"}},  {false, {"CARG", "SPIK"}}, {false, {"CARG", "SPIK"}},
    {false, {"CARG", "SPIK"}}, {false, {"CARG", "SPIK"}}, {false, {"FEGL", nullptr}}, {true, {"FEGL", nullptr}},
    {false, {"FEGL", nullptr}}, {false, {"FEGL", nullptr}}, {false, {"FEGL", nullptr}}, {false, {"FEGL", nullptr}},
    {false, {"FEGL", nullptr}}, {false, {"FEGL", nullptr}}, {false, {"FEGL", nullptr}}, {false, {"FEGL", nullptr}},
};

const float kQuadUV[8] = {0, 0, 1, 0, 1, 1, 0, 1};
std::vector<CarLightDrawn> gDrawn;

BMGL::Material* SharedMaterial() {
  static std::unique_ptr<BMGL::Material> material = std::make_unique<BMGL::Material>();
  return material.get();
}

const CarLightView* gView = nullptr;

Texture* PoolTexture(const char* name) {
  TexturePool* pool = CarRender_TexturePool();
  return pool ? pool->FindTexture(0, TexPool_Name(name)) : nullptr;
}

// Keeps the draw for tests, then hands it to the shared material inside a
// view.
void Draw(bool beam, int32_t count, const Vec4* vertices, const uint32_t* colours, const float* uv, Texture* texture,
          const int32_t states[6]) {
  CarLightDrawn d;
  d.beam = beam;
  d.count = count;
  std::copy(vertices, vertices + count, d.vertices);
  std::copy(colours, colours + count, d.colours);
  d.texture = texture;
  d.bias = states[4];
  if (gDrawn.size() < kMaxKept) gDrawn.push_back(d);
  if (!RenderControl::Current() || !Camera::Current()) return;
  BMGL::Material* m = SharedMaterial();
  std::copy(states, states + 6, m->States().v);
  // The material is shared, so all four slots are set on each draw; a beam's null coordinates and
  // texture replace what the last flare left there.
  BMGL::StreamSlot* slots = m->Slots();
  slots[0].data = const_cast<Vec4*>(vertices);
  slots[1].data = const_cast<uint32_t*>(colours);
  slots[2].data = const_cast<float*>(uv);
  slots[3].data = texture;
  m->DrawArrays(beam ? kPrimStrip : kPrimQuads, count);
}

// Alpha is capped before the shift, since 300 would otherwise wrap to 44. WithAlpha(0xFF102030,
// 16) gives 0x10102030.
uint32_t WithAlpha(uint32_t colour, uint32_t alpha) { return (colour & 0x00FFFFFFu) | std::min(alpha, 255u) << 24; }

}  // namespace

// Decodes into a local and copies it out last, so a failed read leaves *out untouched. The type is
// not range-checked here; CarFlareType_Get returns null for a bad one and the flare is not drawn.
bool CarFlareRecord::Read(const uint8_t* data, size_t size, CarFlareRecord* out) {
  if (!data || size < kBytes) return false;
  ByteReader r(data, kBytes);
  CarFlareRecord c;
  for (float& f : c.v) {
    f = r.f32();
    if (!std::isfinite(f)) return false;
  }
  c.colours[0] = r.u32();
  c.colours[1] = r.u32();
  c.flags = r.u8();
  for (int k = 0; k < 3; ++k) c.spare[k] = r.u8();
  c.type = r.u8();
  c.spare[3] = r.u8();
  c.twinLight = r.u8();
  c.beam = r.u8();
  if (!r.ok()) return false;
  *out = c;
  return true;
}

// All of A is negated, not just its x, to keep the facing normal B x A from turning round: A
// (0,1,0) and B (1,0,0) give (0,0,1), and the twin's (0,-1,0) and (-1,0,0) give (0,0,1) again.
// Mirroring x alone would give (0,0,-1).
CarFlareRecord CarFlareRecord::Twin() const {
  CarFlareRecord t = *this;
  for (int k : {0, 4, 5, 6, 8, 12}) t.v[k] = -t.v[k];
  return t;
}

const CarFlareType* CarFlareType_Get(uint32_t type) {
  return type < uint32_t(CarFlareType::kRows) ? &kTypes[type] : nullptr;
}

bool CarLightView_Current(CarLightView* out) {
  GameRenderContext* ctx = GameRenderContext::Get();
  GameRenderView* view = ctx ? ctx->CurrentView() : nullptr;
  if (!view) return false;
  out->camera = view->matrix;
  out->viewProjection.SetIdentity();
  if (Camera* cam = view->camera ? view->camera.get() : Camera::Current()) {
    cam->UpdateMatrices();
    Matrix4::Multiply(cam->View().Top(), cam->Projection(), &out->viewProjection);
  }
  out->depthFactor = ctx->DepthFactor();
  SkyManager* sky = SkyManager_Get();
  out->rain = sky ? sky->RainAmount() : 0.0f;
  out->frontend = GfxOptions_Get().frontendMode != 0;
  out->texture = &PoolTexture;
  return true;
}

// Keeps the pointer, not a copy, so the view must outlive its use here.
void CarLights_SetView(const CarLightView* view) { gView = view; }

void CarLightFlare_Draw(const CarFlareRecord& f, float ground, const Matrix4& M, float intensity) {
  const CarFlareType* type = CarFlareType_Get(f.type);
  CarLightView current;
  const CarLightView* view = gView;
  if (!view && CarLightView_Current(&current)) view = &current;
  if (!type || !view) return;
  const float* pos = f.v;
  const Vec3 A = V3(f.v[4], f.v[5], f.v[6]), B = V3(f.v[8], f.v[9], f.v[10]);
  const Vec3 BxA = Cross(B, A);
  const float pb[4] = {pos[0] + B.x, pos[1] + B.y, pos[2] + B.z, pos[3]};
  const float pn[4] = {pos[0] + BxA.x, pos[1] + BxA.y, pos[2] + BxA.z, pos[3]};
  float P[4], PB[4], N[4];
  M.TransformVec4(pos, P);
  M.TransformVec4(pb, PB);
  M.TransformVec4(pn, N);
  const float a = R3D_ApproxSqrt(Dot(A, A));
  if (!(a > 0)) return;
  // Zero when B is as long as A, which makes the quad square; otherwise the stretch seen on screen
  // changes its width.
  const float r = R3D_ApproxSqrt(Dot(B, B)) / a - 1.0f;

  // How squarely the light faces the eye.
  Vec3 n = V3(N[0] - P[0], N[1] - P[1], N[2] - P[2]);
  // Zero when A and B are parallel or either is zero: the light then has no facing, and the
  // division below would fail.
  const float len = std::sqrt(Dot(n, n));
  if (!(len > 0)) return;
  n = n * (1.0f / len);
  const float* right = view->camera.b;
  const float* up = view->camera.b + 3;
  const float* forward = view->camera.b + 6;
  const float K = std::min(1.0f, -(forward[0] * n.x + forward[1] * n.y + forward[2] * n.z));
  const float L = type->directional ? intensity * (K - kDirectionalEdge) * kDirectionalGain : intensity * K;
  if (!(L > kMinBrightness)) return;

  // The quad: its centre and stretch end projected, the stretch turned to
  // lie along the screen line from the centre.
  float q[4], o[4];
  view->viewProjection.TransformVec4(P, q);
  view->viewProjection.TransformVec4(PB, o);
  if (!(q[2] > 0) || !(o[2] > 0)) return;  // at or behind the eye
  const float dx = o[0] / o[2] - q[0] / q[2], dy = o[1] / o[2] - q[1] / q[2];
  // Angles are in turns, hence the factor 360 below. C can use undivided coordinates because q[2]
  // is positive and does not change the angle.
  const float R = MATH_atan2(dy, dx), C = MATH_atan2(q[1], q[0]);
  const float sx = (a - R3D_ApproxSqrt(dx * dx + dy * dy) * q[2] * r) * L, sy = a * L;
  Matrix4 corner, scale, turn;
  // Applied in this order: a turn by C - R, the stretch along x and y, then a turn by R that lays
  // the stretched x axis on the screen line.
  corner.SetRotation((C - R) * 360.0f, 0, 0, 1);
  scale.SetScale(sx, sy, 1, 1);
  turn.SetRotation(R * 360.0f, 0, 0, 1);
  corner.PostMultiply(scale);
  corner.PostMultiply(turn);
  static const float kCorners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  Vec4 quad[4];
  for (int i = 0; i < 4; ++i) {
    const float in[3] = {kCorners[i][0], kCorners[i][1], 0};
    float c[3];
    corner.TransformPoint(in, c);
    quad[i] = Vec4{P[0] + c[0] * right[0] + c[1] * up[0], P[1] + c[0] * right[1] + c[1] * up[1],
                   P[2] + c[0] * right[2] + c[1] * up[2], P[3]};
  }

  const float* eye = view->camera.p;
  const float d2 = (P[0] - eye[0]) * (P[0] - eye[0]) + (P[1] - eye[1]) * (P[1] - eye[1]) +
                   (P[2] - eye[2]) * (P[2] - eye[2]);
  // Nearer and brighter flares get a stronger bias: L = 1, a depth factor of 1 and a squared
  // distance of 100 give -200. The clamp below keeps the conversion to an integer defined.
  const double bias = d2 > 0 ? std::nearbyint(double(L) * kBiasFactor * view->depthFactor / d2) : 0.0;
  StateBlock states;
  states.InitMaterial();
  states.v[2] = 1;
  states.v[4] = int32_t(std::clamp(bias, -2147483648.0, 2147483647.0));
  const uint32_t alpha = uint32_t(std::lround(std::clamp(L * 255.0f, 0.0f, 255.0f)));
  for (int k = 0; k < 2; ++k) {
    Texture* tex = type->layers[k] && view->texture ? view->texture(type->layers[k]) : nullptr;
    if (!tex) continue;
    const uint32_t c = WithAlpha(f.colours[k], alpha);
    const uint32_t colours[4] = {c, c, c, c};
    Draw(false, 4, quad, colours, kQuadUV, tex, states.v);
  }
  // Brightness counts twice in the glow: rain 0.5 and L 0.8 pass the test with 0.4, and the glow
  // gets 0.32.
  if (!view->frontend && view->rain * L > kMinBrightness)
    DrawLightReflection(V3(P[0], P[1], P[2]), ground, a, f.colours[0], L * view->rain * L);
}

void CarLightBeam_Draw(const CarFlareRecord& f, const Matrix4& M1, const Matrix4& M2) {
  const float forward[4] = {0, 0, -1, 0};
  float dir[4], P[4], A[4], B[4];
  M2.TransformVec4(forward, dir);
  for (float& c : dir) c *= kBeamLength;
  M1.TransformVec4(f.v, P);
  const float a[4] = {f.v[4], f.v[5], f.v[6], 0}, b[4] = {f.v[8], f.v[9], f.v[10], 0};
  M1.TransformVec4(a, A);
  M1.TransformVec4(b, B);
  Vec4 vertices[18];
  uint32_t colours[18];
  // Nine pairs make the 18-vertex strip; the ninth repeats the first through k % 8 and closes the
  // tube. The far ring is five times as wide and has alpha 0, so the beam fades out along its
  // length.
  for (int k = 0; k < 9; ++k) {
    const float turns = float(k % 8) / 8.0f;
    const float x = MATH_cos(turns) * kBeamRing, y = MATH_sin(turns) * kBeamRing;
    const float ring[3] = {x * B[0] + y * A[0], x * B[1] + y * A[1], x * B[2] + y * A[2]};
    vertices[2 * k] = Vec4{P[0] + ring[0], P[1] + ring[1], P[2] + ring[2], P[3]};
    vertices[2 * k + 1] = Vec4{P[0] + dir[0] + kBeamSpread * ring[0], P[1] + dir[1] + kBeamSpread * ring[1],
                               P[2] + dir[2] + kBeamSpread * ring[2], P[3]};
    colours[2 * k] = WithAlpha(f.colours[0], kBeamNearAlpha);
    colours[2 * k + 1] = WithAlpha(f.colours[0], 0);
  }
  static const int32_t kStates[6] = {1, 2, 0, 0, 0, 0};
  Draw(true, 18, vertices, colours, nullptr, nullptr, kStates);
}

std::vector<CarLightDrawn> CarLights_TakeDrawn() {
  std::vector<CarLightDrawn> out;
  out.swap(gDrawn);
  return out;
}
