// The chronicle's and the showcase's controls:
//  - FEChronicleMainBoxControl ("VLX5.ChronicleMainBoxControl"): the
//    timeline.  Its origin is the control's place moved by its "area"
//    part's position.  From the origin: a white strip 16 high with the
//    years, a dark red band 20 high with the first picture's text (or the
//    badge, for kChronicleBadgeModel) and two dark red bands 60 high with
//    the picture and media icons; five columns 91 apart
//    (Chronicle_TimelineColumns from "Chronicle.Year").  The pointer's cell
//    is column (x - origin) / 91, row (y - origin - 38) / 61, both rounded
//    down, hot for columns 0..4 and rows 0..2; a release on row 0 loads the
//    column's pictures and opens "chroniclepicture" in a new layer, on row
//    1 its media and "chroniclemedia"; row 2 and no media do nothing.
//  - FEChroniclePictureControl ("VLX5.ChroniclePicture"): the current media
//    sheet's tiles (shapes 2 on: a first row named "1111", then rows of as
//    many, Chronicle_TileRows) as one picture clipped to the control, which
//    the player drags; the offsets stay in 0 .. picture - view.
//  - FEChroniclePictureIconControl ("VLX5.ChroniclePictureIcon"): shapes 0
//    (normal) and 1 (hover) of media sheet "data.number", with its caption;
//    a release makes that sheet the current one.
//  - FEShowcasePictureControl ("VLX5.ShowcasePicture"): shape "data.number"
//    of the showcase sheet at the control's place.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "frontend/common/accessors/fe_chronicle.h"
#include "frontend/common/controls/fe_control.h"

class FEIntAccessor;
struct FEShape;

class FEChronicleMainBoxControl : public FEControl {
 public:
  static constexpr int32_t kWidth = 454, kColumnPitch = 91, kRowPitch = 61;
  static constexpr int32_t kStripHeight = 16, kBandTop = 16, kBandHeight = 20;
  static constexpr int32_t kIconTop = 38, kIconBandPitch = 62, kIconBandHeight = 60;
  static constexpr int32_t kCellWidth = 90, kRows = 3;
  void ReadAttributes() override;
  void OnInUse() override;
  void OnNotInUse() override;
  bool OnMouseMove(const FERT::Event& event) override;
  bool OnMouseLeave(const FERT::Event& event) override;
  bool OnMouseUp(const FERT::Event& event) override;
  void Draw(FERT::Point origin) override;

  // The box origin on the screen (no transition).
  FERT::Point Origin();
  // The hot cell, -1 / -1 when none.
  int32_t HotColumn() const { return hotColumn_; }
  int32_t HotRow() const { return hotRow_; }
  // The columns shown for the current "Chronicle.Year".
  void Columns(ChronicleColumn (&columns)[kChronicleColumns]);

 private:
  void DrawColumn(int32_t index, const ChronicleColumn& c, float x, float y, int32_t alpha);
  FEIntAccessor* Year();

  FERT::Point area_{};
  int32_t hotColumn_ = -1, hotRow_ = -1;
  std::string weeIcons_;
  const FEShape* badge_ = nullptr;
};

class FEChroniclePictureControl : public FEControl {
 public:
  static constexpr int32_t kDragPointerState = 4;
  void ReadAttributes() override;
  bool OnMouseDown(const FERT::Event& event) override;
  bool OnMouseMove(const FERT::Event& event) override;
  bool OnMouseUp(const FERT::Event& event) override;
  bool OnMouseEnter(const FERT::Event& event) override;
  bool OnMouseLeave(const FERT::Event& event) override;
  void Draw(FERT::Point origin) override;

  // The current media sheet's picture size (0 x 0 without tiles).
  FERT::Point PictureSize();
  // The offsets as the last draw clamped them.
  int32_t OffsetX() const { return offsetX_; }
  int32_t OffsetY() const { return offsetY_; }
  bool Dragging() const { return dragging_; }

 private:
  int64_t offsetX_ = 0, offsetY_ = 0;
  bool dragging_ = false, over_ = false;
  int32_t dragX_ = 0, dragY_ = 0;
  int64_t dragOffsetX_ = 0, dragOffsetY_ = 0;
};

class FEChroniclePictureIconControl : public FEControl {
 public:
  static constexpr int32_t kShadowOffset = 4, kPressedBand = 3, kCaptionGap = 2;
  void ReadAttributes() override;
  bool OnMouseUp(const FERT::Event& event) override;
  void Draw(FERT::Point origin) override;
  int32_t Number() const { return number_; }
  // Shapes 0 and 1 of the media sheet (null when the set has no such sheet).
  const FEShape* Normal() const;
  const FEShape* Hover() const;

 private:
  int32_t number_ = 0;
};

class FEShowcasePictureControl : public FEControl {
 public:
  void ReadAttributes() override;
  void Draw(FERT::Point origin) override;
  int32_t Number() const { return number_; }

 private:
  int32_t number_ = 0;
};

// Registers the four classes.
void FEChronicleControls_Register();
