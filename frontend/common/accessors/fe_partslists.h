// The part lists of the parts screens, as positionable accessors the car
// data area makes ("Parts.*"):
//
//   FEPartsAllPartsAccessor          "Parts.AllParts": two headings that
//                                    open and close their sections, the
//                                    parts the current owned car can take
//                                    (market parts) and the player's stock
//                                    without body parts (stock parts)
//   FEPartsShoppingBasket            "Parts.ShoppingList": parts to buy and
//                                    parts to sell, paid in one go
//   FEPartsCarSetupInventoryAccessor "Parts.InstallList": the current owned
//                                    car's fitted parts and the stock parts
//                                    it can take, for the car set-up screen
//   FEPartsDamageRepairAccessor      "Parts.OwnedDamageRepairList" (the
//                                    owned car, with the repair list) and
//                                    "Parts.UsedDamageList" (the used car)
//   FEPartsDamageRepairShoppingList  "Parts.RepairShoppingList": worn parts
//                                    to repair or replace, paid in one go
//
// Prices are the parts market's for the career year; money goes to and
// from the player's cash.  Entries of the basket and the repair list point
// at parts they do not own (table rows, stock records, fitted parts): an
// entry whose part is no longer where it was taken from (sold, fitted
// elsewhere, a profile loaded) is dropped before the list is read.
//
// A part row whose category differs from the part row above it carries a
// category heading 13 pixels high above it (item height 27, else 14).
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frontend/common/accessors/fe_accessor.h"
#include "game/common/sim/car_parts.h"

class FEPlayerCar;
struct FEShape;

// Strings of the part lists and screens.
constexpr int32_t kPartsHeadingMarketText = 2550;  // "%s": the car's name
constexpr int32_t kPartsHeadingStockText = 2551;
constexpr int32_t kPartsFittedText = 2552;
constexpr int32_t kPartsInStockText = 2565;
constexpr int32_t kPartsNoCashText = 810;
constexpr int32_t kPartsDescriptionOffset = 500;
// Rows: a heading or a part row 14 high; a category heading band 13.
constexpr int32_t kPartsRowHeight = 14;
constexpr int32_t kPartsCategoryHeadingHeight = 13;

// The heading drawn above the first part of a category: lines at y and
// y + 12, the category's name centred, a row bevel, in black at `alpha`.
void Parts_DrawCategoryHeading(FEFont* font, float x, float y, float width, int32_t nameId, int32_t alpha);

// "%s %s": the label and the display name.
std::string Parts_RowText(const Parts_tCarParts& part);

class FEPartsShoppingBasket : public FEPositionableAccessor {
 public:
  struct Entry {
    const Parts_tCarParts* part;
    bool buying;
    FEPlayerCar* car;  // a sale that first takes the part off this car
  };

  explicit FEPartsShoppingBasket(const char* name);

  // Appends an entry, then sorts by the part order (a buying entry before
  // a selling entry of an equal part).
  void AddItem(const Parts_tCarParts* part, bool buying, FEPlayerCar* car);
  // Deletes the entry at the index (nothing outside the list).
  void RemoveItem(int32_t index);
  // Deletes every entry and unsets the selection.
  void Clear();
  // When the cash covers what the basket costs (minus the total): buys,
  // sells and empties the basket; otherwise dialog 810 and nothing changes.
  void Purchase();
  bool Contains(const Parts_tCarParts* part);

  // "TOTAL": minus the prices of the parts bought plus the values of the
  // parts sold (held to 32 bits); others 0.
  int32_t GetFieldNumber(const char* keyword) override;
  // "TOTAL" as "%d"; others "NOT FOUND".
  const char* GetField(const char* keyword) override;
  const char* ItemText(int32_t index) override;
  int32_t GetCount() override;
  int32_t ItemHeight(int32_t index) override;
  int32_t ListHeight() override;
  void DrawItem(int32_t index, FEFont* font, float x, float y, float width, float textX, uint32_t textColour,
                uint32_t rowColour) override;

  const std::vector<Entry>& Entries();
  // The car the purchase screen last used the basket for (null at first).
  FEPlayerCar* LastCar() const { return lastCar_; }
  void SetLastCar(FEPlayerCar* car) { lastCar_ = car; }

 private:
  void Prune();
  int64_t Total();
  std::vector<Entry> entries_;
  FEPlayerCar* lastCar_ = nullptr;
  std::string total_;
};

class FEPartsAllPartsAccessor : public FEPositionableAccessor {
 public:
  FEPartsAllPartsAccessor(const char* name, FEPartsShoppingBasket* basket);
  ~FEPartsAllPartsAccessor() override;

  // Rebuilds the market parts when section 1 is open and the car or the
  // year changed; the count is 2 plus the rows of the open sections.
  void Refresh() override;
  // An index above the count becomes 0.  A heading row opens or closes its
  // section and leaves the list unset; a part row already in the basket
  // cannot be chosen (unset).
  void SetIndex(int32_t index) override;
  // Refresh, then both sections closed; takes the heading icons' sheet.
  void Reset();
  // The selected row's part (null while unset or on a heading); *market
  // tells a market part from a stock part.
  const Parts_tCarParts* GetSelectedPart(bool* market);
  // The selected part's description (its name id + 500); "" otherwise.
  const char* GetField(const char* keyword) override;
  const char* ItemText(int32_t index) override;
  int32_t GetCount() override;
  int32_t ItemHeight(int32_t index) override;
  int32_t ListHeight() override;
  void DrawItem(int32_t index, FEFont* font, float x, float y, float width, float textX, uint32_t textColour,
                uint32_t rowColour) override;

  bool SectionOpen(int32_t section) const { return section == 1 ? open1_ : open2_; }

 private:
  struct Row {
    int32_t heading;  // 1 or 2 for a heading row, 0 for a part row
    const Parts_tCarParts* part;
    bool market;
  };
  Row RowAt(int32_t index);
  FEPlayerCar* Car();
  void TakeIcons();
  const FEShape* Icon(int32_t index);
  std::string iconSheet_;
  FEPartsShoppingBasket* basket_;
  bool open1_ = false, open2_ = false;
  std::vector<const Parts_tCarParts*> market_, stock_;
  FEPlayerCar* builtFor_ = nullptr;
  int32_t builtYear_ = 0;
  int32_t drawnYear_ = 0;
  std::string text_;
};

class FEPartsCarSetupInventoryAccessor : public FEPositionableAccessor {
 public:
  struct Entry {
    const Parts_tCarParts* part;
    bool fitted;
  };
  explicit FEPartsCarSetupInventoryAccessor(const char* name);

  // Unset; the car's fitted parts (not the body) and the stock parts it can
  // take, sorted by the part order.  No car: an empty list.
  void Rebuild(FEPlayerCar* car);
  // The selected entry's part (null while unset) and whether it is fitted.
  const Parts_tCarParts* GetSelected(bool* fitted);
  const char* ItemText(int32_t index) override;
  // The selected part's description; "" with nothing selected.
  const char* GetField(const char* keyword) override;
  int32_t GetCount() override;
  int32_t ItemHeight(int32_t index) override;
  int32_t ListHeight() override;
  void DrawItem(int32_t index, FEFont* font, float x, float y, float width, float textX, uint32_t textColour,
                uint32_t rowColour) override;
  const std::vector<Entry>& Entries() const { return entries_; }

 private:
  std::vector<Entry> entries_;
  std::string text_;
};

class FEPartsDamageRepairShoppingList;

class FEPartsDamageRepairAccessor : public FEPositionableAccessor {
 public:
  // Over the car chosen in the car accessor named `carAccessor`; the
  // repair list may be null.  Each row shows its part's wear ("18 %"), or
  // with `condition` what is left of the part ("82", 100 is new), written as
  // the car accessor's damage fields write a group's.
  FEPartsDamageRepairAccessor(const char* name, const char* carAccessor, FEPartsDamageRepairShoppingList* list,
                              bool condition = false);

  // The count is the car's fitted parts (0 without a car).
  void Refresh() override;
  // A part without wear cannot be chosen (nothing happens); one already in
  // the repair list unsets; an index outside the parts unsets.
  void SetIndex(int32_t index) override;
  Parts_tCarParts* GetSelectedPart();
  const char* ItemText(int32_t index) override;
  int32_t GetCount() override;
  int32_t ItemHeight(int32_t index) override;
  int32_t ListHeight() override;
  void DrawItem(int32_t index, FEFont* font, float x, float y, float width, float textX, uint32_t textColour,
                uint32_t rowColour) override;
  FEPlayerCar* Car();

 private:
  Parts_tCarParts* PartAt(int32_t index);
  std::string carAccessor_;
  FEPartsDamageRepairShoppingList* list_;
  bool condition_;
  std::string text_;
};

class FEPartsDamageRepairShoppingList : public FEPositionableAccessor {
 public:
  struct Entry {
    Parts_tCarParts* part;
    bool replace;
  };
  explicit FEPartsDamageRepairShoppingList(const char* name);

  // Only a part with wear: appends an entry and unsets the selection.
  void AddItem(Parts_tCarParts* part, bool replace);
  void RemoveSelected();
  void Clear();
  // When the cash covers the total: repairs or replaces every entry's part
  // of the current owned car (the body part also clears the car's ten
  // damage zones) and empties the list; otherwise dialog 810.
  void Accept();
  bool Contains(const Parts_tCarParts* part);

  // "TOTAL": the replacement and repair costs (held to 32 bits); others 0.
  int32_t GetFieldNumber(const char* keyword) override;
  const char* GetField(const char* keyword) override;
  const char* ItemText(int32_t index) override;
  int32_t GetCount() override;
  int32_t ItemHeight(int32_t index) override;
  int32_t ListHeight() override;
  void DrawItem(int32_t index, FEFont* font, float x, float y, float width, float textX, uint32_t textColour,
                uint32_t rowColour) override;

  const std::vector<Entry>& Entries();
  FEPlayerCar* LastCar() const { return lastCar_; }
  void SetLastCar(FEPlayerCar* car) { lastCar_ = car; }

 private:
  void Prune();
  int64_t Total();
  std::vector<Entry> entries_;
  FEPlayerCar* lastCar_ = nullptr;
  std::string total_;
};

// The selected car of "OwnedCars.Car", or null.
FEPlayerCar* FEParts_CurrentOwnedCar();
