// The HUD preview control "VLX5.HUD" (FEHudDisplayControl): the race
// display's options on the options screen, and a 240 x 180 picture of where
// each element that is switched on will sit.
//
// The fourteen "Display.*" accessors (the display data area's) are loaded
// from and saved to the player's HUD layout files through the HUD layout
// store (game/common/hud/hud_layout.h), which is open exactly while the
// control is in use: "INUSE" opens it for the player's name (the store
// alone decides whether a name may become a file name), the layout
// "Display.ScreenLayout" names and the display size "Graphics.Resolutions"
// has chosen, and sets every option accessor from its record; "NOTINUSE"
// writes the accessors back, saves the files and closes the store.  A
// change of "Display.ScreenLayout" does the same for the old layout before
// the new one's options are read.
//
// The picture: shape 0 of "hud.fsh" (art folder) is the background; each
// element is drawn at its stored place (fractions of the display) times
// 240 x 180, at its shape's size times 640 / width and 480 / height of the
// display, clipped to the picture.  Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "frontend/common/controls/fe_control.h"

class FEPositionableAccessor;
struct FEShape;

constexpr int32_t kFEHudPreviewWidth = 240, kFEHudPreviewHeight = 180;
constexpr int32_t kFEHudPreviewShapes = 15;

class FEHudDisplayControl : public FEControl {
 public:
  // The option accessors in the order they are loaded and saved, after
  // "Display.ScreenLayout" (index 0).
  enum Option : int32_t {
    kScreenLayout,
    kSpeedometer,
    kSpeedUnits,
    kTach,
    kDamage,
    kMap,
    kMapScale,
    kOppList,
    kSplitTimes,
    kDispCols,
    kTranslucency,
    kRearView,
    kRecordTime,
    kGear,
    kOptionCount
  };

  FEHudDisplayControl();
  ~FEHudDisplayControl() override;
  void ReadAttributes() override;
  void OnInUse() override;
  void OnNotInUse() override;
  // Follows a changed screen layout (see the top), then draws the picture.
  void Draw(FERT::Point origin) override;

  bool InUse() const { return inUse_; }
  int32_t ShownLayout() const { return shownLayout_; }

 private:
  int32_t LayoutIndex() const;
  void OpenStore(int32_t layout);
  void SaveAndCloseStore();
  void DrawPicture();

  FEPositionableAccessor* options_[kOptionCount] = {};
  const FEShape* shapes_[kFEHudPreviewShapes] = {};
  std::string sheet_;
  bool inUse_ = false;
  bool sheetLoaded_ = false;
  int32_t shownLayout_ = 0;
  // The display size the store was opened for.
  int32_t width_ = 640, height_ = 480;
};

void FEHudPreview_Register();
