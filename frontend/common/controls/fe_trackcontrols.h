// The track controls layouts name by class id:
//   "VLX5.TrackPicture"        FETrackPicture: shape "data.number" of the
//                              picture sheet of the track the current game
//                              type would race;
//   "VLX5.KNOCKOUTTRACKLIST"   FEKnockoutTrackListControl: one row per
//                              knockout race (seven rows to its height); a
//                              click on a race's row chooses its slot; with
//                              "data.rowtext" 1 each row also tells its race
//                              (number, track, laps);
//   "VLX5.TrackSmall2dSpline"  FETrackSmall2DSpline: a small map cycling
//                              through the chosen tournament's tracks, one
//                              every 256 ticks, fading in and out; the
//                              career's tournaments have no records here, so
//                              it holds its font and draws nothing.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "frontend/common/controls/fe_control.h"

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
  // goes back to 0), separators, columns and an outline; with "data.rowtext"
  // 1 the fields of each race's slot in the columns, dark, in the font
  // "universC11m".
  void Draw(FERT::Point origin) override;
};

struct FEFont;
class FEPositionableAccessor;

// The spline's alpha `tick` ticks into a track's 256-tick period: rising by
// 8 a tick over the first 32 (0 .. 248), 255 between, falling as
// 2047 - 8 x tick over the last 31 (225 .. 255).
int32_t FETrackSmall2DSpline_Alpha(int32_t tick);

class FETrackSmall2DSpline : public FEControl {
 public:
  static constexpr int32_t kPeriod = 256;
  static constexpr int32_t kMaxMaps = 50;
  ~FETrackSmall2DSpline() override;
  // Takes the font "Univers7b" and "Tournament.Tournament"; the cycle
  // starts again.
  void OnInUse() override;
  // Lets the font go.
  void OnNotInUse() override;
  // Steps the cycle: the next track every 256 ticks, back to the first
  // when the tournament's tracks run out or another tournament is chosen.
  void Update() override;
  // The control's parts; with no map loaded nothing more.
  void Draw(FERT::Point origin) override;
  // The shown track's index and the fading alpha of its period.
  int32_t Shown() const { return shown_; }
  int32_t Alpha() const;
  int32_t TrackCount() const { return tracks_; }
  const FEFont* Font() const { return font_; }

 private:
  void Release();
  FEFont* font_ = nullptr;
  FEPositionableAccessor* tournament_ = nullptr;
  int32_t loadedTournament_ = -1;
  int32_t tracks_ = 0;  // the loaded tournament's tracks (maps held)
  int32_t shown_ = 0;
  int32_t start_ = 0, now_ = 0;
  bool started_ = false;
};
