// Data areas: the objects that make the frontend's accessors.  One area per
// topic (audio, cameras, display, game options, graphics, user list, test
// values, and the areas of the cars, tracks, player, network...) creates its
// accessors when a frontend run starts, may pull their values from the game
// when a new profile is made, and deletes them when the run ends.
//
// The registry is one explicit table of areas in registration order
// (FEDataAreaRegistry_Table).  Every walk goes from its last row to its
// first, so the areas registered last create their accessors first.  A row
// whose area is not built yet has a null area and is passed over.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class FEAccessor;

class FEDataArea {
 public:
  virtual ~FEDataArea() = default;
  // Makes the area's accessors (an accessor whose allocation fails stays
  // null) and keeps them.
  virtual void CreateAccessors() = 0;
  // Sets the accessors from the game's present state; nothing here.
  virtual void PullFromGame() {}
  // Deletes every accessor the area made and forgets it.
  virtual void DestroyAccessors() = 0;

 protected:
  // Owns an accessor made with `new (std::nothrow)`: DestroyAccessors
  // deletes them all (null ones are skipped).
  template <class T>
  T* Keep(T* accessor) {
    if (accessor) owned_.push_back(accessor);
    return accessor;
  }
  void DeleteKept();

 private:
  std::vector<FEAccessor*> owned_;
};

// The most letters a profile's name may have (the new-profile field's
// limit; the profile page says so).
constexpr int32_t kFEProfileNameLength = 8;

// One row of the registry: the area's display name (a label only, never
// looked up; two areas share "Test Variables") and the area, or null for an
// area not built yet.
struct FEDataAreaRow {
  const char* displayName;
  FEDataArea* (*area)();
};
// The rows in registration order.
const std::vector<FEDataAreaRow>& FEDataAreaRegistry_Table();

// CreateAccessors / PullFromGame / DestroyAccessors of every area, from the
// table's last row to its first.  Each call adds "<display name>" and the
// step ("create", "pull", "destroy") to the application trace (AppTrace).
void FEDataAreaRegistry_CreateAll();
void FEDataAreaRegistry_PullAll();
void FEDataAreaRegistry_DestroyAll();

// The setup key code of a key name; 0 (reported) for a name the key table
// does not have.
int32_t FEDataArea_KeyCode(const char* name);

// The display gamma sent for a "Graphics.GammaCorrection" value: value x
// 0.01, not below 0.25.  Creating the accessor sends it to the driver and
// keeps the value as the renderer's gamma setting (the set-up block's
// "GAMMACORRECTION"), which the renderer sends again with its options.
float FEdaGraphics_GammaFor(int32_t value);

// The areas of this file.
FEDataArea* FEdaAudio_Area();
FEDataArea* FEdaCameras_Area();
FEDataArea* FEdaDisplay_Area();
FEDataArea* FEdaGameOptions_Area();
FEDataArea* FEdaGraphics_Area();
FEDataArea* FEdaUserList_Area();
FEDataArea* FEdaTestVariables_Area();
// "Controller Variables": the controller accessors (fe_controllers.h).
FEDataArea* FEdaControllers_Area();
