// The frontend's screen metrics, machine profile and feature switches.
//
// The machine profile picks lighter layouts and art on weak machines: a
// "lite" display card (too little free texture memory, or the set-up says
// so), little physical memory, or a driver without shaded translucency.
// The feature switches are set-up keys named "FE...ENABLED": a feature is on
// while its key is 0, so a value of 1 turns it off.  Main thread only.
#pragma once

#include <cstdint>

// What the profile reads of the machine.  The default probe asks the
// renderer (free texture memory), the memory service (physical memory) and
// the driver; tests give their own.
struct FEMachineProbe {
  int64_t (*freeTextureBytes)() = nullptr;
  uint64_t (*physicalBytes)() = nullptr;
  bool (*shadedTranslucency)() = nullptr;
};
// Installs a probe; null entries keep the default's.  FEMachineProbe{}
// restores the defaults.
void FEMachine_SetProbe(const FEMachineProbe& probe);

// A card counts as full with more free texture memory than this.
constexpr int64_t kFEFullCardTextureBytes = 4000000;
// A machine with less physical memory than this (33 MB) is low on memory.
constexpr uint64_t kFELowMemoryBytes = 34603008;

// Stores the metrics and decides the card: full when the free texture
// memory is above kFEFullCardTextureBytes and "FELOWENDCARD" is 0.
void FEScreen_SetMetrics(float width, float height, float width2, float height2, int32_t depth);
float FEScreen_GetWidth();
float FEScreen_GetHeight();
float FEScreen_GetWidth2();
float FEScreen_GetHeight2();
int32_t FEScreen_GetDepth();

bool FEMachine_IsLite();
bool FEMachine_IsLowMemory();
bool FEMachine_NoShading();

// Feature switches (true while the key is 0).
bool FEConfig_BigOvalOn();      // FEBIGOLOVALENABLED
bool FEConfig_MoviesOn();       // FEMOVIESENABLED
bool FEConfig_DebugPrintsOn();  // FEDEBUGPRINTSENABLED
bool FEConfig_HeaderTextOn();   // FEHEADERTEXTENABLED
bool FEConfig_DepthClearOn();   // FEZBUFFERCLEARENABLED
bool FEConfig_TransitionsOn();  // FETRANSITIONSENABLED
bool FEConfig_FadesOn();        // FEFADESENABLED
bool FEConfig_AlphaOn();        // FEALPHAENABLED
// A part's or picture's colour as the alpha switch draws it: while it is
// off, a translucent colour draws opaque (a clear one stays clear).
uint32_t FEConfig_AlphaColour(uint32_t colour);
