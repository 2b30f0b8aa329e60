// The profile's save modules: each frontend module with state to keep has a
// saver and a loader under its module name.  The table lists them in
// registration order; a profile is written in the reverse order (the last
// registered first), and read by dispatching each section on its name.
// The accessors' values follow every module in the section "accessor",
// reached through a narrow pair the accessor registry fills.
#pragma once

#include <functional>
#include <string>
#include <vector>

class ByteReader;
class ByteWriter;

// A saver appends its payload and answers success.  A loader reads its
// payload from a bounded reader, leaves it just past it and answers
// success; it changes nothing itself: on success it hands back in `apply`
// what sets the state it read (left empty when there is nothing to set).
// A profile is applied only when every section of it has been read.
using FESaveModuleSaver = bool (*)(ByteWriter& out);
using FESaveModuleApply = std::function<void()>;
using FESaveModuleLoader = bool (*)(ByteReader& in, FESaveModuleApply* apply);

struct FESaveModule {
  const char* name;
  FESaveModuleSaver saver;
  FESaveModuleLoader loader;
};

// The registered modules in registration order: CDPlayer, Knockout,
// Personalities, UsedCarMarket, TrackRecords, PlayerInfo, Tournament,
// PartsMarket, Missions.
const std::vector<FESaveModule>& FESaveModules_Registered();

// Builds the name maps over a table (the registered one when null) for one
// frontend run; Free drops them.  Until Init, nothing is found.
void FESaveModules_Init(const std::vector<FESaveModule>* table = nullptr);
void FESaveModules_Free();
// The modules in saving order: the table walked from its end.
const std::vector<const FESaveModule*>& FESaveModules_SaveOrder();
// The module of that name (compared byte by byte); null when none.
const FESaveModule* FESaveModules_Find(const std::string& name);

// The section "accessor": the registry's section writer and reader.  The
// profile writes the name and its NUL; `save` appends the rest (the 32-bit
// length and the entries), `load` reads it from just after the NUL, must
// leave the reader past the section and, like a module's loader, hands
// back what applies it.  A null member takes the registry's own
// (AccessorRegistry_SaveSection / AccessorRegistry_ReadSection).
struct FEAccessorSection {
  FESaveModuleSaver save = nullptr;
  FESaveModuleLoader load = nullptr;
};
void FESaveModules_SetAccessorSection(const FEAccessorSection& section);
FEAccessorSection FESaveModules_AccessorSection();
constexpr const char* kFEAccessorSectionName = "accessor";

// The loader of a module whose state lives elsewhere or that keeps nothing
// in a profile: reads nothing, succeeds.
bool FESaveModules_LoadNothing(ByteReader& in, FESaveModuleApply* apply);
