// The renderer's per-race calls as the race spine makes them.
#include "game/common/render/model_materials.h"
#include "game/common/render/render_race.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

#include "game/common/app/app_trace.h"
#include "game/common/app/setup_block.h"
#include "game/common/render/gfx_options.h"
#include "game/common/render/race_camera.h"
#include "game/common/render/render_frame.h"
#include "game/common/render/render_startup.h"
#include "game/common/render/sky_manager.h"
#include "game/common/render/tex_budget.h"
#include "game/common/render/weather.h"
#include "game/common/world/bworld.h"
#include "game/common/world/skid_marks.h"
#include "game/common/world/track_spec.h"
#include "kiln/cmn/bytes.h"
#include "kiln/pc/quarry.h"
#include "kiln/pc/save_file.h"
#include "library/bmgl2/include/texture.h"

namespace {
std::atomic<int32_t> gFrames{0};
int32_t gDetailLevel = 0;
// A run has started since the track loaded: the next restart starts the
// sky again (the first run takes the sky the track's load made).
bool gRunStarted = false;
}

// The detail level 0-3 from the texture memory, the machine and the
// display depth (3 becomes 2 at 16 bits).
void Render_SelectDetailLevel() {
  APP_TRACE_CALL();
  gDetailLevel = GfxDefault_TextureDetail();
  TexBudget_SetDetail();
}
int32_t Render_DetailLevel() { return gDetailLevel; }
// The renderer's per-race start-up picks the track spec for the race's
// weather and time before the world loads, then sets the renderer up.
void Render_RaceStartUp() {
  APP_TRACE_CALL();
  TrackSpec_Select(gGameSetup.weather, gGameSetup.time);
  Render_InitRace();
}
// After the track has loaded: the world's post-load step, sky, weather,
// night lighting and the frustum culler.
void Render_RaceLightsStartUp() {
  APP_TRACE_CALL();
  Render_TrackLoaded();
  Render_CreateCuller();
  gRunStarted = false;
}
void Render_RaceShutdown() {
  APP_TRACE_CALL();
  Render_DeInitRace();
}
// Before every run: the local cars' camera records start on their cars.
void Render_RaceViewsInit() {
  APP_TRACE_CALL();
  RaceCamera_Init();
}
// At race de-init: the cameras' scene objects go.
void Render_RaceViewsFree() {
  APP_TRACE_CALL();
  RaceCamera_Free();
}
// Before every run: the last run's skid marks go, the sky starts again for
// the track, the rain and snow fields refill from the race's first tick and
// the race camera looks at the local car.
void Render_RaceRestart() {
  APP_TRACE_CALL();
  WLineBundle_ClearAll();
  if (gRunStarted) Sky_Create(gGameSetup.trackName, false);
  gRunStarted = true;
  Weather_TrackLoaded();
  RaceCamera_SetTarget(0, gGameSetup.localCar);
}
// Odd ticks: the world's animated objects step (finished animations stop,
// a starting one sounds its emitter).
void Render_UpdateObjects() {
  APP_TRACE_CALL();
  if (BWorld* world = BWorld_Get(); world && world->Loaded()) world->UpdateAnimatables();
}
// TexBudget_Setup has installed the budget; the textures take it here.
void Render_SetTextureBudget() {
  APP_TRACE_CALL();
  Render_UploadTextures();
}
void Render_StepViewDistance() {
  APP_TRACE_CALL();
  GfxSetup_CycleViewDistance();
}
// After a feature-mask change: every method built again, every material's
// slots found again.
void ModelMaterials_Rebuild() {
  APP_TRACE_CALL();
  if (MethodCache* cache = MethodCache_Get()) cache->RebuildAll(MethodFeatureMask());
}
void ModelMaterials_Rebind() {
  APP_TRACE_CALL();
  MaterialSet_RefreshSlots();
}
// The texture manager of the current display (none before a display opens).
void TextureManager_Unload() {
  APP_TRACE_CALL();
  if (TextureManager* tm = TextureManager::Current()) tm->Unload();
}
void TextureManager_Upload() {
  APP_TRACE_CALL();
  if (TextureManager* tm = TextureManager::Current()) tm->Upload();
}
void TextureManager_Rebind() {
  APP_TRACE_CALL();
  if (TextureManager* tm = TextureManager::Current()) tm->Restore();
}

void TextureManager_SetEnabled(bool on) {
  AppTrace_Add(on ? "TextureManager_SetEnabled 1" : "TextureManager_SetEnabled 0");
  if (TextureManager* tm = TextureManager::Current()) tm->SetEnabled(on);
}

// The race views live from the start of a run to its end.
void RaceFrame_Begin() {
  APP_TRACE_CALL();
  gFrames.store(0);
  GfxSetup_SetFrontendMode(0);
  RaceViews_Create();
}
void RaceFrame_Render() {
  gFrames.fetch_add(1);
  if (RaceViews* v = RaceViews_Get()) {
    v->RenderFrame();
  } else {
    Render_ClearAndFlip();
  }
}
void RaceFrame_End() {
  APP_TRACE_CALL();
  RaceViews_Destroy();
}
void RaceFrame_SetWidescreen(int32_t on) {
  if (RaceViews* v = RaceViews_Get()) v->SetLetterbox(on != 0);
}
int32_t RaceFrame_Count() { return gFrames.load(); }
void RaceFrame_ResetCount() { gFrames.store(0); }

namespace {

// The visible page read back through the driver in its own format (5-6-5
// or 8-8-8-8) as 0xffRRGGBB, a 5- or 6-bit channel widened by repeating its
// top bits; false when it cannot be read.
bool ReadVisiblePage(std::vector<uint32_t>* argb, int32_t* width, int32_t* height) {
  QuarryEntries& q = QUARRY_entries();
  const int32_t w = QUARRY_displaywidth(), h = QUARRY_displayheight();
  const int32_t bits = QUARRY_displaydepth() >= 24 ? 32 : 16;
  if (!q.readrect || !q.window || !Render_DisplayOpen() || w <= 0 || h <= 0) return false;
  std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * (bits / 8));
  const int32_t previous = QUARRY_currentwindow();
  q.window(QUARRY_WINDOW_VISIBLE);
  const int32_t ok = q.readrect(0, 0, w, h, pixels.data());
  if (previous > 0) q.window(previous);
  if (!ok) return false;
  argb->resize(static_cast<size_t>(w) * h);
  for (size_t i = 0; i < argb->size(); ++i) {
    uint32_t r, g, b;
    if (bits == 16) {
      const uint32_t v = pixels[2 * i] | (uint32_t(pixels[2 * i + 1]) << 8);
      r = (v >> 11) & 31;
      g = (v >> 5) & 63;
      b = v & 31;
      r = (r << 3) | (r >> 2);
      g = (g << 2) | (g >> 4);
      b = (b << 3) | (b >> 2);
    } else {
      r = pixels[4 * i + 2];
      g = pixels[4 * i + 1];
      b = pixels[4 * i];
    }
    (*argb)[i] = 0xFF000000u | r << 16 | g << 8 | b;
  }
  *width = w;
  *height = h;
  return true;
}

// An uncompressed true-colour TGA of `bits` (16: 1-5-5-5, 32: 8-8-8-8),
// top row first, saved through the one save path (a failure is a warning
// naming `who`).
bool WriteTga(const char* who, const std::string& path, const std::vector<uint32_t>& argb, int32_t w, int32_t h,
              int bits) {
  ByteWriter out;
  out.u8(0);   // no image id
  out.u8(0);   // no colour map
  out.u8(2);   // true colour
  for (int i = 0; i < 5; ++i) out.u8(0);
  out.u16(0);
  out.u16(0);
  out.u16(static_cast<uint16_t>(w));
  out.u16(static_cast<uint16_t>(h));
  out.u8(static_cast<uint8_t>(bits));
  out.u8(bits == 32 ? 0x28 : 0x20);  // top row first; 8 alpha bits
  for (uint32_t p : argb) {
    if (bits == 32) {
      out.u32(p);  // blue, green, red, alpha
    } else {
      const uint32_t r = (p >> 19) & 31, g = (p >> 11) & 31, b = (p >> 3) & 31;
      out.u16(static_cast<uint16_t>((r << 10) | (g << 5) | b));
    }
  }
  return SAVEFILE_write(who, path, out.buffer().data(), static_cast<int64_t>(out.size()));
}

}  // namespace

bool Render_SaveScreenshot(const std::string& path) {
  APP_TRACE_CALL();
  std::vector<uint32_t> argb;
  int32_t w = 0, h = 0;
  return ReadVisiblePage(&argb, &w, &h) && WriteTga("Render_SaveScreenshot", path, argb, w, h, 16);
}

bool Render_SaveShownFrame(const std::string& path) {
  std::vector<uint32_t> argb;
  int32_t w = 0, h = 0;
  if (!ReadVisiblePage(&argb, &w, &h)) return false;
  // The window shows the page scaled by the brightness state.
  const float k = std::min(QUARRY_BITSFLOAT(QUARRY_getstate(QS_BRIGHTNESS)), 255.0f);
  if (k != 1.0f && k > 0) {
    const auto scale = [k](uint32_t c) {
      return static_cast<uint32_t>(std::clamp(static_cast<int32_t>(static_cast<float>(c) * k + 0.5f), 0, 255));
    };
    for (uint32_t& p : argb) p = 0xFF000000u | scale((p >> 16) & 255) << 16 | scale((p >> 8) & 255) << 8 | scale(p & 255);
  }
  return WriteTga("Render_SaveShownFrame", path, argb, w, h, 32);
}

void Render_SeedRandom(uint32_t seed) { RenderRandom_Seed(seed); }
uint32_t Render_RandomState() { return RenderRandom_State(); }
