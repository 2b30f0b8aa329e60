/*
 * Draws the name logo of a car from two neighbouring shapes of one sheet. On each update it turns
 * the chosen car, or the chronicle's shape name, into a sheet path and an even shape index, and
 * swaps the loaded sheet only when one of the two differs from what is held. Drawing needs both
 * shapes, so nothing appears until a load has found the pair. The chronicle source is a single
 * pointer shared by all the controls.
 */
#include "frontend/common/controls/fe_carlogo.h"

#include <cctype>
#include <cstring>

#include "frontend/common/accessors/fe_accessor.h"
#include "frontend/common/accessors/fe_caraccessor.h"
#include "frontend/common/base/fe_draw.h"
#include "frontend/common/base/fe_shape_cache.h"
#include "frontend/common/cars/fe_career.h"
#include "frontend/common/cars/fe_carlist.h"
#include "game/common/app/install_paths.h"
#include "kiln/pc/datapath.h"

namespace {

constexpr int32_t kFrontendArt = 37;
FECarLogo_ChronicleSource g_chronicle = nullptr;

std::string SheetPath(const std::string& name) {
  const char* dir = InstallPaths_Get(kFrontendArt);
  return std::string(dir ? dir : "") + name + ".fsh";
}

const CarListEntry* EntryOf(FECarAccessor* a) { return a ? a->GetSelectedModel() : nullptr; }

}  // namespace

// The outputs are written only on success. "12abc" gives pair 20 * 1 + 2 * 2 = 24 and sheet "abc".
bool FECarLogo_ParseChronicleName(const char* name, int32_t* pairIndex, std::string* sheet) {
  if (!name || std::strlen(name) < 3) return false;
  // isdigit is undefined for negative values, which a plain char above 127 can be, hence the
  // casts.
  if (!std::isdigit(static_cast<unsigned char>(name[0])) || !std::isdigit(static_cast<unsigned char>(name[1])))
    return false;
  *pairIndex = 20 * (name[0] - '0') + 2 * (name[1] - '0');
  *sheet = name + 2;
  return true;
}

void FECarLogo_SetChronicleSource(FECarLogo_ChronicleSource source) { g_chronicle = source; }

FECarLogoControl::FECarLogoControl() = default;
FECarLogoControl::~FECarLogoControl() {
  ReleaseSheet();
  glint_.Release();
}

// The path is the key for the release, so it is cleared only afterwards. With an empty path
// nothing is released, so repeated calls are harmless.
void FECarLogoControl::ReleaseSheet() {
  if (!sheet_.empty()) FEShapeCache_Release(sheet_.c_str());
  sheet_.clear();
  pair_ = -1;
  shapes_[0] = shapes_[1] = nullptr;
}

void FECarLogoControl::OnInUse() {
  FEControl::OnInUse();
  ReleaseSheet();
  cars_ = BindAccessor<FECarAccessor>("data.accessor");
  other_ = FindStringAttribute("data.othersource", "");
  align_ = FindIntAttribute("data.align", 0);
  glint_.Load(0);
}

void FECarLogoControl::OnNotInUse() {
  ReleaseSheet();
  glint_.Release();
}

void FECarLogoControl::Update() {
  FEControl::Update();
  std::string name;
  int32_t pair = -1;
  if (other_ == "Chron") {
    const char* shapeName = g_chronicle ? g_chronicle() : nullptr;
    if (!FECarLogo_ParseChronicleName(shapeName, &pair, &name)) name.clear();
  } else {
    const CarListEntry* e = nullptr;
    if (other_ == "FactoryDriver") e = EntryOf(AccessorRegistry_FindAs<FECarAccessor>("FactoryDriver.Car"));
    else if (other_ == "EndOfEra") e = EntryOf(AccessorRegistry_FindAs<FECarAccessor>("PrizeCars.Car"));
    else if (other_ == "FactoryDriverPrize") e = CarList_GetById(Missions_GetPrizeCarId());
    else if (cars_) e = EntryOf(cars_);
    else if (other_ == "CarCompare1") e = EntryOf(CarCompare_GetSource());
    if (e) {
      // The field is read up to its own size, so a name that fills it without a terminator is
      // still copied correctly.
      name.assign(e->logoSheet, strnlen(e->logoSheet, sizeof e->logoSheet));
      pair = 2 * int32_t(e->logo);
    }
  }
  std::string path;
  if (!name.empty() && DataPath_PlainName(name.c_str())) path = SheetPath(name);
  if (!path.empty() && !DataPath_FileExists(path.c_str())) path.clear();
  // sheet_ and pair_ are kept even when the sheet has too few shapes, so such a sheet is not
  // loaded again on every update.
  if (path == sheet_ && pair == pair_) return;
  ReleaseSheet();
  if (path.empty() || pair < 0) return;
  FEShapeCache_Load(path.c_str());
  sheet_ = path;
  pair_ = pair;
  // The sum is widened so that the largest pair cannot overflow. Without room for both shapes the
  // pointers stay null.
  if (int64_t(pair) + 1 < FEShapeCache_GetShapeCount(path.c_str())) {
    shapes_[0] = FEShapeCache_GetShape(path.c_str(), pair);
    shapes_[1] = FEShapeCache_GetShape(path.c_str(), pair + 1);
  }
}

void FECarLogoControl::Draw(FERT::Point origin) {
  if (!HasLogo()) return;
  const FERT::Rect r = GetScreenRect();
  const int32_t w1 = shapes_[0]->width;
  // A second shape of height 1 counts as absent: it adds no width and is not drawn. With widths
  // 100 and 40, alignment 1 moves the start 70 left of the rectangle's left edge and alignment 2
  // moves it 140.
  const int32_t w2 = shapes_[1]->height == 1 ? 0 : shapes_[1]->width;
  float x = float(r.left + origin.x);
  if (align_ == 1) x -= float(w1 + w2) / 2;
  if (align_ == 2) x -= float(w1 + w2);
  const float y = float(r.top + origin.y) + float(r.bottom - r.top - shapes_[0]->height) / 2;
  const uint32_t alpha = uint32_t(GetTransitionAlpha()) & 0xFF;
  const uint32_t white = alpha << 24 | 0xFFFFFF;
  FEDraw_AddShape(shapes_[0], x, y, white, 0, false);
  if (w2 > 0) FEDraw_AddShape(shapes_[1], x + float(w1), y, white, 0, false);
  // The glint gets about a quarter of the logo's alpha: 255 gives 64, and 128 gives 32.
  glint_.Draw(y, (alpha * 64 / 255) << 24 | 0xFFFFFF);
}

namespace {
FERT::Control* MakeLogo(const char*) { return new FECarLogoControl(); }
}  // namespace

void FECarLogo_Register() { ControlFactory_Add("VLX5.CarLogo", &MakeLogo); }
