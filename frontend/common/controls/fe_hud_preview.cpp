/*
 * Keeps the player's race display options in step with the HUD layout store while the control is
 * in use, and paints a small picture of the elements they switch on. ReadAttributes finds the
 * accessors by name, OnInUse loads the shapes and opens the store, and OnNotInUse writes the
 * options back and closes it. Each Draw first checks whether another screen layout was chosen and,
 * if so, swaps the store over. Option values cross between accessors and store only at opening and
 * closing, while element positions are read from the open store on every drawing.
 */
#include "frontend/common/controls/fe_hud_preview.h"

#include <algorithm>

#include "frontend/common/accessors/fe_accessor_kinds.h"
#include "frontend/common/base/fe_decor.h"
#include "frontend/common/base/fe_draw.h"
#include "frontend/common/base/fe_shape_cache.h"
#include "frontend/common/cars/fe_playerinfo.h"
#include "game/common/app/install_paths.h"
#include "game/common/hud/hud_layout.h"
#include "kiln/cmn/error.h"

namespace {

constexpr int kInstallPathArt = 37;
// The design display the HUD's shapes are drawn for.
constexpr float kDesignWidth = 640, kDesignHeight = 480;

// Pairs an accessor's name with the store functions for the same option, so that loading and
// saving are each one loop. The rows must stand in the order of the Option enum, because one index
// picks both the row here and the accessor in options_.
struct OptionRow {
  const char* name;
  int32_t (*get)();
  void (*set)(int32_t);
};
// Index 0, the screen layout, selects the record itself.
const OptionRow kRows[FEHudDisplayControl::kOptionCount] = {
    {"Display.ScreenLayout", nullptr, nullptr},
    {"Display.Speedometer", &HudLayout_GetSpeedometer, &HudLayout_SetSpeedometer},
    {"Display.SpeedUnits", &HudLayout_GetSpeedUnits, &HudLayout_SetSpeedUnits},
    {"Display.Tach", &HudLayout_GetTach, &HudLayout_SetTach},
    {"Display.Damage", &HudLayout_GetDamage, &HudLayout_SetDamage},
    {"Display.Map", &HudLayout_GetMap, &HudLayout_SetMap},
    {"Display.MapScale", &HudLayout_GetMapScale, &HudLayout_SetMapScale},
    {"Display.OppList", &HudLayout_GetOppList, &HudLayout_SetOppList},
    {"Display.SplitTimes", &HudLayout_GetSplitTimes, &HudLayout_SetSplitTimes},
    {"Display.DispCols", &HudLayout_GetDispCols, &HudLayout_SetDispCols},
    {"Display.Translucency", &HudLayout_GetTranslucency, &HudLayout_SetTranslucency},
    {"Display.RearView", &HudLayout_GetRearView, &HudLayout_SetRearView},
    {"Display.RecordTime", &HudLayout_GetRecordTime, &HudLayout_SetRecordTime},
    {"Display.Gear", &HudLayout_GetGear, &HudLayout_SetGear},
};

// Shapes of "hud.fsh" by what they show.
enum : int32_t {
  // The values index shapes_, which is filled by shape number from the sheet, so they must stay
  // below kFEHudPreviewShapes.
  kShapeBackground = 0,
  kShapeDamageRows = 1,
  kShapeDamageRowsAlt = 2,
  kShapeDamagePicture = 3,
  kShapeMap = 4,
  kShapeMapWhole = 5,
  kShapeOppList = 6,
  kShapeMirror = 7,
  kShapeSplitTimes = 10,
  kShapeGear = 11,
  kShapeDigital = 12,
  kShapeSpeedometerDial = 13,
  kShapeTachDial = 14,
};

FERT::Control* Make(const char*) { return new FEHudDisplayControl; }

}  // namespace

FEHudDisplayControl::FEHudDisplayControl() {
  const char* dir = InstallPaths_Get(kInstallPathArt);
  // A null folder becomes an empty string, because a std::string must not be built from a null
  // pointer; the sheet then goes by its bare name.
  sheet_ = std::string(dir ? dir : "") + "hud.fsh";
}

// Saves and releases if the control dies while still in use. After an ordinary OnNotInUse the
// inUse_ test makes this call do nothing.
FEHudDisplayControl::~FEHudDisplayControl() { OnNotInUse(); }

void FEHudDisplayControl::ReadAttributes() {
  FEControl::ReadAttributes();
  // An entry may be null, so each use tests it. Such an option counts as 0 in the picture, and
  // saving leaves its value in the record alone.
  for (int32_t i = 0; i < kOptionCount; ++i) options_[i] = AccessorRegistry_FindAs<FEPositionableAccessor>(kRows[i].name);
  inUse_ = false;
  shownLayout_ = LayoutIndex();
}

int32_t FEHudDisplayControl::LayoutIndex() const {
  return options_[kScreenLayout] ? options_[kScreenLayout]->GetIndex() : 0;
}

void FEHudDisplayControl::OpenStore(int32_t layout) {
  auto* modes = AccessorRegistry_FindAs<FEScreenResolutionAccessor>("Graphics.Resolutions");
  width_ = modes ? modes->GetSelectedWidth() : 0;
  height_ = modes ? modes->GetSelectedHeight() : 0;
  // DrawPicture divides by both sizes, so neither may be left at zero; one bad value replaces the
  // pair.
  if (width_ <= 0 || height_ <= 0) {
    width_ = static_cast<int32_t>(kDesignWidth);
    height_ = static_cast<int32_t>(kDesignHeight);
  }
  // The store checks the name before it joins it to the save folder.
  HudLayout_Acquire(PlayerInfo_GetName(), layout, width_, height_);
  // Starts at 1 because the layout row has null functions; its index has already chosen the record
  // acquired above.
  for (int32_t i = kScreenLayout + 1; i < kOptionCount; ++i)
    if (options_[i]) options_[i]->SetIndex(kRows[i].get());
}

void FEHudDisplayControl::SaveAndCloseStore() {
  // The accessors go into the record first, then the record is saved, then released; in another
  // order the last edits would miss the file.
  for (int32_t i = kScreenLayout + 1; i < kOptionCount; ++i)
    if (options_[i]) kRows[i].set(options_[i]->GetIndex());
  HudLayout_Save();
  HudLayout_Release();
}

void FEHudDisplayControl::OnInUse() {
  FEControl::OnInUse();
  // A second call must not load the sheet or acquire the store again, since OnNotInUse gives each
  // back only once.
  if (inUse_) return;
  inUse_ = true;
  {
    KilnWarningScope optional;  // without its pictures the control still keeps the options
    FEShapeCache_Load(sheet_.c_str());
  }
  sheetLoaded_ = true;
  for (int32_t i = 0; i < kFEHudPreviewShapes; ++i) shapes_[i] = FEShapeCache_GetShape(sheet_.c_str(), i);
  shownLayout_ = LayoutIndex();
  OpenStore(shownLayout_);
}

void FEHudDisplayControl::OnNotInUse() {
  if (!inUse_) return;
  if (sheetLoaded_) FEShapeCache_Release(sheet_.c_str());
  sheetLoaded_ = false;
  // These pointers came from the sheet that was just released, so none may be kept.
  std::fill(std::begin(shapes_), std::end(shapes_), nullptr);
  SaveAndCloseStore();
  inUse_ = false;
}

void FEHudDisplayControl::Draw(FERT::Point origin) {
  FEControl::Draw(origin);
  if (!inUse_) return;
  // The layout is polled here, ahead of the hidden test, so a hidden control still follows a
  // change.
  const int32_t layout = LayoutIndex();
  if (layout != shownLayout_) {
    // The old layout's options are saved before the new one's are read.
    SaveAndCloseStore();
    OpenStore(layout);
    shownLayout_ = layout;
  }
  if (!IsHidden()) DrawPicture();
}

void FEHudDisplayControl::DrawPicture() {
  const FERT::Rect r = GetScreenRect();
  const FERT::Point at = ApplyTransitionOffset({r.left, r.top});
  const uint32_t colour = FEColour_WhiteAlpha(GetTransitionAlpha());
  const float x = static_cast<float>(at.x), y = static_cast<float>(at.y);
  if (const FEShape* bg = shapes_[kShapeBackground]) FEDraw_AddShape(bg, x, y, colour, 0, false);

  // Shapes shrink as the display grows: at 1280 x 960 both scales are 0.5, so a shape 100 wide is
  // drawn 50 wide.
  const float scaleX = kDesignWidth / static_cast<float>(width_);
  const float scaleY = kDesignHeight / static_cast<float>(height_);
  const int32_t clipRight = at.x + kFEHudPreviewWidth, clipBottom = at.y + kFEHudPreviewHeight;
  auto element = [&](int32_t shapeIndex, HudElement where) {
    const FEShape* shape = shapes_[shapeIndex];
    if (!shape) return;
    float px = 0, py = 0;
    HudLayout_GetPos(where, &px, &py);
    // Places from a file stay near the picture; the clip does the rest.
    px = std::clamp(px, -1.0f, 2.0f);
    py = std::clamp(py, -1.0f, 2.0f);
    // A stored place of 0.5, 0.25 lands 120 right of and 45 below the picture's corner.
    FEDraw_AddShapeClipped(shape, x + px * kFEHudPreviewWidth, y + py * kFEHudPreviewHeight,
                           static_cast<float>(shape->width) * scaleX, static_cast<float>(shape->height) * scaleY,
                           at.x, at.y, clipRight, clipBottom, colour, 0, false);
  };
  auto option = [&](int32_t i) { return options_[i] ? options_[i]->GetIndex() : 0; };

  // The race draws the damage picture (1) at its own place and both damage
  // texts (2, 3) at the damage rows' place.
  switch (option(kDamage)) {
    case 1: element(kShapeDamagePicture, kHudDamagePicture); break;
    case 2: element(kShapeDamageRows, kHudDamageText); break;
    case 3: element(kShapeDamageRowsAlt, kHudDamageText); break;
    default: break;
  }
  const int32_t map = option(kMap);
  // Values 1 and 2 share one shape and 3 has its own, all at the same stored place; any other
  // value draws no map.
  if (map == 1 || map == 2) element(kShapeMap, kHudMap);
  if (map == 3) element(kShapeMapWhole, kHudMap);
  if (option(kOppList) != 0) element(kShapeOppList, kHudPositions);
  if (option(kRearView) != 0) element(kShapeMirror, kHudMirror);
  if (option(kSplitTimes) != 0) element(kShapeSplitTimes, kHudSplitTimes);
  if (option(kGear) != 0) element(kShapeGear, kHudGear);
  const int32_t tach = option(kTach);
  // The digital shape serves the tach and the speedometer alike, but at separate places, so both
  // can show at once.
  if (tach == 1) element(kShapeDigital, kHudDigitalTach);
  if (tach == 2) element(kShapeTachDial, kHudTachDial);
  const int32_t speedometer = option(kSpeedometer);
  if (speedometer == 1) element(kShapeDigital, kHudDigitalSpeed);
  if (speedometer == 2) element(kShapeSpeedometerDial, kHudSpeedometerDial);
}

void FEHudPreview_Register() { ControlFactory_Add("VLX5.HUD", Make); }
