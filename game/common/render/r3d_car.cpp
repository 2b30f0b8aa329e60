/*
 * Turns one car's simulation state into what its model shows: which pieces exist, how doors,
 * wheels and driver move, which lamps burn, which detail level is drawn and where the shadow
 * falls. SetStyle and BeginLevelsOfDetail fill the switch table in state_, and IsPieceVisible
 * tests pieces against it through the settings file. BeginLevelsOfDetail resets the vertex
 * channels and EndLevelsOfDetail restores them, so the two must be called as a pair. UpdateDamage,
 * UpdateAnimation and UpdateLights then write damage, channels, file positions and lamps, reading
 * time through a replaceable clock. ChooseLevelOfDetail picks a level from the projected size, and
 * DrawBucketEntry draws the shadow before the base class draws the model.
 */
#include "game/common/render/r3d_car.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "game/common/app/race_session.h"
#include "game/common/app/setup_block.h"
#include "game/common/render/car_particles.h"
#include "game/common/render/car_render.h"
#include "game/common/render/gfx_options.h"
#include "game/common/render/race_camera.h"
#include "game/common/render/render_context.h"
#include "game/common/render/render_race.h"
#include "game/common/render/tex_page.h"
#include "game/common/sim/car.h"
#include "game/common/sim/car_sim.h"
#include "kiln/cmn/driver_backend.h"
#include "kiln/cmn/error.h"
#include "kiln/cmn/timer.h"
#include "library/bmgl2/include/camera.h"
#include "library/bmgl2/include/material.h"
#include "library/bmgl2/include/rendercontrol.h"
#include "support/utility/udata.h"

namespace {

// Below this much memory the cars are drawn one level coarser.
constexpr int64_t kLowMemoryBytes = 0x2800000;
// A car whose projected size is at most this is not drawn.
constexpr float kSmallestProjection = 3.0f;
// The size term 1 - step x root reaches 0 at a root of 10.24, so a car with a projected size above
// about 105 adds no coarseness.
constexpr float kSizeStep = 0.09765625f;
constexpr int kDriverSwitch = 9;
constexpr uint8_t kInCarView = 0x08;
constexpr int32_t kMoveMs = 1000, kSpoilerMs = 2000;
constexpr float kSpoilerUp = 22.222223f, kSpoilerDown = 13.888889f;
constexpr float kSteerTurns = 0.0046296296f;
// This is 4.5 / 23. UpdateAnimation maps the clamped steering value by x 23 + 4.5, so the hand
// position stays within 0 to 9, the rows of the arm tables.
constexpr float kSteeringWheelLimit = 0.19565217f;
constexpr int32_t kPrimQuads = 4;

bool Frontend() { return GfxOptions_Get().frontendMode != 0; }

int64_t SystemMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
uint32_t SystemCycles() {
  using namespace std::chrono;
  // The microsecond count is cut to 32 bits and wraps after about 71 minutes. Users must take
  // unsigned differences and not compare two readings directly.
  return uint32_t(duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}
R3DCarClock gClock;
R3DCarFrontendQueries gFrontendQueries;
constexpr int32_t kMissionGameType = 9;

int64_t NowMs() { return gClock.milliseconds ? gClock.milliseconds() : SystemMs(); }
uint32_t NowCycles() { return gClock.cycles ? gClock.cycles() : SystemCycles(); }
int32_t TimerTicks() { return gClock.timerTicks ? gClock.timerTicks() : TIMER_ticks(); }
int32_t TimerRate() {
  // The tick source and its rate are replaced together: a replaced tick counter is not paired with
  // TIMERHZ. Rates of 1 or less become 128, which keeps the half period used for blinking above 0.
  if (gClock.timerTicks) return gClock.timerRate > 1 ? gClock.timerRate : 128;
  const int32_t hz = TIMERHZ.load();
  return hz > 1 ? hz : 128;
}

// Key-frame tables of the driver: gear shift G[h], siren on/off S[h],
// into and out of reverse R[i].
struct Frames {
  // Number of leading entries of f in use; shorter rows leave zeros behind them that must not be
  // played.
  uint32_t count;
  uint32_t f[11];
};
// A row is chosen by the hand position h at the start, and it begins and ends at h so the arm
// leaves the wheel and returns without a jump. Row 4 plays 4, 12, 14, 15, 14, 12, 4.
const Frames kGearShift[10] = {
    {11, {0, 10, 11, 12, 14, 15, 14, 12, 11, 10, 0}}, {11, {1, 10, 11, 12, 14, 15, 14, 12, 11, 10, 1}},
    {9, {2, 11, 12, 14, 15, 14, 12, 11, 2}},          {9, {3, 11, 12, 14, 15, 14, 12, 11, 3}},
    {7, {4, 12, 14, 15, 14, 12, 4}},                  {7, {5, 12, 14, 15, 14, 12, 5}},
    {5, {6, 13, 15, 13, 6}},                          {5, {7, 13, 15, 13, 7}},
    {5, {8, 13, 15, 13, 8}},                          {5, {9, 13, 15, 13, 9}}};
// Rows start at hand position h and end at 19, the value channel 4 is held at while the siren
// state is on. kSirenOff holds the same rows backwards.
const Frames kSirenOn[10] = {{3, {0, 16, 19}}, {3, {1, 16, 19}}, {3, {2, 16, 19}}, {3, {3, 16, 19}},
                             {3, {4, 16, 19}}, {3, {5, 17, 19}}, {3, {6, 17, 19}}, {3, {7, 18, 19}},
                             {3, {8, 18, 19}}, {3, {9, 18, 19}}};
const Frames kSirenOff[10] = {{3, {19, 16, 0}}, {3, {19, 16, 1}}, {3, {19, 16, 2}}, {3, {19, 16, 3}},
                              {3, {19, 16, 4}}, {3, {19, 17, 5}}, {3, {19, 17, 6}}, {3, {19, 18, 7}},
                              {3, {19, 18, 8}}, {3, {19, 18, 9}}};
// The row is the head's lean, 0 to 4, when reverse is engaged. Rows end at 7, the value channel 6
// is held at until reverse is left and kReverseOff leads back.
const Frames kReverseOn[5] = {{5, {0, 1, 2, 6, 7}}, {4, {1, 2, 6, 7}}, {3, {2, 6, 7}}, {3, {3, 6, 7}}, {3, {4, 6, 7}}};
const Frames kReverseOff[5] = {{5, {7, 6, 2, 1, 0}}, {4, {7, 6, 2, 1}}, {3, {7, 6, 2}}, {3, {7, 6, 3}}, {3, {7, 6, 4}}};

// Rounds in the current floating-point mode, by default halves to even. Callers pass x - 0.5 to
// get the frame below x: 2.4 gives 1.9 and so 2.
int32_t RoundHalfEven(float v) { return int32_t(std::nearbyint(v)); }

// Lights put out by a zone's damage above 30.
struct ZoneLights {
  int32_t zone;
  int32_t lights[3];
};
// Unused places are -1 and are skipped by UpdateLights. Zone 4 above the limit, for example, puts
// out lights 3, 7 and 11.
const ZoneLights kZoneLights[6] = {{0, {0, 4, -1}}, {2, {1, 5, -1}}, {4, {3, 7, 11}},
                                   {6, {2, 6, 10}}, {5, {8, -1, -1}}, {8, {12, 13, -1}}};

// The height at p of the plane of the locator's face, or of the plane
// through `at` with `normal` when the locator is on no face.
float FaceHeightAt(TrackLocator& loc, const Vec3& p, const Vec3& normal, const Vec3& at) {
  if (!loc.Face()) return CarSim_PlaneHeightAt(p, normal, at);
  const Vec4* v = loc.GetFaceVertex(0);
  return CarSim_PlaneHeightAt(p, loc.GetUp(), Vec3{v->x, v->y, v->z});
}

}  // namespace

// Null puts back the default clock, whose empty functions select the system sources. A replaced
// cycle counter must agree with cyclesPerSecond, because StartSequence converts milliseconds with
// it.
void R3DCar_SetClock(const R3DCarClock* clock) { gClock = clock ? *clock : R3DCarClock{}; }
void R3DCar_SetFrontendQueries(const R3DCarFrontendQueries* queries) {
  gFrontendQueries = queries ? *queries : R3DCarFrontendQueries{};
}

// Linear between from and to, held at both ends. Going from 0 to 0.8 in 1000 ms gives 0.2 after
// 250 ms. A duration of 0 answers the target at once, which is how instant moves are made.
float TimedValue::Value(int64_t now) const {
  if (duration <= 0 || now - start >= duration) return to;
  if (now <= start) return from;
  return from + (to - from) * float(double(now - start) / double(duration));
}

void TimedValue::Move(float target, int64_t now, int64_t ms) {
  // Must come before the other fields change: Value reads the old motion, so a move begun halfway
  // continues from the place reached instead of jumping.
  from = Value(now);
  to = target;
  start = now;
  duration = ms;
}

R3DCar::R3DCar(Car_tObj* car, int32_t files, int32_t lights, int32_t budgetClass)
    : R3DObject(car, files, lights, budgetClass) {
  // A backup whose next frame is 0 counts as empty, so EndLevelsOfDetail restores nothing from a
  // channel that has not been saved.
  for (R3DCarState::Channel& c : backups_) c = R3DCarState::Channel{0, 0, 0, 0, false};
  // The paint model keeps pointers into this object, and its callbacks capture this, so the object
  // must stay at one address for its whole life.
  paint_.model.settings = &Settings();
  paint_.model.setup = car ? car->setup : nullptr;
  paint_.model.budgetClass = budgetClass;
  paint_.model.switchTable = state_.switches;
  paint_.model.switchCount = R3DCarState::kSwitches;
  paint_.model.isPieceVisible = [this](int32_t f, uint32_t n) { return IsPieceVisible(f, n); };
  paint_.model.isPieceTinted = [this](int32_t f, uint32_t n) { return IsPieceTinted(f, n); };
  // The materials take the car's painted pages: a page texture is named
  // by the page number less one.
  materials_.SetPageLookup([this](uint32_t name) { return paint_.PageTexture(int32_t(name) + 1); });
  // Null in the menus and for a model without a car; the update methods test for that before use.
  if (!Frontend() && car) particles_ = std::make_unique<R3DCarParticle>(car);
}

R3DCar::~R3DCar() {
  particles_.reset();
  paint_.Release();
}

bool R3DCar::Load(const char* name) {
  // Cleared first so that a failed load, or a model without a block, leaves the paint side marked
  // as not loaded. The latter still returns true.
  paint_.model.loaded = false;
  if (!R3DObject::Load(name)) return false;
  const uint8_t* block = ModelBlock();
  if (!block) return true;
  const UDataEntry* root = UDataEntry::FromMemory(block);
  paint_.model.fileBanks = CarPaint_FileBanks(root);
  paint_.model.styleNumber = style_;
  paint_.model.loaded = true;
  // Pages are built before the materials load, so that a page lookup made during that load can
  // find its texture.
  paint_.BuildTexturePages();
  materials_.Load(root);
  return true;
}

void R3DCar::Unload() {
  // The painted pages and the banks taken from the model block are dropped before the base class
  // unloads the model.
  paint_.Release();
  paint_.model.loaded = false;
  paint_.model.fileBanks.clear();
  R3DObject::Unload();
}

void R3DCar::ApplyColourPackage(int32_t package) {
  paint_.model.styleNumber = style_;
  paint_.ApplyColourPackage(package);
}

void R3DCar::RepaintTexturePages() { paint_.RepaintTexturePages(lastDamage_); }

// Null means there is nothing to draw on, either because the page does not exist or because it has
// no texture. Callers must test the result before drawing.
DrawWindow* R3DCar::BeginTexturePageDraw(int32_t page) {
  TexturePage* p = paint_.Page(page);
  if (!p) {
    KILN_WARNING("R3DCar::BeginTexturePageDraw - the model has no texture page %d (it has %d); nothing is drawn\n",
                 page, paint_.PageCount());
    return nullptr;
  }
  DrawWindow* w = p->texture ? p->BeginDraw() : nullptr;
  if (!w) KILN_WARNING("R3DCar::BeginTexturePageDraw - texture page %d has no texels to draw on\n", page);
  return w;
}

void R3DCar::EndTexturePageDraw(int32_t page) { paint_.EndTexturePageDraw(page); }

// Entry `e` of the selected style or shape section: its switch ("geometry<e>",
// else 60 + "texture<e>") and the value it names ("type<e>").
static int32_t EntrySwitch(ParamFile& s, int32_t e, int32_t* type) {
  char key[32];
  snprintf(key, sizeof key, "geometry%d", e);
  // The caller must have selected the section already. With -1 standing for a missing key, an
  // explicit geometry switch 0 is still accepted.
  int32_t sw = s.GetInt(key, -1);
  if (sw < 0) {
    snprintf(key, sizeof key, "texture%d", e);
    // "texture3" = 7 gives switch 67; with neither key present the result is switch 60.
    sw = 60 + s.GetInt(key, 0);
  }
  snprintf(key, sizeof key, "type%d", e);
  *type = s.GetInt(key, 0);
  return sw;
}

// One agreeing entry is enough, so entries are alternatives and not conditions that must hold
// together. The piece's section must be selected, and a count of 0 gives false.
bool R3DCar::MatchSwitches(int32_t count) {
  ParamFile& s = Settings();
  for (int32_t e = 1; e <= count; ++e) {
    int32_t type = 0;
    const int32_t sw = EntrySwitch(s, e, &type);
    // A switch number outside the table matches nothing.
    if (sw >= 0 && sw < R3DCarState::kSwitches && state_.switches[sw] == type) return true;
  }
  return false;
}

// Snaps a part to its end without a motion: a value other than 0, even one half way, becomes fully
// open, and 0 stays closed.
void R3DCar::Jump(int32_t file, float extent) {
  TimedValue& t = timed_[file];
  const float now = t.Value(NowMs());
  t.from = now;
  t.to = now != 0.0f ? extent : 0.0f;
  t.start = NowMs();
  t.duration = 0;
}

void R3DCar::SetStyle(int32_t style) {
  style_ = style;
  paint_.model.styleNumber = style;
  if (owner_) owner_->bodyStyle = style;
  // The table is emptied first, so switches the style section does not name are 0 and nothing of
  // the previous style remains.
  std::fill(std::begin(state_.switches), std::end(state_.switches), 0);
  char name[32];
  // Sections are numbered from 1: style 0 reads "style1". A style without a section leaves the
  // table at zeros, apart from forced part switches.
  snprintf(name, sizeof name, "style%d", style + 1);
  ParamFile& s = Settings();
  if (s.Select(name) >= 0) {
    const int32_t count = std::clamp(s.GetInt("count", 0), 0, ParamText::kMaxEntries);
    for (int32_t e = 1; e <= count; ++e) {
      int32_t type = 0;
      const int32_t sw = EntrySwitch(s, e, &type);
      // Switch numbers come from the file: the table has 120 entries.
      if (sw >= 0 && sw < R3DCarState::kSwitches) state_.switches[sw] = type;
    }
    // Written after the entries, so it overrides a value the section gave switch 10. It is 0 for a
    // negative race number and 1 otherwise, also when there is no owner or set-up.
    state_.switches[10] = owner_ && owner_->setup && owner_->setup->raceNumber < 0 ? 0 : 1;
    if (s.GetBool("stripe", false) && owner_ && owner_->setup)
      paint_.bands[6] = uint32_t(owner_->setup->colorConfig[1]);
  }
  // The settings file has one current section shared by its readers, so the header is selected
  // again before returning.
  s.Select("header");
  ApplyPartSwitches();
  Jump(kHood, hoodExtent);
  Jump(kTrunk, trunkExtent);
  Jump(kHeadlights, headlightExtent);
}

// Turning this off drops the flag but does not clear the table: switches already forced to 1 stay
// so until SetStyle refills it.
void R3DCar::SetPartSwitches(bool on) {
  partSwitches_ = on;
  ApplyPartSwitches();
}

void R3DCar::ApplyPartSwitches() {
  if (partSwitches_) std::fill(state_.switches, state_.switches + kPartSwitches, 1);
}

// A request made while the part is still moving is dropped, not queued; the caller has to ask
// again. The other three open and close calls behave the same way.
void R3DCar::OpenHood() {
  if (!timed_[kHood].Running(NowMs())) timed_[kHood].Move(hoodExtent, NowMs(), kMoveMs);
}
void R3DCar::CloseHood() {
  if (!timed_[kHood].Running(NowMs())) timed_[kHood].Move(0.0f, NowMs(), kMoveMs);
}
void R3DCar::OpenTrunk() {
  if (!timed_[kTrunk].Running(NowMs())) timed_[kTrunk].Move(trunkExtent, NowMs(), kMoveMs);
}
void R3DCar::CloseTrunk() {
  if (!timed_[kTrunk].Running(NowMs())) timed_[kTrunk].Move(0.0f, NowMs(), kMoveMs);
}

// The order of writes decides which source wins: style section, then set-up, then part switches,
// then the set-up's geometry overrides. SetStyle has to be first because it clears the table.
void R3DCar::BeginLevelsOfDetail() {
  SetStyle(style_);
  state_.carDetail = GfxOptions_Get().carDetail;
  state_.frontend = Frontend();
  state_.mirrored = gGameSetup.mirror > 0;
  const GameSetupCar* setup = owner_ ? owner_->setup : nullptr;
  state_.tiny = setup && setup->tinyCar;
  int32_t* sw = state_.switches;
  const int64_t now = NowMs();
  if (state_.frontend) {
    sw[41] = 0;
    sw[6] = 0;
    // A duration of 0 puts the lamps up at once, so the first drawn frame does not show them
    // rising.
    timed_[kHeadlights].Move(headlightExtent, now, 0);
    lightsState_ = true;
  } else if (setup) {
    static const int32_t kDriverPose[9] = {2, 3, 4, 5, 10, 8, 9, 7, 1};
    // Combines the style's switch 37 with the roof state and must read it before the next line
    // clears it. A 1 there gives 1 with the roof up and 2 with it down; a 0 gives -1 or 0.
    sw[41] = sw[37] * 2 - (setup->cabrioDown ? 0 : 1);
    sw[37] = 0;
    sw[42] = 0;
    // Keeps the driver number inside the nine-entry pose table.
    const int32_t d = std::clamp(setup->driver, 0, 8);
    sw[kDriverSwitch] = kDriverPose[d];
    sw[59] = setup->passenger;
    if (owner_->kind & kCarTraffic) {
      sw[kDriverSwitch] = 0;
    } else if (d >= 8) {
      sw[kDriverSwitch] = sw[43] = sw[56] = 1;
    } else if (gGameSetup.feGameType != 9) {
      // Drivers 0 to 3 get 2 here and 1 in switch 56; drivers 4 to 7 get 4 and 2. Game type 9 uses
      // fixed values for the two groups instead.
      sw[43] = (d / 4) * 2 + 2;
      sw[56] = d / 4 + 1;
    } else if (d < 4) {
      sw[56] = 2;
      sw[kDriverSwitch] = 1;
      sw[43] = 1;
    } else {
      sw[kDriverSwitch] = 6;
      sw[43] = 3;
      sw[56] = 1;
    }
    lightsState_ = gGameSetup.time != 0;
    timed_[kHeadlights].Move(lightsState_ ? headlightExtent : 0.0f, now, 0);
  }
  ApplyPartSwitches();  // over the frontend's switch 6
  for (int i = 0; i < R3DCarState::kChannels; ++i) {
    // Positions are saved and the channels zeroed, lengths included. The changed mark makes
    // EndLevelsOfDetail pass the channels on to the levels even if no position differs.
    backups_[i] = state_.channels[i];
    state_.channels[i] = R3DCarState::Channel{0, 0, 0, 0, true};
  }
  if (setup) {
    // A negative entry leaves the switch alone. These overrides come after the part switches and
    // so can undo them; switch 58 is set later still and cannot be overridden here.
    for (int i = 0; i < R3DCarState::kSwitches; ++i)
      if (setup->geomConfig[i] >= 0) sw[i] = setup->geomConfig[i];
    sw[58] = setup->tinyCar;
  }
}

void R3DCar::EndLevelsOfDetail() {
  for (int i = 0; i < R3DCarState::kChannels; ++i) {
    const R3DCarState::Channel& b = backups_[i];
    R3DCarState::Channel& c = state_.channels[i];
    // Skips channels that had no blend under way and channels whose length was not set again since
    // the reset.
    if (b.next == 0 || !(b.fraction > 0) || !(c.length > 0)) continue;
    // The rebuilt model may have fewer frames. With a new length of 5, a saved pair of 7 and 8
    // becomes 4 and 5.
    c.frame = std::min(b.frame, int32_t(c.length) - 1);
    c.next = std::min(b.next, int32_t(c.length));
    c.fraction = b.fraction;
    c.changed = true;
  }
  const bool down = owner_ && owner_->setup && owner_->setup->cabrioDown;
  // The roof channel takes its end position from the set-up, replacing whatever the loop restored
  // for it: full length when down, 0 when up.
  state_.SetVertexAnimPosition(1, down ? state_.channels[1].length : 0.0f);
  ApplyVertexAnimation();
}

void R3DCar::SetVertexAnimPosition(int32_t c, float p) { state_.SetVertexAnimPosition(c, p); }
float R3DCar::GetVertexAnimLength(int32_t c) const {
  return c >= 0 && c < R3DCarState::kChannels ? state_.channels[c].length : 0.0f;
}
float R3DCar::GetVertexAnimFraction(int32_t c) const {
  return c >= 0 && c < R3DCarState::kChannels ? state_.channels[c].fraction : 0.0f;
}
bool R3DCar::IsVertexAnimChanged(int32_t c) const {
  return c >= 0 && c < R3DCarState::kChannels && state_.channels[c].changed;
}
void R3DCar::SetVertexAnimLength(int32_t c, float n) { state_.SetVertexAnimLength(c, n); }

// One changed channel makes every level blend again. The marks are cleared after the loop so that
// a level can still ask IsVertexAnimChanged during its turn.
void R3DCar::ApplyVertexAnimation() {
  bool changed = false;
  for (const R3DCarState::Channel& c : state_.channels) changed |= c.changed;
  if (!changed) return;
  for (auto& lod : lods_) lod->ApplyVertexAnimation();
  for (R3DCarState::Channel& c : state_.channels) c.changed = false;
}

Vec3 R3DCar::GetWheelValue(int32_t wheel) const {
  return wheel >= 0 && wheel < 4 ? state_.wheelValues[wheel] : Vec3{0, 0, 0};
}

// Limits damage to 100 and, depending on the camera, hides zones 3, 7 and 8 of the viewed car.
// UpdateDamage compares this visible value, so a camera change alone can trigger a new damage
// pass.
float R3DCar::GetVisibleDamage(int32_t zone) const {
  if (!owner_ || zone < 0 || zone >= R3DCarState::kZones) return 0.0f;
  float cap = 1.0f;
  if (Viewed() && (zone == 3 || zone == 7 || zone == 8)) {
    const RaceCameraView* r = RaceCamera_Record(0);
    if (RaceCamera_GetMode(0) != 0 || (r && (r->viewFlags & kInCarView))) cap = 0.0f;
  }
  return std::min(owner_->damageZones[zone], cap * 100.0f);
}

bool R3DCar::IsDamageChanged(int32_t zone) const {
  return zone >= 0 && zone < R3DCarState::kZones && state_.damageChanged[zone];
}

// Flags and values of all zones are filled before the levels run, since a level may look at
// several zones. lastDamage_ is copied afterwards and is what the next call compares with.
void R3DCar::UpdateDamage(bool force) {
  bool any = force;
  for (int z = 0; z < R3DCarState::kZones; ++z) {
    const float v = GetVisibleDamage(z);
    state_.visibleDamage[z] = v;
    state_.damageChanged[z] = force || v != lastDamage_[z];
    any |= state_.damageChanged[z];
  }
  if (!any) return;
  for (auto& lod : lods_) lod->ApplyDamage();
  std::copy(std::begin(state_.visibleDamage), std::end(state_.visibleDamage), lastDamage_);
  paint_.UpdateDamageOverlays(lastDamage_);
}

void R3DCar::UpdateDamage() {
  UpdateDamage(false);
  ApplyVertexAnimation();
  if (Frontend() || !particles_) return;
  const int32_t mode = RaceCamera_GetMode(0);
  // The car being watched makes no particles here in camera modes 0 and 1. UpdateParticles has no
  // such test.
  if (Viewed() && (mode == 0 || mode == 1)) return;
  particles_->Update(true);
}

void R3DCar::UpdateParticles() {
  if (!Frontend() && particles_) particles_->Update(true);
}

// Only the low byte of the id takes part in the comparison with the viewed car's number.
bool R3DCar::Viewed() const { return owner_ && (owner_->id & 0xFF) == RaceCamera_ViewedCar(); }

void R3DCar::SetChannel(int32_t c, float v) { state_.SetVertexAnimPosition(c, v); }

// Keeps the table pointer and does not copy the frames, so the table must outlive the sequence;
// the static Frames rows do. The count must be at least 1, as entry 0 is read at once.
void R3DCar::StartSequence(int32_t i, const uint32_t* table, uint32_t count, uint32_t ms) {
  KeyframeSequence& q = sequences_[i];
  q.count = count;
  q.table = table;
  q.start = NowCycles();
  // Converts to clock units: 250 ms at 1,000,000 cycles a second is 250,000.
  q.duration = uint32_t(double(ms) * gClock.cyclesPerSecond * 0.001);
  q.frameA = table[0];
  q.frameB = count > 1 ? table[1] : table[0];
  q.fraction = 0;
}

// Writes the frame pair directly because neighbours in a table need not be consecutive frames,
// such as 4 and 12. The mark is set only on a difference, which spares the levels a blend when
// nothing moved.
void R3DCar::FollowSequence(int32_t i, int32_t channel) {
  const KeyframeSequence& q = sequences_[i];
  R3DCarState::Channel& c = state_.channels[channel];
  if (c.frame != int32_t(q.frameA) || c.next != int32_t(q.frameB) || c.fraction != q.fraction) c.changed = true;
  c.frame = int32_t(q.frameA);
  c.next = int32_t(q.frameB);
  c.fraction = q.fraction;
}

void R3DCar::UpdateAnimation() {
  if (!owner_) return;
  Car_tObj& car = *owner_;
  const GameSetupCar* setup = car.setup;
  const bool frontend = Frontend();
  const int64_t now = NowMs();
  Vec3* f = state_.filePositions;
  if (frontend) {
    const R3DCarState::Channel& roof = state_.channels[1];
    const float p = float(roof.frame) + roof.fraction;
    // Raises the part in the roof's first frame, holds it, and lowers it in the last. With a
    // length of 10, position 0.25 gives 0.25 of the extent, 5 gives all of it and 9.5 gives half.
    f[16].x = spoilerExtent * (p >= 0 && p < 1 ? p : p >= roof.length - 1 ? roof.length - p : 1.0f);
  } else {
    // A mirrored track turns the drawn steering the other way.
    const float k = gGameSetup.mirror > 0 ? -kSteerTurns : kSteerTurns;
    // A replay played back draws the steering the replay keeps.
    const bool playback = gGameSetup.replay >= 2;
    f[1].y = k * (playback ? car.replaySteer[0] : car.wheels[0].displayedSteer);
    f[2].y = k * (playback ? car.replaySteer[1] : car.wheels[1].displayedSteer);
    f[1].z = car.wheels[0].camber;
    f[2].z = car.wheels[1].camber;
    f[3].z = car.wheels[2].camber;
    f[4].z = car.wheels[3].camber;
    if (setup) {
      // A base value plus an amount per thousand: an rpm of 3000 gives tach0Rpm + 3 x tach1000Rpm.
      f[11].z = float(setup->tach0Rpm) + float(setup->tach1000Rpm) * car.rpm * 0.001f;
      f[12].z = float(setup->speedo0Km) + float(setup->speedo100Km) * Length(car.velocity) * 0.144f;
    }
    // Both front wheels are added for the steering wheel, so this must follow the lines that set
    // f[1].y and f[2].y.
    f[5].z = std::clamp(f[1].y + f[2].y, -kSteeringWheelLimit, kSteeringWheelLimit);
    for (int w = 0; w < 4; ++w) {
      f[1 + w].x = -car.wheels[w].spinPhase;
      // Files 18 to 21 copy a wheel's steering and camber, then lose the spin, for parts that turn
      // with the wheel but do not roll. The spin must be written before the copy so the next line
      // can clear it.
      f[18 + w] = f[1 + w];
      f[18 + w].x = 0;
      state_.wheelHeights[w] = car.wheels[w].heightDiff;
    }
    // Advances by 1 for each 128 timer ticks.
    f[22].y = float(TimerTicks()) * 0.0078125f;
  }
  f[kHood].x = timed_[kHood].Value(now);
  f[kTrunk].x = timed_[kTrunk].Value(now);
  f[kHeadlights].x = timed_[kHeadlights].Value(now);
  if (!frontend) {
    const float speed = Length(car.velocity);
    TimedValue& sp = timed_[kSpoiler];
    // A new decision is made only when the spoiler is at rest. Between the two speed limits
    // neither branch applies, so it keeps its place and does not flutter around a single
    // threshold.
    if (!sp.Running(now)) {
      if (speed > kSpoilerUp) sp.Move(state_.channels[2].length, now, kSpoilerMs);
      else if (speed < kSpoilerDown) sp.Move(0.0f, now, kSpoilerMs);
    }
    SetChannel(2, sp.Value(now));
    // Grows with speed and is full at about 15; in reverse (gear 0) the channel stays at 0.
    if (setup && setup->tinyCar) SetChannel(7, car.gear != 0 ? std::min(speed * 0.067f, 1.0f) : 0.0f);
  }
  if (GfxOptions_Get().carDetail < 1) {
    // At the lowest detail the driver holds a fixed pose, 4.5 being the hands' place with straight
    // steering. The return also leaves running sequences where they are.
    SetChannel(4, 4.5f);
    SetChannel(5, 4.5f);
    SetChannel(6, 5.0f);
    return;
  }
  const uint32_t cycles = NowCycles();
  for (KeyframeSequence& q : sequences_) {
    if (q.Idle()) continue;
    // Unsigned subtraction stays right across one wrap of the 32-bit counter. A sequence with
    // duration 0 fails the next test and ends without a division by zero.
    const uint32_t elapsed = cycles - q.start;
    if (elapsed < q.duration) {
      // Position along the table, from 0 to count - 1. Seven entries at 40 percent give 2.4, so
      // entries 2 and 3 are blended with fraction 0.4; the gear row for hand position 4 then mixes
      // frames 14 and 15.
      const float pos = float(double(elapsed) / double(q.duration) * double(q.count - 1));
      const int32_t a = std::clamp(RoundHalfEven(pos - 0.5f), 0, int32_t(q.count) - 1);
      const int32_t b = std::clamp(RoundHalfEven(pos + 0.5f), 0, int32_t(q.count) - 1);
      q.frameA = q.table[a];
      q.frameB = q.table[b];
      q.fraction = pos - float(a);
    } else {
      // Emptying the sequence makes it idle, which lets the code below start another one or take
      // the channel back.
      q.count = 0;
      q.table = nullptr;
    }
  }
  if (frontend) return;
  // Hands on the wheel and the right arm.
  const float s = f[5].z * 23.0f + 4.5f;
  SetChannel(5, s);
  // The whole hand position picks the table row: 4.5 gives row 4. Out-of-range values are caught
  // before the rounding.
  const int32_t h = s < 0 ? 0 : s > 9 ? 9 : std::clamp(RoundHalfEven(s - 0.5f), 0, 9);
  if (sequences_[4].Idle()) {
    const int32_t shift = int8_t(car.shiftTimer);
    const bool paused = gRace.paused != 0 || gRace.replayPauseApplied != 0;
    // A shift starts only while the arm is idle, the car is still racing and nothing is paused.
    // The sequence lasts 62.5 ms per timer unit, so a timer of 8 gives 500 ms.
    if (shift > 0 && car.race.finishState == 0 && !paused)
      StartSequence(4, kGearShift[h].f, kGearShift[h].count, uint32_t(shift * 2000 / 32));
    const bool siren = car.sirenRequest != 0;
    // The remembered siren state changes only when the arm is free. A switch made during a gear
    // change therefore waits and is played afterwards.
    if (sequences_[4].Idle() && siren != sirenState_) {
      sirenState_ = siren;
      const Frames& t = sirenState_ ? kSirenOn[h] : kSirenOff[h];
      StartSequence(4, t.f, t.count, 125);
    }
  }
  // At rest the arm follows the steering, or stays at frame 19 while the siren is on.
  if (sequences_[4].Idle()) SetChannel(4, sirenState_ ? 19.0f : s);
  else FollowSequence(4, 4);
  // The head leans against the lateral acceleration and nods with braking.
  float v = -car.smoothLatForce;
  // A dead zone, so small forces do not keep the head trembling.
  if (std::fabs(v) < 0.1f) v = 0;
  // The centre is 2 and ten units of force move the head by one frame: a v of 5 gives 2.5.
  const float s6 = v * 0.1f + 2.0f;
  const bool reverse = car.gear == 0;
  // As with the siren, a gear change during a running sequence is picked up once it has ended.
  if (sequences_[6].Idle() && reverse != reverseState_) {
    reverseState_ = reverse;
    const int32_t i = s6 < 0 ? 0 : s6 > 4 ? 4 : int32_t(s6);
    const Frames& t = reverse ? kReverseOn[i] : kReverseOff[i];
    StartSequence(6, t.f, t.count, 250);
  }
  if (!sequences_[6].Idle()) {
    FollowSequence(6, 6);
  } else if (reverseState_) {
    SetChannel(6, 7.0f);
  } else if (car.smoothLongForce < -0.1f) {
    R3DCarState::Channel& c = state_.channels[6];
    // Blends from the current lean frame towards frame 5 by the braking force: a force of -5 gives
    // a fraction of 0.5. The pair is set directly because the two frames need not be neighbours.
    const int32_t frame = RoundHalfEven(s6 - 0.5f);
    const float fraction = -(car.smoothLongForce * 0.1f);
    if (c.frame != frame || c.next != 5 || c.fraction != fraction) c.changed = true;
    c.frame = frame;
    c.next = 5;
    c.fraction = fraction;
  } else {
    SetChannel(6, s6);
  }
}

// Later calls override earlier ones, so the order matters: signals and brakes first, then tail
// lights, and damage last, because it must put out lamps that the lines above switched on.
void R3DCar::UpdateLights() {
  if (!owner_) return;
  const Car_tObj& car = *owner_;
  auto set = [&](int32_t i, bool on) { SetLightSwitch(i, on); };
  if (!Frontend()) {
    set(8, car.gear == 0);
    const bool braking = car.brake > 0;
    set(2, braking);
    set(3, braking);
    const int32_t rate = TimerRate();
    // Changes every half second: at 128 ticks a second, after each 64 ticks. The phase comes from
    // the shared timer, so cars blink in step.
    const bool odd = ((TimerTicks() / std::max(rate / 2, 1)) & 1) != 0;
    bool a = (car.lightFlags & 0x08) != 0, b = (car.lightFlags & 0x10) != 0;
    // Finish state 3 lights both sides, as a hazard signal.
    if (car.race.finishState == 3) a = b = true;
    set(4, a && odd);
    set(6, a && !odd);
    set(5, b && odd);
    set(7, b && !odd);
    set(10, a ? odd : braking);
    set(11, b ? odd : braking);
    const bool head = (car.lightFlags & 0x01) != 0;
    set(0, head);
    set(1, head);
    set(9, false);
    set(12, true);
    set(13, true);
    const int64_t now = NowMs();
    TimedValue& pop = timed_[kHeadlights];
    if (head != lightsState_) {
      lightsState_ = head;
      if (!pop.Running(now)) pop.Move(head ? headlightExtent : 0.0f, now, kMoveMs);
    }
    float intensity = head ? 1.0f : 0.0f;
    if (headlightExtent != 0.0f) {
      // Lamps that fold out brighten with their movement: half way up gives 0.5. The extent is
      // tested first, as it is 0 for fixed lamps and would be divided by.
      intensity = pop.Value(now) / headlightExtent;
      // Folding away, the lamps stay on until they are down.
      if (!head && intensity > 0) {
        set(0, true);
        set(1, true);
      }
    }
    SetLightIntensity(0, intensity);
    SetLightIntensity(1, intensity);
    // Tail lights share the brake lamps at 0.6 brightness; braking takes the other branch and
    // restores 1.0. A side that is signalling keeps full brightness and its blink, so its lamp is
    // not forced on.
    if (head && !braking) {
      set(2, true);
      set(3, true);
      SetLightIntensity(2, 0.6f);
      SetLightIntensity(3, 0.6f);
      SetLightIntensity(10, a ? 1.0f : 0.6f);
      SetLightIntensity(11, b ? 1.0f : 0.6f);
      if (!a) set(10, true);
      if (!b) set(11, true);
    } else {
      for (int32_t i : {2, 3, 10, 11}) SetLightIntensity(i, 1.0f);
    }
  } else {
    for (int32_t i : {0, 1}) {
      set(i, true);
      SetLightIntensity(i, 0.8f);
    }
    for (int32_t i : {2, 3, 10, 11}) {
      set(i, true);
      SetLightIntensity(i, 0.6f);
    }
    set(8, true);
    SetLightIntensity(8, 0.0f);
    set(9, true);
  }
  // A damage of exactly 30 still leaves the zone's lights working.
  for (const ZoneLights& z : kZoneLights)
    if (car.damageZones[z.zone] > 30.0f)
      for (int32_t l : z.lights)
        if (l >= 0) set(l, false);
}

bool R3DCar::IsPieceTinted(int32_t file, uint32_t name) { return CarPaint_IsPieceTinted(Settings(), file, name); }

bool R3DCar::IsPieceVisible(int32_t file, uint32_t name) {
  const GameSetupCar* setup = owner_ ? owner_->setup : nullptr;
  // A glass car hides the pieces asked about here, before the settings are looked at.
  if (setup && setup->glassCar) return false;
  // The name is packed with its first character in the low byte. Trailing blanks and zeros are cut
  // so it matches the section text: file 0 and "HB  " look up "file1.HB".
  char chars[5] = {char(name & 255), char((name >> 8) & 255), char((name >> 16) & 255), char(name >> 24), 0};
  for (int i = 3; i >= 0 && (chars[i] == ' ' || chars[i] == 0); --i) chars[i] = 0;
  char section[48];
  snprintf(section, sizeof section, "file%d.%s", file + 1, chars);
  ParamFile& s = Settings();
  if (s.Select(section) < 0) return true;
  const int32_t count = std::clamp(s.GetInt("count", 0), 0, ParamText::kMaxEntries);
  // No entries means no switch condition. This has to run while the piece's section is selected,
  // and the tests after it can hide a piece but not bring one back.
  bool visible = count <= 0 || MatchSwitches(count);
  // A missing key reads as -1 and sets no condition; 0 and 1 ask for the state to be off or on.
  const int32_t fe = s.GetInt("frontend", -1), night = s.GetInt("night", -1), test = s.GetInt("testdrive", -1);
  const bool frontend = Frontend();
  if (fe >= 0 && fe != (frontend ? 1 : 0)) visible = false;
  // The track name and game type are read into locals: a query changes
  // nothing of the set-up.  The menus have no track, except the current
  // mission's in a factory-driver career, and show their own game type.
  char track[sizeof gGameSetup.trackName + 1] = {};
  int32_t gameType = gGameSetup.feGameType;
  if (!frontend) {
    // Copies the whole fixed field; the local buffer is one byte longer and zeroed, so the name is
    // terminated even when it fills the field.
    std::memcpy(track, gGameSetup.trackName, sizeof gGameSetup.trackName);
  } else {
    if (gFrontendQueries.gameType) gameType = gFrontendQueries.gameType();
    const char* mission = gameType == kMissionGameType && gFrontendQueries.missionTrack
                              ? gFrontendQueries.missionTrack()
                              : nullptr;
    if (mission) snprintf(track, sizeof track, "%s", mission);
  }
  if (!frontend && night >= 0 && night != (gGameSetup.time != 0 ? 1 : 0)) visible = false;
  // On the skidpad the key must agree with whether the game type is 9. On other tracks a piece
  // marked 1 is hidden, while 0 sets no condition.
  if (strcasecmp(track, "skidpad") == 0) {
    if (test >= 0 && test != (gameType == 9 ? 1 : 0)) visible = false;
  } else if (test == 1) {
    visible = false;
  }
  s.Select("header");
  return visible;
}

Vec3 R3DCar::GetModelOffset() const {
  if (!owner_) return Vec3{0, 0, 0};
  const float h = owner_->halfExtent.y;
  // The body's up axis times half the height. ChooseLevelOfDetail subtracts it from the position
  // to get the model's origin.
  return Vec3{owner_->body.m[3] * h, owner_->body.m[4] * h, owner_->body.m[5] * h};
}

float R3DCar::ProjectedSize(const float screen[12], int32_t displayWidth) {
  auto dist = [&](int a, int b) {
    const float dx = screen[4 * a] - screen[4 * b], dy = screen[4 * a + 1] - screen[4 * b + 1];
    return R3D_ApproxSqrt(dx * dx + dy * dy);
  };
  // Scaled to a 640-pixel-wide display; the display mode's width is used
  // (the set-up's WIDTH may be 0), 640 while no display is open.
  const int32_t width = displayWidth > 0 ? displayWidth : 640;
  // Adds the two legs through the middle point and scales them to 640 pixels: legs of 100 and 60
  // on a 1280-wide display give 80, so the level choice does not depend on resolution.
  return (dist(0, 1) + dist(1, 2)) * 640.0f / float(width);
}

int32_t R3DCar::LodIndexForSize(float k, int32_t n, int32_t e, bool traffic, int32_t detail) {
  // Written as a negated test so that a size that is not a number is also refused. -1 means the
  // car is not drawn.
  if (!(k > kSmallestProjection)) return -1;
  float l = 1.0f - kSizeStep * R3D_ApproxSqrt(k);
  if (l < 0) l = 0;
  l *= float(n - 1);
  // Small cars get coarser levels, others than traffic along a curve. For a size of 25, n = 4 and
  // e = 2, l is about 1.54, the curve gives 1.95 - 0.5, rounded to 1, and the index is 3 before
  // the limit.
  const float extra = (traffic ? l : l * (l + 1) * 0.5f) - 0.5f;
  e += int32_t(std::nearbyint(extra));
  // The highest detail setting also gives up the coarsest level.
  const int32_t limit = kLods - 1 - (detail > 1 ? 1 : 0);
  return std::max(0, std::min(e, limit));
}

// False means the car is not drawn this time. The distance argument is not used; the choice rests
// on the projected size.
bool R3DCar::ChooseLevelOfDetail(float) {
  if (!owner_) return false;
  if (Frontend()) {
    if (R3DCarLOD* l = Lod(std::max(lodIndex_, 0))) l->UpdateWheels();
    lodIndex_ = 0;
    return true;
  }
  if (lods_.empty()) return false;
  if (Viewed()) {
    // In camera mode 0 the watched car is not drawn. With the in-car flag it is drawn at the level
    // last chosen, without measuring its size.
    if (RaceCamera_GetMode(0) == 0) return false;
    const RaceCameraView* r = RaceCamera_Record(0);
    if (r && (r->viewFlags & kInCarView)) {
      for (int32_t i = 0; i < lodIndex_ && i < LodCount(); ++i) Lod(i)->UpdateWheels();
      return true;
    }
  }
  const int32_t detail = std::clamp(GfxOptions_Get().carDetail, 0, 2);
  const int64_t memory = GfxMachine_Get().physicalBytes;
  const bool low = memory > 0 && memory < kLowMemoryBytes;
  static const int32_t kBias[3] = {3, 3, 2};
  // Starts from a coarseness set by the detail option, one more when memory is low. Replays and
  // opponents shift it by one, and traffic then replaces it altogether.
  int32_t e = kBias[detail] + (low ? 1 : 0);
  const bool traffic = (owner_->kind & kCarTraffic) != 0;
  if (gGameSetup.replay > 1 && detail != 0 && !low) e -= 1;
  else if (detail == 0 && (owner_->kind & kCarOpponent) && !low) e += 1;
  if (traffic) e = low && detail == 0 ? 1 : 0;
  int32_t n = kLods;
  for (int32_t i = 0; i < LodCount(); ++i)
    if (Lod(i)->IsBuilt() == 0) {
      n = i + 1;
      break;
    }
  n -= e;
  // Projected size of the car: a width and a length across the screen.
  Camera* cam = Camera::Current();
  // Used when no camera is current: large enough that size adds nothing and the index stays at e,
  // within the limit.
  float k = 1000.0f;
  if (cam) {
    const Vec3 off = GetModelOffset();
    const float t[3] = {owner_->position.x - off.x, owner_->position.y - off.y, owner_->position.z - off.z};
    Matrix4 m;
    m.SetFromMat3(owner_->body.m, t);
    const Vec3 h = owner_->halfExtent;
    // The legs measured are three half-widths across and the full length along the car. The origin
    // was lowered by half the height, so these points at y = h.y lie level with the car's
    // position.
    const float local[9] = {h.x * -2, h.y, h.z, h.x, h.y, h.z, h.x, h.y, -h.z};
    float world[9], screen[12];
    for (int i = 0; i < 3; ++i) m.TransformPoint(local + 3 * i, world + 3 * i);
    cam->ProjectPoints(3, world, screen);
    k = ProjectedSize(screen, QUARRY_displaywidth());
  }
  const int32_t index = LodIndexForSize(k, n, e, traffic, detail);
  if (index < 0) return false;
  lodIndex_ = index;
  for (int32_t i = 0; i < lodIndex_ && i < LodCount(); ++i) Lod(i)->UpdateWheels();
  return true;
}

void R3DCar::UpdateLighting() {
  if (owner_) R3DLighting_UpdateCar(&lighting_, owner_);
}

// ---- the ground shadow -------------------------------------------------------------------

int32_t R3DCar::ShadowGridSize(float d2, bool replay) {
  // Replays use the finest grid at any distance.
  if (replay) return kShadowMaxGrid;
  // One cell per side is lost for each 100 units of squared distance: 230 rounds to 2 and gives
  // the maximum less 2. The negated test sends a distance that is not a number to a grid of 1.
  const double r = std::nearbyint(double(d2) * 0.01);
  const int32_t e = !(r < kShadowMaxGrid) ? kShadowMaxGrid : int32_t(std::max(r, 0.0));
  return e >= kShadowMaxGrid ? 1 : kShadowMaxGrid - e;
}

void R3DCar::GetShadowCorners(float out[4][4], bool project) {
  if (!owner_) return;
  Car_tObj& car = *owner_;
  const Vec3 h = car.halfExtent;
  const bool frontend = Frontend();
  const float y = frontend ? -h.y : 0.0f;
  const Vec3 local[4] = {{-h.x, y, -h.z}, {h.x, y, -h.z}, {h.x, y, h.z}, {-h.x, y, h.z}};
  // The wheel whose track face lies under each corner, in the order of local[] above.
  static const int kWheel[4] = {3, 2, 0, 1};
  Vec3 world[4];
  VEC3_transformarray(4, local, &car.body, &car.position, world, sizeof(Vec3));
  for (int i = 0; i < 4; ++i) {
    const Vec3& w = world[i];
    out[i][0] = w.x;
    out[i][2] = w.z;
    if (frontend) {
      out[i][1] = w.y;
      out[i][3] = 1.0f;
      continue;
    }
    // Without projection the height and w stay unwritten, so the caller may use x and z alone, as
    // BuildShadowGrid does.
    if (!project) continue;
    // The plane under the corner: its wheel's face, else the car's face,
    // else level through the car.
    TrackLocator* loc = &car.wheels[kWheel[i]].locator;
    if (!loc->Face()) loc = &car.locator;
    Vec3 normal = car.locator.up;
    // Level ground stands in when the locator has no usable up vector.
    if (!(Length(normal) > 0)) normal = Vec3{0, 1, 0};
    out[i][1] = FaceHeightAt(*loc, w, normal, car.position);
    out[i][3] = 1.0f;
  }
  // The grid spans the corners last found.
  if (out != shadowCorners_) std::memcpy(shadowCorners_, out, sizeof shadowCorners_);
}

// Needs the corners from GetShadowCorners first; it reads their x and z and finds its own heights.
// A car on no face uses a level plane through its position.
void R3DCar::BuildShadowGrid(int32_t n) {
  if (!owner_) return;
  n = std::clamp(n, 1, kShadowMaxGrid);
  shadowN_ = n;
  Car_tObj& car = *owner_;
  const float (*c)[4] = shadowCorners_;
  Vec3 refPoint = car.position, refNormal{0, 1, 0};
  if (car.locator.Face()) {
    const Vec4* v = car.locator.GetFaceVertex(0);
    refPoint = Vec3{v->x, v->y, v->z};
    refNormal = car.locator.GetUp();
  }
  for (int32_t j = 0; j <= n; ++j)
    for (int32_t i = 0; i <= n; ++i) {
      const float u = float(i) / float(n), w = float(j) / float(n);
      // Spans the parallelogram from corner 0 along corners 1 and 3. The point is raised 1.75
      // above the car's position for the face search, and its height is replaced below.
      Vec3 p{c[0][0] + u * (c[1][0] - c[0][0]) + w * (c[3][0] - c[0][0]), car.position.y + 1.75f,
             c[0][2] + u * (c[1][2] - c[0][2]) + w * (c[3][2] - c[0][2])};
      // The row length is n + 1, so when n changes a locator slot stands for another place; Update
      // is run on each one before its face is read.
      TrackLocator& loc = shadowLocators_[j * (n + 1) + i];
      loc.Update(p, true);
      float y = CarSim_PlaneHeightAt(p, refNormal, refPoint);
      if (loc.Face()) {
        const Vec4* v = loc.GetFaceVertex(0);
        // A point takes its own face only when that face's first vertex is within 1.5 of the
        // reference height. Otherwise it stays on the car's plane, so a face on another level
        // cannot tear the shadow.
        if (std::fabs(v->y - refPoint.y) <= 1.5f) y = CarSim_PlaneHeightAt(p, loc.GetUp(), Vec3{v->x, v->y, v->z});
      }
      p.y = y;
      shadowGrid_[j * (n + 1) + i] = p;
    }
}

// Returns the number of points written: four ground corners in the menus, otherwise the box's
// corners dropped onto the track, as groups of four per face. Zero means no owner or no output
// array.
int32_t R3DCar::GetBoxOutline(float out[kBoxOutlinePoints][4]) {
  if (!owner_ || !out) return 0;
  Car_tObj& car = *owner_;
  const Vec3 h = car.halfExtent;
  const Vec3 side = CarRow(car.body, 0), up = CarRow(car.body, 1), ahead = CarRow(car.body, 2);
  // Corners 0-3 the bottom and 4-7 the top, each ring (-x, -z), (x, -z),
  // (x, z), (-x, z).
  Vec3 corner[8];
  for (int i = 0; i < 8; ++i) {
    const int r = i & 3;
    const float x = (r == 1 || r == 2) ? h.x : -h.x, y = i < 4 ? -h.y : h.y, z = r >= 2 ? h.z : -h.z;
    corner[i] = car.position + side * x + up * y + ahead * z;
  }
  if (Frontend()) {
    for (int i = 0; i < 4; ++i) {
      out[i][0] = corner[i].x;
      out[i][1] = 0.0f;
      out[i][2] = corner[i].z;
      out[i][3] = 1.0f;
    }
    return 4;
  }
  // Works on a copy, so searching for the corners does not move the car's own locator.
  TrackLocator loc = car.locator;
  for (Vec3& c : corner) {
    loc.Update(c, true);
    c.y = FaceHeightAt(loc, c, Vec3{0, 1, 0}, car.position);
  }
  struct Face {
    float nx, ny, nz;
    int k[4];
  };
  static const Face kFaces[6] = {{-1, 0, 0, {0, 3, 7, 4}}, {1, 0, 0, {1, 5, 6, 2}}, {0, -1, 0, {0, 1, 2, 3}},
                                 {0, 1, 0, {4, 7, 6, 5}},  {0, 0, -1, {0, 4, 5, 1}}, {0, 0, 1, {3, 2, 6, 7}}};
  int32_t n = 0;
  for (const Face& f : kFaces) {
    const Vec3 w = side * f.nx + up * f.ny + ahead * f.nz;
    // Keeps faces whose outward normal has a positive sum of components. Opposite faces have
    // opposite sums, so at most three of the six pass, giving up to 12 points.
    if (!(w.x + w.y + w.z > 0.0f) || n + 4 > kBoxOutlinePoints) continue;
    for (int k : f.k) {
      out[n][0] = corner[k].x;
      out[n][1] = corner[k].y;
      out[n][2] = corner[k].z;
      out[n][3] = 1.0f;
      ++n;
    }
  }
  return n;
}

void R3DCar::DrawShadow() {
  if (!shadowFlag || !owner_) return;
  Camera* cam = Camera::Current();
  GameRenderContext* ctx = GameRenderContext::Get();
  GameRenderView* view = ctx ? ctx->CurrentView() : nullptr;
  TexturePool* pool = CarRender_TexturePool();
  Texture* tex = pool ? pool->FindTexture(0, TexPool_Name("SHAD")) : nullptr;
  // Stays 0 without a view, which in a race selects the finest grid.
  float d2 = 0;
  if (view)
    for (int k = 0; k < 3; ++k) {
      const float d = (&owner_->position.x)[k] - view->matrix.p[k];
      d2 += d * d;
    }
  const bool frontend = Frontend();
  const int32_t n = ShadowGridSize(d2, gGameSetup.replay > 1);
  // A single quad needs the corner heights; a finer race grid finds heights for its own points, so
  // the projection is skipped.
  GetShadowCorners(shadowCorners_, frontend || n == 1);
  if (!frontend && n > 1) BuildShadowGrid(n);
  else shadowN_ = 1;
  // Checked after the geometry is built, so corners and grid are up to date even when nothing can
  // be drawn.
  if (!cam || !tex || RenderControl::Current() == nullptr) return;
  BMGL::Material material;
  material.States().InitMaterial();
  const double factor = ctx ? double(ctx->DepthFactor()) : 0.0;
  // Pulls the shadow towards the viewer, less with distance: a factor of 1 and a squared distance
  // of 100 give -200. The lower bound avoids dividing by zero, and the clamp on the next line
  // keeps the integer conversion in range.
  const double bias = factor * -20000.0 / std::max(double(d2), 1e-6);
  material.States().v[4] = int32_t(std::clamp(std::nearbyint(bias), -2147483648.0, 2147483647.0));
  RenderState* rs = RenderState::Current();
  // The shadow lies on the road and must not leave its own depth behind. Writing is switched back
  // on at the end, so a return added in between would leave it off.
  if (rs) rs->SetDepthWrite(0);
  float pos[4 * 4];
  float uv[4 * 2];
  uint32_t colours[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  BMGL::StreamSlot* slots = material.Slots();
  // The slots point at these local arrays, which quad refills before each draw, so the material
  // must not be used after this call ends.
  slots[0].data = pos;
  slots[1].data = colours;
  slots[2].data = uv;
  slots[3].data = tex;
  auto quad = [&](const Vec3 p[4], const float t[8]) {
    for (int k = 0; k < 4; ++k) {
      pos[4 * k] = p[k].x;
      pos[4 * k + 1] = p[k].y;
      pos[4 * k + 2] = p[k].z;
      pos[4 * k + 3] = 1.0f;
    }
    std::memcpy(uv, t, sizeof uv);
    material.DrawArrays(kPrimQuads, 4);
  };
  if (shadowN_ <= 1) {
    Vec3 p[4];
    for (int k = 0; k < 4; ++k) p[k] = Vec3{shadowCorners_[k][0], shadowCorners_[k][1], shadowCorners_[k][2]};
    const float t[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    quad(p, t);
  } else {
    const float s = 1.0f / float(shadowN_);
    for (int32_t j = 0; j < shadowN_; ++j)
      for (int32_t i = 0; i < shadowN_; ++i) {
        const Vec3 p[4] = {ShadowPoint(i, j), ShadowPoint(i + 1, j), ShadowPoint(i + 1, j + 1), ShadowPoint(i, j + 1)};
        // The texture is stretched once over the whole grid: with four cells a side, cell (1, 2)
        // covers 0.25 to 0.5 by 0.5 to 0.75.
        const float t[8] = {i * s, j * s, (i + 1) * s, j * s, (i + 1) * s, (j + 1) * s, i * s, (j + 1) * s};
        quad(p, t);
      }
  }
  if (rs) rs->SetDepthWrite(1);
}

void R3DCar::DrawBucketEntry(int32_t subIndex, void* data) {
  // The shadow goes down before the body is drawn over it, and is left out for reflections and for
  // the interior.
  if (Loaded() && !reflected_ && !Interior()) DrawShadow();
  R3DObject::DrawBucketEntry(subIndex, data);
}
