// The movie controls; see fe_movie_controls.h.
#include "frontend/common/controls/fe_movie_controls.h"

#include <algorithm>
#include <cstring>

#include "frontend/common/app/fe_application.h"
#include "frontend/common/base/fe_app_hooks.h"
#include "frontend/common/base/fe_draw.h"
#include "frontend/common/base/fe_font.h"
#include "frontend/common/base/fe_movie.h"
#include "frontend/common/base/fe_strings.h"
#include "frontend/common/cars/fe_cheats.h"
#include "frontend/common/controls/fe_movie_choice.h"
#include "frontend/fert/event_pump.h"
#include "frontend/fert/window.h"
#include "game/common/app/install_paths.h"
#include "kiln/cmn/window.h"

namespace {

constexpr int kInstallPathMovies = 35;
constexpr int kInstallPathChronicle = 39;
// The window's key-down table is indexed by scan code; Escape's is 1.
constexpr int32_t kEscapeScan = 1;
constexpr int32_t kCheatCredits = 6;
constexpr uint32_t kLineColour = 0x4CFFFFFF, kSparkleColour = 0x30FFFFFF, kTextColour = 0xA0FFFFFF;
constexpr uint32_t kAltLineColour = 0x26FAB400, kAltSparkleColour = 0x18FAB400, kAltTextColour = 0x50FAB400;
constexpr const char* kFloatingWord = "VELORIX";

// Empty by default, in which case the key table is read.
std::function<bool()> gEscapeHeld;

bool EscapeHeld() {
  if (gEscapeHeld) return gEscapeHeld();
  // Relaxed order is enough because the one flag is read by itself and guards no other data.
  return KEY_downtable()[kEscapeScan].load(std::memory_order_relaxed) != 0;
}

template <class T>
FERT::Control* Make(const char*) {
  return new T;
}

// The control's origin on the screen: its parent control's place (a control
// of a panel) or the screen's origin.
FERT::Point ParentOrigin(const FEControl& c) {
  if (const auto* parent = dynamic_cast<const FERT::Control*>(c.GetParent())) return parent->GetPos();
  return {0, 0};
}

// The hook may be unset; the normal colours are used then.
bool AltColours() {
  const FEAppHooks& hooks = FEAppHooks_Get();
  return hooks.usesAltColours && hooks.usesAltColours();
}

}  // namespace

void FEMovieBox_SetEscapeHeld(std::function<bool()> held) { gEscapeHeld = std::move(held); }

void FEMovieControls_Register() {
  ControlFactory_Add("VLX5.MOVIEBOX", Make<FEMovieBox>);
  ControlFactory_Add("VLX5.MOVIECIRCLE", Make<FEMovieCircle>);
  ControlFactory_Add("VLX5.MOVIECONTROLBUTTON", Make<FEMovieControlButton>);
}

// ---- Movie box ---------------------------------------------------------------------

FEMovieBox::~FEMovieBox() = default;

void FEMovieBox::ReadAttributes() {
  // The base reads first. The place and size are then copied, and opening, drawing and the
  // circle's decoration work from these copies, not from the control's current place.
  FEControl::ReadAttributes();
  audio_ = FindIntAttribute("data.audio", 0) == 1;
  pos_ = GetPos();
  size_ = GetSize();
  source_ = FindStringAttribute("data.othersource", "");
}

void FEMovieBox::OpenMovie(const std::string& name) {
  // The old movie goes before the new one is made, so the box never holds two at once. An empty
  // name leaves the box without a movie.
  movie_.reset();
  movieName_ = name;
  if (name.empty()) return;
  // The chronicle's video media live beside its pictures.
  const char* dir = InstallPaths_Get(source_ == "chronicle" ? kInstallPathChronicle : kInstallPathMovies);
  const std::string path = std::string(dir ? dir : "") + name + ".mad";
  // The rectangle is given to the movie in screen coordinates when it opens. Drawing later adds
  // only a shift, so a parent that moves afterwards is not followed until the next opening.
  const FERT::Point at = ParentOrigin(*this);
  // A movie that cannot be read is reported by the player and draws nothing.
  movie_ = std::make_unique<FEMovie>(path.c_str(), FERT::OffsetBy(at.x, pos_.x), FERT::OffsetBy(at.y, pos_.y),
                                     size_.x, size_.y, audio_, false);
}

// Starts the source from its beginning: the demo loop returns to index 0 and the opening may leave
// for the next screen again. Update also calls this to reopen the chronicle's movie.
void FEMovieBox::OnInUse() {
  FEControl::OnInUse();
  leftOpening_ = false;
  if (source_ == "demoloop") {
    demoIndex_ = MovieChoice_ClampDemoIndex(0, MovieChoice_CareerHighestDemoIndex());
  }
  OpenMovie(MovieChoice_ForSource(source_.c_str(), demoIndex_));
}

// Without a movie, Update and DrawMovie do nothing for this box until OnInUse opens one again.
void FEMovieBox::OnNotInUse() {
  FEControl::OnNotInUse();
  movie_.reset();
  movieName_.clear();
}

void FEMovieBox::Update() {
  FEControl::Update();
  if (source_ == "demoloop") {
    if (movie_ && movie_->HasEnded()) {
      // Steps to the next movie and wraps through the clamp: after index 4 comes 5, which is above
      // the highest and becomes 0. If the highest is 0, the first movie repeats.
      demoIndex_ = MovieChoice_ClampDemoIndex(demoIndex_ + 1, MovieChoice_CareerHighestDemoIndex());
      OpenMovie(MovieChoice_DemoMovie(demoIndex_));
    }
  } else if (source_ == "chroniclemain") {
    // The name is asked for again on each update, and a page change shows as a different name.
    // OnInUse is virtual, so in a movie circle this also restarts the credits scroll.
    if (movie_ && movieName_ != MovieChoice_ForSource("chroniclemain", 0)) OnInUse();
  } else if (source_ == "careerfirst") {
    // leftOpening_ lets the screen change be asked for once per use. Without it a held Escape
    // could ask again on later updates while this screen is still being updated.
    if (movie_ && movie_->IsPlaying() && !leftOpening_ && (movie_->HasEnded() || EscapeHeld())) {
      movie_->Pause();
      leftOpening_ = true;
      if (FEApplication* app = FEApplication_Get()) app->GoToScreen("tournament", 0, true);
    }
  }
}

// The tint's alpha is multiplied by the transition's, with 255 as full: 128 and 100 give 12800 /
// 255 = 50. The tint's colour is kept.
void FEMovieBox::DrawMovie(int32_t dx, int32_t dy) {
  if (!movie_) return;
  const FERT::Point shift = ApplyTransitionOffset({dx, dy});
  const int32_t alpha = (int32_t(GetTint() >> 24) * GetTransitionAlpha()) / 255;
  movie_->Draw(shift.x, shift.y, FEColour_SetAlpha(GetTint(), alpha));
}

// The origin passed in is not used, because the movie already holds its place on the screen.
void FEMovieBox::Draw(FERT::Point) {
  if (IsHidden()) return;
  DrawMovie(0, 0);
}

// ---- Movie circle ------------------------------------------------------------------

FEMovieCircle::~FEMovieCircle() { FreeDecoration(); }

void FEMovieCircle::ReadAttributes() {
  FEMovieBox::ReadAttributes();
  static const char* const kNames[kStencils] = {"stencilshape1", "stencilshape2", "stencilshape3",
                                                "stencilshape4", "stencilshape5", "stencilshape6",
                                                "stencilshape7", "stencilshape8", "stencilshape9"};
  // Part indexes are kept rather than pointers; Draw looks each one up again and skips those that
  // give no part.
  for (int32_t i = 0; i < kStencils; ++i) stencils_[i] = FindPart(kNames[i]);
  BuildDecoration();
}

void FEMovieCircle::BuildDecoration() {
  if (built_) return;
  const float x0 = float(pos_.x), y0 = float(pos_.y);
  // The sums are made in 64 bits, as a place plus a size may not fit in 32.
  const float x1 = float(int64_t(pos_.x) + size_.x), y1 = float(int64_t(pos_.y) + size_.y);
  // The area is not set on a single line but applies to the Init calls that follow, so each
  // SetArea must stand directly before its own group: true for the horizontal lines, false for the
  // vertical ones.
  FEGlintLine_SetArea(x0, y0, x1, y1, true);
  for (FEGlintLine& l : hLines_) l.Init();
  FEGlintLine_SetArea(x0, y0, x1, y1, false);
  for (FEGlintLine& l : vLines_) l.Init();
  for (FECircleSparkle& s : sparkles_) s.Init();
  FEFloatingText_SetArea(pos_.x, pos_.y, int32_t(x1), int32_t(y1));
  for (FEFloatingText& t : texts_) t.Init();
  built_ = true;
}

// Going out of use and the destructor can both run this, so ReleaseSheet has to bear being called
// twice. Clearing built_ makes the next use set up the lines, sparkles and texts afresh.
void FEMovieCircle::FreeDecoration() {
  for (FECircleSparkle& s : sparkles_) s.ReleaseSheet();
  built_ = false;
}

void FEMovieCircle::OnInUse() {
  FEMovieBox::OnInUse();
  // Does nothing on a first use straight after ReadAttributes, which has built the decoration
  // already; after OnNotInUse it builds it again.
  BuildDecoration();
  scroll_.Start(uint32_t(FERT_Ticks()));
}

void FEMovieCircle::OnNotInUse() {
  FEMovieBox::OnNotInUse();
  FreeDecoration();
}

// A leading '#' or '!' marks a small line and is not measured. A small text 9.6 high gives 9 + 2 +
// 2 = 13, before the cheat extra and the minimum. With no font or no sink the measured height
// stays 0 and the minimum still applies, so the lines keep advancing.
int32_t FEMovieCircle::LineHeight(int32_t id) {
  const char* text = FEStrings_Get(id);
  const bool small = text[0] == '#' || text[0] == '!';
  FEFont* font = FEFonts_Find(small ? "Univers8B" : "Univers11B");
  float left = 0, top = 0, width = 0, height = 0;
  if (font && FEDraw_Sink()) FEDraw_Sink()->MeasureText(font, small ? text + 1 : text, &left, &top, &width, &height);
  int32_t h = int32_t(std::clamp(height, 0.0f, 1000.0f));
  if (small) h += 2;
  h += 2;
  if (FECheatCodes_IsActive(kCheatCredits) && Credits_IsCheatLine(text)) h += kCreditsCheatExtraHeight;
  return std::max(h, kCreditsMinLineHeight);
}

void FEMovieCircle::DrawCredits(const FERT::Rect& box, int32_t alpha) {
  // The scroll measures lines with the same LineHeight that spaces them below; if the two
  // differed, the text would jump when the first line changes.
  scroll_.Update(uint32_t(FERT_Ticks()), Credits_GetScrollSpeed(), [this](int32_t id) { return LineHeight(id); });
  FEFont* big = FEFonts_Find("Univers11B");
  FEFont* small = FEFonts_Find("Univers8B");
  const float centre = float((int64_t(box.left) + box.right) / 2);
  const int64_t height = int64_t(box.bottom) - box.top;
  const uint32_t white = FEColour_WhiteAlpha(alpha);
  int64_t sum = 0;
  int32_t id = scroll_.FirstLine();
  // At most one pass round the credits, whatever the box's height.
  for (int32_t n = 0; n <= kCreditsWrap && sum < height; ++n, id = Credits_WrapLine(id + 1)) {
    const char* text = FEStrings_Get(id);
    const float y = float(int64_t(box.top) + sum - scroll_.Offset());
    if (text[0] == '#' || text[0] == '!') {
      FEDraw_AddText(small, centre, y + 3, kFEAlignCentre, white, text + 1, 1, 1);
    } else {
      // A leading '*' is a marker and is not drawn.
      FEDraw_AddText(big, centre, y, kFEAlignCentre, white, text[0] == '*' ? text + 1 : text, 1, 1);
    }
    // The same test as in LineHeight, which adds the room this extra line takes. It is drawn at
    // about three quarters of the alpha: 255 gives 192.
    if (FECheatCodes_IsActive(kCheatCredits) && Credits_IsCheatLine(text))
      FEDraw_AddText(small, centre, y + 13, kFEAlignCentre, FEColour_WhiteAlpha(alpha * 192 / 255),
                     kCreditsCheatExtra, 1, 1);
    sum += LineHeight(id);
  }
}

void FEMovieCircle::DrawDecoration(bool alt, int32_t alpha) {
  const uint32_t lineColour = FEColour_ScaleAlpha(alt ? kAltLineColour : kLineColour, alpha);
  const uint32_t sparkleColour = FEColour_ScaleAlpha(alt ? kAltSparkleColour : kSparkleColour, alpha);
  const uint32_t textColour = FEColour_ScaleAlpha(alt ? kAltTextColour : kTextColour, alpha);
  int32_t ys[kLines], xs[kLines];
  for (int32_t i = 0; i < kLines; ++i) {
    hLines_[i].Draw(lineColour);
    vLines_[i].Draw(lineColour);
    // Positions are taken after each line's Draw, so the sparkles get this frame's crossings:
    // heights from the horizontal lines, columns from the vertical ones.
    ys[i] = int32_t(hLines_[i].position);
    xs[i] = int32_t(vLines_[i].position);
  }
  for (FECircleSparkle& s : sparkles_) s.UpdateAndDraw(sparkleColour, ys, kLines, xs, kLines);
  FEFont* fonts[2] = {FEFonts_Find("Univers7b"), FEFonts_Find("Univers11b")};
  for (FEFloatingText& t : texts_) t.UpdateAndDraw(kFloatingWord, textColour, fonts, 2);
}

// The order matters: the stencil parts make the mask, then the movie, decoration and credits are
// drawn through it, and EndMask closes it. The stencils get the transition through `at`, while
// DrawMovie applies it for itself and so is passed no shift.
void FEMovieCircle::Draw(FERT::Point) {
  if (IsHidden()) return;
  const int32_t alpha = GetTransitionAlpha();
  const FERT::Point parent = ParentOrigin(*this);
  const FERT::Point origin = ApplyTransitionOffset(parent);
  const FERT::Point at = {FERT::OffsetBy(origin.x, pos_.x), FERT::OffsetBy(origin.y, pos_.y)};
  FEDraw_BeginMask();
  for (int32_t index : stencils_)
    if (FERT::Part* part = GetPartAt(index)) part->Draw(at);
  FEDraw_BeginMasked();
  DrawMovie(0, 0);
  FEDraw_Flush();
  // Asked once a frame, so the colours and the credits cannot disagree within it.
  const bool alt = AltColours();
  DrawDecoration(alt, alpha);
  if (alt) {
    const FERT::Rect box = {at.x, at.y, FERT::OffsetBy(at.x, size_.x), FERT::OffsetBy(at.y, size_.y)};
    DrawCredits(box, alpha);
  }
  FEDraw_EndMask();
}

// ---- Movie control button ----------------------------------------------------------

void FEMovieControlButton::ReadAttributes() {
  FEControl::ReadAttributes();
  boxName_ = FindStringAttribute("data.moviename", "");
  const std::string type = FindStringAttribute("data.buttontype", "");
  // The order must follow the Type values, since the index found is cast to Type. The match is
  // exact, including case.
  static const char* const kWords[] = {"PLAY", "STOP", "PAUSE", "RESTART"};
  type_ = kNone;
  for (int32_t i = 0; i < 4; ++i)
    if (type == kWords[i]) type_ = Type(i);
}

// The box is looked up by name at each click, so no pointer to it is kept. A missing box, a child
// of another class or a box out of use has no movie; the click is still taken.
bool FEMovieControlButton::OnMouseUp(const FERT::Event&) {
  auto* window = dynamic_cast<FERT::Window*>(GetParent());
  const int32_t index = window ? window->FindChild(boxName_.c_str()) : -1;
  auto* box = index < 0 ? nullptr : dynamic_cast<FEMovieBox*>(window->GetChildAt(index));
  FEMovie* movie = box ? box->GetMovie() : nullptr;
  if (!movie) return true;
  switch (type_) {
    // Resumes rather than restarts: after PAUSE the movie goes on where it was, after STOP from
    // its beginning.
    case kPlay: movie->Resume(); break;
    case kStop:
      // Rewinding plays again, so the pause comes after it.
      movie->Restart();
      movie->Pause();
      break;
    case kPause: movie->Pause(); break;
    case kRestart: movie->Restart(); break;
    case kNone: break;
  }
  return true;
}
