/*
 * Draws the track map: grid, lap count, track outline and car markers. BuildOutline thins the
 * simulation path to a short list of points whenever the map is built or its layout applied, and
 * MoveTo creates the render view for the map's rectangle. Each Draw then makes two passes through
 * that view: FlatLayer in screen coordinates for backing, grid and texts, and WorldLayer through a
 * camera looking straight down for outline and markers. Both passes put the depth function back
 * when they finish, and Draw brackets them with the oversize mode switched off and on again.
 */
#include "game/common/hud/hud_gauge_map.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "game/common/app/setup_block.h"
#include "game/common/hud/hud_batch.h"
#include "game/common/render/prim_draw.h"
#include "game/common/render/render_context.h"
#include "game/common/sim/car.h"
#include "game/common/sim/car_objects.h"
#include "game/common/world/sim_path.h"
#include "kiln/cmn/error.h"
#include "kiln/cmn/math.h"
#include "library/bmgl2/include/camera.h"
#include "library/bmgl2/include/rendercontrol.h"
#include "library/bmgl2/include/renderstate.h"
#include "library/bmgl2/include/vertexpipe.h"

namespace {

constexpr int32_t kMissionGameType = 9;
constexpr int32_t kFlashTicks = 32;
constexpr uint32_t kBacking = 0x3F000000u;
constexpr uint32_t kOutlineWhite = 0xFFFFFFFFu;
constexpr int32_t kDepthLess = 3, kDepthAlways = 7;
constexpr float kCameraHeight = 100.0f;
// World units added round the outline when the whole track is shown.
constexpr float kWholeTrackMargin = 200.0f;
constexpr int32_t kMarkerImageW = 28, kMarkerImageH = 63;

// Angles here are fractions of a full turn. Two headings of 0.45 and -0.45 differ by 0.9, which is
// really a turn of 0.1.
float Wrapped(float turn) {
  const float t = std::fabs(turn);
  return t > 0.5f ? 1.0f - t : t;
}

// Near-black paint would be hard to see on the map, so MarkerColours swaps it for a fixed colour;
// all three channels must be under 20.
bool DarkColour(uint32_t c) { return ((c >> 16) & 0xFF) < 20 && ((c >> 8) & 0xFF) < 20 && (c & 0xFF) < 20; }

bool ReplayPlayback() { return gGameSetup.replay == 2 || gGameSetup.replay == 3; }

// The map draws at the display's own coordinates: the oversize coordinate
// mode is off while it draws and comes back from the shift the render
// context stored for its mode.
void OversizeOff() {
  RenderControl* rc = RenderControl::Current();
  if (rc == nullptr) return;
  rc->mFlags &= ~0x1FFFFu;
  Transform_SetScaleShift(0);
  rc->mClipExtent = 1.0f;
}

// Works from mShift, which OversizeOff leaves alone. A shift of 0 means there is no oversize mode
// to bring back; a shift of 3 gives a clip extent of 8.
void OversizeRestore() {
  RenderControl* rc = RenderControl::Current();
  if (rc == nullptr || rc->mShift == 0) return;
  rc->mFlags |= RC_OVERSIZED;
  Transform_SetScaleShift(rc->mShift);
  rc->mClipExtent = std::ldexp(1.0f, rc->mShift);
}

// Left, top, right and bottom of the map as fractions of the display: x 40 and width 160 on a 640
// wide display give 0.0625 and 0.3125. A display size of 0 counts as 1 to avoid dividing by it.
void Fractions(int32_t x, int32_t y, float out[4]) {
  int32_t W = 0, H = 0, w = 0, h = 0;
  HudOverlay_DisplaySize(&W, &H);
  HudLayout_GetSize(kHudMap, &w, &h);
  const float fw = static_cast<float>(W > 0 ? W : 1), fh = static_cast<float>(H > 0 ? H : 1);
  out[0] = static_cast<float>(x) / fw;
  out[1] = static_cast<float>(y) / fh;
  out[2] = static_cast<float>(x + w) / fw;
  out[3] = static_cast<float>(y + h) / fh;
}

}  // namespace

// Works in two passes: the first adds up how much the path turns within its sections, the second
// drops a point each time a two-hundredth of that total has gone by. Bends therefore get many
// points and straights few. A total of 2 full turns gives a spacing of 0.01, or 3.6 degrees.
MapOutline HTrackMap_BuildOutlineFrom(const std::vector<MapPathNode>& nodes) {
  MapOutline o;
  const int32_t n = static_cast<int32_t>(std::min<size_t>(nodes.size(), SimPath::kMaxNodes));
  std::vector<float> step(static_cast<size_t>(std::max(n - 1, 0)));
  for (int32_t i = 0; i + 1 < n; ++i)
    step[static_cast<size_t>(i)] = MATH_atan2(nodes[i + 1].z - nodes[i].z, nodes[i + 1].x - nodes[i].x);
  // The turn at node j: between the steps into and out of it.
  auto turnAt = [&](int32_t j) {
    // The first and last node lack a step on one side and count as no turn.
    return j >= 1 && j + 1 < n ? Wrapped(step[static_cast<size_t>(j)] - step[static_cast<size_t>(j - 1)]) : 0.0f;
  };
  // The last node of the run that shares node s's section; adding 1 gives the start of the next
  // run.
  auto runEnd = [&](int32_t s) {
    int32_t e = s;
    while (e + 1 < n && nodes[e + 1].section == nodes[s].section) ++e;
    return e;
  };
  float total = 0;
  for (int32_t s = 0; s < n; s = runEnd(s) + 1)
    for (int32_t j = s + 1; j < runEnd(s); ++j) total += turnAt(j);
  const float spacing = total * 0.005f;

  auto addPoint = [&](int32_t i) {
    // Points past the store's room are dropped silently.
    if (o.points.size() < kMapOutlinePoints) o.points.push_back({nodes[i].x, nodes[i].z, nodes[i].section});
  };
  auto addConnector = [&](int32_t i) {
    // Connectors past the store's room are left out.
    if (!nodes[i].junction || o.connectors.size() >= 4 * static_cast<size_t>(kMapConnectors)) return;
    o.connectors.insert(o.connectors.end(), {nodes[i].x, nodes[i].z, nodes[i].jx, nodes[i].jz});
  };
  // Carries over from one section to the next, so a part-used spacing is not lost at a border.
  float acc = 0;
  for (int32_t s = 0; s < n && o.points.size() < kMapOutlinePoints; s = runEnd(s) + 1) {
    const int32_t e = runEnd(s);
    addPoint(s);
    addConnector(s);
    for (int32_t j = s + 1; j <= e && o.points.size() < kMapOutlinePoints; ++j) {
      acc += turnAt(j);
      if (acc >= spacing) {
        // The point goes on the node before the one whose turn crossed the spacing.
        addPoint(j - 1);
        // Subtracted rather than reset, so the surplus of a sharp bend brings the next point
        // sooner.
        acc -= spacing;
      }
      addConnector(j);
    }
    // Closes the run at its own last node, so its line reaches the section border; the run that
    // ends the path gets no such extra point.
    if (e < n - 1) addPoint(e);
  }
  // Starting at 0 gives an empty outline a size and centre of 0.
  float minX = 0, maxX = 0, minZ = 0, maxZ = 0;
  for (const auto& p : o.points) {
    minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
    minZ = std::min(minZ, p.z), maxZ = std::max(maxZ, p.z);
  }
  // Clamped before the cast, as a float outside the int32_t range has no defined conversion.
  auto trunc32 = [](float v) { return static_cast<int32_t>(std::clamp(v, -2.0e9f, 2.0e9f)); };
  o.width = trunc32(maxX - minX);
  o.depth = trunc32(maxZ - minZ);
  // The longer side decides the whole-track zoom in Camera, so the outline fits both ways.
  o.size = static_cast<float>(std::max(o.width, o.depth));
  o.centreX = trunc32(minX + (maxX - minX) * 0.5f);
  o.centreZ = trunc32(minZ + (maxZ - minZ) * 0.5f);
  return o;
}

// Places only inner lines, none on the map's edges. A map 200 wide with spacing 20 on a 640 wide
// display gives 200 / 20 - 1 = 9 lines, 64 apart, the last at 576. A spacing over half the map's
// size gives no lines.
MapGridAxis HTrackMap_GridAxis(int32_t mapSize, int32_t spacing, int32_t displaySize) {
  MapGridAxis g;
  if (spacing <= 0 || mapSize <= 0 || displaySize <= 0) return g;
  const int64_t lines = int64_t{mapSize} / spacing - 1;
  if (lines < 1) return g;
  // The step in whole display pixels, as the lines are placed; under one
  // pixel every line would fall on the edge, so none is drawn.
  const int64_t step = int64_t{spacing} * displaySize / mapSize;
  if (step < 1) {
    g.tooDense = true;
    return g;
  }
  // step * lines <= displaySize, so the count is bounded by the display.
  g.step = step;
  g.count = lines;
  return g;
}

HTrackMap::HTrackMap()
    : HTray(0, 0, 0, 0, 0, true, false, true, false), rect_(0, 0, 0, 0) {
  int32_t x = 0, y = 0, w = 0, h = 0;
  HudLayout_GetPixelPos(kHudMap, &x, &y);
  HudLayout_GetSize(kHudMap, &w, &h);
  HTray::SetRect(w, h, 0);
  HTray::MoveTo(x, y);
  rect_.SetSize(w, h);
  grid_[0] = grid_[1] = HudLayout_GetMapGridColour();
  const uint32_t hud = HudLayout_GetColour();
  lapLabel_ = std::make_unique<HTextVisual>(HudLayout_GetFontName(1), HudLayout_GetTextColour(), hud, 0, 0, w, h,
                                            kTextAlignLeft, false);
  // Both placed by their widths in the view's scale (see FlatLayer).
  lapCurrent_ = std::make_unique<HTextVisual>(HudLayout_GetFontName(1), HudLayout_GetDispColour(), hud, 0, 0, w, h,
                                              kTextAlignLeft, false);
  lapTotal_ = std::make_unique<HTextVisual>(HudLayout_GetFontName(1), HudLayout_GetTextColour(), hud, 0, 0, w, h,
                                            kTextAlignLeft, false);
  debug_ = std::make_unique<HTextVisual>(HudLayout_GetFontName(3), HudLayout_GetDispColour(), hud, 0, 0, w, h,
                                         kTextAlignLeft, false);
  marker_.reset(new HGraphicVisual("radar", 0, 0, 0, kMarkerImageW, kMarkerImageH, true, false, false));
  // The police cars' flashing starts over with every race.
  for (int i = 0; i < 9; ++i) flashColour_[i] = kMapCopBlue, flashTick_[i] = 0;
  BuildOutline();
  // Has to come after the texts are made, because it measures and places them.
  HTrackMap::MoveTo(x, y);
}

// The view is a plain owned pointer, released here and whenever MoveTo replaces it.
HTrackMap::~HTrackMap() { delete view_; }

// Without a simulation path the node list stays empty, and so does the outline.
void HTrackMap::BuildOutline() {
  std::vector<MapPathNode> nodes;
  if (const SimPath* path = SimPath_Get()) {
    nodes.reserve(path->nodes.size());
    for (int32_t i = 0; i < static_cast<int32_t>(path->nodes.size()); ++i) {
      MapPathNode m;
      m.x = path->nodes[static_cast<size_t>(i)].position.x;
      m.z = path->nodes[static_cast<size_t>(i)].position.z;
      m.section = path->SectionOf(i);
      const int j = static_cast<size_t>(i) < path->nearJunction.size() ? path->nearJunction[static_cast<size_t>(i)] : -1;
      // A negative index means no junction near this node; the upper bound is checked too before
      // the table is read.
      if (j >= 0 && static_cast<size_t>(j) < path->junctions.size()) {
        m.junction = true;
        m.jx = path->junctions[static_cast<size_t>(j)].position.x;
        m.jz = path->junctions[static_cast<size_t>(j)].position.z;
      }
      nodes.push_back(m);
    }
  }
  outline_ = HTrackMap_BuildOutlineFrom(nodes);
}

void HTrackMap::MoveTo(int32_t x, int32_t y) {
  HudLayout_SetPixelPos(kHudMap, x, y);
  HudLayout_GetPixelPos(kHudMap, &x, &y);
  HTray::MoveTo(x, y);
  rect_.SetPos(x, y);
  float f[4];
  Fractions(x, y, f);
  // The view's rectangle is given at creation, so a move needs a new view. Without a render
  // context view_ stays null, and both layers then skip their view set-up.
  delete view_;
  view_ = nullptr;
  if (GameRenderContext* c = GameRenderContext::Get())
    view_ = c->CreateView(GameRenderView::kQuarter, f[0], f[1], f[2], f[3], 0, GameRenderContext::kDefaultNear,
                          GameRenderContext::kDefaultFar);
  // Texts in the view's screen coordinates: the whole display maps onto
  // the map's rectangle, so positions are divided by the size fractions.
  int32_t W = 0, H = 0;
  HudOverlay_DisplaySize(&W, &H);
  const float fx = f[2] - f[0] > 0 ? f[2] - f[0] : 1.0f, fy = f[3] - f[1] > 0 ? f[3] - f[1] : 1.0f;
  const float ix = static_cast<float>(HudLayout_GetTextInsetX()), iy = static_cast<float>(HudLayout_GetTextInsetY());
  const float lh = HudText_LineHeight(*lapLabel_, HudGauge_Text(kTextLap));
  // With a 480 high display and a 120 high map, fy is 0.25; an inset of 5 and a line height of 10
  // then put the text at 480 - 20 - 40 = 420.
  const int32_t ty = static_cast<int32_t>(static_cast<float>(H) - iy / fy - lh / fy);
  lapLabel_->SetPos(static_cast<int32_t>(ix), ty);
  // The right edge the lap total ends at. It is kept apart from lapTotal_'s own position, which
  // FlatLayer rewrites as the text's width changes.
  lapEdgeX_ = static_cast<int32_t>(static_cast<float>(W) - ix / fx);
  lapTotal_->SetPos(lapEdgeX_, ty);
  debug_->SetPos(x + 10, y + 10);
}

void HTrackMap::ApplyLayout() {
  int32_t x = 0, y = 0, w = 0, h = 0;
  HudLayout_GetSize(kHudMap, &w, &h);
  HTray::SetRect(w, h, 0);
  rect_.SetSize(w, h);
  HudLayout_GetPixelPos(kHudMap, &x, &y);
  // Needed even if the position is the same, since the view's fractions also depend on the map's
  // size.
  MoveTo(x, y);
  HTray::ApplyLayout();
  BuildOutline();
  grid_[0] = grid_[1] = HudLayout_GetMapGridColour();
  lapLabel_->colour = lapTotal_->colour = HudLayout_GetTextColour();
  lapCurrent_->colour = debug_->colour = HudLayout_GetDispColour();
}

bool HTrackMap::IsDisabled() { return !(HudLayout_IsMapOn() && HudLayout_IsHudShown()); }

// Chooses centre, rotation and scale. The whole track is centred on the outline, otherwise the car
// is; without a car the outline's centre serves for both. Mode 3 turns with the path's direction
// at the car's node, mode 1 with the car itself, and other modes set no rotation.
MapCamera HTrackMap::Camera(int32_t mode, float zoom, const Car_tObj* car) const {
  MapCamera c;
  c.wholeTrack = zoom == HudLayout_GetMapZoomMax();
  if (c.wholeTrack || !car) {
    c.centreX = static_cast<float>(outline_.centreX);
    c.centreZ = static_cast<float>(outline_.centreZ);
  } else {
    c.centreX = car->position.x;
    c.centreZ = car->position.z;
  }
  if (mode == 3 && car) {
    const SimPath* path = SimPath_Get();
    const int node = car->locator.node;
    if (path && node >= 0 && static_cast<size_t>(node) < path->nodes.size()) {
      const Vec3& d = path->nodes[static_cast<size_t>(node)].forward;
      c.rotation = 360.0f * MATH_atan2(d.x, d.z);
    }
  } else if (mode == 1 && car) {
    // Row 0 of the body is the car's sideways axis, a quarter turn from its heading, hence the 90
    // degrees off. A car facing +z with that axis along +x gives 90 - 90 = 0.
    c.rotation = 360.0f * MATH_atan2(car->body.m[0], car->body.m[2]) - 90.0f;
  }
  // The world is divided by this. An outline of 4000 by 3000 gives 2000 + 200 = 2200, which brings
  // its far ends to about 0.91.
  c.scale = c.wholeTrack && mode != 3 ? outline_.size * 0.5f + kWholeTrackMargin : zoom;
  c.mirrored = gGameSetup.mirror != 0;
  // Markers are enlarged car boxes, and the further out the view, the larger the factor: at 20 a
  // car with a half width of 1 becomes 40 wide.
  c.markerFactor = mode == 3 ? 1 : (c.wholeTrack ? 60 : 20);
  return c;
}

// Returns false for a car that gets no marker: inactive, neither racer nor police, or a racer
// without a place outside the mission game type. For police cars it also advances the flash state,
// so it has an effect beyond filling out.
bool HTrackMap::MarkerColours(const Car_tObj* car, int32_t index, int32_t tick, uint32_t out[4]) {
  if (!car || !car->active) return false;
  const bool racer = (car->kind & kCarRacer) != 0, cop = (car->kind & kCarCop) != 0;
  if (!racer && !cop) return false;
  if (racer && !cop && gGameSetup.feGameType != kMissionGameType && car->race.place < 1) return false;
  if (cop) {
    // There are nine flash slots; cars with a higher list index share the last one.
    const int32_t i = std::clamp(index, 0, 8);
    // The colours swap once more than 32 ticks have passed, at tick 33 after the last swap at the
    // earliest.
    if (tick - flashTick_[i] > kFlashTicks) {
      flashColour_[i] = flashColour_[i] == kMapCopBlue ? kMapCopRed : kMapCopBlue;
      flashTick_[i] = tick;
    }
    const uint32_t other = flashColour_[i] == kMapCopBlue ? kMapCopRed : kMapCopBlue;
    // Corners 0 and 3 lie on one side of the car in MarkerQuad and 1 and 2 on the other, so the
    // two colours split the marker lengthways.
    out[0] = out[3] = flashColour_[i];
    out[1] = out[2] = other;
    return true;
  }
  // A car without a setup gets 0, which counts as dark and so takes the replacement colour.
  uint32_t c = car->setup ? static_cast<uint32_t>(car->setup->colorConfig[0]) : 0u;
  if (DarkColour(c)) c = kMapDarkCar;
  out[0] = out[1] = out[2] = out[3] = c;
  return true;
}

// The corners go round the car's box in world space, starting at +x, +z along its own axes. Each
// is the position plus or minus the half extents times m, so the marker turns with the car.
void HTrackMap::MarkerQuad(const Car_tObj* car, float m, float out[12]) {
  const Vec3 P = car->position, X = CarRow(car->body, 0), Z = CarRow(car->body, 2);
  const float a = m * car->halfExtent.x, b = m * car->halfExtent.z;
  const float sx[4] = {1, -1, -1, 1}, sz[4] = {1, 1, -1, -1};
  for (int v = 0; v < 4; ++v) {
    out[3 * v] = P.x + sz[v] * Z.x * b + sx[v] * X.x * a;
    out[3 * v + 1] = P.y + sz[v] * Z.y * b + sx[v] * X.y * a;
    out[3 * v + 2] = P.z + sz[v] * Z.z * b + sx[v] * X.z * a;
  }
}

// The lap being driven is laps done plus one, held at the race's count: after 3 of 3 laps it still
// reads "3/". The total is a separate text.
void HTrackMap::LapText(const Car_tObj* car, char out[16]) {
  const int64_t laps = car ? int64_t{car->race.lapsDone} + 1 : 1;
  std::snprintf(out, 16, "%lld/", static_cast<long long>(std::min<int64_t>(laps, gGameSetup.numLaps)));
}

void HTrackMap::Draw() {
  const bool debug = debugNodes_ || debugPosition_;
  // The debug displays override replay playback here and the visibility test below.
  if (ReplayPlayback() && !debug) return;
  if (!debug && (!IsVisible() || (!HudLayout_IsMapOn() && !IsFading()))) return;
  // The early returns lie above this line, so switching off is always followed by OversizeRestore.
  OversizeOff();
  HTray::Draw();
  if (GetState() == kOverlayShown) {
    FlatLayer();
    WorldLayer();
  }
  OversizeRestore();
}

void HTrackMap::FlatLayer() {
  GameRenderContext* ctx = GameRenderContext::Get();
  RenderState* rs = RenderState::Current();
  const int32_t savedDepth = rs ? rs->DepthFunc() : kDepthLess;
  if (ctx && view_) {
    ctx->BeginView(view_);
    ctx->SetScreenProjection(view_);
  }
  if (rs) rs->SetDepthFunc(kDepthLess);
  int32_t W = 0, H = 0, mw = 0, mh = 0;
  HudOverlay_DisplaySize(&W, &H);
  HudLayout_GetSize(kHudMap, &mw, &mh);
  const float fW = static_cast<float>(W), fH = static_cast<float>(H);
  if (!HudLayout_IsTranslucent()) {
    // Covers the whole display in coordinates, which the view shrinks onto the map's rectangle.
    const float q[16] = {0, 0, 2, 1, fW, 0, 2, 1, fW, fH, 2, 1, 0, fH, 2, 1};
    Prim_DrawQuadXYZW(q, kBacking);
  }
  const int32_t s = HudLayout_GetMapGridSpacing();
  const MapGridAxis across = HTrackMap_GridAxis(mw, s, W), down = HTrackMap_GridAxis(mh, s, H);
  // The flag limits the warning to once per map object; otherwise it would repeat every frame.
  if ((across.tooDense || down.tooDense) && !gridWarned_) {
    gridWarned_ = true;
    KILN_WARNING("HTrackMap - grid spacing %d of a %d x %d map puts its lines under a pixel apart; no grid is drawn",
                 s, mw, mh);
  }
  for (int64_t k = 1; k <= across.count; ++k) {
    const float x = static_cast<float>(k * across.step);
    const float a[4] = {x, 0, 0, 1}, b[4] = {x, fH, 0, 1};
    Prim_DrawLineXYZW(a, grid_[0], b, grid_[1]);
  }
  for (int64_t k = 1; k <= down.count; ++k) {
    const float y = static_cast<float>(k * down.step);
    const float a[4] = {0, y, 0, 1}, b[4] = {fW, y, 0, 1};
    Prim_DrawLineXYZW(a, grid_[0], b, grid_[1]);
  }
  int32_t x = 0, y = 0;
  GetDrawnPos(&x, &y);
  // Texts appear only when the map was drawn at the same place last time, so they stay hidden
  // while it slides.
  if (x == lastX_ && y == lastY_) {
    const Car_tObj* car = HudGauge_LocalCar();
    int32_t dx = 0, dy = 0;
    // The position is remembered and put back after the offsets; otherwise the debug text would
    // creep upwards every frame.
    debug_->GetPos(&dx, &dy);
    if (debugNodes_ && car) {
      std::snprintf(debugText_[0], sizeof debugText_[0], "%d", car->locator.node);
      debug_->SetPos(dx, dy - 100);
      debug_->DrawText(debugText_[0], true);
    }
    if (debugPosition_ && car) {
      std::snprintf(debugText_[1], sizeof debugText_[1], "%.1f %.1f %.1f", car->position.x, car->position.y,
                    car->position.z);
      debug_->SetPos(dx, dy - 50);
      debug_->DrawText(debugText_[1], true);
    }
    debug_->SetPos(dx, dy);
    // A linear track shows no lap count.
    if (gGameSetup.linearTrack == 0) {
      lapLabel_->DrawText(HudGauge_Text(kTextLap), true);
      std::snprintf(lapTotalText_, sizeof lapTotalText_, "%d", gGameSetup.numLaps);
      LapText(car, lapCurrentText_);
      // The total ends at the edge and the current lap where the total
      // begins; widths shrink by the view's scale.
      int32_t tx = 0, ty = 0;
      lapTotal_->GetPos(&tx, &ty);
      const float fx = mw > 0 && W > 0 ? static_cast<float>(mw) / fW : 1.0f;
      // With the edge at 608 and a scale of 0.25, a total 10 wide starts at 608 - 40 = 568, and a
      // current lap 15 wide starts at 568 - 60 = 508.
      const float totalX = static_cast<float>(lapEdgeX_) - HudText_Width(*lapTotal_, lapTotalText_) / fx;
      lapTotal_->SetPos(static_cast<int32_t>(totalX), ty);
      lapTotal_->DrawText(lapTotalText_, true);
      lapCurrent_->SetPos(static_cast<int32_t>(totalX - HudText_Width(*lapCurrent_, lapCurrentText_) / fx), ty);
      lapCurrent_->DrawText(lapCurrentText_, true);
    }
  }
  lastX_ = x;
  lastY_ = y;
  if (rs) rs->SetDepthFunc(savedDepth);
  if (ctx && view_) ctx->EndView();
}

void HTrackMap::DrawOutline() {
  std::vector<float> pts;
  // Each line takes two vertices of four floats; connectors are stored four floats apiece.
  pts.reserve(8 * (outline_.points.size() + outline_.connectors.size() / 4));
  for (size_t k = 0; k + 1 < outline_.points.size(); ++k) {
    const auto& p = outline_.points[k];
    const auto& q = outline_.points[k + 1];
    // Neighbouring points of different sections are not joined, which would draw a line across the
    // gap between them.
    if (p.section != q.section) continue;
    pts.insert(pts.end(), {p.x, 1.0f, p.z, 1.0f, q.x, 1.0f, q.z, 1.0f});
  }
  for (size_t c = 0; c + 3 < outline_.connectors.size(); c += 4) {
    const float* v = &outline_.connectors[c];
    pts.insert(pts.end(), {v[0], 1.0f, v[1], 1.0f, v[2], 1.0f, v[3], 1.0f});
  }
  Prim_DrawLines(static_cast<int32_t>(pts.size() / 4), pts.data(), kOutlineWhite);
}

void HTrackMap::WorldLayer() {
  GameRenderContext* ctx = GameRenderContext::Get();
  RenderState* rs = RenderState::Current();
  const int32_t savedDepth = rs ? rs->DepthFunc() : kDepthLess;
  const int32_t mode = HudLayout_GetMap();
  const Car_tObj* local = HudGauge_LocalCar();
  const MapCamera cam = Camera(mode, HudLayout_GetMapZoom(), local);
  if (ctx && view_) {
    ctx->BeginView(view_);
    Matrix4 m, r;
    // The order matters: the centre is moved to the origin first, so that the later rotation and
    // scaling act about the map's centre and not the world's origin. The first turn tips the
    // ground plane to face the view.
    m.SetTranslation(-cam.centreX, kCameraHeight, -cam.centreZ);
    r.SetRotation(-90.0f, 1, 0, 0);
    m.PostMultiply(r);
    if (cam.rotation != 0.0f) {
      r.SetRotation(cam.rotation, 0, 0, 1);
      m.PostMultiply(r);
    }
    // A scale of 0 is taken as 1 to avoid dividing by it.
    const float f = cam.scale != 0.0f ? cam.scale : 1.0f;
    r.SetScale((cam.mirrored ? -1.0f : 1.0f) / f, 1.0f / f, 1.0f, 1.0f);
    m.PostMultiply(r);
    *view_->camera->View().Modify() = m;
    view_->camera->SetOrthographic(1.0f, 1.0f, 800.0f);
  }
  // With depth out of play the drawing order decides what is on top, so markers cover the outline.
  if (rs) rs->SetDepthFunc(kDepthAlways);
  if (mode != 3) DrawOutline();
  const float factor = static_cast<float>(cam.markerFactor);
  const int32_t tick = HudGauge_RaceTick();
  // Runs backwards so that the first car of the list is drawn last and lies over the others.
  for (int32_t i = std::min(gCarLists.allCount, kCarMaxSetupCars) - 1; i >= 0; --i) {
    const Car_tObj* car = gCarLists.all[i];
    uint32_t colours[4];
    if (!MarkerColours(car, i, tick, colours)) continue;
    float quad[12];
    MarkerQuad(car, factor, quad);
    marker_->SetQuad(quad);
    marker_->SetColours(colours[0], colours[1], colours[2], colours[3]);
    HudBatch_DrawDirect(marker_->Quad(), marker_->Colours(), marker_->CurrentUV(), marker_->GetTexture());
  }
  if (rs) rs->SetDepthFunc(savedDepth);
  if (ctx && view_) ctx->EndView();
}
