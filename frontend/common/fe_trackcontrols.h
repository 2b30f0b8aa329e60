// The track controls layouts name by class id:
//   "VLX5.TrackPicture"        FETrackPicture: shape "data.number" of the
//                              picture sheet of the track the current game
//                              type would race;
//   "VLX5.KNOCKOUTTRACKLIST"   FEKnockoutTrackListControl: one row per
//                              knockout race (seven rows to its height); a
//                              click on a race's row chooses its slot;
//   "VLX5.TrackSmall2dSpline"  FETrackSmall2DSpline: the chosen tournament's
//                              track maps; with no tournaments in this
//                              program it loads and draws nothing.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "frontend/common/fe_control.h"

struct FEShape;

// Registers the three classes with the control factory.
void FETrackControls_Register();

class FETrackPicture : public FEControl {
 public:
  ~FETrackPicture() override;
  void OnInUse() override;
  // Releases the loaded sheet.
  void OnNotInUse() override;
  // Follows the race's track: a new picture name loads its sheet (and
  // releases the one before).
  void Update() override;
  void Draw(FERT::Point origin) override;
  const std::string& SheetName() const { return name_; }
  const FEShape* Shown() const { return shape_; }

 private:
  void Release();
  std::string name_;  // the track's picture name
  std::string path_;  // the loaded sheet
  FEShape* shape_ = nullptr;
};

class FEKnockoutTrackListControl : public FEControl {
 public:
  static constexpr int32_t kRows = 7;
  // The row under the pointer, when it is a race of the knockout, becomes
  // the "Knockout.TrackNumber" value (the event is taken).
  bool OnMouseUp(const FERT::Event& event) override;
  // The races' rows, the chosen one in amber (a chosen slot past the races
  // goes back to 0), separators, columns and an outline.
  void Draw(FERT::Point origin) override;
};

class FETrackSmall2DSpline : public FEControl {};
