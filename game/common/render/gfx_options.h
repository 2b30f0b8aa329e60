// Graphics options and capabilities: what the driver and the machine can
// do, turned with the graphics setup keys into the renderer's detail
// switches; the frontend's automatic defaults; which display modes the
// options screen may offer; the per-frame draw distance and sort-layer mode.
#pragma once

#include <cstdint>

struct QuarryMode;

// Written by the probe at each recorded display mode.
struct GfxCaps {
  int32_t chipKind = 0;
  int64_t textureMemory = 0;      // bytes
  int32_t fixedMemory = 0;        // 1: the texture memory is not shared with the frame buffers
  int64_t textureMemoryLeft = 0;  // bytes
  int32_t trilinear = 0;
  int32_t mipmapsUsable = 1;
  int32_t readbackUsable = 0;
};
GfxCaps& GfxCaps_Get();

// Chip kinds the options test.
constexpr int32_t kChipNoMip = 1;
constexpr int32_t kChipNoReadbackA = 2, kChipNoReadbackB = 3, kChipNoTransparentFx = 14;
constexpr int32_t kChipFixedA = 9, kChipFixedB = 10;

// Written by GfxSetup_ApplyOptions and the per-frame steps.
struct GfxOptions {
  int64_t processorClock = 0;  // Hz
  float viewDistanceFactor = 1.0f;
  int32_t carMethodFlags = 0;
  bool chromeParts[2] = {false, false};
  int32_t carDetail = 0;
  // Effects ("SPECIALFX").
  int32_t particleBudget = 0;
  bool transparentEffects = false;
  bool skidMarks = false;
  int32_t skidMask = 15;
  int32_t weatherDrops = 60;
  int32_t weatherKind = 0;
  bool trilinear = false;
  int32_t frontendMode = 0;
  float drawDistance = 0.0f;
  float lastKeyframe = 0.0f;
  int32_t sortLayerMode = 0;
};
GfxOptions& GfxOptions_Get();

// The machine as the automatic defaults see it; filled by the first
// options step (processor clock, physical memory) and the probe (display
// depth).  Tests set it.
struct GfxMachine {
  int64_t clockHz = 0;
  int64_t physicalBytes = 0;
};
GfxMachine& GfxMachine_Get();
// Finds the processor clock and memory once, then clears the library's SSE
// flag (its routines take their plain paths).
void GfxMachine_Measure();

// The display mode the render context recorded last (1-based mode index;
// a 15-bit mode is recorded as 16).
struct GameDisplayMode {
  int32_t mode = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t depth = 0;
};
GameDisplayMode& GameDisplayMode_Get();

void GfxCaps_Probe();
void GfxSetup_ApplyOptions();
void GfxSetup_SetFrontendMode(int32_t on);
void GfxSetup_CycleViewDistance();
void GfxSetup_UpdateSortLayerMode();
// The frame's draw distance from a keyframe value; remembers the value.
float GfxSetup_DrawDistance(float keyframeValue);
constexpr float kMinDrawDistance = 50.0f;

int32_t GfxModes_Count();
// The driver's mode record of that index; false when there is none.
bool GfxModes_Get(int32_t index, QuarryMode* out);
bool GfxModes_IsUsable(int32_t index);
// The same rule on a given record (the capability answers of GfxCaps_Get).
bool GfxModes_IsUsableRecord(const QuarryMode& mode);

int32_t GfxDefault_TextureDetail();
int32_t GfxDefault_SkyRendering();
int32_t GfxDefault_SpecialFX();
int32_t GfxDefault_ScreenLayout();
int32_t GfxDefault_AudioQuality();
int32_t GfxDefault_CarDetail();
int32_t GfxDefault_ViewDistance();

// Forgets capabilities, options and the recorded mode (tests, shut-down).
void GfxOptions_Reset();
