// The factory and prize-map picture controls; see fe_factory_controls.h.
#include "frontend/common/controls/fe_factory_controls.h"

#include <cstring>

#include "frontend/common/accessors/fe_factory.h"
#include "frontend/common/base/fe_draw.h"
#include "frontend/common/base/fe_shape_cache.h"
#include "frontend/common/cars/fe_career.h"
#include "game/common/app/install_paths.h"
#include "kiln/cmn/error.h"
#include "kiln/pc/datapath.h"

namespace {

constexpr const char* kPeopleSheet = "FactoryPeople";
constexpr int32_t kMapShape = 0;

template <class T>
FERT::Control* Make(const char*) {
  return new T;
}

}  // namespace

// An empty name is sorted out before the plain-name test, so having no mission or no map for the
// era gives "" without a warning. No separator is added, so the folder string has to end in its
// own.
std::string FactoryControls_SheetPath(int32_t installEntry, const char* name) {
  if (!name || !*name) return "";
  if (!DataPath_PlainName(name)) {
    KILN_WARNING("FactoryControls_SheetPath - the sheet name \"%.40s\" is not a plain file name; nothing is shown\n",
                 name);
    return "";
  }
  const char* dir = InstallPaths_Get(installEntry);
  return std::string(dir ? dir : "") + name + ".fsh";
}

const char* FactoryControls_PrizeMapSheet(int32_t era) {
  switch (era) {
    case 521: return "mclass";
    case 522: return "mgold";
    case 523: return "mmod";
    default: return nullptr;
  }
}

// ---- Shared: one shape of a held sheet ----------------------------------------------

FESheetPictureControl::~FESheetPictureControl() { Release(); }

// Overwrites sheet_ without releasing what it held, so callers first call Release or check that
// Sheet() is empty.
void FESheetPictureControl::Load(const std::string& path) {
  if (path.empty()) return;
  // A missing sheet shows no picture (the cache warns); the screen goes on.
  FEShapeCache_Load(path.c_str());
  // The path is kept only if the cache really holds the sheet; after a failed load Release then
  // has nothing to give back.
  if (FEShapeCache_References(path.c_str()) > 0) sheet_ = path;
}

// Clearing the path makes a second call harmless to the cache's count, as when the control is
// destroyed after OnNotInUse. The shape came from the sheet, so it is dropped with it.
void FESheetPictureControl::Release() {
  // Released by the name it was loaded under.
  if (!sheet_.empty()) FEShapeCache_Release(sheet_.c_str());
  sheet_.clear();
  shape_ = nullptr;
}

void FESheetPictureControl::Pick(int32_t index) {
  shape_ = sheet_.empty() ? nullptr : FEShapeCache_GetShape(sheet_.c_str(), index);
}

void FESheetPictureControl::Draw(FERT::Point origin) {
  FEControl::Draw(origin);
  if (IsHidden()) return;
  // Runs before shape_ is tested, so a shape picked there is drawn in this same frame; a hidden
  // control skips it.
  BeforeDraw();
  if (!shape_) return;
  const FERT::Rect r = GetScreenRect();
  const FERT::Point at = ApplyTransitionOffset({r.left, r.top});
  FEDraw_AddShape(shape_, float(at.x), float(at.y), FEColour_WhiteAlpha(GetTransitionAlpha()), 0, false);
}

// ---- Factory person -----------------------------------------------------------------

void FEFactoryDriverPictureControl::OnInUse() {
  FESheetPictureControl::OnInUse();
  profile_ = std::strcmp(FindStringAttribute("data.source", ""), "profile") == 0;
  // Coming into use again without a release keeps the picture and takes no second hold on the
  // sheet. A sheet held without a shape is only picked from again.
  if (!Picture()) {
    if (Sheet().empty()) Load(FactoryControls_SheetPath(kFactoryArtEntry, kPeopleSheet));
    Pick(profile_ ? Factory_ProfilePictureShape(Factory_GetProfile()) : Missions_GetNarrator());
  }
}

// The narrator's shape stays as picked in OnInUse.
void FEFactoryDriverPictureControl::BeforeDraw() {
  if (profile_) Pick(Factory_ProfilePictureShape(Factory_GetProfile()));
}

// ---- Maps ---------------------------------------------------------------------------

void FEFactoryDriverMapControl::OnInUse() {
  FESheetPictureControl::OnInUse();
  // The mission may have changed since the last use and with it the path, so the old sheet is
  // given back before the new one is loaded.
  Release();
  Load(FactoryControls_SheetPath(kFactoryMissionMapEntry, Missions_GetMapSheet()));
  Pick(kMapShape);
}

void FEPrizeCarMapControl::OnInUse() {
  FESheetPictureControl::OnInUse();
  Release();
  // An era without a map gives a null name, then an empty path, and Load leaves the control
  // without a sheet, so Pick sets no shape.
  Load(FactoryControls_SheetPath(kFactoryArtEntry, FactoryControls_PrizeMapSheet(Career_GetEra())));
  Pick(kMapShape);
}

void FEFactoryControls_Register() {
  ControlFactory_Add("VLX5.FACTORYPIC", Make<FEFactoryDriverPictureControl>);
  ControlFactory_Add("VLX5.FACTORYMAP", Make<FEFactoryDriverMapControl>);
  ControlFactory_Add("VLX5.PRIZERACEMAP", Make<FEPrizeCarMapControl>);
}
