/*
 * Derives the whole picture from the race tick, with no timer of its own: PhaseAndFrame splits the
 * tick into a digit (phase) and one of sixteen frames, and DrawDigits and DrawSweep draw from
 * those two numbers. The constructor prepares the pictures, their base sizes and the border points
 * from the display size at that moment. Draw also switches the overlay state as the tick enters or
 * leaves the countdown.
 */
#include "game/common/hud/hud_manager.h"
#include "game/common/hud/hud_gauge_countdown.h"

#include "game/common/app/setup_block.h"
#include "game/common/hud/hud_batch.h"
#include "game/common/render/prim_draw.h"

// Indexed by frame. A scale of 0 means no zooming digit; that covers frames 0 to 4, just those in
// which DrawDigits holds the previous digit. From frame 5 the digit shrinks from 8 times its size
// to 1, reached at frame 12.
const CountdownKey kCountdownKeys[16] = {
    {0, 0x80FFFFFFu}, {0, 0x80FFFFFFu}, {0, 0x80FFFFFFu}, {0, 0x80FFFFFFu}, {0, 0x80FFFFFFu}, {8, 0x3FFFFFFFu},
    {7, 0x3FFFFFFFu}, {6, 0x3FFFFFFFu}, {5, 0x3FFFFFFFu}, {4, 0x80FFFFFFu}, {3, 0x80FFFFFFu}, {2, 0x80FFFFFFu},
    {1, 0xBFFFFFFFu}, {1, 0xBFFFFFFFu}, {1, 0x80FFFFFFu}, {1, 0x80FFFFFFu}};

namespace {

constexpr uint32_t kAmber = 0x80FAB400u;
constexpr uint32_t kDiscAmber = 0x3FFAB400u;
constexpr uint32_t kCrosshair = 0x80000000u;
constexpr int32_t kDiscSize = 128;
constexpr int32_t kTicksPerDigit = 64;

struct Digit {
  const char* sheet;
  int32_t image, w, h;
};
const Digit kZoom[3] = {{"321go", 1, 45, 58}, {"321go", 0, 44, 57}, {"321go2", 0, 41, 55}};
const Digit kOverlay[3] = {{"321go", 2, 47, 60}, {"321go", 3, 46, 59}, {"321go2", 1, 44, 57}};

bool NoCountdownGame(int32_t type) { return type == 6 || type == 7 || type == 8; }

int32_t DisplayW() {
  int32_t w = 0, h = 0;
  HudOverlay_DisplaySize(&w, &h);
  return w;
}
int32_t DisplayH() {
  int32_t w = 0, h = 0;
  HudOverlay_DisplaySize(&w, &h);
  return h;
}

void SetAll(HGraphicVisual& g, uint32_t c) { g.SetColours(c, c, c, c); }

}  // namespace

// The base is built before W_ and H_, so its arguments ask for the display size themselves.
// reduced_ is copied here, so HudGauge_SetReducedLook has to be called before construction to take
// effect.
H321Go::H321Go()
    : HTray((DisplayW() - kCountdownTray) / 2, (DisplayH() - kCountdownTray) / 2, kCountdownTray, kCountdownTray, 0,
            true, false, false, false),
      W_(DisplayW()),
      H_(DisplayH()),
      reduced_(HudGauge_ReducedLook()) {
  const int32_t cx = W_ / 2, cy = H_ / 2;
  const int32_t tx = (W_ - kCountdownTray) / 2, ty = (H_ - kCountdownTray) / 2;
  disc_.reset(new HGraphicVisual("circlefull", 0, cx, cy, kDiscSize, kDiscSize, false, true, false));
  outline_.reset(new HGraphicVisual("circleoutline", 0, cx, cy, kDiscSize, kDiscSize, false, true, false));
  for (int p = 0; p < 3; ++p) {
    const Digit& z = kZoom[p];
    // The zoom digits are placed by their top-left corner, unlike the overlays, which get the
    // screen centre. With a width of 640 the tray starts at 255, and a 45-pixel digit at 255 + 42
    // = 297.
    zoom_[p].reset(new HGraphicVisual(z.sheet, z.image, tx + (kCountdownTray - z.w) / 2,
                                       ty + (kCountdownTray - z.h) / 2, z.w, z.h, false, false, false));
    zoomSize_[p][0] = z.w;
    zoomSize_[p][1] = z.h;
    const Digit& o = kOverlay[p];
    overlay_[p].reset(new HGraphicVisual(o.sheet, o.image, cx, cy, o.w, o.h, false, true, false));
    SetAll(*overlay_[p], kAmber);
  }
  SetAll(*outline_, kAmber);
  SetAll(*disc_, kDiscAmber);
  // The sweep's border points, clockwise round the screen's edge from the
  // top centre; the last is the first.  Wedge k is the triangle from the
  // screen centre to points k and k + 1, so the sixteen wedges tile the
  // screen and meet only along their shared edges.
  const int32_t W = W_, H = H_;
  const int32_t pts[16][2] = {{W / 2, 0}, {3 * W / 4, 0}, {W, 0},     {W, H / 4},     {W, H / 2}, {W, 3 * H / 4},
                              {W, H},     {3 * W / 4, H}, {W / 2, H}, {W / 4, H},     {0, H},     {0, 3 * H / 4},
                              {0, H / 2}, {0, H / 4},     {0, 0},     {W / 4, 0}};
  // Seventeen entries let wedge 15 read point k + 1 without wrapping.
  for (int k = 0; k <= 16; ++k) {
    border_[k][0] = static_cast<float>(pts[k % 16][0]);
    border_[k][1] = static_cast<float>(pts[k % 16][1]);
  }
}

// Ticks 256 to 319 are phase 0, 320 to 383 phase 1, and later ones phase 2. As 256 is a multiple
// of 64, the frame restarts just where the phase changes. Tick 300 has m = 44, so its frame is 15
// * 45 / 64 = 10.
void H321Go::PhaseAndFrame(int32_t t, int32_t* phase, int32_t* frame) {
  *phase = t < kCountdownFirstTick + kTicksPerDigit ? 0 : (t < kCountdownFirstTick + 2 * kTicksPerDigit ? 1 : 2);
  // The second modulo keeps m within 0 to 63 for negative ticks too.
  const int32_t m = ((t % kTicksPerDigit) + kTicksPerDigit) % kTicksPerDigit;
  *frame = 15 * (m + 1) / kTicksPerDigit;
}

uint32_t H321Go::OverlayColour(int32_t frame, bool reduced) {
  // The other look rises to alpha 224 twice per digit: frame 3 gives 96, frame 7 gives 224, and
  // frame 8 starts again at 0.
  if (reduced) return 0xFF000000u;
  // Alpha (frame mod 8) x 32: the shift keeps the low three bits of the frame.
  return (static_cast<uint32_t>(frame) << 29) | 0x00FFFFFFu;
}

uint32_t H321Go::FadingColour(int32_t frame) {
  // Frame 0 is split off to avoid dividing by zero. The mask turns 256 into 0, so the old digit is
  // invisible in frames 0 and 1, then falls from 128 at frame 2 to 17 at frame 15.
  const uint32_t a = (frame == 0 ? 256u : 256u / static_cast<uint32_t>(frame)) & 0xFFu;
  return (a << 24) | 0x00FFFFFFu;
}

void H321Go::Draw() {
  if (NoCountdownGame(gGameSetup.feGameType)) return;
  if (HudManager_IsPanelOpen()) return;
  const int32_t t = HudGauge_RaceTick();
  // Both end ticks belong to the countdown. The state is set only when it differs, not on each
  // frame.
  if (t < kCountdownFirstTick || t > kCountdownLastTick || gGameSetup.replay != 0) {
    if (GetState() != kOverlayHidden) SetState(kOverlayHidden);
    return;
  }
  if (GetState() != kOverlayShown) SetState(kOverlayShown);
  int32_t phase = 0, frame = 0;
  PhaseAndFrame(t, &phase, &frame);
  SetAll(*outline_, kAmber);
  SetAll(*disc_, kDiscAmber);
  disc_->Draw();
  outline_->Draw();
  // The crosshair runs across the whole screen through its centre.
  const float w = static_cast<float>(W_), h = static_cast<float>(H_);
  const float cx = static_cast<float>(W_ / 2), cy = static_cast<float>(H_ / 2);
  const float across[8] = {0, cy, 0, 1, w, cy, 0, 1};
  const float down[8] = {cx, 0, 0, 1, cx, h, 0, 1};
  const uint32_t colours[2] = {kCrosshair, kCrosshair};
  HudBatch_AddLine(across, colours);
  HudBatch_AddLine(down, colours);
  DrawDigits(phase, frame);
  DrawSweep(frame);
}

void H321Go::DrawDigits(int32_t p, int32_t f) {
  const CountdownKey& K = kCountdownKeys[f];
  const int32_t kx = W_ / 2, ky = H_ / 2;
  if (!reduced_ && K.scale > 0) {
    // The base size is scaled afresh from zoomSize_: a 45 by 58 digit at scale 8 becomes 360 by
    // 464, centred on the screen.
    const int32_t sw = static_cast<int32_t>(static_cast<float>(zoomSize_[p][0]) * K.scale);
    const int32_t sh = static_cast<int32_t>(static_cast<float>(zoomSize_[p][1]) * K.scale);
    const float x0 = static_cast<float>(kx - sw / 2), x1 = static_cast<float>(kx + sw / 2);
    const float y0 = static_cast<float>(ky - sh / 2), y1 = static_cast<float>(ky + sh / 2);
    const float quad[12] = {x0, y0, 0, x1, y0, 0, x1, y1, 0, x0, y1, 0};
    zoom_[p]->SetQuad(quad);
    SetAll(*zoom_[p], K.colour);
    zoom_[p]->Draw();
  }
  // The held digit keeps the quad of its last zoom draw, normally scale 1, so no new quad is set
  // here.
  if (!reduced_ && p > 0 && f <= 4) {
    SetAll(*zoom_[p - 1], kCountdownHeldColour);
    zoom_[p - 1]->Draw();
  }
  SetAll(*overlay_[p], OverlayColour(f, reduced_));
  overlay_[p]->Draw();
  if (!reduced_ && p > 0) {
    SetAll(*overlay_[p - 1], FadingColour(f));
    overlay_[p - 1]->Draw();
  }
}

void H321Go::DrawSweep(int32_t f) {
  const float cx = static_cast<float>(W_ / 2), cy = static_cast<float>(H_ / 2);
  // Frame f draws f + 1 wedges, from one at frame 0 to all sixteen at frame 15. A frame above 15
  // would read past border_.
  for (int32_t k = 0; k <= f; ++k) {
    const float tri[12] = {cx, cy, 0, 1, border_[k][0], border_[k][1], 0, 1, border_[k + 1][0], border_[k + 1][1], 0, 1};
    Prim_DrawTriangleXYZW(tri, kCountdownWedgeColour);
  }
}
