/*
 * Runs a vertical scroll slider over a position source, and chooses and draws the frames of the
 * mouse pointer. A press is turned into a zone that decides between stepping and dragging; the
 * source is then told to move and the thumb is placed again from the index the source reports, so
 * the source has the last word. The pressed zone lasts until release while the hover zone follows
 * the pointer, and comparing the two pauses a repeat or drag when the pointer strays. The pointer
 * keeps its state in one file-wide record and needs a fixed order each frame: begin, requests,
 * draw.
 */
#include "frontend/common/controls/fe_slider.h"

#include <algorithm>

#include "frontend/common/base/fe_app_hooks.h"
#include "frontend/common/base/fe_decor.h"
#include "frontend/common/base/fe_draw.h"
#include "frontend/common/base/fe_shape_cache.h"
#include "frontend/common/base/fe_sound.h"
#include "frontend/fert/event_pump.h"
#include "game/common/app/install_paths.h"

namespace {

constexpr int kInstallPathFrontendArt = 37;
// The start height is what an empty source shows, since UpdateThumb resizes the thumb only when
// the count changes from 0.
constexpr int32_t kThumbStartHeight = 30, kThumbMinHeight = 16;
// Both arrows' height: the travel is the height less this and the thumb.
constexpr int32_t kArrowsHeight = 26;
// Draw picks by position: 0 to 2 are the up arrow, 3 to 5 the down arrow, each in the order plain,
// hovered, pressed.
constexpr const char* kArrowNames[6] = {"ARup", "ARov", "ARin", "A2up", "A2ov", "A2in"};

// Joins without adding a separator, so the directory has to end in one; a null directory leaves
// the bare file name.
std::string ArtPath(const char* file) {
  const char* dir = InstallPaths_Get(kInstallPathFrontendArt);
  return std::string(dir ? dir : "") + file;
}

// Accepts both move and button events, so the handlers share one way to read a point; for other
// events it returns false and leaves x and y untouched.
bool Position(const FERT::Event& event, int32_t* x, int32_t* y) {
  if (const auto* m = dynamic_cast<const FERT::MouseMoveEvent*>(&event)) {
    *x = m->x, *y = m->y;
    return true;
  }
  if (const auto* b = dynamic_cast<const FERT::MouseButtonEvent*>(&event)) {
    *x = b->x, *y = b->y;
    return true;
  }
  return false;
}

// Saturates instead of wrapping, which lets callers add and multiply in 64 bits and narrow once at
// the end.
int32_t Clamp32(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

}  // namespace

FEEmbossedVerticalSlider_MainFunctionality::FEEmbossedVerticalSlider_MainFunctionality(FEPositionSource* source,
                                                                                       int32_t x, int32_t y,
                                                                                       int32_t height)
    : source_(source), sheet_(ArtPath("WeeIcons.fsh")) {
  Layout(x, y, height);
  // The shape pointers are kept for the slider's lifetime, so the sheet stays held until the
  // destructor gives back this one load.
  FEShapeCache_Load(sheet_.c_str());
  for (int i = 0; i < 6; ++i) arrows_[i] = FEShapeCache_FindShape(sheet_.c_str(), kArrowNames[i]);
}

FEEmbossedVerticalSlider_MainFunctionality::~FEEmbossedVerticalSlider_MainFunctionality() {
  FEShapeCache_Release(sheet_.c_str());
}

void FEEmbossedVerticalSlider_MainFunctionality::Layout(int32_t x, int32_t y, int32_t height) {
  height_ = std::clamp(height, 0, kMaxHeight);
  thumb_.x = Clamp32(int64_t(x) + 1);
  baseY_ = Clamp32(int64_t(y) + kArrowHeight);
  track_ = {x, y, kWidth, height_};
  up_ = {x, y, kWidth, kArrowHeight};
  down_ = {x, Clamp32(int64_t(y) + height_ - kArrowHeight), kWidth, kArrowHeight};
  thumb_.w = kThumbWidth;
  thumb_.h = kThumbStartHeight;
  thumb_.y = baseY_;
  // Forgetting the count makes UpdateThumb work out the thumb's height for the new layout even
  // when the number of items is the same.
  lastCount_ = 0;
  UpdateThumb();
}

// Zero or negative when the slider is too short for its thumb, for example 40 - 26 - 16 = -2, so
// the drag code tests it before dividing.
int64_t FEEmbossedVerticalSlider_MainFunctionality::Travel() const {
  return int64_t(height_) - kArrowsHeight - thumb_.h;
}

void FEEmbossedVerticalSlider_MainFunctionality::UpdateThumb() {
  const int32_t count = source_ ? source_->GetCount() : 0;
  if (count != lastCount_) {
    thumb_.h = int32_t(std::max<int64_t>(kThumbMinHeight, int64_t(height_) - kArrowsHeight - count));
    lastCount_ = count;
  }
  if (count <= 0) {
    thumb_.y = baseY_;
    return;
  }
  const int64_t index = source_->GetIndex();
  // With height 200 and 300 items the thumb is 16 high and the travel 158, so index 150 puts it 79
  // pixels below baseY_. Dividing by count rather than count - 1 leaves the last item just short
  // of the end: index 299 gives 157.
  thumb_.y = Clamp32(baseY_ + index * Travel() / count);
}

// The order matters: the track covers the other zones and edges are inclusive, so the row an arrow
// shares with the thumb at rest belongs to the arrow. The result is also stored as the hover zone,
// which OnTimer and Draw read.
int32_t FEEmbossedVerticalSlider_MainFunctionality::HitTest(int32_t x, int32_t y) {
  if (up_.Contains(x, y))
    hover_ = ZONE_UP;
  else if (down_.Contains(x, y))
    hover_ = ZONE_DOWN;
  else if (thumb_.Contains(x, y))
    hover_ = ZONE_THUMB;
  else if (track_.Contains(x, y))
    hover_ = ZONE_TRACK;
  else
    hover_ = ZONE_NONE;
  return hover_;
}

bool FEEmbossedVerticalSlider_MainFunctionality::OnMouseDown(const FERT::Event& event) {
  int32_t x = 0, y = 0;
  if (!Position(event, &x, &y)) return false;
  int32_t zone = HitTest(x, y);
  switch (zone) {
    case ZONE_UP:
    case ZONE_DOWN:
      step_ = zone == ZONE_UP ? -1 : 1;
      FESound_Play(FESOUND_STEP);
      break;
    case ZONE_THUMB:
      dragX_ = x, dragY_ = y;
      dragIndex_ = source_ ? source_->GetIndex() : 0;
      break;
    case ZONE_TRACK:
      // The thumb jumps under the pointer; the posted move sets the index
      // as a drag from where the thumb was.
      dragX_ = thumb_.x, dragY_ = thumb_.y;
      dragIndex_ = source_ ? source_->GetIndex() : 0;
      thumb_.y = y;
      zone = HitTest(x, y);
      // pressed_ is set only after this call, so the move has to arrive later; one delivered from
      // inside the hook would not yet count as a drag.
      if (FEAppHooks_Get().postMouseMove) FEAppHooks_Get().postMouseMove();
      break;
    default: return false;
  }
  pressed_ = zone;
  // Only an arrow press sets step_. The first step is taken here, so a short click moves one item
  // without waiting for the timer.
  if (step_ != 0) {
    if (timer_) FERT_KillTimer(timer_);
    timer_ = FERT_SetTimer(this, kRepeatMs, true);
    if (source_) source_->StepBy(step_);
    UpdateThumb();
  }
  return true;
}

bool FEEmbossedVerticalSlider_MainFunctionality::OnMouseMove(const FERT::Event& event) {
  int32_t x = 0, y = 0;
  if (!Position(event, &x, &y)) return false;
  HitTest(x, y);
  // Over an arrow or off the slider the drag only pauses: pressed_ stays on the thumb, so it
  // resumes when the pointer comes back.
  if (pressed_ != ZONE_THUMB || (hover_ != ZONE_THUMB && hover_ != ZONE_TRACK)) return false;
  const int64_t travel = Travel();
  if (source_ && travel > 0) {
    // Counted from the press point and the index held then, not from the last move, so rounding
    // does not build up during a drag.
    const int64_t index = dragIndex_ + int64_t(source_->GetCount()) * (int64_t(y) - dragY_) / travel;
    source_->SetIndex(Clamp32(index));
  }
  UpdateThumb();
  return true;
}

bool FEEmbossedVerticalSlider_MainFunctionality::OnTimer(const FERT::Event& event) {
  const auto* t = dynamic_cast<const FERT::TimerEvent*>(&event);
  // The timer keeps running while the pointer is off the pressed arrow; its ticks are just
  // ignored, and stepping resumes on return.
  if (!t || !timer_ || t->timer != timer_ || pressed_ != hover_) return false;
  if (source_) source_->StepBy(step_);
  UpdateThumb();
  return true;
}

bool FEEmbossedVerticalSlider_MainFunctionality::OnMouseUp(const FERT::Event&) {
  bool handled = false;
  if (timer_) {
    FERT_KillTimer(timer_);
    timer_ = 0;
    step_ = 0;
    handled = true;
  }
  if (pressed_ != ZONE_NONE) {
    pressed_ = ZONE_NONE;
    handled = true;
  }
  return handled;
}

bool FEEmbossedVerticalSlider_MainFunctionality::OnMouseLeave(const FERT::Event&) {
  // Clearing only the hover zone stops repeat steps but keeps the press, which ends in OnMouseUp.
  hover_ = ZONE_NONE;
  return false;
}

void FEEmbossedVerticalSlider_MainFunctionality::Draw(int32_t ox, int32_t oy, int32_t alpha) {
  const float tx = float(track_.x + ox), ty = float(track_.y + oy);
  FEDraw_AddRect(tx, ty, float(track_.w), float(track_.h), FEColour_ScaleAlpha(0x80FEDD81, alpha));
  FEDraw_SunkenFrame(tx, ty, float(track_.w), float(track_.h), alpha, 3);
  const float thx = float(thumb_.x + ox), thy = float(thumb_.y + oy);
  FEDraw_BevelGradientBox(thx, thy, float(thumb_.w), float(thumb_.h), alpha, 7);
  // A glow above the thumb and a shadow under it, inside the track between
  // the arrows.
  const int32_t clipTop = track_.y + oy + kArrowHeight;
  // At rest the thumb's top equals the upper clip edge, so the whole glow is cut away there and
  // does not spill onto the arrow.
  const int32_t clipBottom = track_.y + oy + track_.h - kArrowHeight;
  const int32_t clipLeft = track_.x + ox, clipRight = track_.x + ox + track_.w;
  const uint32_t glowTop = FEColour_ScaleAlpha(0x19FFFFFF, alpha), glowBottom = FEColour_WhiteAlpha(alpha);
  FEDraw_AddGouraudRectClipped(thx, thy - 3, kThumbWidth, 3, glowTop, glowTop, glowBottom, glowBottom, clipLeft,
                               clipTop, clipRight, clipBottom);
  const uint32_t shadeTop = FEColour_ScaleAlpha(0xCC000000, alpha), shadeBottom = FEColour_ScaleAlpha(0x19000000, alpha);
  FEDraw_AddGouraudRectClipped(thx, thy + float(thumb_.h), kThumbWidth, 3, shadeTop, shadeTop, shadeBottom,
                               shadeBottom, clipLeft, clipTop, clipRight, clipBottom);
  // Pressed is tested before hovered, so a held arrow keeps its pressed look even when the pointer
  // slides off it.
  const int upShape = pressed_ == ZONE_UP ? 2 : hover_ == ZONE_UP ? 1 : 0;
  const int downShape = pressed_ == ZONE_DOWN ? 5 : hover_ == ZONE_DOWN ? 4 : 3;
  if (arrows_[upShape])
    FEDraw_AddShape(arrows_[upShape], float(up_.x + ox), float(up_.y + oy), FEColour_WhiteAlpha(alpha), 0, false);
  if (arrows_[downShape])
    FEDraw_AddShape(arrows_[downShape], float(down_.x + ox), float(down_.y + oy), FEColour_WhiteAlpha(alpha), 0,
                    false);
  FEDraw_AddRectOutline(tx, ty, float(track_.w), float(track_.h), FEColour_BlackAlpha(alpha));
}

// ---- The mouse pointer -------------------------------------------------------------

namespace {

struct FrameRange {
  int32_t first, last;
};
// Indexed by state, with both ends inclusive; a state whose first and last are equal shows a still
// picture.
constexpr FrameRange kPointerFrames[kFEPointerStates] = {{0, 0},   {1, 5},   {9, 9},   {10, 15}, {16, 21},
                                                          {28, 33}, {22, 27}, {7, 7},   {8, 8},   {6, 6}};
constexpr int32_t kHoverCycleTicks = 16, kPressTicks = 4;
constexpr int32_t kCentredState = 2, kPressState = 3;
constexpr float kCentredOffset = 6;

struct Pointer {
  std::string sheet;
  bool held = false;
  int32_t shape = 0;
  int32_t requested = 0;
  int32_t current = 0;
  int32_t start = 0;
  int32_t press = 0;
} g_pointer;

}  // namespace

void FEMousePointer_Init() {
  // Must come before the record is reset, because the reset would lose the held flag and the sheet
  // name needed to release an earlier load.
  FEMousePointer_Release();
  g_pointer = Pointer{};
  g_pointer.sheet = ArtPath("Pointer.fsh");
  FEShapeCache_Load(g_pointer.sheet.c_str());
  g_pointer.held = true;
}

void FEMousePointer_Release() {
  if (g_pointer.held) FEShapeCache_Release(g_pointer.sheet.c_str());
  g_pointer.held = false;
}

// Without this reset the highest state ever requested would stick, since requests can only raise
// the value.
void FEMousePointer_BeginFrame() { g_pointer.requested = 0; }

void FEMousePointer_RequestState(int32_t state) {
  // The state later indexes kPointerFrames, so values outside the table are dropped here.
  if (state < 0 || state >= kFEPointerStates) return;
  g_pointer.requested = std::max(g_pointer.requested, state);
}

int32_t FEMousePointer_CurrentState() { return g_pointer.current; }
int32_t FEMousePointer_CurrentShape() { return g_pointer.shape; }

void FEMousePointer_Draw(int32_t x, int32_t y) {
  Pointer& p = g_pointer;
  const int32_t now = FERT_Ticks();
  if (p.requested != p.current) {
    p.current = p.requested;
    p.start = now;
    // With the press time at 0, a button already held gives a long elapsed time and the new state
    // goes straight to its last frame once the tick count reaches 20. The press state keeps the
    // time, so its climb continues.
    if (p.current != kPressState) p.press = 0;
  }
  const FrameRange r = kPointerFrames[p.current];
  if (p.current == 1) {
    // Hover counts down from the last frame and wraps: over frames 1 to 5 the remainder runs 0 to
    // 3, showing 5, 4, 3, 2. At 40 ticks, 40 / 16 = 2 gives frame 3.
    const int64_t cycle = (int64_t(now) - p.start) / kHoverCycleTicks % (r.last - r.first);
    p.shape = int32_t(std::max<int64_t>(r.first, r.last - cycle));
  } else if (FERT_IsMouseButtonDown()) {
    // Each branch holds the other's clock at now, so a change of button starts the opposite run
    // from its beginning. Held, frames 16 to 21 climb one per 4 ticks; released, they fall from 21
    // back to 16 in 20 ticks.
    p.start = now;
    p.shape = int32_t(std::min<int64_t>(r.last, r.first + (int64_t(now) - p.press) / kPressTicks));
  } else {
    p.press = now;
    p.shape = int32_t(std::max<int64_t>(r.first, r.last - (int64_t(now) - p.start) / kPressTicks));
  }
  // State and shape are already updated by now, so they advance even while no sheet is held.
  if (!p.held) return;
  const FEShape* shape = FEShapeCache_GetShape(p.sheet.c_str(), p.shape);
  if (!shape) return;
  const float off = p.current == kCentredState ? kCentredOffset : 0;
  FEDraw_AddShape(shape, float(x) - off, float(y) - off, 0xFFFFFFFF, 0, false);
}
