// The movie controls:
//  - FEMovieBox ("VLX5.MOVIEBOX"): a movie (FEMovie) played in the rectangle
//    of its "pos" and "size", chosen by "data.othersource" (fe_movie_choice.h):
//    "demoloop" plays "ch6", "er1pc-av" .. "er4pc-av" and starts again;
//    "careerfirst" plays the career opening and goes to "tournament" when it
//    has finished or Escape is held; "chroniclemain" follows the chronicle
//    page's movie; "chronicle" the chronicle's video media.  "data.audio" 1
//    plays the movie's sound.  Movies come from the movie folder (install
//    entry 35) as "<name>.mad", the chronicle's video media from the
//    chronicle folder (entry 39).
//  - FEMovieCircle ("VLX5.MOVIECIRCLE"): a movie box seen through its stencil
//    parts ("stencilshape1" .. "stencilshape9", drawn as a mask), with glint
//    lines, sparkles where they cross and floating texts over it; on a
//    command screen that uses the alternative colours (the credits) it
//    scrolls the credits lines (FE strings 6000 .. 6467, fe_credits.h).
//  - FEMovieControlButton ("VLX5.MOVIECONTROLBUTTON"): "data.buttontype"
//    "PLAY", "STOP", "PAUSE" or "RESTART" on the movie box named by
//    "data.moviename" among its window's children; another word does nothing.
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "frontend/common/base/fe_decor.h"
#include "frontend/common/controls/fe_control.h"
#include "frontend/common/controls/fe_credits.h"

class FEMovie;
struct FEFont;

class FEMovieBox : public FEControl {
 public:
  ~FEMovieBox() override;
  void ReadAttributes() override;
  void OnInUse() override;
  void OnNotInUse() override;
  void Update() override;
  void Draw(FERT::Point origin) override;

  FEMovie* GetMovie() const { return movie_.get(); }
  // The movie file's name without folder and ".mad" ("" without a movie).
  const std::string& GetMovieName() const { return movieName_; }
  int32_t GetDemoIndex() const { return demoIndex_; }

 protected:
  // Deletes the movie and opens the one of `name` at the rectangle.
  void OpenMovie(const std::string& name);
  // The movie drawn at its rectangle moved by (dx, dy) and the transition.
  void DrawMovie(int32_t dx, int32_t dy);
  bool audio_ = false;
  FERT::Point pos_{}, size_{};
  std::string source_;

 private:
  std::unique_ptr<FEMovie> movie_;
  std::string movieName_;
  int32_t demoIndex_ = 0;
  bool leftOpening_ = false;
};

class FEMovieCircle : public FEMovieBox {
 public:
  static constexpr int32_t kStencils = 9, kLines = 3, kSparkles = 3, kTexts = 4;
  ~FEMovieCircle() override;
  void ReadAttributes() override;
  void OnInUse() override;
  void OnNotInUse() override;
  void Draw(FERT::Point origin) override;
  const FECreditsScroll& Scroll() const { return scroll_; }

 private:
  void BuildDecoration();
  void FreeDecoration();
  void DrawDecoration(bool alt, int32_t alpha);
  void DrawCredits(const FERT::Rect& box, int32_t alpha);
  int32_t LineHeight(int32_t id);

  int32_t stencils_[kStencils] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};
  bool built_ = false;
  FEGlintLine hLines_[kLines], vLines_[kLines];
  FECircleSparkle sparkles_[kSparkles];
  FEFloatingText texts_[kTexts];
  FECreditsScroll scroll_;
};

class FEMovieControlButton : public FEControl {
 public:
  enum Type { kNone = -1, kPlay = 0, kStop = 1, kPause = 2, kRestart = 3 };
  void ReadAttributes() override;
  bool OnMouseUp(const FERT::Event& event) override;
  Type GetType() const { return type_; }

 private:
  Type type_ = kNone;
  std::string boxName_;
};

// Whether Escape is held now (the career opening's skip); tests replace it
// (null: the window's key-down table).
void FEMovieBox_SetEscapeHeld(std::function<bool()> held);
// The credits circles' scroll speed (pixels a step); the credits screen
// sets it every frame.
inline void FEMovieCircle_SetScrollSpeed(int32_t speed) { Credits_SetScrollSpeed(speed); }

// Registers the three classes.
void FEMovieControls_Register();
