/*
 * Carries a car's model from loading to drawing. Load and LoadFromMemory obtain a pack block and
 * hand it to UseModel, which fills materials, levels of detail, points and bounds; Unload undoes
 * this and also starts each load. SubmitForDraw updates the object and, if it passes the
 * visibility tests, queues a bucket entry. DrawBucketEntry later sets up the matrices and the
 * current-object pointers, and Draw picks which pieces come from which level. The levels share the
 * object's state_ by pointer, so switches, lights and animation set there reach them directly.
 */
#include "game/common/render/r3d_object.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "game/common/app/install_paths.h"
#include "game/common/app/setup_block.h"
#include "game/common/render/car_render.h"
#include "game/common/render/gfx_options.h"
#include "game/common/render/model_cache.h"
#include "game/common/render/r_custom_layers.h"
#include "game/common/render/race_camera.h"
#include "game/common/render/render_context.h"
#include "game/common/render/render_services.h"
#include "game/common/render/weather.h"
#include "game/common/sim/car.h"
#include "kiln/cmn/bytes.h"
#include "kiln/cmn/error.h"
#include "kiln/cmn/filesys.h"
#include "kiln/pc/datapath.h"
#include "library/bmgl2/include/camera.h"
#include "library/bmgl2/include/renderstate.h"
#include "support/utility/udata_file.h"

namespace {

constexpr int kCarFolder = 24;
constexpr float kTinyScale = 0.4f;
constexpr uint32_t kApproxSqrtBias = 0x1FC00000u;

// Holds plain pointers and owns nothing: the constructor adds an object and the destructor removes
// it.
std::vector<R3DObject*> gObjects;  // newest first
R3DObject* gCurrent = nullptr;
const R3DLighting* gCurrentLighting = nullptr;

bool Frontend() { return GfxOptions_Get().frontendMode != 0; }
// Bit 3 of the race camera's view flags: an in-car camera mode.
constexpr uint8_t kInCarView = 0x08;
bool Tiny(const Car_tObj* car) { return car && car->setup && car->setup->tinyCar != 0; }

Vec3 V(const float f[3]) { return Vec3{f[0], f[1], f[2]}; }

}  // namespace

// Halves the float's exponent by shifting its bits, then restores the exponent bias. Powers of
// four come out exact (4 gives 2), others a little high: 2 gives 1.5 rather than 1.414. Zero gives
// a tiny positive number, not zero.
float R3D_ApproxSqrt(float squared) {
  uint32_t bits;
  std::memcpy(&bits, &squared, 4);
  bits = (bits >> 1) + kApproxSqrtBias;
  float r;
  std::memcpy(&r, &bits, 4);
  return r;
}

// Takes each entry by nulling the caller's slot, so a later bundle built from the same array skips
// the entries already taken.
uint32_t R3DTypes::W3DObjectBundle::Build(const UDataEntry** entries, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    if (!entries[i]) continue;
    articles.push_back({0, entries[i]});
    entries[i] = nullptr;
  }
  return Count();
}

void R3DTypes::W3DObjectBundle::GetBoundingSphere(Vec3* centre, float* radius, uint32_t) const {
  *centre = Vec3{0, 0, 0};
  *radius = kRadius;
}

// state_ points at this object's own materials_, and gObjects at the object itself, so it must
// stay at one address for life.
R3DObject::R3DObject(Car_tObj* owner, int32_t, int32_t, int32_t budgetClass)
    : owner_(owner), budgetClass_(budgetClass), materials_(budgetClass) {
  state_.materials = &materials_;
  gObjects.insert(gObjects.begin(), this);
}

R3DObject::~R3DObject() {
  Unload();
  gObjects.erase(std::remove(gObjects.begin(), gObjects.end(), this), gObjects.end());
  if (gCurrent == this) gCurrent = nullptr;
}

// Returns true even when nothing was loaded: for a null name, or when the fallback is missing too.
// loaded_ then stays false and DrawBucketEntry draws nothing. False comes only from UseModel, when
// the model's points are bad.
bool R3DObject::Load(const char* name) {
  Unload();
  if (!name) return true;
  std::string file = name;
  if (!std::strstr(name, ".crp")) file += ".crp";
  if (TexturePool* pool = CarRender_TexturePool()) {
    static const char* const kRace[3] = {"SPC1", "SPC2", "SPC3"};
    static const char* const kFront[3] = {"FEDU", "FE  ", "FESH"};
    for (int k = 0; k < 3; ++k)
      lighting_.SetSpecularTexture(k, pool->FindTexture(0, TexPool_Name(Frontend() ? kFront[k] : kRace[k])));
  }
  const uint8_t* block = nullptr;
  bool cached = false;
  if (ModelCache* cache = ModelCache_Get()) {
    block = cache->Acquire(file.c_str());
    cached = block != nullptr;
  } else {
    if (!FILESYS_ready()) FILESYS_init(0, 0, 0);
    own_ = std::make_unique<UDataFile>();
    if (DataPath_FileSizeQuiet(file.c_str()) > 0 && own_->Load(file.c_str(), false)) block = own_->Lock();
    else own_.reset();
  }
  if (!block) {
    const char* folder = InstallPaths_Get(kCarFolder);
    const std::string fallback = std::string(folder ? folder : "") + "quib2";
    // The comparison ends the recursion: the second call arrives with the fallback's own name and
    // goes on to the error instead.
    if (fallback != name) return Load(fallback.c_str());
    // The fallback is missing too: an empty object, which the car set-up
    // then refuses for want of wheel points.
    KILN_ERROR("R3DObject::Load - cannot open the model or its fallback \"%.200s\"\n", name);
    return true;
  }
  ReadSettings(name);
  return UseModel(block, cached);
}

bool R3DObject::LoadFromMemory(const uint8_t* data, size_t size) {
  Unload();
  own_ = std::make_unique<UDataFile>();
  if (!data || !own_->LoadFromMemory(data, size, false)) {
    KILN_ERROR("R3DObject::Load - the model is not a valid pack\n");
    own_.reset();
    return false;
  }
  ReadSettings(nullptr);
  return UseModel(own_->Lock(), false);
}

// The order matters. block_ must be set before the levels and points are read from it, and
// UpdateBounds needs both of those. loaded_ is set last, so a model that fails halfway is never
// drawn.
bool R3DObject::UseModel(const uint8_t* block, bool cached) {
  block_ = block;
  cachedBlock_ = cached;
  if (!cached && own_) LayerPacks_Add(own_->Base(), own_->Size());
  const UDataEntry* root = UDataEntry::FromMemory(block);
  materials_.Load(root);
  BuildLevelsOfDetail();
  if (!ReadPoints()) {
    Unload();
    return false;
  }
  UpdateBounds();
  loaded_ = true;
  return true;
}

// Works on an empty or half-loaded object as well. The levels go first because their pieces point
// into the block, which is then released to the cache or freed with own_, whichever supplied it.
void R3DObject::Unload() {
  loaded_ = false;
  lods_.clear();
  materials_.Clear();
  settings_.Free();
  if (block_ && cachedBlock_)
    if (ModelCache* cache = ModelCache_Get()) cache->Release(block_);
  block_ = nullptr;
  cachedBlock_ = false;
  if (own_) LayerPacks_Remove(own_->Base());
  own_.reset();
  contactPointCount = windowPointCount = 0;
}

void R3DObject::ReadSettings(const char* name) {
  settings_.Free();
  if (name) {
    std::string file = name;
    if (!std::strstr(name, ".tpg")) file += ".tpg";
    settings_.Load(file.c_str());
  }
  settings_.Select("header");
  const float camPos[3] = {-0.36f, 0.4f, -0.25f}, zero[3] = {0, 0, 0}, up[3] = {0, 1, 0};
  float v[3];
  settings_.GetVector3("drivercampos", camPos, v);
  driverCamPos = V(v);
  settings_.GetVector3("drivercamrot", zero, v);
  driverCamRot = V(v);
  settings_.GetVector3("dooraxis", up, v);
  state_.doorAxis = V(v);
  noRoof = settings_.GetBool("noroof", false);
  hoodExtent = settings_.GetFloat("hoodextent", 0.15f);
  trunkExtent = settings_.GetFloat("trunkextent", -0.15f);
  headlightExtent = settings_.GetFloat("headlightextent", 0.0f);
  spoilerExtent = settings_.GetFloat("movespoilerextent", 0.0f);
  // Keys for the body style override the general ones. The value just read serves as the default,
  // so a style 2 car without "drivercamposstyle2" keeps "drivercampos".
  const int32_t style = owner_ ? owner_->bodyStyle : 0;
  char key[48];
  snprintf(key, sizeof key, "drivercamposstyle%d", style);
  float cur[3] = {driverCamPos.x, driverCamPos.y, driverCamPos.z};
  settings_.GetVector3(key, cur, v);
  driverCamPos = V(v);
  snprintf(key, sizeof key, "drivercamrotstyle%d", style);
  float rot[3] = {driverCamRot.x, driverCamRot.y, driverCamRot.z};
  settings_.GetVector3(key, rot, v);
  driverCamRot = V(v);
  if (gGameSetup.mirror > 0 && !Frontend()) {
    driverCamPos.x = -driverCamPos.x;
    driverCamRot.x = -driverCamRot.x;
  }
}

// Runs after the switches are set, because a group is kept or skipped by the switch values at load
// time; later switch changes do not bring its points back.
bool R3DObject::ReadPoints() {
  contactPointCount = windowPointCount = 0;
  const UDataEntry* root = UDataEntry::FromMemory(block_);
  const uint32_t bndp = UDATA_TAG('B', 'n', 'd', 'P'), wndo = UDATA_TAG('W', 'n', 'd', 'o');
  const bool tiny = Tiny(owner_);
  for (const UDataEntry* e = root->Items(); e && e != root->ItemsEnd(); ++e) {
    const bool contact = e->Tag() == bndp;
    if (!contact && e->Tag() != wndo) continue;
    const uint8_t* d = e->ItemData();
    const uint32_t n = e->Value();
    // An item is an 8-byte header and 16 bytes per point. The sum is taken in 64 bits because a
    // count of 0x10000000 would wrap to 0 in 32 bits and pass.
    if (!d || e->DataSize() < 8 + uint64_t(n) * 16) {
      KILN_ERROR("R3DObject::Load - point group of %u points does not fit its item\n", n);
      return false;
    }
    ByteReader r(d, e->DataSize());
    const uint32_t sw = r.u32();
    const int32_t required = r.i32();
    // A switch number of 120 or more names no switch; such a group is taken only if its required
    // value is -1.
    const bool take = sw < uint32_t(R3DCarState::kSwitches) ? state_.switches[sw] == required : required == -1;
    if (!take) continue;
    for (uint32_t i = 0; i < n; ++i) {
      Vec3 p{r.f32(), r.f32(), r.f32()};
      r.u32();
      if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
        KILN_ERROR("R3DObject::Load - a model point is not a number\n");
        return false;
      }
      if (tiny) p = Vec3{p.x * kTinyScale, p.y * kTinyScale, p.z * kTinyScale};
      // Points past the array's capacity are dropped, though they are still read and checked.
      if (contact && contactPointCount < kMaxContactPoints) contactPoints[contactPointCount++] = p;
      if (!contact && windowPointCount < kMaxWindowPoints) windowPoints[windowPointCount++] = p;
    }
  }
  return true;
}

// LOD numbers start at 1 while lods_ starts at 0, so number i is stored at i - 1.
void R3DObject::BuildLevelsOfDetail() {
  lods_.clear();
  const int32_t n = GetLevelOfDetailCount();
  if (n <= 0 || !block_) return;
  BeginLevelsOfDetail();
  const UDataEntry* root = UDataEntry::FromMemory(block_);
  for (int32_t i = 1; i <= n; ++i) {
    auto lod = std::make_unique<R3DCarLOD>(&state_, i);
    // A plain object's LOD holds no geometry.
    if (n > 1) lod->Build(root);
    lods_.push_back(std::move(lod));
  }
  EndLevelsOfDetail();
}

// Must run once per ReadPoints: the last loop lowers the contact points in place, and a second run
// would lower them again. The geometry box is scaled here for a tiny car, but the contact points
// were already scaled when read. With neither source, the owner's extents stay as they were.
void R3DObject::UpdateBounds() {
  if (!owner_) return;
  const bool traffic = (owner_->kind & kCarTraffic) != 0;
  R3DCarLOD* lod = Lod(traffic ? 0 : 4);
  Vec3 half;
  float ground;
  if (lod && lod->IsBuilt()) {
    float mn[3], mx[3];
    lod->GetBounds(mn, mx);
    const float s = Tiny(owner_) ? kTinyScale : 1.0f;
    half = Vec3{(mx[0] - mn[0]) * 0.5f * s, (mx[1] - mn[1]) * 0.5f * s, (mx[2] - mn[2]) * 0.5f * s};
    ground = half.y;
  } else if (contactPointCount > 0) {
    // A model without body geometry: the box of its contact points.
    Vec3 lo = contactPoints[0], hi = contactPoints[0];
    for (int i = 1; i < contactPointCount; ++i) {
      const Vec3& p = contactPoints[i];
      lo = Vec3{std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z)};
      hi = Vec3{std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z)};
    }
    half = Vec3{(hi.x - lo.x) * 0.5f, (hi.y - lo.y) * 0.5f, (hi.z - lo.z) * 0.5f};
    ground = lo.y + half.y;
  } else {
    return;
  }
  owner_->halfExtent = half;
  const float r2 = half.x * half.x + half.y * half.y + half.z * half.z;
  // Half-length z counts twice, so the sphere is larger than the box needs: half extents (1, 0.5,
  // 2) give sqrt(4 + 5.25), about 3.04, against a half diagonal of 2.29. SubmitForDraw culls with
  // this radius.
  owner_->boundRadius = std::sqrt(half.z * half.z + r2);
  // The contact points stand on the body's centre height.
  for (int i = 0; i < contactPointCount; ++i) contactPoints[i].y -= ground;
}

// In these accessors an index out of range reads as zero or false, and a write to it is ignored.
Vec3 R3DObject::GetFilePosition(int32_t i) const {
  return i >= 0 && i < R3DCarState::kFiles ? state_.filePositions[i] : Vec3{0, 0, 0};
}
void R3DObject::SetFilePosition(int32_t i, const Vec3& v) {
  if (i >= 0 && i < R3DCarState::kFiles) state_.filePositions[i] = v;
}
bool R3DObject::GetLightSwitch(int32_t i) const { return i >= 0 && i < R3DCarState::kLights && state_.lightSwitches[i]; }
void R3DObject::SetLightSwitch(int32_t i, bool on) {
  if (i >= 0 && i < R3DCarState::kLights) state_.lightSwitches[i] = on ? 1 : 0;
}
float R3DObject::GetLightIntensity(int32_t i) const {
  return i >= 0 && i < R3DCarState::kLights ? state_.lightIntensities[i] : 0.0f;
}
void R3DObject::SetLightIntensity(int32_t i, float value) {
  if (i >= 0 && i < R3DCarState::kLights) state_.lightIntensities[i] = value;
}

bool R3DObject::IsRoofOpen() const { return noRoof || (owner_ && owner_->setup && owner_->setup->cabrioDown); }

// Leaves the level as it is and accepts every distance; a false result would make SubmitForDraw
// drop the object.
bool R3DObject::ChooseLevelOfDetail(float) { return true; }

void R3DObject::UpdateLighting() {
  if (TexturePool* pool = CarRender_TexturePool()) {
    lighting_.SetSkyMapTexture(0, pool->FindTexture(0, TexPool_Name("FEDU")));
    lighting_.SetSkyMapTexture(1, pool->FindTexture(0, TexPool_Name("FE  ")));
    lighting_.SetSkyMapTexture(2, pool->FindTexture(0, TexPool_Name("FESH")));
  }
}

// Animation and lights are updated before the tests, so they keep running while the car is out of
// sight; damage is updated only for a car that gets through. The cull test is skipped for the
// in-car view.
void R3DObject::SubmitForDraw(bool reflected) {
  if (!owner_) return;
  UpdateAnimation();
  if (!Frontend()) UpdateLights();
  const bool interior = Interior();
  if (!Frontend() && (owner_->id & 0xFF) == RaceCamera_ViewedCar() && RaceCamera_MirrorFlag()) return;
  const float centre[3] = {owner_->position.x, owner_->position.y, owner_->position.z};
  Camera* cam = Camera::Current();
  if (!interior && cam && !cam->CullSphere(centre, owner_->boundRadius)) return;
  GameRenderContext* ctx = GameRenderContext::Get();
  GameRenderView* view = ctx ? ctx->CurrentView() : nullptr;
  float d2 = 0;
  if (view)
    for (int k = 0; k < 3; ++k) d2 += (centre[k] - view->matrix.p[k]) * (centre[k] - view->matrix.p[k]);
  if (!ChooseLevelOfDetail(R3D_ApproxSqrt(d2))) return;
  if (ctx) {
    RBucketEntry e;
    e.drawable = this;
    e.key = uint64_t(std::llround(double(d2)));
    ctx->Buckets().AddTransparent(e);
  }
  UpdateLighting();
  UpdateDamage();
  // Read later by DrawBucketEntry. There is one flag per object, so the last submit before the
  // draw decides.
  reflected_ = reflected;
}

void R3DObject::DrawBucketEntry(int32_t, void*) {
  if (!loaded_ || !owner_) return;
  if (reflected_) {
    DrawReflected();
    return;
  }
  Camera* cam = Camera::Current();
  gCurrent = this;
  gCurrentLighting = &lighting_;
  MatrixStack* stack = cam ? &cam->Model() : nullptr;
  Matrix4 world;
  if (stack) {
    const Vec3 off = GetModelOffset();
    const float t[3] = {owner_->position.x - off.x, owner_->position.y - off.y, owner_->position.z - off.z};
    const float s = Tiny(owner_) ? kTinyScale : 1.0f;
    const float m = gGameSetup.mirror > 0 && !Frontend() ? -1.0f : 1.0f;
    Matrix4 scale, model;
    // Normally (-1, 1, -1), a half turn about y. In a mirrored race x keeps its sign while z is
    // still negated, which makes it a reflection; a tiny car there gets (0.4, 0.4, -0.4).
    scale.SetScale(-m * s, s, -s, 1.0f);
    model.SetFromMat3(owner_->body.m, t);
    scale.PostMultiply(model);
    world = scale;
    stack->Push();
    stack->Modify()->PreMultiply(scale);  // row vectors: the object matrix applies first
  }
  // The highlights are the specular words the object's specular layer
  // writes; the driver adds them only while state 9 is on, so it is on for
  // this object's own draw alone (other draws leave stale words behind).
  RenderState* rs = RenderState::Current();
  if (rs) rs->SetState9(1);
  Draw(0);
  if (rs) rs->SetState9(0);
  if (stack) stack->Pop();
  state_.groundHeight = owner_->groundHeight;
  // Flares come from level 0 whichever level was drawn. They take the world matrix directly, so
  // they can follow the Pop, but without a stack that matrix was never filled and they are left
  // out.
  if (R3DCarLOD* l = stack ? Lod(0) : nullptr) l->DrawLightFlares(world);
  gCurrent = nullptr;
  gCurrentLighting = nullptr;
}

void R3DObject::DrawReflected() {
  GameRenderContext* ctx = GameRenderContext::Get();
  Camera* cam = Camera::Current();
  MatrixStack* stack = cam ? &cam->Model() : nullptr;
  // Flipping y reverses the triangles' winding, so culling is flipped with it; the matching call
  // at the end restores it for other objects.
  if (ctx) ctx->FlipCullForMirror();
  gCurrent = this;
  // Row vectors: the first matrix applies first.  The model's own axes as
  // the normal draw has them (x and z turned), the body's turn, then the
  // world flipped about the ground the translation puts it on.
  if (stack) {
    const Vec3 off = GetModelOffset();
    const float t[3] = {owner_->position.x - off.x, owner_->position.y - off.y, owner_->position.z - off.z};
    const float none[3] = {0, 0, 0};
    Matrix4 m, body, flip, place;
    m.SetScale(-1.0f, 1.0f, -1.0f, 1.0f);
    body.SetFromMat3(owner_->body.m, none);
    flip.SetScale(1.0f, -1.0f, 1.0f, 1.0f);
    place.SetIdentity();
    place.SetTranslation(t[0], t[1], t[2]);
    m.PostMultiply(body);
    m.PostMultiply(flip);
    m.PostMultiply(place);
    stack->Push();
    stack->Modify()->PreMultiply(m);
  }
  // The override goes on a copy, so the normal draw's lighting is unaffected. The copy lives on
  // this stack frame, which is why the current pointer must be cleared before returning.
  R3DLighting copy = lighting_;
  copy.override = 1;
  gCurrentLighting = &copy;
  Draw(1);
  if (stack) stack->Pop();
  gCurrent = nullptr;
  gCurrentLighting = nullptr;
  if (ctx) ctx->FlipCullForMirror();
}

bool R3DObject::Interior() const {
  if (Frontend() || !owner_ || (owner_->id & 0xFF) != RaceCamera_ViewedCar()) return false;
  const RaceCameraView* r = RaceCamera_Record(0);
  return r && (r->viewFlags & kInCarView);
}

// The mask picks pieces by kind, and each kind may come from a different level. The in-car view is
// tested first and draws nothing of the outside.
void R3DObject::Draw(int32_t) {
  Camera* cam = Camera::Current();
  MatrixStack* stack = cam ? &cam->Model() : nullptr;
  if (Interior()) {
    if (windowPointCount > 3 && RaceCamera_GetMode(0) != 0) Weather_DrawWindscreen(windowPoints);
    // From inside: the cockpit pieces only.
    if (R3DCarLOD* l = Lod(1)) l->Draw(stack, 0x10, true);
    if (R3DCarLOD* l = Lod(0)) l->Draw(stack, 0x40, true);
    if (state_.carDetail > 0)
      if (R3DCarLOD* l = Lod(0)) l->Draw(stack, 0x80, true);
    return;
  }
  auto draw = [&](int32_t i, uint32_t mask) {
    if (R3DCarLOD* l = Lod(i)) l->Draw(stack, mask, false);
  };
  if (reflected_) {
    draw(reflectionLod_, 0x30);
    return;
  }
  const int32_t idx = std::clamp(lodIndex_, 0, kLods - 1);
  const bool race = !Frontend();
  static const int32_t kNear[4] = {0, 0, 0, 1};
  static const int32_t kTraffic[7] = {0, 0, 1, 2, 2, 2, 2};
  // These map the chosen level to the one that supplies a kind of piece. A non-traffic car at
  // index 4 with detail 2 draws 0x50 from level 4 but 0x20 from level 1, so its body stays finer
  // than the rest. The tables have seven columns, so kLods must not exceed 7.
  static const int32_t kBody[3][7] = {{0, 0, 1, 1, 1, 5, 6}, {0, 0, 0, 0, 1, 5, 6}, {0, 0, 0, 0, 1, 5, 6}};
  if (race && idx < 4) draw(kNear[idx], 0x80);
  draw(idx, 0x50);
  if (!race) {
    draw(0, 0x20);
  } else if (owner_ && (owner_->kind & kCarTraffic)) {
    draw(kTraffic[idx], 0x20);
  } else {
    draw(kBody[std::clamp(state_.carDetail, 0, 2)][idx], 0x20);
  }
}

R3DObject* R3DObject_Current() { return gCurrent; }
const R3DLighting* R3DLighting_Current() { return gCurrentLighting; }
void R3DLighting_SetCurrent(const R3DLighting* lighting) { gCurrentLighting = lighting; }

// Walks the live list, so nothing called from here may create or destroy an R3DObject; the same
// holds for R3DObject_TickAll.
void R3DObject_SubmitAll() {
  for (R3DObject* o : gObjects) o->SubmitForDraw(false);
}

void R3DObject_TickAll() {
  for (R3DObject* o : gObjects) o->UpdateParticles();
}

size_t R3DObject_Count() { return gObjects.size(); }
