// The chronicle's and the showcase's controls; see fe_chronicle_controls.h.
#include "frontend/common/controls/fe_chronicle_controls.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "frontend/common/accessors/fe_accessor_kinds.h"
#include "frontend/common/accessors/fe_showcase.h"
#include "frontend/common/app/fe_application.h"
#include "frontend/common/base/fe_decor.h"
#include "frontend/common/base/fe_draw.h"
#include "frontend/common/base/fe_machine.h"
#include "frontend/common/base/fe_font.h"
#include "frontend/common/base/fe_shape_cache.h"
#include "frontend/common/controls/fe_slider.h"
#include "frontend/fert/attribute.h"
#include "game/common/app/install_paths.h"
#include "kiln/cmn/error.h"

namespace {

constexpr int kInstallPathArt = 37;
constexpr uint32_t kStripColour = 0x80FFFFFFu;  // white, alpha 128
constexpr int32_t kBandAlpha = 128;
constexpr int32_t kStripOutlineWidth = 455;
// The year's text and the model's text (or badge) in a column.
constexpr float kYearX = 45, kYearY = 2, kModelX = 46, kModelY = 21, kBadgeX = 45, kBadgeY = 22;

template <class T>
FERT::Control* Make(const char*) {
  return new T;
}

// Division rounding towards minus infinity: a pointer above or left of the
// origin is never in cell 0.
int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// The event's type decides which class it may be cast to, as moves and buttons carry their
// position in different ones. For other events it returns false and leaves x and y untouched.
bool PointerOf(const FERT::Event& event, int32_t* x, int32_t* y) {
  if (event.type == FERT::EVENT_MOUSEMOVE) {
    const auto& m = static_cast<const FERT::MouseMoveEvent&>(event);
    *x = m.x, *y = m.y;
    return true;
  }
  if (event.type == FERT::EVENT_MOUSEDOWN || event.type == FERT::EVENT_MOUSEUP) {
    const auto& b = static_cast<const FERT::MouseButtonEvent&>(event);
    *x = b.x, *y = b.y;
    return true;
  }
  return false;
}

// The control's tint with its alpha scaled by the transition's (opaque
// while the alpha switch is off).
uint32_t TintAt(const FEControl& c) {
  return FEConfig_AlphaColour(FEColour_ScaleAlpha(c.GetTint(), c.GetTransitionAlpha()));
}

FERT::Point TopLeft(FEControl& c) {
  const FERT::Rect r = c.GetScreenRect();
  return {r.left, r.top};
}

}  // namespace

void FEChronicleControls_Register() {
  ControlFactory_Add("VLX5.ChronicleMainBoxControl", Make<FEChronicleMainBoxControl>);
  ControlFactory_Add("VLX5.ChroniclePicture", Make<FEChroniclePictureControl>);
  ControlFactory_Add("VLX5.ChroniclePictureIcon", Make<FEChroniclePictureIconControl>);
  ControlFactory_Add("VLX5.ShowcasePicture", Make<FEShowcasePictureControl>);
}

// ---- Timeline --------------------------------------------------------------------

void FEChronicleMainBoxControl::ReadAttributes() {
  FEControl::ReadAttributes();
  const auto* area = dynamic_cast<FERT::PointAttribute*>(FindAttribute("area.pos"));
  // A missing "area.pos", or one that is not a point, makes the cast null and puts the timeline at
  // the control's own corner.
  area_ = area ? FERT::Point{area->X(), area->Y()} : FERT::Point{0, 0};
  hotColumn_ = hotRow_ = -1;
}

void FEChronicleMainBoxControl::OnInUse() {
  FEControl::OnInUse();
  // A second call while the sheet is held must not load it again, since OnNotInUse releases it
  // once.
  if (!weeIcons_.empty()) return;
  const char* dir = InstallPaths_Get(kInstallPathArt);
  weeIcons_ = std::string(dir ? dir : "") + "weeicons.fsh";
  {
    KilnWarningScope optional;  // without the sheet the badge's model shows its name
    FEShapeCache_Load(weeIcons_.c_str());
  }
  badge_ = FEShapeCache_FindShape(weeIcons_.c_str(), kChronicleBadgeShape);
}

void FEChronicleMainBoxControl::OnNotInUse() {
  FEControl::OnNotInUse();
  if (!weeIcons_.empty()) FEShapeCache_Release(weeIcons_.c_str());
  weeIcons_.clear();
  // The badge points into the sheet just released, so it must be dropped with it.
  badge_ = nullptr;
  hotColumn_ = hotRow_ = -1;
}

// This is the resting position, without the transition's offset. Draw adds that offset itself,
// while the pointer test uses the position as it is.
FERT::Point FEChronicleMainBoxControl::Origin() {
  const FERT::Point p = TopLeft(*this);
  return {FERT::OffsetBy(p.x, area_.x), FERT::OffsetBy(p.y, area_.y)};
}

FEIntAccessor* FEChronicleMainBoxControl::Year() {
  return AccessorRegistry_FindAs<FEIntAccessor>("Chronicle.Year");
}

void FEChronicleMainBoxControl::Columns(ChronicleColumn (&columns)[kChronicleColumns]) {
  FEIntAccessor* year = Year();
  // Without the year accessor the timeline starts from the first year. Draw and the click both
  // come through here, so they agree on which year a column holds.
  Chronicle_TimelineColumns(year ? year->GetValue() : kChronicleFirstYear, columns);
}

bool FEChronicleMainBoxControl::OnMouseMove(const FERT::Event& event) {
  int32_t x = 0, y = 0;
  if (!PointerOf(event, &x, &y)) return false;
  const FERT::Point o = Origin();
  // The subtraction is done in 64 bits so that extreme positions cannot overflow. With a pitch of
  // 10, a pointer 1 left of the origin gives -((1 + 10 - 1) / 10) = -1 and is rejected, where
  // plain division would give column 0.
  const int64_t column = FloorDiv(int64_t(x) - o.x, kColumnPitch);
  const int64_t row = FloorDiv(int64_t(y) - o.y - kIconTop, kRowPitch);
  // Cells are a full pitch wide and high, so a pointer in the gap after a cell still counts as
  // being on that cell.
  const bool hot = column >= 0 && column < kChronicleColumns && row >= 0 && row < kRows;
  hotColumn_ = hot ? int32_t(column) : -1;
  hotRow_ = hot ? int32_t(row) : -1;
  return false;
}

bool FEChronicleMainBoxControl::OnMouseLeave(const FERT::Event& event) {
  hotColumn_ = hotRow_ = -1;
  return FEControl::OnMouseLeave(event);
}

bool FEChronicleMainBoxControl::OnMouseUp(const FERT::Event&) {
  // The click acts on the cell stored by the last move and does not look at its own event's
  // position. Rows past 1 can be hot but have no media kind, so a click there is left unhandled.
  if (hotColumn_ < 0 || hotRow_ < 0 || hotRow_ > 1) return false;
  ChronicleColumn columns[kChronicleColumns];
  Columns(columns);
  const ChronicleColumn& c = columns[hotColumn_];
  const int32_t kind = hotRow_;  // row 0 pictures, row 1 media
  // If the media cannot be loaded, the click still counts as handled, but the screen does not
  // change.
  if (!Chronicle_LoadMedia(kind, c.year, c.pair)) return true;
  if (FEApplication* app = FEApplication_Get())
    app->GoToScreen(kind == 0 ? "chroniclepicture" : "chroniclemedia", 1, true);
  return true;
}

// x and y are the column's top left corner with the transition already applied. The label comes
// from the year's first picture icon whatever pair the column shows, while the two icon cells
// below use the column's own pair.
void FEChronicleMainBoxControl::DrawColumn(int32_t index, const ChronicleColumn& c, float x, float y,
                                           int32_t alpha) {
  const uint32_t black = FEColour_BlackAlpha(alpha), white = FEColour_WhiteAlpha(alpha);
  char year[16];
  std::snprintf(year, sizeof year, "%d", static_cast<int>(c.year));
  FEDraw_AddText(FEFonts_Find("Univers8b"), x + kYearX, y + kYearY, kFEAlignCentre, black, year, 1, 1);
  FEDraw_AddRectOutline(x, y + kBandTop, float(kCellWidth), float(kBandHeight), black);
  if (const FEShape* first = Chronicle_GetIconOfYear(c.year, 0, 0, false)) {
    if (badge_ && std::strcmp(first->attachment, kChronicleBadgeModel) == 0)
      FEDraw_AddShape(badge_, x + kBadgeX - float(badge_->width) / 2, y + kBadgeY, white, 0, false);
    else if (first->attachment[0])
      FEDraw_AddText(FEFonts_Find("Univers7b"), x + kModelX, y + kModelY, kFEAlignCentre, white, first->attachment,
                     1, 1);
  }
  for (int32_t kind = 0; kind < 2; ++kind) {
    const float top = y + float(kIconTop + kIconBandPitch * kind);
    // The hot cell asks for the other variant of its icon, so the highlight follows OnMouseMove
    // without any redraw request.
    const bool hot = hotColumn_ == index && hotRow_ == kind;
    // The icon is set in by one unit each way, which leaves room for the outline added after it.
    if (const FEShape* icon = Chronicle_GetIconOfYear(c.year, kind, c.pair, hot))
      FEDraw_AddShape(icon, x + 1, top + 1, white, 0, false);
    FEDraw_AddRectOutline(x, top, float(kCellWidth), float(kIconBandHeight), black);
  }
}

void FEChronicleMainBoxControl::Draw(FERT::Point origin) {
  FEControl::Draw(origin);
  if (IsHidden()) return;
  const FERT::Point at = ApplyTransitionOffset(Origin());
  const float x = float(at.x), y = float(at.y);
  const int32_t alpha = GetTransitionAlpha();
  FEDraw_AddRect(x, y, float(kWidth), float(kStripHeight), FEColour_ScaleAlpha(kStripColour, alpha));
  FEDraw_AddRectOutline(x, y, float(kStripOutlineWidth), float(kStripHeight), FEColour_BlackAlpha(alpha));
  // Multiplying before dividing keeps the precision: at alpha 127 the band gets 128 * 127 / 255 =
  // 63, whereas dividing first would give 0.
  const uint32_t band = FEColour_DarkRedAlpha(kBandAlpha * alpha / 255);
  FEDraw_AddRect(x, y + kBandTop, float(kWidth), float(kBandHeight), band);
  for (int32_t kind = 0; kind < 2; ++kind)
    FEDraw_AddRect(x, y + float(kIconTop + kIconBandPitch * kind), float(kWidth), float(kIconBandHeight), band);
  ChronicleColumn columns[kChronicleColumns];
  Columns(columns);
  // The columns are added after the strip and the bands, so their text and icons come later in the
  // drawing order than the backgrounds.
  for (int32_t i = 0; i < kChronicleColumns; ++i) DrawColumn(i, columns[i], x + float(i * kColumnPitch), y, alpha);
}

// ---- Picture -----------------------------------------------------------------------

namespace {

// The tiles of the current media sheet and their places in the picture.
struct PlacedTile {
  // Borrowed from the shape cache. A Picture is therefore built anew for each use and not kept,
  // because the current sheet can change between calls.
  const FEShape* shape;
  int64_t x, y;
};
struct Picture {
  std::vector<PlacedTile> tiles;
  int64_t width = 0, height = 0;
};

// Lays the sheet's tiles out row by row from the top left. An empty path or a tiling without a
// first row gives an empty picture of size 0, which callers can use without a special case.
Picture CurrentPicture() {
  Picture p;
  const std::string sheet = Chronicle_GetMediaSheetPath(Chronicle_GetMediaIndex());
  if (sheet.empty()) return p;
  const int32_t count = FEShapeCache_GetShapeCount(sheet.c_str());
  std::vector<const FEShape*> shapes;
  std::vector<std::string> names;
  // Shapes 0 and 1 are the sheet's normal and hover icons, as the picture icon control uses them,
  // so the tiles start at 2.
  for (int32_t i = 2; i < count; ++i) {
    const FEShape* s = FEShapeCache_GetShape(sheet.c_str(), i);
    // Stopping at the first gap keeps the tiles consecutive, which the division into rows relies
    // on.
    if (!s) break;
    shapes.push_back(s);
    names.emplace_back(s->name);
  }
  const ChronicleTiling t = Chronicle_TileRows(names);
  if (t.perRow <= 0) return p;  // no first row: nothing to show
  int64_t y = 0;
  // With 5 tiles and 2 per row, the rows start at 0, 2 and 4, and the last one holds a single
  // tile.
  for (size_t start = 0; start < shapes.size(); start += size_t(t.perRow)) {
    int64_t x = 0;
    const size_t end = std::min(shapes.size(), start + size_t(t.perRow));
    for (size_t i = start; i < end; ++i) {
      p.tiles.push_back({shapes[i], x, y});
      x += shapes[i]->width;
    }
    // The first row alone sets the picture's width, and each row's first tile sets that row's
    // height.
    if (start == 0) p.width = x;
    y += shapes[start]->height;
  }
  p.height = y;
  return p;
}

}  // namespace

void FEChroniclePictureControl::ReadAttributes() {
  FEControl::ReadAttributes();
  offsetX_ = offsetY_ = 0;
  dragging_ = false;
}

FERT::Point FEChroniclePictureControl::PictureSize() {
  const Picture p = CurrentPicture();
  // The 64-bit sums are capped so that the conversion to int32_t cannot wrap.
  return {int32_t(std::min<int64_t>(p.width, INT32_MAX)), int32_t(std::min<int64_t>(p.height, INT32_MAX))};
}

bool FEChroniclePictureControl::OnMouseDown(const FERT::Event& event) {
  int32_t x = 0, y = 0;
  if (!PointerOf(event, &x, &y)) return FEControl::OnMouseDown(event);
  // The press records both the pointer and the offsets at that moment. Each move is worked out
  // from this pair and not from the previous move, so clamping in Draw adds no drift during a
  // drag.
  dragging_ = true;
  dragX_ = x, dragY_ = y;
  dragOffsetX_ = offsetX_, dragOffsetY_ = offsetY_;
  return FEControl::OnMouseDown(event);
}

bool FEChroniclePictureControl::OnMouseMove(const FERT::Event& event) {
  int32_t x = 0, y = 0;
  if (!dragging_ || !PointerOf(event, &x, &y)) return false;
  // The picture follows the pointer: the offsets move the other way.
  offsetX_ = dragOffsetX_ - (int64_t(x) - dragX_);
  // A press at 300 with offset 50, moved to 280, gives 50 - (280 - 300) = 70.
  offsetY_ = dragOffsetY_ - (int64_t(y) - dragY_);
  return true;
}

bool FEChroniclePictureControl::OnMouseUp(const FERT::Event&) {
  dragging_ = false;
  return true;
}

bool FEChroniclePictureControl::OnMouseEnter(const FERT::Event& event) {
  over_ = true;
  return FEControl::OnMouseEnter(event);
}

bool FEChroniclePictureControl::OnMouseLeave(const FERT::Event& event) {
  over_ = false;
  // Leaving ends the drag, so a pointer that comes back with no new press does not go on moving
  // the picture.
  dragging_ = false;
  return FEControl::OnMouseLeave(event);
}

void FEChroniclePictureControl::Draw(FERT::Point origin) {
  FEControl::Draw(origin);
  if (IsHidden()) return;
  const Picture p = CurrentPicture();
  const FERT::Rect r = GetScreenRect();
  const int64_t viewW = int64_t(r.right) - r.left, viewH = int64_t(r.bottom) - r.top;
  // Moves do not limit the offsets, so they are brought into range here before use, which also
  // covers a change to a smaller picture. A picture 1000 wide in a view of 640 allows 0 to 360.
  // One that fits is pinned at 0, because the inner max keeps the upper bound from going below the
  // lower.
  offsetX_ = std::clamp<int64_t>(offsetX_, 0, std::max<int64_t>(0, p.width - viewW));
  offsetY_ = std::clamp<int64_t>(offsetY_, 0, std::max<int64_t>(0, p.height - viewH));
  // The drag pointer is requested on each draw, and only when the picture exceeds the view in some
  // direction and so can be moved.
  if (over_ && (p.width > viewW || p.height > viewH)) FEMousePointer_RequestState(kDragPointerState);
  const FERT::Point at = ApplyTransitionOffset({r.left, r.top});
  // The clip rectangle moves by the transition's offset together with the tiles. If it stayed in
  // place, a picture sliding in would be cut off at the resting position.
  const int64_t shiftX = int64_t(at.x) - r.left, shiftY = int64_t(at.y) - r.top;
  const auto clip = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  const int32_t left = clip(r.left + shiftX), top = clip(r.top + shiftY);
  const int32_t right = clip(r.right + shiftX), bottom = clip(r.bottom + shiftY);
  const uint32_t colour = TintAt(*this);
  for (const PlacedTile& t : p.tiles) {
    const int64_t x = int64_t(left) + t.x - offsetX_, y = int64_t(top) + t.y - offsetY_;
    // Tiles wholly outside the view are skipped, including those that merely touch an edge, since
    // right and bottom are exclusive.
    if (x >= right || y >= bottom || x + t.shape->width <= left || y + t.shape->height <= top) continue;
    FEDraw_AddShapeClippedAtSize(t.shape, float(x), float(y), left, top, right, bottom, colour, 0, false);
  }
}

// ---- Picture icon ------------------------------------------------------------------

void FEChroniclePictureIconControl::ReadAttributes() {
  FEControl::ReadAttributes();
  number_ = FindIntAttribute("data.number", 0);
}

// The path is looked up on every call and nothing is cached, so the icon follows whatever media is
// loaded at the time.
const FEShape* FEChroniclePictureIconControl::Normal() const {
  const std::string sheet = Chronicle_GetMediaSheetPath(number_);
  return sheet.empty() ? nullptr : FEShapeCache_GetShape(sheet.c_str(), 0);
}

const FEShape* FEChroniclePictureIconControl::Hover() const {
  const std::string sheet = Chronicle_GetMediaSheetPath(number_);
  return sheet.empty() ? nullptr : FEShapeCache_GetShape(sheet.c_str(), 1);
}

bool FEChroniclePictureIconControl::OnMouseUp(const FERT::Event&) {
  // Only a sheet that has its hover shape can be selected. Without one the click is still handled
  // but the current media index stays as it was.
  if (Hover()) Chronicle_SetMediaIndex(number_);
  return true;
}

void FEChroniclePictureIconControl::Draw(FERT::Point origin) {
  FEControl::Draw(origin);
  if (IsHidden()) return;
  const FEShape* normal = Normal();
  // Without a hover shape the icon keeps its normal look under the pointer.
  const FEShape* shown = IsHovered() && Hover() ? Hover() : normal;
  if (!shown) return;
  const FERT::Point at = ApplyTransitionOffset(TopLeft(*this));
  const float x = float(at.x), y = float(at.y), w = float(shown->width), h = float(shown->height);
  const int32_t alpha = GetTransitionAlpha();
  // The frame takes its size from the shape being shown, so it still fits if the hover shape
  // differs in size.
  if (IsPressed())
    FEDraw_SunkenFrame(x, y, w, h, alpha, float(kPressedBand));
  else
    FEDraw_DropShadow(x, y, w, h, alpha, float(kShadowOffset), float(kShadowOffset));
  FEDraw_AddShape(shown, x, y, TintAt(*this), 0, false);
  // The caption's text and height both come from the normal shape, so hovering neither changes the
  // text nor moves it.
  if (normal && normal->attachment[0])
    FEDraw_AddText(FEFonts_Find("Univers7b"), x, y + float(normal->height + kCaptionGap), kFEAlignLeft,
                   FEColour_BlackAlpha(alpha), normal->attachment, 1, 1);
}

// ---- Showcase picture --------------------------------------------------------------

void FEShowcasePictureControl::ReadAttributes() {
  FEControl::ReadAttributes();
  number_ = FindIntAttribute("data.number", 0);
}

void FEShowcasePictureControl::Draw(FERT::Point origin) {
  FEControl::Draw(origin);
  if (IsHidden()) return;
  const FEShape* shape = Showcase_GetShape(number_);
  // A number without a shape draws nothing. The shape is asked for on each draw, so one that
  // becomes available later appears by itself.
  if (!shape) return;
  const FERT::Point at = ApplyTransitionOffset(TopLeft(*this));
  FEDraw_AddShape(shape, float(at.x), float(at.y), TintAt(*this), 0, false);
}
