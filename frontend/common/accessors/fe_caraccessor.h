// Car accessors: positionable accessors over a list of cars whose current
// index is the selected car.
//
//   FECarAccessor             the base: ten properties of the selected car,
//                             the model-pack test, "CLASSLISTING"
//   FEGenericCarAccessor      over car-list entries (models)
//   FEOwnedCarAccessor        over FEPlayerCar records (owned or market cars)
//   FEMergedCarListAccessor   an owned list followed by a generic list
//   FEOpponentCarAccessor     five rival choices and the seven rival cars
//   FECarCompareDataAccessor  the car-compare view of a chosen car accessor
//
// The lists come from providers (plain functions) that answer the list as
// it is now, or null for no list; a missing list reads as empty.  Every
// index from outside (a control, a profile) is held to the list before it
// picks an entry.  Keywords of GetField are compared exactly.
//
// Random draws of the rival cars come from an injectable source (the
// library's shared generator and the C library's by default).
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "frontend/common/accessors/fe_accessor.h"
#include "frontend/common/cars/fe_carlist.h"
#include "frontend/common/cars/fe_playercar.h"

// Game types (the index of "Game.GameType") the car accessors tell apart.
constexpr int32_t kFEGameTypeKnockout = 2;
constexpr int32_t kFEGameTypeNetwork = 3;
constexpr int32_t kFEGameTypeCareerTournament = 4;
constexpr int32_t kFEGameTypeFactoryDriver = 9;
// The index of "Game.GameType"; 3 (a network race, the one kind this
// program launches) while there is no such accessor.
int32_t FEGame_GetGameType();

// Frontend strings of the car lists.
constexpr int32_t kFEStringNoCar = 612;
constexpr int32_t kFEStringOwnedHeading = 570;
constexpr int32_t kFEStringModelsHeading = 571;
// Row heights of the car lists: a heading band, a row.
constexpr int32_t kFECarListBand = 13;
constexpr int32_t kFECarListRow = 14;

// Where model packs are looked for; empty restores the car-model folder's
// "<modelCode>.crp" (CarList_ModelPackExists).
void FECarAccessor_SetModelPackTest(std::function<bool(const CarListEntry&)> test);

class FECarAccessor : public FEPositionableAccessor {
 public:
  FECarAccessor(const char* name, int32_t setupKeyCode, int32_t count, int32_t networkMode);
  // The car-compare source forgets an accessor that goes (the accessors
  // are made again for every frontend Run).
  ~FECarAccessor() override;

  // The positionable set; the model-pack answer is asked again next time.
  void SetIndex(int32_t index) override;
  // "CLASSLISTING": "<era text> <class text>" of the selected model (FE
  // strings era - 10 and class + 13), "" without one; others as the base.
  const char* GetField(const char* keyword) override;
  // Whether the selected model's pack is there (cached until the selection
  // changes); true without a selected model.
  bool IsModelInstalled();

  virtual const char* GetModelCode() = 0;
  virtual int32_t GetBodyStyle() = 0;
  virtual uint32_t GetExteriorColour() = 0;
  virtual uint32_t GetInteriorColour() = 0;
  virtual uint32_t GetStripe1Colour() = 0;
  virtual uint32_t GetStripe2Colour() = 0;
  virtual int32_t GetPackage() = 0;
  virtual int32_t GetRaceNumber() = 0;
  // The selected car record, or null (model lists have none).
  virtual FEPlayerCar* GetSelectedCar() = 0;
  // The selected model, or null.
  virtual const CarListEntry* GetSelectedModel() = 0;

 protected:
  void ForgetModel() { modelKnown_ = false; }

 private:
  bool modelKnown_ = false;
  bool modelPresent_ = false;
  std::string classListing_;
};

using FECarEntryProvider = const std::vector<const CarListEntry*>* (*)();
using FEPlayerCarProvider = const std::vector<FEPlayerCar*>* (*)();

// Over a list of models.  The named colour accessors (either may be absent)
// go back to their first colour when the selection changes, except on the
// first change after construction.
class FEGenericCarAccessor : public FECarAccessor {
 public:
  // Item heights: the first row and a row under a new era carry both
  // heading bands, a row under a new class one.
  static constexpr int32_t kFirstRowHeight = 2 * kFECarListBand + kFECarListRow;  // 40

  FEGenericCarAccessor(const char* name, int32_t setupKeyCode, FECarEntryProvider provider,
                       const char* exteriorColourName, const char* interiorColourName, int32_t networkMode);

  void Refresh() override;
  // An index outside the count or the list becomes 0.
  void SetIndex(int32_t index) override;
  // The display name / short name; an index outside the list selects 0 and
  // answers entry 0; null for an empty list.
  const char* ItemText(int32_t index) override;
  const char* ItemShortText(int32_t index) override;
  void DrawItem(int32_t index, FEFont* font, float x, float y, float width, float textX, uint32_t textColour,
                uint32_t rowColour) override;
  int32_t ListHeight() override;
  int32_t ItemHeight(int32_t index) override;

  const char* GetModelCode() override;
  int32_t GetBodyStyle() override;
  // The named colour accessor's colour, else the first scheme's body colour
  // (interior: the first interior colour).
  uint32_t GetExteriorColour() override;
  uint32_t GetInteriorColour() override;
  uint32_t GetStripe1Colour() override;
  uint32_t GetStripe2Colour() override;
  int32_t GetPackage() override { return 0; }
  int32_t GetRaceNumber() override { return -1; }
  FEPlayerCar* GetSelectedCar() override { return nullptr; }
  // Entry at the index (entry 0 past the list's end); null for an empty list.
  const CarListEntry* GetSelectedModel() override;

  const char* GetModelCodeAt(int32_t index);
  int32_t GetBodyStyleAt(int32_t index);
  // The selected model after re-selecting 0 when the index is outside the list.
  const CarListEntry* GetCurrentEntry();
  int32_t GetSchemeCount();
  int32_t GetInteriorCount();
  // Body colour of scheme k / interior colour k of the selected model; 0
  // when k is outside its count.
  uint32_t GetSchemeColour(int32_t scheme);
  uint32_t GetInteriorColourAt(int32_t index);
  // Selects the entry's position in the list when it is there and not
  // already selected.
  void SelectEntry(const CarListEntry* entry);
  // One row of the list, with its heading bands (see DrawItem).
  void DrawRow(int32_t index, float x, float y, float width, float textX, uint32_t textColour, uint32_t rowColour);

 private:
  const std::vector<const CarListEntry*>& List() const;
  const CarListEntry* EntryAt(int32_t index) const;  // null outside the list
  FECarEntryProvider provider_;
  std::string exteriorName_, interiorName_;
  bool changed_ = false;
};

// Over a list of car records.
class FEOwnedCarAccessor : public FECarAccessor {
 public:
  static constexpr int32_t kFirstRowHeight = 42;
  static constexpr int32_t kEraRowHeight = 42;
  static constexpr int32_t kClassRowHeight = 28;

  FEOwnedCarAccessor(const char* name, int32_t emptyTextId, int32_t setupKeyCode, FEPlayerCarProvider provider,
                     int32_t networkMode);

  void Refresh() override;
  // Nothing without a list; an index past the list's end becomes 0.
  void SetIndex(int32_t index) override;
  // The car's model names; the empty-list text when there is no car.
  const char* ItemText(int32_t index) override;
  const char* ItemShortText(int32_t index) override;
  // Keywords of the selected car (see the .cpp table); FE string 612 for
  // every one but "ASKINGPRICE" (which gives "") when there is no car.
  const char* GetField(const char* keyword) override;
  // 100 - the wear for the ten damage keywords; 0 otherwise or without a car.
  int32_t GetFieldNumber(const char* keyword) override;
  // The list's size and the index.
  void Save(ByteWriter& out) override;
  // Both back: applied, the count is set, the index set (held to the
  // count), and both kept for ApplyPendingSelection.
  bool Read(ByteReader& in, std::function<void()>* apply) override;
  void DrawItem(int32_t index, FEFont* font, float x, float y, float width, float textX, uint32_t textColour,
                uint32_t rowColour) override;
  int32_t ListHeight() override;
  int32_t ItemHeight(int32_t index) override;

  const char* GetModelCode() override;
  int32_t GetBodyStyle() override;
  uint32_t GetExteriorColour() override;
  uint32_t GetInteriorColour() override;
  uint32_t GetStripe1Colour() override;
  uint32_t GetStripe2Colour() override;
  int32_t GetPackage() override;
  int32_t GetRaceNumber() override;
  // The car at the index (car 0 past the end); null for an empty list.
  FEPlayerCar* GetSelectedCar() override;
  const CarListEntry* GetSelectedModel() override;

  void SetExteriorColour(uint32_t colour);
  void SetInteriorColour(uint32_t colour);
  void SetStripe1Colour(uint32_t colour);
  void SetStripe2Colour(uint32_t colour);
  void SetPackage(int32_t package);
  void SetRaceNumber(int32_t raceNumber);

  // After a profile is read: the loaded count, then the loaded index, again
  // (the lists exist by then); both pending values are cleared.
  void ApplyPendingSelection();
  // One row of the list (a colour swatch, the tag and the name), with its
  // heading bands; the merged list draws the last row's line without the
  // 100-pixel tail.
  void DrawRow(int32_t index, float x, float y, float width, float textX, uint32_t textColour, uint32_t rowColour,
               bool inMergedList);
  int32_t Size() const;

 private:
  FEPlayerCar* CarAt(int32_t index) const;  // null outside the list
  FEPlayerCar* CarForFields();              // null when the index is not below the size
  FEPlayerCarProvider provider_;
  int32_t emptyTextId_;
  int32_t pendingCount_ = -1;
  int32_t pendingIndex_ = -1;
  std::map<std::string, std::string> fields_;  // one text per keyword
};

// The owned cars (items 0..m-1), then the models (items m..).
class FEMergedCarListAccessor : public FECarAccessor {
 public:
  FEMergedCarListAccessor(const char* name, int32_t setupKeyCode, FEOwnedCarAccessor* owned,
                          FEGenericCarAccessor* generic, int32_t networkMode);

  // Count = owned size + the generic count.
  void Refresh() override;
  // Refreshes, then sets the owned or the generic part's index and its own.
  void SetIndex(int32_t index) override;
  // For the local car: {550, car id}, on a network game {321, the item's
  // text}, and {549, the exterior colour} (per-car records; nothing without
  // a setup key, a local car or a selected model).
  void WriteSetupRecord(FEDataStreamCursor& cursor) override;
  const char* GetField(const char* keyword) override;
  const char* ItemText(int32_t index) override;
  const char* ItemShortText(int32_t index) override;
  void DrawItem(int32_t index, FEFont* font, float x, float y, float width, float textX, uint32_t textColour,
                uint32_t rowColour) override;
  int32_t ListHeight() override;
  int32_t ItemHeight(int32_t index) override;

  const char* GetModelCode() override;
  int32_t GetBodyStyle() override;
  uint32_t GetExteriorColour() override;
  uint32_t GetInteriorColour() override;
  uint32_t GetStripe1Colour() override;
  uint32_t GetStripe2Colour() override;
  int32_t GetPackage() override;
  int32_t GetRaceNumber() override;
  // The owned part's car while an owned car is selected, else null.
  FEPlayerCar* GetSelectedCar() override;
  const CarListEntry* GetSelectedModel() override;
  FEPlayerCar* GetSelectedOwnedCar() { return GetSelectedCar(); }
  bool IsOwnedCarSelected();

 private:
  int32_t OwnedSize() const;
  // The part the current index is in.
  FECarAccessor* Current();
  FEOwnedCarAccessor* owned_;
  FEGenericCarAccessor* generic_;
};

// Random sources of the rival cars: `draw` stands for the library's shared
// generator, `crand` for the C library's; empty restores them.
struct FECarRandom {
  std::function<uint32_t()> draw;
  std::function<int32_t()> crand;
};
void FEOpponentCarAccessor_SetRandom(FECarRandom random);
// The car renderer's colour-package count; empty restores CarPaint_PackageCount.
void FEOpponentCarAccessor_SetPackageCount(std::function<int32_t()> count);

// Five ways to choose the rivals (same model, same era, same class, same era
// and class, any) and the seven rival cars.
class FEOpponentCarAccessor : public FEPositionableAccessor {
 public:
  static constexpr int32_t kCars = 7;
  static constexpr int32_t kItems = 5;

  FEOpponentCarAccessor(const char* name, FECarEntryProvider provider);

  // 4 items on a low-memory machine, else 5.
  void Refresh() override;
  const char* ItemText(int32_t index) override;
  const char* ItemShortText(int32_t index) override;
  int32_t ListHeight() override { return kItems * kFEAccessorRowHeight; }
  int32_t ItemHeight(int32_t) override { return kFEAccessorRowHeight; }
  void DrawItem(int32_t index, FEFont* font, float x, float y, float width, float textX, uint32_t textColour,
                uint32_t rowColour) override;
  // The index, then the seven cars.  Read loads the cars into scratch ones;
  // applied, the same bytes load into the seven.
  void Save(ByteWriter& out) override;
  bool Read(ByteReader& in, std::function<void()>* apply) override;

  FEPlayerCar* GetOpponentCar(int32_t index);  // null outside 0..6
  // Makes the seven cars afresh for the current choice (see the .cpp).
  void Generate();

  // The first car's properties.
  const char* GetModelCode() { return cars_[0].model.modelCode; }
  int32_t GetBodyStyle() { return cars_[0].model.bodyStyle; }
  uint32_t GetExteriorColour() { return cars_[0].exterior; }
  uint32_t GetInteriorColour() { return cars_[0].interior; }
  uint32_t GetStripe1Colour() { return cars_[0].stripe1; }
  uint32_t GetStripe2Colour() { return cars_[0].stripe2; }
  int32_t GetPackage() { return cars_[0].package; }
  int32_t GetRaceNumber() { return cars_[0].raceNumber; }

 private:
  void MakeCar(FEPlayerCar& car, const CarListEntry& entry);
  FECarEntryProvider provider_;
  FEPlayerCar cars_[kCars];
};

// "OpponentCar.Car" makes its seven cars afresh (Generate); nothing without
// that accessor.  A knockout's start and a race launch call it.
void FEOpponentCars_Regenerate();

// The car-compare screen's chosen car accessor; null for none.
void CarCompare_SetSource(FECarAccessor* source);
FECarAccessor* CarCompare_GetSource();

// "CarCompare.Data": the properties of the car-compare source, and its
// ratings ("<d>CarCompareCar1") beside those of "GenericCar2.Car"'s model
// ("<d>CarCompareCar2"), d 0..4, as two digits.
class FECarCompareDataAccessor : public FECarAccessor {
 public:
  explicit FECarCompareDataAccessor(const char* name);

  // The two rating forms; "" for anything else.
  const char* GetField(const char* keyword) override;

  const char* GetModelCode() override;
  int32_t GetBodyStyle() override;
  uint32_t GetExteriorColour() override;
  uint32_t GetInteriorColour() override;
  uint32_t GetStripe1Colour() override;
  uint32_t GetStripe2Colour() override;
  int32_t GetPackage() override;
  int32_t GetRaceNumber() override;
  FEPlayerCar* GetSelectedCar() override;
  const CarListEntry* GetSelectedModel() override;

 private:
  std::string rating_;
};
