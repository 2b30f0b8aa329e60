/*
 * Draws the sun sprite and its lens flares, fading the flares by how much of the sun is still
 * visible. DrawSun projects the sun's position to the screen and hands it to SunAt, which draws
 * the sprite and, the first time, reads back a small reference square of pixels. DrawFlares comes
 * later in the frame and, through FlaresAt, reads that square again at intervals and counts the
 * pixels that still match. The state, the screen position and the reference pixels link the two
 * halves, so flares appear only after SunAt has succeeded.
 */
#include "game/common/render/sun_flares.h"

#include <cmath>
#include <cstring>

#include "game/common/app/install_paths.h"
#include "game/common/app/setup_block.h"
#include "game/common/render/gfx_options.h"
#include "game/common/render/render_context.h"
#include "kiln/cmn/bytes.h"
#include "kiln/cmn/error.h"
#include "kiln/cmn/timer.h"
#include "kiln/pc/datapath.h"
#include "kiln/pc/quarry.h"
#include "library/bmgl2/include/camera.h"

namespace {
// Outside a race (no sky: the showroom, tools) the light comes from high,
// ahead and to the side of the origin.
float gNoSkySun[3] = {3000.0f, 6000.0f, 2000.0f};
constexpr int kInstallPathShared = 27;
constexpr float kDomeCentre = 0.02f;
constexpr int32_t kTestSide = 4;
constexpr int64_t kSlowReadMs = 5;
constexpr int32_t kMinReads = 10, kMaxReads = 300;
constexpr float kPixelIntensity = 0.0625f;

// Returns false both when the driver offers no readrect and when the read itself fails, so callers
// need just one check.
bool DriverRead(int32_t x, int32_t y, int32_t w, int32_t h, void* buffer) {
  QuarryEntries& q = QUARRY_entries();
  return q.readrect && q.readrect(x, y, w, h, buffer) != 0;
}
}  // namespace

void SunFlares_SunPosition(float out[3]) {
  if (const SunFlares* s = Sky_Sun()) {
    out[0] = s->position.x;
    out[1] = s->position.y;
    out[2] = s->position.z;
    return;
  }
  for (int i = 0; i < 3; ++i) out[i] = gNoSkySun[i];
}

void SunFlares_SetSunPosition(float x, float y, float z) {
  if (SunFlares* s = Sky_Sun()) {
    s->position = Vec3{x, y, z};
    return;
  }
  gNoSkySun[0] = x;
  gNoSkySun[1] = y;
  gNoSkySun[2] = z;
}

// Takes the whole table or nothing: null, short or non-finite data leaves the present positions in
// place, and bytes beyond kFileBytes are ignored.
void FlarePositions::Load(const uint8_t* data, size_t size, const char* who) {
  if (!data) return;
  if (size < kFileBytes) {
    KILN_WARNING("FlarePositions::Load - %s holds %zu bytes, not %zu; the default positions are kept\n", who,
                 size, kFileBytes);
    return;
  }
  ByteReader r(data, kFileBytes);
  float in[kCount];
  for (float& f : in) f = r.f32();
  for (float f : in)
    if (!std::isfinite(f)) {
      KILN_WARNING("FlarePositions::Load - %s holds a position that is not a number; the defaults are kept\n", who);
      return;
    }
  std::memcpy(at, in, sizeof at);
}

SunFlares::SunFlares(float domeX, float domeY, const Vec3& p) : position(p), reader_(&DriverRead) {
  // Disabled only when both dome coordinates lie strictly within 0.02 of zero: (0, 0.01) means no
  // sun, while (0, 0.5) enables it.
  enabled = !(domeX > -kDomeCentre && domeX < kDomeCentre) || !(domeY > -kDomeCentre && domeY < kDomeCentre);
  for (StateBlock& b : states) {
    b.InitMaterial();
    b.v[2] = 1;
  }
  const char* folder = InstallPaths_Get(kInstallPathShared);
  const std::string path = std::string(folder ? folder : "") + "flarepos.dat";
  std::vector<uint8_t> file;
  if (DataPath_LoadBytes(path.c_str(), &file)) positions.Load(file.data(), file.size(), path.c_str());
}

int64_t SunFlares::Now() const { return (clock_ ? clock_ : TIMER_systemclock())->now_ms(); }

const FlareTable::Entry* SunFlares::Type(int k) {
  if (k < 0 || k > kElements) return nullptr;
  // A failed lookup is remembered too, so a flare table that arrives later is not noticed. Found
  // entries are kept as pointers and must stay in place while this object lives.
  if (!looked_[k]) {
    looked_[k] = true;
    const uint32_t key = FlareKey("suna") + static_cast<uint32_t>(k);
    const FlareTable* table = FlareTable_Get();
    const FlareTable::Entry* e = table ? table->Find(key) : nullptr;
    types_[k] = e && (e->sprites[0] || e->sprites[1]) ? e : nullptr;
  }
  return types_[k];
}

void SunFlares::DrawSun(GameRenderView* view) {
  if (!enabled || !view || !view->camera) return;
  const float p[3] = {position.x, position.y, position.z};
  float out[4] = {0, 0, 0, 1};
  view->camera->ProjectPoints(1, p, out);
  const GameDisplayMode& mode = GameDisplayMode_Get();
  const bool on = out[0] >= 0 && out[0] < static_cast<float>(mode.width) && out[1] >= 0 &&
                  out[1] < static_cast<float>(mode.height) && out[2] < 1.0f;
  if (!on || !Type(0)) {
    // Cleared so that FlaresAt does not draw around a screen position left from an earlier frame.
    onScreen = false;
    return;
  }
  view->SetScreenProjection();
  SunAt(out[0], out[1], true);
  view->Apply();
}

void SunFlares::SunAt(float x, float y, bool on) {
  onScreen = on;
  if (!enabled || !on || !Type(0)) return;
  screen[0] = x;
  screen[1] = y;
  const float at[4] = {x, y, 0, 1};
  DrawFlareSprites(FlareKey("suna"), at, 1.0f, &states[0]);
  if (state != kUntested) return;
  testX_ = static_cast<int32_t>(std::lround(x)) - kTestSide / 2;
  testY_ = static_cast<int32_t>(std::lround(y)) - kTestSide / 2;
  std::memset(reference, 0, sizeof reference);
  if (reader_ && reader_(testX_, testY_, kTestSide, kTestSide, reference) && GfxCaps_Get().readbackUsable == 1) {
    state = kTesting;
    // The buffer was zeroed and holds 16 pixels of up to 4 bytes. With 2-byte pixels only the
    // first 32 bytes are filled, so anything set in the last four means 4-byte pixels.
    pixelSize = (reference[60] | reference[61] | reference[62] | reference[63]) ? 4 : 2;
  } else {
    // Without a usable read the flares stay off, but the sun sprite is still drawn.
    state = kOff;
  }
}

void SunFlares::DrawFlares(GameRenderView* view, bool skyEnable) {
  if (!enabled || state != kTesting || !onScreen || gGameSetup.lensFlare == 0 || !skyEnable || !view) return;
  const GameDisplayMode& mode = GameDisplayMode_Get();
  view->SetScreenProjection();
  FlaresAt(static_cast<float>(mode.width) * 0.5f, static_cast<float>(mode.height) * 0.5f);
  view->Apply();
}

void SunFlares::FlaresAt(float cx, float cy) {
  if (!enabled || state != kTesting || !onScreen) return;
  const int64_t now = Now();
  if (now - lastTest > kTestIntervalMs) {
    // Set before the read, so after a failure the next try waits a full interval and calls in
    // between reuse the previous count.
    lastTest = now;
    uint8_t scratch[64] = {};
    const int64_t start = Now();
    if (!reader_ || !reader_(testX_, testY_, kTestSide, kTestSide, scratch)) return;
    ++reads;
    readTime += Now() - start;
    // Gives up the flares when reads average over 5 ms, judged once more than 10 are in: 11 reads
    // taking 56 ms switch them off. The totals restart after 300, so old timings do not hide a
    // later slowdown.
    if (reads > kMinReads && reads < kMaxReads && readTime > kSlowReadMs * reads) {
      state = kOff;
      return;
    }
    if (reads > kMaxReads) {
      reads = 0;
      readTime = 0;
    }
    const int32_t pixels = kTestSide * kTestSide;
    visiblePixels = 0;
    for (int32_t i = 0; i < pixels; ++i)
      if (std::memcmp(scratch + i * pixelSize, reference + i * pixelSize, static_cast<size_t>(pixelSize)) == 0)
        ++visiblePixels;
    visible = visiblePixels >= 1;
  }
  // All 16 pixels matching gives 1.0, 4 give 0.25 and none gives 0.
  const float intensity = static_cast<float>(visiblePixels) * kPixelIntensity;
  for (int k = 1; k <= kElements; ++k) {
    if (!Type(k)) continue;
    // Places the element on the line through the screen centre and the sun: 0 is the centre, 1 the
    // sun, negative values the opposite side. With cx 320, the sun at 420 and t -0.5, x is 270.
    const float t = positions.at[k];
    const float at[4] = {cx + (screen[0] - cx) * t, cy + (screen[1] - cy) * t, 0, 1};
    DrawFlareSprites(FlareKey("suna") + static_cast<uint32_t>(k), at, intensity, &states[k]);
  }
}
