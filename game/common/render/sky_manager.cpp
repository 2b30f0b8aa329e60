// The sky manager, its texture table, light map and flashes, its sun, and
// the sky's calls of the race views.
#include "game/common/render/sky_manager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "game/common/app/app_trace.h"
#include "game/common/app/install_paths.h"
#include "game/common/app/setup_block.h"
#include "game/common/audio/audio_sfx.h"
#include "game/common/render/render_context.h"
#include "game/common/render/render_services.h"
#include "game/common/render/sky_levels.h"
#include "game/common/render/sun_flares.h"
#include "game/common/render/tex_pool.h"
#include "game/common/world/sim_path.h"
#include "kiln/cmn/dtex.h"
#include "kiln/cmn/error.h"
#include "kiln/cmn/filesys.h"
#include "kiln/cmn/math_rand.h"
#include "kiln/cmn/mem.h"
#include "kiln/cmn/pixconv.h"
#include "kiln/cmn/shape.h"
#include "kiln/cmn/timer.h"
#include "kiln/pc/datapath.h"
#include "kiln/pc/quarry.h"
#include "library/bmgl2/include/renderstate.h"
#include "library/bmgl2/include/texture.h"

namespace {

// Loads a track's sky, advances it by timer ticks and draws it around the camera of a race view.
// Sky_Create binds the image bank to the texture table, then builds the manager, whose levels take
// their textures from that table. Sky_Draw runs Update, which moves the levels and the flash, and
// then DrawLevels, which finds the path node nearest the eye and draws the levels and the sun
// behind the world. The tracks for blending, fog and weather are read at that node. The sun's
// flares are a separate later call that relies on the result of DrawLevels. Bank, table and
// manager are file-wide globals, so the order of building and freeing matters.
constexpr float kTurn = 6.28318530717958647692f;
constexpr int32_t kTextureClass = 4;
constexpr int32_t kMaxSkyTicks = 64;
constexpr float kStormFloor = 0.04f;
constexpr float kFogFloor = 0.000003f;
constexpr float kSkyNear = 0.15f, kSkyFar = 700.0f;
constexpr int32_t kDepthAlways = 7;
constexpr uint32_t kStateAlphaRef = SkyManager::kStateAlphaRef;
constexpr int32_t kAlphaRef = SkyManager::kAlphaRef;
constexpr float kHiddenUp = 0.95f;

std::unique_ptr<SkyTextureTable> gTable;
ShapeBank* gBank = nullptr;
std::unique_ptr<SkyManager> gSky;
std::unique_ptr<SkyManager> gIdle;
bool gOn = true;

// Flash tables by level.
constexpr float kChance[3] = {1.0f / 30.0f, 1.0f / 15.0f, 0.1f};
// Distance of a flash from the dome's centre, as a fraction of half the dome size: kBase plus a
// random share of kSpread. With a random value of 0.5, level 0 gives 0.5 and level 2 gives 0.25,
// so stronger storms flash nearer.
constexpr float kBase[3] = {0.4f, 0.3f, 0.2f};
constexpr float kSpread[3] = {0.2f, 0.1f, 0.1f};
constexpr int32_t kThunderDelay[3] = {40, 80, 126};
// One row per storm level, holding indices into SkyFlash::kShapes, so values must stay within 0-4.
// A repeated index makes that shape likelier: level 0 takes shape 0 for two of its three picks.
constexpr int32_t kLevelShapes[3][3] = {{0, 0, 1}, {1, 1, 2}, {2, 3, 4}};
constexpr float kThunderChance = 0.1f;

int32_t PathNodes() {
  const SimPath* p = SimPath_Get();
  return p ? p->nodeCount : 0;
}

// The sky bank "<track folder>Sky\<name>.fsh", else "Sky\default.fsh"; a
// missing default is told to the missing-file hook.
ShapeBank* LoadBank(const char* name) {
  const char* folder = InstallPaths_Get(6);
  if (folder == nullptr) folder = "";
  char path[512];
  if (!FILESYS_ready()) FILESYS_init(0, 0, 0);
  if (name != nullptr && DataPath_PlainName(name)) {
    // The folder must bring its own trailing separator, since none is added before "Sky". Only a
    // name accepted by DataPath_PlainName becomes part of a path; otherwise the default bank is
    // used.
    std::snprintf(path, sizeof path, "%sSky\\%s.fsh", folder, name);
    if (DataPath_FileSizeQuiet(path) > 0) return DataPath_LoadShapeFile(path, 0);
  }
  std::snprintf(path, sizeof path, "%sSky\\default.fsh", folder);
  if (DataPath_FileSizeQuiet(path) > 0) return DataPath_LoadShapeFile(path, 0);
  DataPath_FileSize(path);
  return nullptr;
}

// The sky draws behind everything: no depth writes and every pixel passes.
// Passing every pixel is asked as no depth test at all (the same pixels),
// which lets a driver take its loops without depth work; the function is
// set to "always" as well for drivers that keep testing.
struct DepthStates {
  // These defaults stand in when there is no render state. They are not applied then, because
  // RestoreDepthStates also returns at once on null.
  int32_t write = 1, func = 3, mode = 1;
};
// Returns the values found before the change. Each caller must hand them to RestoreDepthStates
// with the same render state, or the world after the sky would be drawn without depth testing.
DepthStates SkyDepthStates(RenderState* rs) {
  if (rs == nullptr) return {};
  const DepthStates saved{rs->DepthWrite(), rs->DepthFunc(), rs->DepthMode()};
  rs->SetDepthWrite(0);
  rs->SetDepthFunc(kDepthAlways);
  rs->SetDepthMode(0);
  return saved;
}
void RestoreDepthStates(RenderState* rs, const DepthStates& d) {
  if (rs == nullptr) return;
  rs->SetDepthWrite(d.write);
  rs->SetDepthFunc(d.func);
  rs->SetDepthMode(d.mode);
}

// Rounds before clamping, so 254.6 gives 255, 300 gives 255 and -3 gives 0. The cast to a byte
// would wrap without the clamp.
uint8_t Channel(float v) { return static_cast<uint8_t>(std::clamp<long>(std::lround(v), 0, 255)); }

}  // namespace

// ---- Texture table ------------------------------------------------------------------------

SkyTextureTable::SkyTextureTable(TextureManager* manager, const ShapeBank* bank)
    : manager_(manager), bank_(bank) {}

// The table owns its textures: they go back through the manager that made them, so pointers handed
// out by GetTexture die here. The shapes belong to the bank and are left alone.
SkyTextureTable::~SkyTextureTable() {
  for (Entry& e : entries_) {
    if (e.texture == nullptr) continue;
    if (manager_ != nullptr) manager_->DestroyTexture(e.texture);
    else delete e.texture;
    e.texture = nullptr;
  }
}

// Returns the entry index of a name, adding an entry on first use. Indices stay valid for the
// table's life because entries are only appended. Null, empty, unknown and over-long names answer
// -1, which GetShape and GetTexture turn into null. The length test matters beside the 5-character
// compare: without it "cloud1" would match an entry named "cloud".
int32_t SkyTextureTable::Find(const char* name) {
  if (name == nullptr || *name == '\0') return -1;
  for (int32_t k = 0; k < used_; ++k)
    if (std::strncmp(entries_[static_cast<size_t>(k)].name, name, 5) == 0 &&
        std::strlen(name) <= 5)
      return k;
  if (bank_ == nullptr || std::strlen(name) > 5) return -1;
  const Shape* s = SHAPE_find(bank_, name);
  if (s == nullptr) return -1;
  // A full table answers -1: a 41st name has no entry of its own.
  if (used_ >= kEntries) return -1;
  Entry& e = entries_[static_cast<size_t>(used_)];
  e.shape = s;
  std::snprintf(e.name, sizeof e.name, "%s", name);
  return used_++;
}

const Shape* SkyTextureTable::GetShape(int32_t k) const {
  return k >= 0 && k < used_ ? entries_[static_cast<size_t>(k)].shape : nullptr;
}

// The texture is made on the first request and kept, so entries used only for their pixels, such
// as the light map, cost no texture. Without a manager or a shape the answer is null, and a later
// call tries again.
Texture* SkyTextureTable::GetTexture(int32_t k) {
  if (k < 0 || k >= used_) return nullptr;
  Entry& e = entries_[static_cast<size_t>(k)];
  if (e.texture == nullptr && e.shape != nullptr && manager_ != nullptr)
    e.texture = TexturePool_CreateTexture(e.shape, TexPool_Name("SKY "), kTextureClass, manager_, 0);
  return e.texture;
}

bool SkyTextureTable::ConvertsToFormat345(int32_t k) const {
  const Shape* s = GetShape(k);
  if (s == nullptr) return false;
  const uint32_t f = TEXTURE_fromshape(s) & 0x7FFFFFFFu;
  return f == 3 || f == 4 || f == 5;
}

// Points the entries at a new bank by name while keeping their indices. Existing textures are
// reloaded in place, so levels still holding the pointers need no change. A name the new bank
// lacks loses its shape but keeps its old texture. It must run before the old bank is freed, as
// the entries point into it.
void SkyTextureTable::Rebind(const ShapeBank* bank) {
  bank_ = bank;
  for (int32_t k = 0; k < used_; ++k) {
    Entry& e = entries_[static_cast<size_t>(k)];
    e.shape = bank ? SHAPE_find(bank, e.name) : nullptr;
    if (e.texture != nullptr && e.shape != nullptr)
      TexturePool_ReloadTexture(e.texture, e.shape, TexPool_Name("SKY "), kTextureClass);
  }
}

// ---- Light map and flashes ------------------------------------------------------------------

SkyLightMap::SkyLightMap() {
  for (auto& e : entry) e = {255, 255, 255, 255};
}

// Copies the top left 7 x 7 pixels, reversing the four bytes of each. Rows are stepped by the
// image's real width: in a 16 pixel wide image, x = 2, y = 1 is read at byte 72 and stored in
// entry 9. A missing image, another pixel type or a smaller size leaves the entries as they were,
// all 255 after construction.
void SkyLightMap::Fill(const Shape* s) {
  if (s == nullptr || SHAPE_type(s) != SHAPE_TYPE_8888 || SHAPE_width(s) < 7 || SHAPE_height(s) < 7)
    return;
  const uint8_t* p = SHAPE_pixels(s);
  const size_t row = static_cast<size_t>(SHAPE_width(s)) * 4u;
  for (int32_t y = 0; y < 7; ++y)
    for (int32_t x = 0; x < 7; ++x) {
      const uint8_t* q = p + static_cast<size_t>(y) * row + static_cast<size_t>(x) * 4u;
      entry[static_cast<size_t>(y * 7 + x)] = {q[3], q[2], q[1], q[0]};
    }
}

const SkyFlashShape SkyFlash::kShapes[5] = {
    {90, 35, 0.82f, 255, 6}, {90, 8, 0.68f, 255, 5}, {90, 80, 0.30f, 255, 5},
    {90, 8, 0.26f, 255, 5},  {90, 33, 0.11f, 255, 18}};

// The clock advances on every call, and a running flash finishes even if the storm dies down
// meanwhile. A new one can start at the earliest on the call after the one that ends it.
void SkyFlash::Update(float s, int32_t n) {
  clock_ += n;
  if (active_) {
    if (end_ < clock_) active_ = false;
    return;
  }
  if (s < kStormFloor) return;
  const int32_t level = s < 0.33f ? 0 : s < 0.66f ? 1 : 2;
  // The chance grows with the ticks passed, so the flash rate depends little on the frame rate: at
  // level 2 one tick gives 0.1 and two ticks give 0.2.
  if (MATH_frand() < static_cast<float>(n) * kChance[level]) Begin(level);
}

void SkyFlash::Begin(int32_t level) {
  level_ = level;
  start_ = clock_;
  // A random value of 0.5 gives a flash of 90 ticks.
  end_ = clock_ + static_cast<int32_t>(std::lround((MATH_frand() + 1.0f) * 60.0f));
  const float size = config_ ? config_->F(kSkyWDomeSize) : 1000.0f;
  const float distance = (MATH_frand() * kSpread[level] + kBase[level]) * (size * 0.5f);
  // The same random value sets the flash's direction and is passed on with the thunder, scaled to
  // 0-65535, so both refer to one angle.
  const float a = MATH_frand();
  if (MATH_frand() < kThunderChance)
    AudioSfx_ScheduleSkyFlashSound(kThunderDelay[level], static_cast<int32_t>(std::lround(a * 65535.0f)));
  const float turn = a * kTurn;
  const float safe = size != 0.0f ? size : 1.0f;
  // Turns the polar position into dome grid cells, 0-15, with the centre at 7.5. For a size of
  // 1000, distance 250 and angle 0 the cell is x = 7.5, y = 11.25. A size of zero divides by 1
  // instead.
  cellX_ = std::clamp((size / 2.0f - std::sin(turn) * distance) / safe * 15.0f, 0.0f, 15.0f);
  cellY_ = std::clamp((size / 2.0f + std::cos(turn) * distance) / safe * 15.0f, 0.0f, 15.0f);
  // Clamping lets a NaN through, so a bad dome size in the configuration is caught here and placed
  // at cell 0.
  if (!std::isfinite(cellX_)) cellX_ = 0;
  if (!std::isfinite(cellY_)) cellY_ = 0;
  active_ = true;
}

// Picks a shape afresh on each call, so one flash can change its look between calls while its cell
// and level stay fixed. Before the first Begin the outputs are just the members' initial values;
// callers need to know whether a flash is active.
void SkyFlash::Current(float* x, float* y, const SkyFlashShape** shape, int32_t* level) const {
  *x = cellX_;
  *y = cellY_;
  // The limit keeps the index inside the row should the random value reach 1.
  const int32_t pick = std::min(static_cast<int32_t>(MATH_frand() * 3.0f), 2);
  *shape = &kShapes[kLevelShapes[level_][pick]];
  *level = level_;
}

// ---- Manager ------------------------------------------------------------------------------

int32_t Sky_Detail() { return std::clamp(gGameSetup.skyRendering, 0, 3); }

// Turns a gap of timer ticks into sky steps of two ticks each, rounding down but giving at least
// one for a positive gap: 1, 2 and 3 give 1, 5 gives 2. A gap of zero gives 0, so a second view
// drawn within the same tick does not move the sky again. Long pauses stop at 64 steps.
int32_t Sky_TicksForGap(int32_t gap) {
  if (gap <= 0) return 0;
  if (gap == 1) return 1;
  return std::min(gap / 2, kMaxSkyTicks);
}

SkyManager::SkyManager(const char* name) {
  // The file must be loaded first: the flash, the tracks and the levels below are given a pointer
  // to its block, which therefore has to stay in place for the manager's life.
  SkyConfigFile_Load(&file_, name);
  light_ = std::make_unique<SkyLightMap>();
  if (gTable) {
    const int32_t e = gTable->Find("ltmp");
    if (e >= 0) light_->Fill(gTable->GetShape(e));
  }
  flash_ = std::make_unique<SkyFlash>(&file_.block);
  {
    // The sun's place on the dome, also when the sky has none there (then
    // straight overhead, which the car lighting still reads).
    const SkyConfig& c = file_.block;
    float p[4];
    SkyDome_Point(c.F(kSkyWSunX), c.F(kSkyWSunZ), c.F(kSkyWDomeRotation), c.F(kSkyWDomeHeight),
                  c.F(kSkyWDomeCurvature), c.F(kSkyWDomeScale), p);
    sun_ = std::make_unique<SunFlares>(c.F(kSkyWSunX), c.F(kSkyWSunZ), Vec3{p[0], p[1], p[2]});
  }
  const int32_t detail = Sky_Detail();
  ChooseBackground(On() ? detail : 0);
  blend_ = std::make_unique<SkyBlendTrack>(&file_.block);
  atmosphere_ = std::make_unique<SkyAtmosphereTrack>(&file_.block);
  hidden_ = std::make_unique<SkyHiddenTrack>(&file_.block);
  // Needs the three tracks made just above, since it calls each of them without a null test.
  SetPathNodes();
  if (name == nullptr) return;  // the idle manager: no levels
  SkyDescription d;
  SkyDescription_Read(&d, name, detail);
  const SkyLevelContext ctx{gTable.get(), &file_.block, detail};
  bool reported = false;
  for (const SkyDescEntry& e : d.entries) {
    std::unique_ptr<SkyLevel_Base> level = SkyLevel_Create(d, e, ctx);
    if (!level) continue;
    // One place is held back for the horizon, which is added last whatever the description holds.
    // Further levels are built and dropped, with a single warning for the lot.
    if (static_cast<int32_t>(levels_.size()) >= kMaxLevels - 1) {
      if (!reported)
        KILN_WARNING("SkyManager - the sky \"%s\" describes more than %d levels; the rest are left out",
                     name, kMaxLevels - 1);
      reported = true;
      continue;
    }
    levels_.push_back(std::move(level));
  }
  levels_.push_back(std::make_unique<SkyHorizon>(ctx));
}

SkyManager::~SkyManager() { SkyConfigFile_Free(&file_); }

// Repeated before updating and drawing as well as at construction, because the path may be absent
// or different at those times. Without a path the count is 0.
void SkyManager::SetPathNodes() {
  const int32_t n = PathNodes();
  blend_->SetPathNodes(n);
  atmosphere_->SetPathNodes(n);
  hidden_->SetPathNodes(n);
}

// Takes the highest background at or below the detail whose first word is not zero. With detail 3
// and only blocks 0 and 1 filled, block 1 is used. If none is filled, block 0 stands.
void SkyManager::ChooseBackground(int32_t detail) {
  background_ = 0;
  for (int32_t r = std::clamp(detail, 0, 3); r >= 0; --r)
    if (file_.block.I(kSkyWBackground + r * kSkyBackgroundWords) != 0) {
      background_ = r;
      break;
    }
}

void SkyManager::SetOn() {
  gOn = true;
  ChooseBackground(Sky_Detail());
}
// The switch is shared by all managers and outlives them, while the background index belongs to
// this one. A manager built while the sky is off therefore starts at background 0 too, and SetOn
// chooses again from the current detail.
void SkyManager::SetOff() {
  gOn = false;
  background_ = 0;
}
bool SkyManager::On() { return gOn; }
void SkyManager::ResetOn() { gOn = true; }
void SkyManager::EnableHorizon() {
  AppTrace_Add("SkyManager::EnableHorizon");
  if (!gOn) SetOn();
}
void SkyManager::DisableHorizon() {
  AppTrace_Add("SkyManager::DisableHorizon");
  if (gOn) SetOff();
}

void SkyManager::SetCameraPosition(float x, float y, float z) {
  camera_[0] = x;
  camera_[1] = y;
  camera_[2] = z;
}

float SkyManager::RainAmount() { return atmosphere_->RainAmount(node_); }
float SkyManager::SnowAmount() { return atmosphere_->SnowAmount(node_); }
float SkyManager::StormAmount() { return atmosphere_->StormAmount(node_); }
float SkyManager::BlendValue() { return blend_->Value(node_); }
uint32_t SkyManager::FogColourA(bool force) { return atmosphere_->FogColourA(node_, force); }

uint32_t SkyManager::BackgroundColour(bool mirror) {
  // A background block holds a plain part from word 1 and a mirror part from word 8. Each part is
  // a flag, three channels for blend 0 and three for blend 1. A flag other than zero takes the fog
  // colour instead of the mix.
  const int32_t base = kSkyWBackground + background_ * kSkyBackgroundWords + (mirror ? 8 : 1);
  const SkyConfig& c = file_.block;
  if (c.I(base) != 0) return 0xFF000000u | atmosphere_->FogColourA(node_, true);
  const float b = blend_->Value(node_);
  uint32_t out = 0xFF000000u;
  for (int ch = 0; ch < 3; ++ch) {
    const float v = (1.0f - b) * c.F(base + 1 + ch) + b * c.F(base + 4 + ch);
    // The channels go to bits 16, 8 and 0 in turn, under the full alpha set above. Channels of 100
    // and 200 at a blend of 0.25 mix to 125.
    out |= static_cast<uint32_t>(Channel(v)) << (16 - 8 * ch);
  }
  return out;
}

bool SkyManager::SunPoint(float out[4]) const { return SkyConfig_SunPoint(file_.block, out); }

void SkyManager::Update(int32_t tickCount) {
  SetPathNodes();
  int32_t n = 1;
  // The first update counts as one step, since there is no earlier tick count to measure from.
  if (!firstUpdate_) n = Sky_TicksForGap(tickCount - lastTickCount_);
  firstUpdate_ = false;
  lastTickCount_ = tickCount;
  lastTicks_ = n;
  const float b = blend_->Value(node_);
  // Turns the camera's x and z into the rotated frame of the dome or the water. The configuration
  // word is in whole turns: at 0.25 a camera at (x, z) gives the offsets (-z, x). The camera is
  // the one left by the last Follow, as Sky_Draw updates before DrawLevels follows the new eye.
  auto offsets = [&](int32_t word, float out[2]) {
    const float r = -file_.block.F(word) * kTurn;
    const float x = camera_[0], z = camera_[2];
    out[0] = std::sin(r) * z + std::cos(r) * x;
    out[1] = std::cos(r) * z - std::sin(r) * x;
  };
  float dome[2], water[2];
  offsets(kSkyWDomeRotation, dome);
  offsets(kSkyWWaterRotation, water);
  for (auto& level : levels_) level->Update(dome, water, b, n);
  flash_->Update(atmosphere_->StormAmount(node_), n);
}

void SkyManager::ApplyFog(bool useB) {
  RenderState* rs = RenderState::Current();
  const float density = useB ? atmosphere_->FogDensityB(node_) : atmosphere_->FogDensityA(node_);
  if (density > kFogFloor) {
    if (rs != nullptr) {
      rs->SetFogMode(4);
      rs->SetFogMode(1);
      uint32_t bits;
      std::memcpy(&bits, &density, 4);
      // The setter takes the float's bit pattern as an integer, hence the copy; a plain conversion
      // would turn a small density into 0.
      rs->SetFogDensity(bits);
      rs->SetFogColour(useB ? atmosphere_->FogColourB(node_, false) : atmosphere_->FogColourA(node_, false));
    }
    fogOn_ = true;
  } else if (fogOn_) {
    if (rs != nullptr) rs->SetFogMode(0);
    fogOn_ = false;
  }
}

void SkyManager::DrawLevel(SkyLevel_Base* level, GameRenderView* view, const float d[3], float h,
                           bool others) {
  // Horizon levels are drawn even when the other levels are switched off or hidden.
  if (level->Flags() & kLevelFlagHorizon) {
    level->Draw(view, d, h);
    return;
  }
  if (!others) return;
  level->Draw(view, d, h);
}

void SkyManager::Follow(const GameRenderView* view) {
  const float* eye = view->matrix.p;
  SetCameraPosition(eye[0], eye[1], eye[2]);
  // A position that is not finite keeps the previous node, so the tracks go on reading a valid
  // place.
  if (!std::isfinite(eye[0]) || !std::isfinite(eye[1]) || !std::isfinite(eye[2])) return;
  // The search starts from the last node, clamped first because the path may now be shorter than
  // the one it was found on.
  if (const SimPath* path = SimPath_Get(); path != nullptr && path->nodeCount > 0)
    node_ = path->NearestNode(Vec3{eye[0], eye[1], eye[2]}, std::clamp(node_, 0, path->nodeCount - 1));
}

void SkyManager::DrawLevels(GameRenderView* view) {
  if (view == nullptr) return;
  SetPathNodes();
  // 1. The sky's planes, no depth writes, every pixel passes.
  const float nearZ = view->nearZ, farZ = view->farZ;
  // The sky has its own depth range. The view's own planes were saved above and come back only
  // after the world's position is restored at the end.
  view->SetNearFar(kSkyNear, kSkyFar);
  RenderState* rs = RenderState::Current();
  const DepthStates saved = SkyDepthStates(rs);
  // 2. The camera and its node.
  const float eye[3] = {view->matrix.p[0], view->matrix.p[1], view->matrix.p[2]};
  // Has to come before the position is set to the origin below, because it reads the eye from the
  // view's matrix.
  Follow(view);
  // 3. Direction and heading.
  float d[3] = {view->matrix.b[6], view->matrix.b[7], view->matrix.b[8]};
  // The direction is flattened to the horizontal so that pitch does not affect the heading. A view
  // straight up or down keeps its vertical part, or the length would be almost zero.
  if (!(std::fabs(d[0]) <= 0.001f && std::fabs(d[2]) <= 0.001f)) d[1] = 0.0f;
  const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  // The heading is a fraction of a turn measured from +z. The arc cosine covers only 0 to 0.5, so
  // directions with negative x are mirrored: +x gives 0.25 and -x gives 0.75.
  float h = len > 0.0f ? std::acos(std::clamp(d[2] / len, -1.0f, 1.0f)) / kTurn : 0.0f;
  if (d[0] < 0.0f) h = 1.0f - h;
  // 4. Around the camera.
  const float origin[3] = {0, 0, 0};
  view->matrix.SetPosition(origin);
  view->Apply();
  QUARRY_setstate(kStateAlphaRef, kAlphaRef);
  ApplyFog(false);
  // 5. Levels before the sun, the sun, the rest.
  for (auto& level : levels_) level->ClearDrawn();
  // A node marked hidden takes effect only while b[4] is at least 0.95; with a camera tilted
  // further the levels are drawn there too. The horizon does not depend on this value.
  const bool others = view->skyMode == 2 && On() &&
                      !(view->matrix.b[4] >= kHiddenUp && hidden_->IsHidden(node_));
  for (auto& level : levels_)
    if (level->Flags() & kLevelFlagBeforeSun) DrawLevel(level.get(), view, d, h, others);
  if (others) sun_->DrawSun(view);
  else sun_->onScreen = false;  // no flares for a sun that was not drawn
  for (auto& level : levels_)
    if (!(level->Flags() & kLevelFlagBeforeSun)) DrawLevel(level.get(), view, d, h, others);
  // 6. Back for the world.
  RestoreDepthStates(rs, saved);
  view->matrix.SetPosition(eye);
  view->Apply();
  // The world gets the second set of fog values; the sky above was drawn with the first.
  ApplyFog(true);
  view->SetNearFar(nearZ, farZ);
}

// ---- Globals and the race views' calls ------------------------------------------------------

SkyManager* SkyManager_Get() {
  // The answer is never null: with no sky loaded, one idle manager without levels is made on
  // demand and kept. Do not hold the pointer across Sky_Create or Sky_Free, which destroy the
  // loaded manager.
  if (gSky) return gSky.get();
  if (!gIdle) gIdle = std::make_unique<SkyManager>(nullptr);
  return gIdle.get();
}
SkyTextureTable* SkyTexture_Table() { return gTable.get(); }

// The key packs four characters with the first in the highest byte, so 0x6C746D70 asks for "ltmp".
// A zero byte shortens the name and gives null, as does a name the bank lacks.
Texture* SkyTextureTable_Find(uint32_t key) {
  if (!gTable) return nullptr;
  const char name[5] = {static_cast<char>(key >> 24), static_cast<char>(key >> 16), static_cast<char>(key >> 8),
                        static_cast<char>(key), 0};
  if (std::strlen(name) != 4) return nullptr;
  return gTable->GetTexture(gTable->Find(name));
}
const SkyLightMap* SkyLightMap_Get() { return gSky ? &gSky->LightMap() : nullptr; }
SkyFlash* SkyFlash_Get() { return gSky ? &gSky->Flash() : nullptr; }
SunFlares* Sky_Sun() { return gSky ? &gSky->Sun() : nullptr; }

void Sky_Create(const char* name, bool reload) {
  ShapeBank* previous = gBank;
  if (reload) gBank = nullptr;
  if (gBank == nullptr) gBank = LoadBank(name);
  else previous = nullptr;  // kept
  if (!gTable) {
    gTable = std::make_unique<SkyTextureTable>(TextureManager::Current(), gBank);
  } else {
    gTable->Rebind(gBank);
  }
  // The old bank can go only now, after Rebind has moved the table's shapes to the new one.
  if (previous != nullptr && previous != gBank) MEM_free(previous);
  // The old manager is destroyed before the next is built, so the two do not exist side by side. A
  // null name is passed as "", since null would make an idle manager without levels.
  gSky.reset();
  gSky = std::make_unique<SkyManager>(name ? name : "");
}

void Sky_Free() {
  APP_TRACE_CALL();
  // The manager goes first because its levels use the table and its textures; the bank goes last
  // because the table's entries point into it.
  gSky.reset();
  gTable.reset();
  if (gBank != nullptr) MEM_free(gBank);
  gBank = nullptr;
}

// The configured sun point is relative to the camera, since the dome is drawn around it, so the
// eye is added. When the answer is false, `out` is not written.
bool Sky_SunPosition(const float eye[3], float out[3]) {
  float p[4];
  if (!gSky || !gSky->SunPoint(p)) return false;
  for (int i = 0; i < 3; ++i) out[i] = eye[i] + p[i];
  return true;
}

int32_t Sky_CurrentNode() { return gSky ? gSky->CurrentNode() : 0; }

void Sky_FollowView(GameRenderView* view) {
  if (gSky && view != nullptr) gSky->Follow(view);
}

// Keeps a bank that is already loaded and only rebuilds the manager; Sky_TrackLoaded is the call
// that replaces the bank and reloads the textures from it.
void Sky_LoadTrack(const char* trackName) {
  APP_TRACE_CALL();
  Sky_Create(trackName, false);
}

void Sky_TrackLoaded() {
  APP_TRACE_CALL();
  Sky_Create(gGameSetup.trackName, true);
}

void Sky_Draw(GameRenderView* view) {
  APP_TRACE_CALL();
  if (!gSky) return;
  gSky->Update(TIMER_ticks());
  gSky->DrawLevels(view);
}

void Sky_DrawSunFlare(GameRenderView* view) {
  APP_TRACE_CALL();
  if (!gSky || view == nullptr) return;
  SunFlares& sun = gSky->Sun();
  // DrawLevels clears onScreen when it leaves the sun out, so this must follow Sky_Draw for the
  // same view.
  if (!sun.enabled || !sun.onScreen) return;
  RenderState* rs = RenderState::Current();
  const DepthStates saved = SkyDepthStates(rs);
  const float eye[3] = {view->matrix.p[0], view->matrix.p[1], view->matrix.p[2]};
  const float origin[3] = {0, 0, 0};
  view->matrix.SetPosition(origin);
  QUARRY_setstate(kStateAlphaRef, kAlphaRef);
  view->Apply();
  sun.DrawFlares(view, gSky->Config().I(kSkyWSunFlare) != 0);
  RestoreDepthStates(rs, saved);
  view->matrix.SetPosition(eye);
  view->Apply();
}

// Outside a race (no sky loaded) the views clear to the setup's sky colour.
uint32_t Sky_ClearColour() {
  if (gSky) return gSky->BackgroundColour(RaceCamera_MirrorFlag());
  // Clamping keeps each setup value inside its own byte; a green of 300 would otherwise spill into
  // red.
  auto byte = [](int32_t v) { return static_cast<uint32_t>(std::clamp(v, 0, 255)); };
  return 0xFF000000u | byte(gGameSetup.skyRed) << 16 | byte(gGameSetup.skyGreen) << 8 |
         byte(gGameSetup.skyBlue);
}
