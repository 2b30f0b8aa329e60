// Screen metrics, machine profile and feature switches; see fe_machine.h.
#include "frontend/common/base/fe_machine.h"

#include "game/common/app/setup_block.h"
#include "game/common/render/gfx_options.h"
#include "kiln/cmn/mem.h"

namespace {

// Keeps the screen size and depth last stored, and answers how capable the machine is and which
// features are on. Storing the metrics also samples free texture memory and the low-end key and
// latches the card verdict. The memory, shading and feature questions instead read the probe or
// the set-up block anew on each call. Machine facts pass through a set of function pointers, so a
// caller can replace any of them.
struct Metrics {
  float width = 640, height = 480, width2 = 640, height2 = 480;
  int32_t depth = 16;
};
Metrics gMetrics;
// Stays false until metrics are first stored, so the card counts as lite before then.
bool gFullCard = false;

int64_t RendererFreeTextureBytes() { return GfxCaps_Get().textureMemoryLeft; }
// Every driver of this platform blends gouraud-shaded colours with alpha.
bool DriverShadesTranslucency() { return true; }

FEMachineProbe DefaultProbe() {
  FEMachineProbe p;
  p.freeTextureBytes = RendererFreeTextureBytes;
  p.physicalBytes = MEM_totalphys;
  p.shadedTranslucency = DriverShadesTranslucency;
  return p;
}
FEMachineProbe gProbe = DefaultProbe();

}  // namespace

// The card verdict is not recomputed here: a new texture probe shows in FEMachine_IsLite only
// after the next FEScreen_SetMetrics.
void FEMachine_SetProbe(const FEMachineProbe& probe) {
  const FEMachineProbe d = DefaultProbe();
  gProbe.freeTextureBytes = probe.freeTextureBytes ? probe.freeTextureBytes : d.freeTextureBytes;
  gProbe.physicalBytes = probe.physicalBytes ? probe.physicalBytes : d.physicalBytes;
  gProbe.shadedTranslucency = probe.shadedTranslucency ? probe.shadedTranslucency : d.shadedTranslucency;
}

void FEScreen_SetMetrics(float width, float height, float width2, float height2, int32_t depth) {
  gMetrics = {width, height, width2, height2, depth};
  // The comparison is strict, so exactly 4000000 free bytes still gives a lite card.
  gFullCard = gProbe.freeTextureBytes() > kFEFullCardTextureBytes && gGameSetup.feLowEndCard == 0;
}

float FEScreen_GetWidth() { return gMetrics.width; }
float FEScreen_GetHeight() { return gMetrics.height; }
float FEScreen_GetWidth2() { return gMetrics.width2; }
float FEScreen_GetHeight2() { return gMetrics.height2; }
int32_t FEScreen_GetDepth() { return gMetrics.depth; }

bool FEMachine_IsLite() { return !gFullCard; }
bool FEMachine_IsLowMemory() { return gProbe.physicalBytes() < kFELowMemoryBytes; }
bool FEMachine_NoShading() { return !gProbe.shadedTranslucency(); }

bool FEConfig_BigOvalOn() { return gGameSetup.feBigOvalEnabled == 0; }
bool FEConfig_MoviesOn() { return gGameSetup.feMoviesEnabled == 0; }
bool FEConfig_DebugPrintsOn() { return gGameSetup.feDebugPrintsEnabled == 0; }
bool FEConfig_HeaderTextOn() { return gGameSetup.feHeaderTextEnabled == 0; }
bool FEConfig_DepthClearOn() { return gGameSetup.feZBufferClearEnabled == 0; }
bool FEConfig_TransitionsOn() { return gGameSetup.feTransitionsEnabled == 0; }
bool FEConfig_FadesOn() { return gGameSetup.feFadesEnabled == 0; }
bool FEConfig_AlphaOn() { return gGameSetup.feAlphaEnabled == 0; }
// The top byte is alpha: with the switch off, 0x80FF0000 becomes 0xFFFF0000, while 0x00FF0000
// comes back unchanged.
uint32_t FEConfig_AlphaColour(uint32_t colour) {
  return FEConfig_AlphaOn() || (colour >> 24) == 0 ? colour : colour | 0xFF000000u;
}
