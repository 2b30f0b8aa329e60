/*
 * Draws 3D rooms made of scenery models, with a car in some of them, and makes those rooms by id.
 * The room values in v_ drive it all: constructors fill them, debug keys nudge them, ApplyCamera
 * passes on the field of view and, in some rooms, the positions, and drawing reads them again.
 * Update moves time-driven state on (swaps, slides, the movie), and Draw3D then lights, places and
 * draws the models, with bucket flushes between draws that must stay apart. Room ids go into a
 * registration list, which Build copies into the map that Create reads, so Create finds nothing
 * before a Build.
 */
#include "frontend/common/app/fe_3droom.h"
#include "frontend/common/base/fe_draw.h"

#include <cstdio>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "frontend/common/accessors/fe_accessor.h"
#include "frontend/common/accessors/fe_caraccessor.h"
#include "frontend/common/accessors/fe_trackselect.h"
#include "frontend/common/app/fe_application.h"
#include "frontend/common/app/fe_callbacklist.h"
#include "frontend/common/base/fe_draw.h"
#include "frontend/common/base/fe_machine.h"
#include "frontend/common/base/fe_movie.h"
#include "frontend/common/cars/fe_career.h"
#include "frontend/common/cars/fe_tracklist.h"
#include "frontend/common/controls/fe_3dobject.h"
#include "frontend/fert/event_pump.h"
#include "game/common/app/install_paths.h"
#include "game/common/app/setup_block.h"
#include "game/common/render/r3d_car.h"
#include "game/common/render/render_context.h"
#include "kiln/cmn/blit.h"
#include "kiln/cmn/error.h"
#include "kiln/cmn/mem.h"
#include "kiln/cmn/shape.h"
#include "kiln/cmn/shape_scale.h"
#include "kiln/pc/datapath.h"

namespace {

// The light a room gives a car: a fixed grey, from above and in front.
constexpr float kCarAmbient = 0.3f, kCarDiffuse = 0.7f;
// Already of unit length (0.707 squared twice is about 1), so Light copies it without normalising
// it as it does a room's sun direction.
constexpr float kCarLightDir[3] = {0.0f, -0.707f, 0.707f};
// The close-up placement the blend moves towards.
constexpr float kCloseUpDrop = 0.8f, kCloseUpNear = 0.3f;
constexpr int32_t kIntroTicks = 300;
constexpr int32_t kInstallPathMovies = 35;
constexpr int32_t kInstallPathTrackPictures = 44;
// The wall's panel slides: one every 512 idle ticks, each over 64 ticks, a
// third of the strip at a time.
constexpr int32_t kSlideIdleTicks = 512, kSlideTicks = 64;
// Three steps come to 1.0002, just over the whole strip, so going back to slide count 0 lands
// close to where the third slide ended.
constexpr float kSlideStep = 0.3334f;
constexpr int32_t kPanelSlots = 3;

// Does nothing without a render context or a current view, so rooms may call it at any point of
// their drawing.
void FlushBuckets() {
  GameRenderContext* c = GameRenderContext::Get();
  if (c && c->CurrentView()) c->FlushBuckets();
}

int32_t Ticks() { return FERT_Ticks(); }
// Held at 1 or more, because the part offsets in FESpinning3DRoom::Draw3D divide by it.
float Rate() { return float(std::max(FERT_TickRate(), 1)); }

// Turns about different axes do not commute, so the order Y, X, Z matters. Scenery and car go
// through this one helper with the same order, which keeps the car lined up with the floor it
// stands on.
void Orient(FE3DObject* o, float yRot, float xRot, float zRot) {
  if (!o) return;
  o->SetRotationY(yRot);
  o->RotateX(xRot);
  o->RotateZ(zRot);
}

// An object that is null or has no model is passed over, so callers need not check that a scene
// has loaded.
void OffsetPart(FE3DObject* o, int32_t part, const Vec3& v) {
  if (R3DCar* m = o ? o->GetModel() : nullptr) m->SetFilePosition(part, v);
}

}  // namespace

// ---------------------------------------------------------------- the base

FE3DRoom::FE3DRoom(const char* id) : id_(id ? id : "") {
  // Starts from the application's current field of view; a room that calls SetPlacement replaces
  // it, and ApplyCamera hands the result back to the application.
  if (FEApplication* app = FEApplication_Get()) v_.fieldOfView = app->GetRoomFieldOfView();
}

FE3DRoom::~FE3DRoom() = default;

void FE3DRoom::ApplyCamera() {
  if (FEApplication* app = FEApplication_Get()) app->SetRoomFieldOfView(v_.fieldOfView);
}

// Builds 28 lines: 23 floats from the table, the three tints, then the two offsets. The tints have
// their own loop because they are integers and need %d, while the table's values all go through a
// float format.
std::vector<std::string> FE3DRoom::DebugLines() const {
  struct Row {
    const char* format;
    float value;
  };
  const Row rows[] = {
      {"X   : %2.2f", v_.x},          {"Y   : %2.2f", v_.y},          {"Z   : %2.2f", v_.z},
      {"XRot: %2.2f", v_.xRot},       {"YRot: %2.2f", v_.yRot},       {"ZRot: %2.2f", v_.zRot},
      {"Spin: %2.2f", v_.spin},       {"V.A.: %2.2f", v_.fieldOfView}, {"AR   : %2.2f", v_.ambient[0]},
      {"AG   : %2.2f", v_.ambient[1]}, {"AB   : %2.2f", v_.ambient[2]}, {"SR   : %2.2f", v_.sun[0]},
      {"SG   : %2.2f", v_.sun[1]},     {"SB   : %2.2f", v_.sun[2]},     {"SDirX: %2.2f", v_.sunDir[0]},
      {"SDirY: %2.2f", v_.sunDir[1]},  {"SDirZ: %2.2f", v_.sunDir[2]},  {"SPosX: %2.2f", v_.sPos[0]},
      {"SPosY: %2.2f", v_.sPos[1]},    {"SPosZ: %2.2f", v_.sPos[2]},    {"SAng : %2.3f", v_.sAng},
      {"SStr : %2.2f", v_.sStr},       {"cardif %2.2f", v_.cardif},
  };
  std::vector<std::string> lines;
  char line[64];
  for (const Row& r : rows) {
    std::snprintf(line, sizeof line, r.format, double(r.value));
    lines.emplace_back(line);
  }
  for (int i = 0; i < 3; ++i) {
    static const char* const kTints[3] = {"TintR: %d", "TintG: %d", "TintB: %d"};
    std::snprintf(line, sizeof line, kTints[i], v_.tint[i]);
    lines.emplace_back(line);
  }
  std::snprintf(line, sizeof line, "XOff : %2.2f", double(v_.xOff));
  lines.emplace_back(line);
  std::snprintf(line, sizeof line, "ZOff : %2.2f", double(v_.zOff));
  lines.emplace_back(line);
  return lines;
}

void FE3DRoom::DrawDebugInfo() {
  if (!debugOn_) return;
  float y = 20;
  for (const std::string& line : DebugLines()) {
    // The line is passed as an argument to "%s" rather than as the format, so a percent sign in it
    // would be printed and not interpreted.
    FEDraw_DebugText(5, y, "%s", line.c_str());
    y += 10;
  }
}

// The tables pair a key with a pointer into v_ and a step, so a new adjustable value needs just a
// row here and one in DebugLines. Letters are case-sensitive: 'x' moves z by 0.1, while 'X' lowers
// sPos[0].
void FE3DRoom::HandleDebugKey(int32_t key) {
  struct Nudge {
    int32_t key;
    float* value;
    float step;
  };
  const Nudge nudges[] = {
      {kRoomKeyLeft, &v_.x, 0.1f},        {kRoomKeyRight, &v_.x, -0.1f},      {kRoomKeyDown, &v_.y, 0.1f},
      {kRoomKeyUp, &v_.y, -0.1f},         {'x', &v_.z, 0.1f},                 {'z', &v_.z, -0.1f},
      {'a', &v_.xRot, 0.01f},             {'q', &v_.xRot, -0.01f},            {'s', &v_.yRot, 0.01f},
      {'w', &v_.yRot, -0.01f},            {'d', &v_.zRot, 0.01f},             {'e', &v_.zRot, -0.01f},
      {'r', &v_.spin, 0.1f},              {'c', &v_.fieldOfView, 0.1f},       {'v', &v_.fieldOfView, -0.1f},
      {'W', &v_.ambient[0], 1},           {'S', &v_.ambient[0], -1},          {'E', &v_.ambient[1], 1},
      {'D', &v_.ambient[1], -1},          {'R', &v_.ambient[2], 1},           {'F', &v_.ambient[2], -1},
      {'Y', &v_.sun[0], 1},               {'H', &v_.sun[0], -1},              {'U', &v_.sun[1], 1},
      {'J', &v_.sun[1], -1},              {'I', &v_.sun[2], 1},               {'K', &v_.sun[2], -1},
      {'g', &v_.sunDir[0], 0.1f},         {'t', &v_.sunDir[0], -0.1f},        {'h', &v_.sunDir[1], 0.1f},
      {'y', &v_.sunDir[1], -0.1f},        {'j', &v_.sunDir[2], 0.1f},         {'u', &v_.sunDir[2], -0.1f},
      {'Z', &v_.sPos[0], 0.1f},           {'X', &v_.sPos[0], -0.1f},          {'C', &v_.sPos[1], 0.1f},
      {'V', &v_.sPos[1], -0.1f},          {'B', &v_.sPos[2], 0.1f},           {'N', &v_.sPos[2], -0.1f},
      {'4', &v_.sStr, 1},                 {'5', &v_.sStr, -1},                {'6', &v_.sAng, 0.001f},
      {'7', &v_.sAng, -0.001f},           {'9', &v_.cardif, 0.05f},           {'8', &v_.cardif, -0.05f},
      {';', &v_.xOff, 0.01f},             {':', &v_.xOff, -0.01f},            {'}', &v_.zOff, 0.01f},
      {'{', &v_.zOff, -0.01f},
  };
  struct Tint {
    int32_t key, channel, step;
  };
  const Tint tints[] = {{'&', 0, 1}, {'^', 0, -1}, {'(', 1, 1}, {'*', 1, -1}, {'_', 2, 1}, {')', 2, -1}};
  for (const Nudge& n : nudges)
    if (key == n.key) *n.value += n.step;
  for (const Tint& t : tints)
    if (key == t.key) v_.tint[t.channel] += t.step;
  switch (key) {
    // The floor of 0.1 keeps this key from reaching 0, which the drawing code takes as "do not
    // spin". Pressed at 0, it gives 0.1 and starts the spin again.
    case 'f': v_.spin = std::max(v_.spin - 0.1f, 0.1f); break;
    case '2': v_.spin = 0; break;
    case '3': v_.spin = 20; break;
    case 'Q': for (float& c : v_.ambient) c += 1; break;
    case 'A': for (float& c : v_.ambient) c -= 1; break;
    case 'T': for (float& c : v_.sun) c += 1; break;
    case 'G': for (float& c : v_.sun) c -= 1; break;
    case '1': debugOn_ = !debugOn_; break;
    default: break;
  }
  for (int32_t& t : v_.tint) {
    if (t > 255) t -= 254;
    if (t < 0) t += 254;
  }
  // Runs after the switch and the tint wrap, so the field of view and any placement the room
  // passes on follow the key at once.
  ApplyCamera();
}

// Clamping a NaN would leave it a NaN and spoil the positions computed from it, so a value that is
// not finite counts as 0, infinity included.
void FE3DRoom::SetBlend(float b) { blend_ = std::isfinite(b) ? std::clamp(b, 0.0f, 1.0f) : 0.0f; }

// The pointer is re-sent just on the change from blocked to free. The dealer and track rooms call
// this on each Update, and repeating the same value posts nothing.
void FE3DRoom::SetInputBlocked(bool blocked) {
  // The end of a block re-sends the pointer so hover states refresh.
  if (inputBlocked_ && !blocked)
    if (FEApplication* app = FEApplication_Get()) app->PostMouseMove();
  inputBlocked_ = blocked;
}

float FE3DRoom::SpinAngle() const { return Room_SpinAngle(v_.yRot, uint32_t(Ticks()), uint32_t(Rate()), v_.spin); }

// Writes the light into the model's own lighting, so it must run before the object is drawn. A car
// gets the fixed grey whatever the room, and scenery gets the room's ambient and sun colours
// scaled from 0..255 to 0..1.
void FE3DRoom::Light(FE3DObject* object, bool car) {
  R3DCar* model = object ? object->GetModel() : nullptr;
  if (!model) return;
  // Fade amount 0 gives 1, full light, and kFadeMax gives 0, black. The clamp keeps an amount
  // outside that range from brightening the model or turning its colours negative.
  const float d = 1.0f - float(std::clamp(GetFadeAmount(true), 0, kFadeMax)) / float(kFadeMax);
  R3DLighting& l = model->Lighting();
  EnvColour ambient, diffuse;
  if (car) {
    ambient = EnvColour{1.0f, kCarAmbient * d, kCarAmbient * d, kCarAmbient * d};
    diffuse = EnvColour{1.0f, kCarDiffuse * d, kCarDiffuse * d, kCarDiffuse * d};
    std::copy(kCarLightDir, kCarLightDir + 3, l.lightDirection);
  } else {
    ambient = EnvColour{1.0f, d * v_.ambient[0] / 255, d * v_.ambient[1] / 255, d * v_.ambient[2] / 255};
    diffuse = EnvColour{1.0f, d * v_.sun[0] / 255, d * v_.sun[1] / 255, d * v_.sun[2] / 255};
    // Normalised in place, so v_ itself changes and debug keys then nudge a unit vector. The track
    // room's {-0.29, -1.5, 0.29} has length 1.555 and becomes about {-0.19, -0.96, 0.19}. A zero
    // or non-finite length skips the division.
    float* s = v_.sunDir;
    const float len = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
    if (len > 0 && std::isfinite(len))
      for (int k = 0; k < 3; ++k) s[k] /= len;
    std::copy(s, s + 3, l.lightDirection);
  }
  for (int k = 0; k < 3; ++k) {
    l.base[k] = ambient;
    l.lit[k] = diffuse;
  }
  l.valid = 1;
}

FEEmpty3DRoom::FEEmpty3DRoom(const char* id) : FE3DRoom(id) {}

// ---------------------------------------------------------------- spinning rooms

FESpinning3DRoom::FESpinning3DRoom(const char* id, const char* sceneName) : FE3DRoom(id) {
  // Height, distance, spin and light are left to the derived constructor, which calls SetPlacement
  // and then ApplyCamera. ApplyCamera uses scene_, so the scene has to be made here first.
  v_.x = v_.xRot = v_.yRot = v_.zRot = 0;
  scene_ = std::make_unique<FE3DObject>(FE3DObject::kSceneryKind, sceneName, -1, -1, -1, -1, 0, -1, 0, nullptr);
}

FESpinning3DRoom::~FESpinning3DRoom() = default;

// The car may be null, and the room then draws its scenery alone. A new car is placed at once, so
// it does not wait for the next draw to stand in the room.
void FESpinning3DRoom::SetCarObject(FE3DObject* car) {
  FE3DRoom::SetCarObject(car);
  if (car) car->SetPosition(v_.x, v_.y, v_.z);
}

void FESpinning3DRoom::ApplyCamera() {
  FE3DRoom::ApplyCamera();
  scene_->SetPosition(v_.x, v_.y, v_.z);
  if (car_) car_->SetPosition(v_.x, v_.y, v_.z);
}

void FESpinning3DRoom::Draw3D() {
  const float b = blend_;
  // Blend 0 keeps the room's placement and blend 1 gives the close-up at (0, -0.8, 0.3). In the
  // garage (y -1.1, z 4.8) a blend of 0.5 gives y -0.95 and z 2.55. The results stay local, so v_
  // still holds the far placement when the blend goes back.
  const float x = (1 - b) * v_.x, y = (1 - b) * v_.y - kCloseUpDrop * b, z = (1 - b) * v_.z + kCloseUpNear * b;
  scene_->SetPosition(x, y, z);
  if (car_) car_->SetPosition(x, y, z);
  Light(scene_.get(), false);
  Light(car_, true);
  // The angle is written back to v_.yRot, so a spin stopped with 0 holds the room at the angle it
  // had reached.
  if (v_.spin != 0) v_.yRot = SpinAngle();
  Orient(scene_.get(), v_.yRot, v_.xRot, v_.zRot);
  Orient(car_, v_.yRot, v_.xRot, v_.zRot);
  const float t = float(Ticks());
  // Part 9 moves one unit in Rate() ticks and part 8 half as far. Both offsets come from the
  // absolute tick count, so a dropped frame does not slow them.
  OffsetPart(scene_.get(), 8, Vec3{0, 0, t / (2 * Rate())});
  OffsetPart(scene_.get(), 9, Vec3{0, 0, t / Rate()});
  scene_->Draw();
  // The scene and the car are drawn in their own flushes: both stand at
  // the same place, so their bucket order would follow the same key.
  FlushBuckets();
  if (car_) car_->Draw();
}

namespace {
// Part 1 moves one unit in 128 ticks and part 2 one in 192, so after 384 ticks they stand at 3 and
// 2 units. The flag picks the x axis for the factory and z for the garage.
void ScrollParts(FE3DObject* scene, bool alongX) {
  if (!scene || !scene->GetModel()) return;
  const float t = float(Ticks());
  const float a = t / 128.0f, b = t / 192.0f;
  OffsetPart(scene, 1, alongX ? Vec3{a, 0, 0} : Vec3{0, 0, a});
  OffsetPart(scene, 2, alongX ? Vec3{b, 0, 0} : Vec3{0, 0, b});
}

// Copies as many values as a list holds into three-value arrays, so pass exactly three in each.
// The x position and the rotations are not touched, which is why constructors set those
// separately.
void SetPlacement(FERoomValues& v, float y, float z, float spin, float fov, std::initializer_list<float> ambient,
           std::initializer_list<float> sun, std::initializer_list<float> dir) {
  v.y = y, v.z = z, v.spin = spin, v.fieldOfView = fov;
  std::copy(ambient.begin(), ambient.end(), v.ambient);
  std::copy(sun.begin(), sun.end(), v.sun);
  std::copy(dir.begin(), dir.end(), v.sunDir);
}
}  // namespace

FEFactory3DRoom::FEFactory3DRoom(const char* id) : FESpinning3DRoom(id, "factory") {
  SetPlacement(v_, -1.1f, 4.8f, 30, 37.5f, {110, 120, 110}, {50, 50, 50}, {0, -0.99f, 0.1f});
  ApplyCamera();
}

void FEFactory3DRoom::Update() {
  FESpinning3DRoom::Update();
  ScrollParts(scene_.get(), true);
}

FEGarage3DRoom::FEGarage3DRoom(const char* id) : FESpinning3DRoom(id, "garage") {
  SetPlacement(v_, -1.1f, 4.8f, 30, 37.5f, {55, 65, 55}, {120, 120, 120}, {-0.14f, -0.98f, 0.114f});
  ApplyCamera();
}

void FEGarage3DRoom::Update() {
  FESpinning3DRoom::Update();
  ScrollParts(scene_.get(), false);
}

void FEGarage3DRoom::Draw3D() {
  // The car's ground shadow lies on the floor under it (the renderer's
  // materials take no texture matrix, so the floor cannot carry it).
  if (R3DCar* m = car_ ? car_->GetModel() : nullptr) m->shadowFlag = true;
  FESpinning3DRoom::Draw3D();
}

// Tests the latest era first, since a year past first523 is past the earlier limits as well. A
// year equal to a limit counts as reached. The victory room passes its own year as first521 and
// INT32_MAX for the others, which picks "%ser2pc-av.mad".
const char* Room_VictoryMovie(int32_t year, int32_t first521, int32_t first522, int32_t first523) {
  if (year >= first523) return "%ser4pc-av.mad";
  if (year >= first522) return "%ser3pc-av.mad";
  if (year >= first521) return "%ser2pc-av.mad";
  return "%ser1pc-av.mad";
}

FEVictory3DRoom::FEVictory3DRoom(const char* id) : FESpinning3DRoom(id, "victory") {
  SetPlacement(v_, -1.1f, 5.2f, 30, 32, {75, 75, 75}, {110, 110, 110}, {0, -0.98f, 0.2f});
  // The career keeps no era records: it stands in its first era (521)
  // from its own year on, and the later eras are never reached.
  const int32_t year = Career_GetYear();
  movie_ = Room_VictoryMovie(year, year, INT32_MAX, INT32_MAX);
  // "%s" is the movie folder here, not the art folder FEMovie puts there.
  const char* dir = InstallPaths_Get(kInstallPathMovies);
  // Dropping the two characters of "%s" leaves "er2pc-av.mad" to follow the folder. No separator
  // is added, so the folder must end in one; with no folder the bare name is used.
  const std::string path = std::string(dir ? dir : "") + movie_.substr(2);
  player_ = std::make_unique<FEMovie>(path.c_str(), 0, 0, kFEMoviePageSize, kFEMoviePageSize, false, false);
  ApplyCamera();
}

FEVictory3DRoom::~FEVictory3DRoom() = default;

void FEVictory3DRoom::Update() {
  FESpinning3DRoom::Update();
  R3DCar* model = scene_->GetModel();
  if (!player_ || player_->IsBroken() || !model || screenMissing_) return;
  // The movie's frame goes into the screen's page (drawn over the page as
  // painted), which is uploaded again when the drawing ends.
  DrawWindow* page = model->BeginTexturePageDraw(kScreenPage);
  if (!page) {
    // Remembered for the life of the room, so a model without this page is asked once and not on
    // each frame. EndTexturePageDraw is skipped here because no drawing was begun.
    screenMissing_ = true;
    return;
  }
  player_->Update(page);
  model->EndTexturePageDraw(kScreenPage);
}

// ---------------------------------------------------------------- the dealer

FEDealership3DRoom::FEDealership3DRoom(const char* id) : FE3DRoom(id) {
  v_.x = v_.xRot = v_.yRot = v_.zRot = 0;
  SetPlacement(v_, -1.1f, 4.8f, 30, 37.5f, {110, 110, 110}, {110, 110, 110}, {0, -0.99f, 0.15f});
  v_.xOff = 10.53f, v_.zOff = -2.1f;
  const char* names[3] = {"dealer2a", "dealer2b", "dealer2c"};
  // The order matters: Draw3D turns the last letter of a stall name, a to c, into the index 0 to 2
  // of this array.
  for (int i = 0; i < 3; ++i)
    stalls_[i] = std::make_unique<FE3DObject>(FE3DObject::kSceneryKind, names[i], -1, -1, -1, -1, 0, -1, 0, nullptr);
  accessor_ = AccessorRegistry_FindAs<FEPositionableAccessor>("DealerCar.Car");
  // Stands in until the first Update, where KeepShownCar replaces it with the accessor's model
  // code if the accessor is a car accessor.
  shownModel_ = FE3DObject_DefaultCarModel();
  FE3DRoom::ApplyCamera();  // the field of view only
}

FEDealership3DRoom::~FEDealership3DRoom() = default;

// Sets no positions, unlike the other rooms: the stalls are moved from place to place within a
// single draw, so Draw3D positions each object just before drawing it.
void FEDealership3DRoom::ApplyCamera() { FE3DRoom::ApplyCamera(); }

void FEDealership3DRoom::SetCarObject(FE3DObject* car) {
  FE3DRoom::SetCarObject(car);
  if (car) car->SetPosition(v_.x, v_.y, v_.z);
}

// Notes the chosen car so that the next Update can still build it after the choice has moved on.
// An accessor that is not a car accessor leaves the earlier values standing.
void FEDealership3DRoom::KeepShownCar() {
  auto* cars = dynamic_cast<FECarAccessor*>(accessor_);
  if (!cars) return;
  const char* code = cars->GetModelCode();
  shownModel_ = code ? code : "";
  shownStyle_ = cars->GetBodyStyle();
  shownColour0_ = cars->GetExteriorColour();
  shownColour1_ = cars->GetInteriorColour();
}

void FEDealership3DRoom::Update() {
  FE3DRoom::Update();
  // Read before swap_.Update so that the start of a swap can be told from a swap already running.
  // The outgoing car is therefore built once per swap and not on each frame of it.
  const bool wasSwapping = swap_.Swapping();
  const int32_t index = accessor_ ? accessor_->GetIndex() : 0;
  swap_.Update(uint32_t(Ticks()), index);
  if (!wasSwapping && swap_.Swapping() && !FEMachine_IsLite() && car_) {
    // The outgoing car: the car shown until now, at the roof's level.
    outgoing_ = std::make_unique<FE3DObject>(FE3DObject::kCarKind, shownModel_.c_str(), int32_t(shownColour0_),
                                             int32_t(car_->Setup().colorConfig[3]), int32_t(shownColour1_),
                                             int32_t(car_->Setup().colorConfig[2]), car_->Setup().stripePackage,
                                             car_->Setup().raceNumber, shownStyle_, nullptr);
    outgoing_->SetAnimationLevel(1, car_->GetAnimationLevel(1));
    outgoing_->SetScale(car_->GetScale());
  }
  SetInputBlocked(swap_.InputBlocked());
  // Has to come last: the outgoing car above is built from the values noted on the previous
  // Update, and noting the new choice earlier would make both cars the same.
  KeepShownCar();
}

void FEDealership3DRoom::PlaceAndDraw(FE3DObject* o, float x, float y, float z) {
  if (!o) return;
  o->SetPosition(x, y, z);
  o->Draw();
  FlushBuckets();
}

void FEDealership3DRoom::PlaceAndReflect(FE3DObject* o, const char* name, int32_t lod, float x, float y, float z) {
  if (!o) return;
  o->SetPosition(x, y, z);
  o->SetSecondaryLod(lod);
  o->DrawSecondary();
  FlushBuckets();
  // Keeps what was mirrored and where, at which level, beside the list drawn_ of the stalls;
  // Draw3D empties both at its start.
  reflections_.push_back({name, lod, x, z});
}

void FEDealership3DRoom::Draw3D() {
  for (auto& s : stalls_) Light(s.get(), false);
  Light(car_, true);
  Light(outgoing_.get(), true);
  const int32_t count = accessor_ ? accessor_->GetCount() : 0;
  // The dealer keeps its angle in spinAngle_ and not in v_.yRot, because only the cars turn while
  // the stalls stay at a fixed 0.5. With spin 0 the angle holds.
  if (v_.spin != 0) spinAngle_ = Room_SpinAngle(spinAngle_, uint32_t(Ticks()), uint32_t(Rate()), v_.spin);
  for (auto& s : stalls_) Orient(s.get(), 0.5f, v_.xRot, 0);
  Orient(car_, spinAngle_, v_.xRot, 0);
  Orient(outgoing_.get(), spinAngle_, v_.xRot, 0);
  // Part 1 of the stalls takes its y offset from the cars' angle, so the two keep moving together
  // and stop together.
  if (stalls_[0]->GetModel())
    for (auto& s : stalls_) OffsetPart(s.get(), 1, Vec3{0, spinAngle_, 0});

  DealerPlacement p;
  p.x = v_.x, p.y = v_.y, p.z = v_.z, p.xOff = v_.xOff, p.zOff = v_.zOff, p.blend = blend_;
  const DealerRow row = swap_.Row(p, FEMachine_IsLite());
  drawn_.clear();
  reflections_.clear();
  // The first pass: the row's reflection on the floor (the secondary
  // levels mirrored under the ground), each in its own flush, before the
  // row itself.  A lite machine draws none.
  const int32_t at = swap_.Previous() - swap_.Current();
  if (!FEMachine_IsLite()) {
    for (int32_t i = row.lo; i <= row.hi; ++i) {
      // Added in 64 bits so that an index near the int32 limit cannot overflow. Places before the
      // first car come out negative and stay empty: at car 0, row place -1 is skipped.
      const int64_t n = int64_t(swap_.Current()) + i;
      if (n < 0) continue;
      const char* name = Room_DealerStallModel(n, count);
      // Character 7 of the name is its last letter: "dealer2b" gives 'b' - 'a' = 1, the second
      // stall. The name must therefore be one of the three loaded in the constructor.
      PlaceAndReflect(stalls_[name[7] - 'a'].get(), name, 1, row.x0 + float(i) * v_.xOff, row.y,
                      row.z0 + float(i) * v_.zOff);
    }
    PlaceAndReflect(car_, "car", 3, row.x0, row.y, row.z0);
    if (swap_.Swapping() && outgoing_)
      PlaceAndReflect(outgoing_.get(), "outgoing", 3, row.x0 + float(at) * v_.xOff, row.y,
                      row.z0 + float(at) * v_.zOff);
  }
  // Each stall model may stand in several places: every placement is
  // drawn in its own flush.
  for (int32_t i = row.lo; i <= row.hi; ++i) {
    const int64_t n = int64_t(swap_.Current()) + i;
    if (n < 0) continue;
    const char* name = Room_DealerStallModel(n, count);
    const int which = name[7] - 'a';
    const float x = row.x0 + float(i) * v_.xOff, z = row.z0 + float(i) * v_.zOff;
    drawn_.push_back({name, x, z});
    PlaceAndDraw(stalls_[which].get(), x, row.y, z);
  }
  PlaceAndDraw(car_, row.x0, row.y, row.z0);
  if (swap_.Swapping() && outgoing_) {
    // The outgoing car is an object of its own, so parts 6 and 7 are given the positions they have
    // on the current car before it is drawn. Both models must be loaded for that.
    if (car_ && car_->GetModel() && outgoing_->GetModel())
      for (int32_t part : {6, 7}) outgoing_->GetModel()->SetFilePosition(part, car_->GetModel()->GetFilePosition(part));
    PlaceAndDraw(outgoing_.get(), row.x0 + float(at) * v_.xOff, row.y, row.z0 + float(at) * v_.zOff);
  }
}

// ---------------------------------------------------------------- the track wall

FETrackSelect3DRoom::FETrackSelect3DRoom(const char* id) : FE3DRoom(id) {
  v_.x = v_.yRot = v_.zRot = 0;
  // The same height, distance and tilt as the start of the way in, which Draw3D writes out again
  // as -4.8, 6.2 and -0.04. Change both together, or the view jumps when the way in begins.
  SetPlacement(v_, -4.8f, 6.2f, 20, 25, {55, 65, 76}, {115, 115, 115}, {-0.29f, -1.5f, 0.29f});
  v_.xRot = -0.04f;
  track_ = std::make_unique<FE3DObject>(FE3DObject::kSceneryKind, "track", -1, -1, -1, -1, 0, -1, 0, nullptr);
  wall3d_ = std::make_unique<FE3DObject>(FE3DObject::kSceneryKind, "trackwall", -1, -1, -1, -1, 0, -1, 0, nullptr);
  // Looks the game type up on each call, so the wall follows a change of type while the room is
  // open. Without that accessor it takes the network type.
  source_ = [](TrackRaceSettings* out) {
    auto* type = AccessorRegistry_FindAs<FEPositionableAccessor>("Game.GameType");
    return Track_GetRaceSettings(type ? type->GetIndex() : kFEGameTypeNetwork, out);
  };
  slideStart_ = Ticks();
  ApplyCamera();
}

R3DCar* FETrackSelect3DRoom::WallModel() const { return wall3d_->GetModel(); }

// The second remainder brings negative slots into range: -1 gives (-1 + 3) % 3 = 2 and so page 2,
// while slot 4 becomes 1 and gives page 3.
int32_t FETrackSelect3DRoom::PanelPage(int32_t slot) {
  static constexpr int32_t kPages[kPanelSlots] = {1, 3, 2};
  return kPages[((slot % kPanelSlots) + kPanelSlots) % kPanelSlots];
}

FETrackSelect3DRoom::~FETrackSelect3DRoom() = default;

void FETrackSelect3DRoom::ApplyCamera() {
  FE3DRoom::ApplyCamera();
  track_->SetPosition(v_.x, v_.y, v_.z);
  wall3d_->SetPosition(v_.x, v_.y, v_.z);
}

// The order of steps matters: the change is found by comparing with the last frame's values, which
// are overwritten next, and the panels are painted before Slide moves the strip, so a slide that
// starts brings in a finished picture.
void FETrackSelect3DRoom::Update() {
  FE3DRoom::Update();
  TrackRaceSettings settings;
  const TrackListEntry* track = source_ ? source_(&settings) : nullptr;
  if ((lastTrack_ && track != lastTrack_) || settings.mirror != lastMirror_ || settings.reverse != lastReverse_) {
    // Another track or direction: the wall turns a face the way the last
    // track command went (up after a step back, down after a step on,
    // whatever the list's indexes did at a wrap), and shows its pictures
    // from picture 0, at once.  The first look at the track (the page
    // opening on a mirrored or reversed one) turns nothing.
    if (seenTrack_) wall_.Step(FECallBackList_Flags().trackStepDirection == 1);
    // Both values are set one step back, because RefreshPanels advances before it draws. With
    // slide count 2 it goes to slot 0 and picture 0, which is the slot the coming slide shows.
    panelSlot_ = slideCount_;
    picture_ = kPictures - 1;
    forceRefresh_ = true;
    // A slide already under way is left to finish, since the new picture goes into the very slot
    // it is bringing round.
    if (!sliding_) {
      sliding_ = true;
      slideStart_ = Ticks();
    }
  }
  seenTrack_ = true;
  lastTrack_ = track;
  lastMirror_ = settings.mirror;
  lastReverse_ = settings.reverse;
  const bool turning = wall_.Update(uint32_t(Ticks()));
  v_.yRot = wall_.YRot();
  SetInputBlocked(turning);
  RefreshPanels(track, settings.mirror, settings.reverse);
  Slide();
}

// When a slide ends and the count goes from 0 to 1, the wanted slot becomes 2 while panelSlot_ is
// still 1, so one pass paints slot 2 with the next picture and the loop stops. A forced refresh
// gets at least one pass even if the slot already matches.
void FETrackSelect3DRoom::RefreshPanels(const TrackListEntry* track, bool mirror, bool reverse) {
  // The slot the next slide brings round gets the next picture; at most
  // one round of the slots a frame.
  for (int32_t k = 0; k < kPanelSlots && (forceRefresh_ || panelSlot_ != (slideCount_ + 1) % kPanelSlots); ++k) {
    forceRefresh_ = false;
    panelSlot_ = (panelSlot_ + 1) % kPanelSlots;
    picture_ = (picture_ + 1) % kPictures;
    DrawPanel(track, panelSlot_, picture_, mirror, reverse);
  }
}

namespace {
// A sheet entry ready to draw (unpacked); freed by the caller when it is
// not the entry itself.
Shape* Entry(const ShapeBank* bank, int32_t index) {
  // An index past the sheet's end gives null, and DrawPanel then leaves that picture or label out.
  Shape* s = index < SHAPE_count(bank) ? SHAPE_index(bank, index) : nullptr;
  return s ? SHAPE_unpack(s) : nullptr;
}
// Compares with the entry in the sheet to see whether unpacking made a block of its own, so pass
// the same bank and index as to Entry. An entry inside the sheet must not be freed here, as it
// goes with the sheet.
void Release(Shape* drawn, const ShapeBank* bank, int32_t index) {
  if (drawn && drawn != SHAPE_index(bank, index)) MEM_free(drawn);
}
}  // namespace

void FETrackSelect3DRoom::DrawPanel(const TrackListEntry* track, int32_t slot, int32_t picture, bool mirror,
                                    bool reverse) {
  R3DCar* wall = wall3d_->GetModel();
  if (!track || !wall) return;
  // The wall name was checked as a plain file name when the list was read.
  const std::string name(track->wallName, strnlen(track->wallName, sizeof track->wallName));
  const char* dir = InstallPaths_Get(kInstallPathTrackPictures);
  const std::string path = std::string(dir ? dir : "") + name + ".fsh";
  // A track without pictures, or with a sheet refused or entries that
  // cannot be drawn, keeps its panels as they are: warnings only.
  KilnWarningScope quiet;
  // The last path that failed is remembered, so a track without a sheet does not go to the disk
  // again for each new panel. Only one path is kept, and another failure replaces it.
  ShapeBank* sheet = path != missingSheet_ ? DataPath_LoadShapeFile(path.c_str(), 0) : nullptr;
  if (!sheet) {
    missingSheet_ = path;
    return;
  }
  const int32_t page = PanelPage(slot);
  if (wall->BeginTexturePageDraw(page)) {
    // The sheet is this panel's own copy: mirroring flips its entries in
    // place.
    int32_t width = 0;
    if (Shape* p = Entry(sheet, picture)) {
      width = SHAPE_width(p);
      if (mirror) SHAPE_horizflip(p);  // refuses (reports) a shape of fewer than 8 bits
      SHAPE_draw(p, 0, 0);
      Release(p, sheet, picture);
    }
    // Only picture 0 carries a label, forward or reverse.
    const int32_t labelIndex = reverse ? kReverseLabel : kForwardLabel;
    if (picture == 0)
      if (Shape* l = Entry(sheet, labelIndex)) {
        // On a mirrored track the label's place is mirrored but its shape is not flipped. With a
        // picture 256 wide, a label 60 wide at 20 moves to 256 - 20 - 60 = 176.
        const int32_t x = mirror ? width - SHAPE_posx(l) - SHAPE_width(l) : SHAPE_posx(l);
        drawtransparent(l, x, SHAPE_posy(l));
        Release(l, sheet, labelIndex);
      }
    wall->EndTexturePageDraw(page);
  }
  // Freed after the last use of its entries, and also when the page could not be opened for
  // drawing.
  MEM_free(sheet);
}

// slideStart_ serves both phases, as the start of the slide while sliding_ is set and as the start
// of the rest otherwise, so each change of phase resets it.
void FETrackSelect3DRoom::Slide() {
  const int32_t now = Ticks();
  float x = slideCount_ == 0 ? 0.001f : float(slideCount_) * kSlideStep;
  if (sliding_) {
    const float f = float(now - slideStart_) / float(kSlideTicks);
    if (f > 1) {
      // The strip does not jump here: x was taken from the old count and still gets a full step
      // below. From count 1 that makes 0.3334 + 0.3334 = 0.6668, the same as count 2 gives on the
      // next frame.
      slideCount_ = (slideCount_ + 1) % kPanelSlots;
      sliding_ = false;
      slideStart_ = now;
    }
    x += std::min(f, 1.0f) * kSlideStep;
  } else if (now - slideStart_ > kSlideIdleTicks) {
    sliding_ = true;
    slideStart_ = now;
  }
  for (int32_t part = 20; part <= 31; ++part) OffsetPart(wall3d_.get(), part, Vec3{x, 0, 0});
}

void FETrackSelect3DRoom::Draw3D() {
  // The camera's way in: from the far view to the wall over 300 ticks,
  // once, from the first frame the room is fully shown.
  if (!introStarted_ && IsShown()) {
    introStarted_ = true;
    introStart_ = Ticks();
  }
  if (introStarted_) {
    // After 150 ticks f is 0.5, which gives y -4.0, z 4.05 and tilt -0.02. From tick 300 on it
    // stays at 1, and these three values are still written on each draw, so debug nudges to them
    // do not last.
    const float f = std::clamp(float(Ticks() - introStart_) / float(kIntroTicks), 0.0f, 1.0f);
    v_.y = -4.8f + (-3.2f + 4.8f) * f;
    v_.z = 6.2f + (1.9f - 6.2f) * f;
    v_.xRot = -0.04f * (1 - f);
    ApplyCamera();
  }
  Light(track_.get(), false);
  Light(wall3d_.get(), false);
  const float t = float(Ticks());
  OffsetPart(wall3d_.get(), 13, Vec3{t / 128, 0, 0});
  OffsetPart(wall3d_.get(), 14, Vec3{t / 128, 0, 0});
  Orient(track_.get(), v_.yRot, v_.xRot, v_.zRot);
  track_->Draw();
  FlushBuckets();
  // One wall model makes all four sides, turned a quarter further each time (angles count in whole
  // turns). The flush sends each side off before the same object is turned again; after the fourth
  // there is no further turn here.
  for (int face = 0; face < 4; ++face) {
    Orient(wall3d_.get(), v_.yRot + 0.25f * float(face), v_.xRot, v_.zRot);
    wall3d_->Draw();
    if (face < 3) FlushBuckets();
  }
}

// ---------------------------------------------------------------- the registry

namespace {

struct Registration {
  std::string id;
  FE3DRoom_Factory make;
};
// A static inside a function is built on first use, so rooms can be registered even while other
// files' globals are still being set up.
std::vector<Registration>& Registrations() {
  static std::vector<Registration> r;
  return r;
}
std::map<std::string, FE3DRoom_Factory>& Map() {
  static std::map<std::string, FE3DRoom_Factory> m;
  return m;
}

template <class T>
FE3DRoom* Make(const char* id) {
  // The new room belongs to the caller, as the registry keeps no pointer to it.
  return new T(id);
}

}  // namespace

// Rows are added without a check for duplicates; Build settles those. The id can be created only
// after the next Build, and a null id or factory is ignored.
void FE3DRoomRegistry_Register(const char* id, FE3DRoom_Factory make) {
  if (!id || !make) return;
  Registrations().push_back({id, make});
}

void FE3DRoomRegistry_RegisterBuiltIns() {
  FE3DRoomRegistry_Register("ID_DEALER", &Make<FEDealership3DRoom>);
  FE3DRoomRegistry_Register("ID_NONE", &Make<FEEmpty3DRoom>);
  FE3DRoomRegistry_Register("ID_FACTORY", &Make<FEFactory3DRoom>);
  FE3DRoomRegistry_Register("ID_GARAGE", &Make<FEGarage3DRoom>);
  FE3DRoomRegistry_Register("ID_TRACK", &Make<FETrackSelect3DRoom>);
  FE3DRoomRegistry_Register("ID_VICTORY", &Make<FEVictory3DRoom>);
}

// Empties the list but not the map, so rooms already built can still be created until the next
// Build or Free.
void FE3DRoomRegistry_ClearRegistrations() { Registrations().clear(); }

// Looks in the registration list and not in the map, so it can answer true for an id that Create
// does not know before Build.
bool FE3DRoomRegistry_Has(const char* id) {
  if (!id) return false;
  for (const Registration& r : Registrations())
    if (r.id == id) return true;
  return false;
}

void FE3DRoomRegistry_Build() {
  Map().clear();
  // Assigning in list order lets the last registration of an id win, so registering an id again
  // after the built-in rooms replaces that room.
  for (const Registration& r : Registrations()) Map()[r.id] = r.make;
}

// The registrations stay, so another Build brings the same rooms back.
void FE3DRoomRegistry_Free() { Map().clear(); }

// A null or unknown id, or an empty map, gives null, which the caller has to check.
FE3DRoom* FE3DRoomRegistry_Create(const char* id) {
  if (!id) return nullptr;
  auto it = Map().find(id);
  return it == Map().end() ? nullptr : it->second(id);
}
