/*
 * Turns what the driver, the machine and the setup keys say into the renderer's detail switches,
 * held in four globals. GfxCaps_Probe needs the display mode recorded first, because it subtracts
 * the frame buffers from the texture memory; GfxSetup_ApplyOptions needs the probe's answers for
 * transparency and trilinear filtering. The automatic defaults and the mode tests read the same
 * globals, so they depend on those steps having run. Draw distance and sort layer are worked out
 * again on each call from the camera and the setup.
 */
#include "game/common/render/gfx_options.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "game/common/app/setup_block.h"
#include "game/common/render/render_context.h"
#include "game/common/render/render_race.h"
#include "game/common/render/render_services.h"
#include "game/common/sim/car.h"
#include "game/common/sim/car_objects.h"
#include "kiln/cmn/blit.h"
#include "kiln/cmn/cpu.h"
#include "kiln/pc/quarry.h"
#include "library/bmgl2/include/texture.h"

namespace {

GfxCaps gCaps;
GfxOptions gOptions;
GfxMachine gMachine;
GameDisplayMode gMode;

constexpr uint32_t kStateAlphaRef = 36, kStateEdgeAA = 47, kStateShade = 6, kStateFogMode = 21,
                   kStateFilter = 7, kStateMipFilter = 11, kStateBlendMode = 56,
                   kStateDepthMode = 4, kStateStageOp = 41, kStateCompat = 60,
                   kStateBrightness = 46, kStateReadback = 451;
constexpr float kFovNormal = 37.5f;
constexpr float kViewFactors[4] = {0.5f, 0.67f, 0.83f, 1.0f};

struct Effects {
  int32_t budget;
  bool transparent, skid;
  int32_t mask, drops, kind;
};
// One row per special effects level, 0 to 3, in the field order of Effects; GfxSetup_ApplyOptions
// uses the level as the index, and the frontend takes row 3.
constexpr Effects kEffects[4] = {{0, false, false, 15, 60, 0},
                                 {100, false, false, 15, 140, 1},
                                 {200, true, true, 7, 220, 2},
                                 {256, true, true, 7, 300, 3}};

// Reads the state, sends the probe value, sends the old value back; the
// probe send's answer.
int32_t Probe(uint32_t state, quarry_value value) {
  const quarry_value old = QUARRY_getstate(state);
  const int32_t answer = QUARRY_setstate(state, value);
  QUARRY_setstate(state, old);
  return answer;
}

bool Is3dfx(const QuarryDescription* d) {
  return d && (d->id == QUARRY_ID_3DFX || d->id == QUARRY_ID_3DF2);
}

// The clock the system reports for the first processor ("cpu MHz" of
// /proc/cpuinfo), 0 when it reports none.
int64_t ReportedClock() {
  FILE* f = std::fopen("/proc/cpuinfo", "r");
  if (f == nullptr) return 0;
  char line[256];
  double mhz = 0;
  while (std::fgets(line, sizeof line, f))
    if (std::sscanf(line, "cpu MHz : %lf", &mhz) == 1) break;
  std::fclose(f);
  // Readings outside 0 to 1e6 MHz count as no report; 2400.5 becomes 2400500000 Hz.
  return mhz > 0 && mhz < 1e6 ? static_cast<int64_t>(mhz * 1e6) : 0;
}

// The processor, found once: the library's detection (its flags choose the
// tuned copy, fill and blit routines; the measure takes about a second) when
// it has not run yet, its clock, else the system's report.  Then the
// library's SSE flag is cleared so its routines take their plain paths.
void MeasureProcessor() {
  if (gMachine.clockHz == 0) {
    CpuInfo& cpu = CPU_info();
    int64_t clock = cpu.clock.load();
    // Detection runs only while the vendor string is still empty; a clock of 0 with a vendor
    // present goes straight to the system's report.
    if (clock <= 0 && cpu.vendor[0] == '\0') {
      clock = CPU_detect();
      BLIT_setvariant(-1);  // the blitters choose again by the new flags
    }
    if (clock <= 0) clock = ReportedClock();
    gMachine.clockHz = clock;
  }
  if (gMachine.physicalBytes == 0) {
    const long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGE_SIZE);
    if (pages > 0 && size > 0) gMachine.physicalBytes = static_cast<int64_t>(pages) * size;
  }
  CPU_info().kni.store(0);
  gOptions.processorClock = gMachine.clockHz;
}

void SendBrightness() {
  // The key is a percentage: 100 gives 1.0, and keys of 25 or less give the floor of 0.25.
  const float gamma = std::max(static_cast<float>(gGameSetup.gammaCorrection) * 0.01f, 0.25f);
  QUARRY_setstatef(kStateBrightness, gamma);
}

void SetEffects(const Effects& e, bool transparent) {
  gOptions.particleBudget = e.budget;
  gOptions.transparentEffects = transparent;
  gOptions.skidMarks = e.skid;
  gOptions.skidMask = e.mask;
  gOptions.weatherDrops = e.drops;
  gOptions.weatherKind = e.kind;
}

int32_t CarDetailLevel(int32_t key) { return key == 0 ? 0 : key == 1 ? 1 : 2; }

int64_t ToMB(int64_t bytes) { return bytes / 1024 / 1024; }

}  // namespace

void GfxMachine_Measure() { MeasureProcessor(); }
GfxCaps& GfxCaps_Get() { return gCaps; }
GfxOptions& GfxOptions_Get() { return gOptions; }
GfxMachine& GfxMachine_Get() { return gMachine; }
GameDisplayMode& GameDisplayMode_Get() { return gMode; }

void GfxOptions_Reset() {
  gCaps = GfxCaps{};
  gOptions = GfxOptions{};
  gMachine = GfxMachine{};
  gMode = GameDisplayMode{};
}

void GfxCaps_Probe() {
  const std::pair<uint32_t, quarry_value> probes[] = {
      {kStateAlphaRef, 128}, {kStateEdgeAA, 1}, {kStateShade, 2}, {kStateFogMode, 1},
      {kStateFilter, 1},     {kStateMipFilter, 1}};
  // These answers are dropped; of all the probes here, those for trilinear filtering and readback
  // decide a capability.
  for (const auto& [state, value] : probes) Probe(state, value);
  gCaps.trilinear = Probe(kStateMipFilter, 3) ? 1 : 0;
  Probe(kStateBlendMode, 1);
  Probe(kStateDepthMode, 2);
  Probe(kStateStageOp, 6);
  Probe(kStateStageOp, 8);
  const QuarryDescription* d = QUARRY_about();
  gCaps.mipmapsUsable = gGameSetup.noMip == 0 ? 1 : 0;
  gCaps.textureMemory = d ? d->texture_memory : 0;
  if (d && std::strstr(d->card, "Trident Blade") != nullptr) QUARRY_setstate(kStateCompat, 1);
  // These cards leave early with chip kind 0, so the chip rules further down do not touch them:
  // their whole texture memory counts as left, and readback is granted without a probe.
  if (Is3dfx(d)) {
    gCaps.fixedMemory = 1;
    gCaps.textureMemoryLeft = gCaps.textureMemory;
    gCaps.readbackUsable = 1;
    gCaps.chipKind = 0;
    return;
  }
  const int32_t chip = d ? d->chip_kind : 0;
  if (chip == kChipNoMip) gCaps.mipmapsUsable = 0;
  if (chip == kChipFixedA || chip == kChipFixedB) {
    gCaps.fixedMemory = 1;
    gCaps.textureMemoryLeft = gCaps.textureMemory;
  } else {
    gCaps.fixedMemory = 0;
    // Three screen-sized buffers share the memory: 1024x768 at 16 bits takes 2 * 786432 * 3 =
    // 4718592 bytes. The result can be negative, which the defaults treat as too little.
    gCaps.textureMemoryLeft = gCaps.textureMemory - static_cast<int64_t>(gMode.depth / 8) *
                                                        gMode.height * gMode.width * 3;
  }
  gCaps.chipKind = chip;
  gCaps.readbackUsable = Probe(kStateReadback, 0) ? 1 : 0;
  // Runs after the probe so that these chips stay without readback whatever the driver answered.
  if (chip == kChipNoReadbackA || chip == kChipNoReadbackB || chip == kChipNoTransparentFx)
    gCaps.readbackUsable = 0;
}

void GfxSetup_SetFrontendMode(int32_t on) { gOptions.frontendMode = on ? 1 : 0; }

void GfxSetup_ApplyOptions() {
  SendBrightness();
  MeasureProcessor();
  const int32_t chrome = gGameSetup.carChrome;
  if (gOptions.frontendMode) {
    // The frontend shows everything at its highest.
    gOptions.carMethodFlags = chrome == 0 ? 1 : 3;
    gOptions.trilinear = false;
    TEXSTAGE_setoverride(false);
    SetEffects(kEffects[3], true);
    gOptions.chromeParts[0] = gOptions.chromeParts[1] = true;
    gOptions.carDetail = CarDetailLevel(gGameSetup.carDetail);
    return;
  }
  const int32_t view = gGameSetup.adjustableViewDistance;
  gOptions.viewDistanceFactor = kViewFactors[view >= 0 && view <= 3 ? view : 3];
  // Bit 8 is decided here and the chrome bits are added below, so headlights 1 with chrome 2 gives
  // 8 | 3 = 11.
  gOptions.carMethodFlags = gGameSetup.headlights == 1 ? 8 : 0;
  gOptions.trilinear = false;
  const int32_t fx = std::clamp(gGameSetup.specialFx, 0, 3);
  // A level can ask for transparency, but the chip has the last word, so the probe must have
  // filled chipKind before.
  SetEffects(kEffects[fx], kEffects[fx].transparent && gCaps.chipKind != kChipNoTransparentFx);
  gOptions.trilinear = fx == 3 && gCaps.trilinear != 0;
  TEXSTAGE_setoverride(gOptions.trilinear);
  gOptions.carMethodFlags |= chrome == 0 ? 1 : 3;
  gOptions.chromeParts[0] = gOptions.chromeParts[1] = chrome >= 2;
  gOptions.carDetail = CarDetailLevel(gGameSetup.carDetail);
  gOptions.drawDistance = 0.0f;
  gOptions.lastKeyframe = 0.0f;
}

// Steps the setup key through 0, 1, 2, 3 and back to 0. The factor in use changes at the next
// GfxSetup_ApplyOptions.
void GfxSetup_CycleViewDistance() {
  gGameSetup.adjustableViewDistance = (gGameSetup.adjustableViewDistance + 1) % 4;
}

float GfxSetup_DrawDistance(float k) {
  // With replay at 2 or more and a view narrower than 37.5, the full distance applies. Otherwise a
  // factor of 0.5 turns 300 into 150, and 80 into 40, which the floor lifts to 50.
  const float factor = gGameSetup.replay >= 2 && RaceCamera_FieldOfView() < kFovNormal
                           ? 1.0f
                           : gOptions.viewDistanceFactor;
  gOptions.lastKeyframe = k;
  gOptions.drawDistance = std::max(factor * k, kMinDrawDistance);
  return gOptions.drawDistance;
}

void GfxSetup_UpdateSortLayerMode() {
  switch (gGameSetup.specialFx) {
    case 0:
    case 1: gOptions.sortLayerMode = 0; break;
    case 3: gOptions.sortLayerMode = 2; break;
    case 2:
      if (gGameSetup.replay >= 2) {
        gOptions.sortLayerMode = RaceCamera_FieldOfView() < kFovNormal ? 2 : 1;
      } else {
        // With no cars the mode is 1, the same as for a slow first car.
        const Car_tObj* first = Car_Count() > 0 ? Car_Get(0) : nullptr;
        gOptions.sortLayerMode = first && first->planarSpeed >= 15.0f ? 0 : 1;
      }
      break;
    default: break;
  }
}

int32_t GfxModes_Count() {
  GameRenderContext* rc = GameRenderContext::Get();
  if (rc && rc->Windowed()) return 1;
  const QuarryDescription* d = QUARRY_about();
  return d ? d->mode_count : 0;
}

bool GfxModes_Get(int32_t index, QuarryMode* out) {
  GameRenderContext* rc = GameRenderContext::Get();
  if (rc && rc->Windowed()) {
    // A window has a single made-up mode, index 0, in step with the count of 1 from
    // GfxModes_Count.
    if (index != 0) return false;
    *out = QuarryMode{};
    out->width = 640;
    out->height = 480;
    out->bits = 16;
    out->pages_depth = out->pages_nodepth = 2;
    out->usable = 1;
    return true;
  }
  const QuarryDescription* d = QUARRY_about();
  if (!d || !d->modes || index < 0 || index > d->mode_count) return false;
  *out = d->modes[index];
  return true;
}

bool GfxModes_IsUsableRecord(const QuarryMode& m) {
  if (m.pages_depth < 2 || m.width < 640 || m.height < 480) return false;
  const int64_t pixels = static_cast<int64_t>(m.width) * m.height;
  // Six bytes a pixel stand for three 16-bit buffers: 640x480 needs 1843200 and fits both limits,
  // 800x600 needs 2880000 and fits the second, 1024x768 needs 4718592 and fits neither.
  if (gCaps.chipKind == kChipFixedA && pixels * 6 >= 2000000) return false;
  if (gCaps.chipKind == kChipFixedB && pixels * 6 >= 4000000) return false;
  if (gCaps.fixedMemory) return true;
  // Left at 15, the division by 8 below would round down to one byte a pixel.
  const int32_t depth = m.bits == 15 ? 16 : m.bits;
  const int64_t left = gCaps.textureMemory - static_cast<int64_t>(depth / 8) * pixels * 3;
  // With 8 MB (8388608 bytes), 800x600 at 16 bits leaves 5508608, above the 2000000 needed;
  // 1024x768 at 32 bits leaves less than nothing and fails.
  const int64_t need = depth > 16 ? 4000000 : m.width <= 640 ? 1500000 : 2000000;
  return left > need;
}

bool GfxModes_IsUsable(int32_t index) {
  GameRenderContext* rc = GameRenderContext::Get();
  if (rc && rc->Windowed()) return index == 0;
  QuarryMode m;
  return GfxModes_Get(index, &m) && GfxModes_IsUsableRecord(m);
}

// ---- Automatic defaults: C MHz, R MB of memory, T MB of texture memory left.

namespace {
struct Cr {
  int64_t c, r, t;
};
// All three are 0 until the machine is measured and the probe has run, and zeros meet the first
// test of every default below.
Cr Machine() {
  return {gMachine.clockHz / 1000000, ToMB(gMachine.physicalBytes), gCaps.textureMemoryLeft >> 20};
}
}  // namespace

// Tests run from the weakest machine up and the first match decides: 600 MHz, 256 MB and 28 MB
// left give 2 at 16-bit depth and 3 at 32.
int32_t GfxDefault_TextureDetail() {
  const auto [c, r, t] = Machine();
  if (t < 3 || r < 33 || c < 235) return 0;
  if (t < 9 || r < 65) return 1;
  if (t < 14 || r < 85 || c < 450 || gMode.depth <= 16) return 2;
  return 3;
}
int32_t GfxDefault_SkyRendering() {
  const auto [c, r, t] = Machine();
  return (t < 6 || r < 33 || c < 450) ? 1 : 2;
}
int32_t GfxDefault_SpecialFX() {
  const auto [c, r, t] = Machine();
  if (c < 201 || r < 33) return 0;
  if (c <= 325) return 1;
  if (c <= 475) return 2;
  return 3;
}
int32_t GfxDefault_ScreenLayout() {
  const auto [c, r, t] = Machine();
  return (t <= 3 || c <= 400 || r < 66) ? 2 : 0;
}
// The scale runs downwards here: slow machines get 2 and fast ones 0.
int32_t GfxDefault_AudioQuality() {
  const auto [c, r, t] = Machine();
  if (c < 334 || r <= 49) return 2;
  if (c < 450 || r < 64) return 1;
  return 0;
}
int32_t GfxDefault_CarDetail() {
  const auto [c, r, t] = Machine();
  if (t < 3 || r < 33 || c < 235) return 0;
  if (t < 6 || r < 64 || c < 302) return 1;
  return 2;
}
int32_t GfxDefault_ViewDistance() {
  const auto [c, r, t] = Machine();
  if (c < 234 || r < 33) return 0;
  if (c <= 325 || r < 49) return 1;
  if (c <= 475 || r < 65) return 2;
  return 3;
}
