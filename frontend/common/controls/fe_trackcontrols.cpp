/*
 * Three menu controls about tracks, made by class id through the control factory: a picture of the
 * track to be raced, a clickable list of knockout races, and a timed cycle for a tournament's
 * tracks. They poll shared game state through accessors or the track lookup, so nothing has to
 * tell them of a change. The picture loads its sheet from Update(), while the cycle takes its font
 * in OnInUse(). Both hand back what they hold through their own Release(), which the in-use,
 * not-in-use and destructor paths share.
 */
#include "frontend/common/controls/fe_trackcontrols.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

#include "frontend/common/accessors/fe_accessor_kinds.h"
#include "frontend/common/accessors/fe_caraccessor.h"
#include "frontend/common/accessors/fe_trackselect.h"
#include "frontend/common/base/fe_draw.h"
#include "frontend/common/base/fe_font.h"
#include "frontend/common/base/fe_heap.h"
#include "frontend/common/base/fe_resource_cache.h"
#include "frontend/common/base/fe_shape_cache.h"
#include "frontend/common/cars/fe_career.h"
#include "frontend/fert/attribute.h"
#include "frontend/fert/catalogue.h"
#include "frontend/fert/event_pump.h"
#include "game/common/app/install_paths.h"

namespace {

constexpr int kInstallPathFrontendArt = 37;
// The knockout list: the races' fill, separators and columns.
constexpr uint32_t kRaceRowsColour = 0x80FEDD81u;  // alpha 128, (254, 221, 129)
constexpr int32_t kSeparatorAlpha = 128;
constexpr float kColumns[] = {11, 113, 164, 204};
// The races' texts ("data.rowtext" 1): dark on the light rows, each field
// of the slot in its column, 3 pixels in.
constexpr uint32_t kRowText = 0xFF181410u;
constexpr const char* kRowFont = "universC11m";
// Paired by index with kRowFieldX, so the two arrays must keep the same length and order.
constexpr const char* kRowFields[] = {"TRACKNUMBER", "TRACKNAME", "TRACKLAPS"};
// Each later value is a column line plus 3: 11 + 3 = 14 and 113 + 3 = 116. The first field has no
// line to its left and starts at 2.
constexpr float kRowFieldX[] = {2, 14, 116};
constexpr float kRowTextTop = 3;

template <class T>
FERT::Control* Make(const char*) {
  return new T;
}

// The fallback also covers an attribute of the right name but another kind, because the cast then
// gives null.
int32_t IntAttr(FERT::Control* c, const char* name, int32_t fallback) {
  const auto* a = dynamic_cast<FERT::IntAttribute*>(c->FindAttribute(name));
  return a ? a->Value() : fallback;
}

// A missing accessor counts as no races, so the list draws no rows and takes no clicks.
int32_t KnockoutRaces() {
  auto* a = AccessorRegistry_FindAs<FEIntAccessor>("Game.NumKOOpponents");
  return a ? a->GetValue() : 0;
}

FEPositionableAccessor* KnockoutSlot() {
  return AccessorRegistry_FindAs<FEPositionableAccessor>("Knockout.TrackNumber");
}

}  // namespace

void FETrackControls_Register() {
  ControlFactory_Register("VLX5.TrackPicture", Make<FETrackPicture>);
  ControlFactory_Register("VLX5.KNOCKOUTTRACKLIST", Make<FEKnockoutTrackListControl>);
  ControlFactory_Register("VLX5.TrackSmall2dSpline", Make<FETrackSmall2DSpline>);
}

// ---- Track picture -----------------------------------------------------------------

FETrackPicture::~FETrackPicture() { Release(); }

// path_ is non-empty only while a sheet is held, which makes a second call harmless. Clearing
// name_ as well makes the next Update() load the picture again.
void FETrackPicture::Release() {
  if (!path_.empty()) FEShapeCache_Release(path_.c_str());
  path_.clear();
  name_.clear();
  shape_ = nullptr;
}

void FETrackPicture::OnInUse() { Release(); }

void FETrackPicture::OnNotInUse() { Release(); }

void FETrackPicture::Update() {
  FEControl::Update();
  TrackRaceSettings settings;
  const TrackListEntry* track = Track_GetRaceSettings(FEGame_GetGameType(), &settings);
  // The length is bounded by the field's size, so a name that fills the whole array without a
  // terminator is still read correctly.
  const std::string name = track ? std::string(track->pictureName, strnlen(track->pictureName, sizeof track->pictureName))
                                 : std::string();
  // With the name unchanged the cache is left alone, so a sheet that gave no shape is not tried
  // again on every frame.
  if (name == name_) return;
  // The old path is the key for releasing the old sheet, so it is kept before path_ is
  // overwritten.
  const std::string previous = path_;
  path_.clear();
  shape_ = nullptr;
  if (!name.empty()) {
    const char* dir = InstallPaths_Get(kInstallPathFrontendArt);
    // No separator is added between the parts, so the install path has to end in one.
    path_ = std::string(dir ? dir : "") + name + ".fsh";
    FEShapeCache_Load(path_.c_str());
    shape_ = FEShapeCache_GetShape(path_.c_str(), IntAttr(this, "data.number", 0));
  }
  if (!previous.empty()) FEShapeCache_Release(previous.c_str());
  name_ = name;
}

void FETrackPicture::Draw(FERT::Point origin) {
  FEControl::Draw(origin);
  if (!shape_ || IsHidden()) return;
  const FERT::Point at =
      ApplyTransitionOffset({FERT::OffsetBy(origin.x, GetPos().x), FERT::OffsetBy(origin.y, GetPos().y)});
  FEDraw_AddShape(shape_, float(at.x), float(at.y), FEColour_WhiteAlpha(GetTransitionAlpha()), 0, false);
}

// ---- Knockout track list ------------------------------------------------------------

bool FEKnockoutTrackListControl::OnMouseUp(const FERT::Event& event) {
  const auto* b = dynamic_cast<const FERT::MouseButtonEvent*>(&event);
  const FERT::Rect r = GetBounds();
  // Widened to 64 bits so that neither this difference nor the product with kRows below can
  // overflow.
  const int64_t height = int64_t(r.bottom) - r.top;
  // A pointer above the list is no row (integer division would make it row 0).
  if (!b || height <= 0 || b->y < r.top) return false;
  // Multiplying before dividing keeps the fraction: 45 pixels into a list 140 high gives 45 * 7 /
  // 140 = 2, the third row.
  const int64_t row = (int64_t(b->y) - r.top) * kRows / height;
  // A click on a row without a race is not taken.
  if (row < 0 || row >= KnockoutRaces()) return false;
  if (FEPositionableAccessor* slot = KnockoutSlot()) slot->SetIndex(static_cast<int32_t>(row));
  return true;
}

void FEKnockoutTrackListControl::Draw(FERT::Point origin) {
  FEControl::Draw(origin);
  if (IsHidden()) return;
  const int32_t n = std::clamp(KnockoutRaces(), 0, kRows);
  if (n == 0) return;
  const FERT::Point size = GetSize();
  const FERT::Point at =
      ApplyTransitionOffset({FERT::OffsetBy(origin.x, GetPos().x), FERT::OffsetBy(origin.y, GetPos().y)});
  const float x = float(at.x), y = float(at.y);
  // The row height is a seventh of the control whatever the number of races: at 140 high, three
  // races fill 60 and the rest stays bare.
  const float w = float(size.x), rowH = float(size.y) / kRows, h = rowH * float(n);
  const int32_t a = GetTransitionAlpha();
  FEDraw_AddRect(x, y, w, h, FEColour_ScaleAlpha(kRaceRowsColour, a));
  FEPositionableAccessor* slot = KnockoutSlot();
  // Drawing writes the shared slot here, so a choice left over from a longer knockout falls back
  // to the first race.
  if (slot && slot->GetIndex() >= n) slot->SetIndex(0);
  // Without an accessor the first row is shown as chosen; a negative index highlights none.
  const int32_t chosen = slot ? slot->GetIndex() : 0;
  if (chosen >= 0) FEDraw_AddRect(x, y + rowH * float(chosen), w, rowH, FEColour_AmberAlpha(a));
  // The separator's own alpha is scaled by the transition: 128 when a is 255, and 128 * 128 / 255
  // = 64 when a is 128.
  const uint32_t line = FEColour_BlackAlpha(kSeparatorAlpha * a / 255);
  // Starts at 1 because the outline already draws the top edge.
  for (int32_t i = 1; i < n; ++i) FEDraw_AddRect(x, y + rowH * float(i), w, 1, line);
  for (float c : kColumns) FEDraw_AddRect(x + c, y, 1, h, line);
  FEDraw_AddRectOutline(x, y, w, h, FEColour_BlackAlpha(a));
  // A page that puts no texts of its own over the rows has the list tell
  // each race: its number, track and laps.
  FEFont* font = IntAttr(this, "data.rowtext", 0) == 1 ? FEFonts_Find(kRowFont) : nullptr;
  FEAccessor* races = AccessorRegistry_Find("Knockout.TrackNumber");
  if (!font || !races) return;
  const uint32_t text = FEColour_ScaleAlpha(kRowText, a);
  for (int32_t i = 0; i < n; ++i) {
    for (size_t f = 0; f < std::size(kRowFields); ++f) {
      // The row number comes before the field name, as in "2TRACKNAME" for the third race.
      const std::string key = std::to_string(i) + kRowFields[f];
      const char* value = races->GetField(key.c_str());
      if (value && *value)
        FEDraw_AddText(font, x + kRowFieldX[f], y + rowH * float(i) + kRowTextTop, kFEAlignLeft, text, value, 1, 1);
    }
  }
}

// ---- Small track map -----------------------------------------------------------------

int32_t FETrackSmall2DSpline_Alpha(int32_t tick) {
  if (tick < 0) return 0;
  if (tick < 32) return 8 * tick;
  if (tick < 225) return 255;
  // Tick 225 gives 2047 - 1800 = 247 and tick 255 gives 7, so the fade is nearly out when the
  // period ends.
  if (tick < FETrackSmall2DSpline::kPeriod) return std::clamp(2047 - 8 * tick, 0, 255);
  return 0;
}

FETrackSmall2DSpline::~FETrackSmall2DSpline() { Release(); }

void FETrackSmall2DSpline::Release() {
  if (font_) FEResourceCache_Release(font_);
  font_ = nullptr;
  tournament_ = nullptr;
  loadedTournament_ = -1;
  tracks_ = 0;
  shown_ = 0;
  started_ = false;
}

void FETrackSmall2DSpline::OnInUse() {
  // Releasing first means a second OnInUse() without an OnNotInUse() between them does not hold
  // the font twice.
  Release();
  const char* dir = InstallPaths_Get(kInstallPathFrontendArt);
  const std::string font = std::string(dir ? dir : "") + "Univers7b.ffn";
  font_ = static_cast<FEFont*>(FEResourceCache_Acquire(font.c_str(), FEHeap_Get(), FEFont_Load, FEFont_Free));
  tournament_ = AccessorRegistry_FindAs<FEPositionableAccessor>("Tournament.Tournament");
}

void FETrackSmall2DSpline::OnNotInUse() { Release(); }

void FETrackSmall2DSpline::Update() {
  FEControl::Update();
  now_ = FERT_Ticks();
  const int32_t chosen = tournament_ ? tournament_->GetIndex() : -1;
  // started_ is needed beside the comparison: with no accessor, chosen is -1 and equals the reset
  // value of loadedTournament_, so the cycle would not begin.
  if (chosen != loadedTournament_ || !started_) {
    // Another tournament: the cycle starts again at its first track.  Its
    // maps would be its events' sheets; the career's tournament records
    // carry no events here, so there are none to load.
    loadedTournament_ = chosen;
    tracks_ = 0;
    shown_ = 0;
    start_ = now_;
    started_ = true;
  }
  if (int64_t(now_) - start_ < kPeriod) return;
  // The next period counts from now, not from the old period's end, so a frame that comes 300
  // ticks late still moves on by one track.
  start_ = now_;
  // With tracks_ at 0 the step gives 1, which is not below 0, so the index returns to 0.
  if (++shown_ >= tracks_) shown_ = 0;
}

int32_t FETrackSmall2DSpline::Alpha() const {
  // Both ends of the clamp, 0 and 256, give alpha 0, so a late Update() shows nothing rather than
  // a stray value.
  return started_ ? FETrackSmall2DSpline_Alpha(int32_t(std::clamp<int64_t>(int64_t(now_) - start_, 0, kPeriod))) : 0;
}

void FETrackSmall2DSpline::Draw(FERT::Point origin) {
  // With no map loaded there is nothing to draw: the control's own parts
  // only.
  FEControl::Draw(origin);
}
