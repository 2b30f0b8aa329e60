// Accessors that stand for other accessors.
//
//   FEAliasedPositionableAccessor  passes nearly every operation to a
//                                  target that can change at any time
//   FEKnockoutTrackNumberAccessor  the knockout's slot 0..6; points the four
//                                  knockout aliases at that slot's track,
//                                  traffic, direction and laps accessors
//   FECarSettingsCarAccessor       "CARSETTINGS.CAR": the car properties of
//                                  the car accessor the game type races with
//
// Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "frontend/common/accessors/fe_accessor.h"
#include "frontend/common/accessors/fe_accessor_kinds.h"
#include "frontend/common/accessors/fe_caraccessor.h"
#include "frontend/common/accessors/fe_trackselect.h"

// An alias without a target does nothing and reads as empty (count 0,
// index -1, null texts).  Its own index word is what the profile keeps:
// Load stores it and sets it on the target.
class FEAliasedPositionableAccessor : public FEPositionableAccessor {
 public:
  FEAliasedPositionableAccessor(const char* name, FEPositionableAccessor* target);

  void WriteSetupRecord(FEDataStreamCursor& cursor) override;
  void Refresh() override;
  void Reapply() override;
  const char* GetText() override;
  const char* GetField(const char* keyword) override;
  int32_t GetFieldNumber(const char*) override { return 0; }
  void Save(ByteWriter& out) override;
  bool Read(ByteReader& in, std::function<void()>* apply) override;
  int32_t GetCount() override;
  int32_t GetIndex() override;
  void SetIndex(int32_t index) override;
  const char* ItemText(int32_t index) override;
  // The target's ItemText.
  const char* ItemShortText(int32_t index) override;
  // ItemShortText of the alias's own index.
  const char* ShortText() override;
  void DrawItem(int32_t index, FEFont* font, float x, float y, float width, float textX, uint32_t textColour,
                uint32_t rowColour) override;
  void Unset() override;
  void StepBy(int32_t n) override;
  void PrevWrap() override;
  void NextWrap() override;
  void Prev() override;
  void Next() override;
  void SetCount(int32_t count) override;
  // The target's count x 14; rows of 14.
  int32_t ListHeight() override { return GetCount() * kFEAccessorRowHeight; }
  int32_t ItemHeight(int32_t) override { return kFEAccessorRowHeight; }

  bool TargetCanBeUnset();
  bool TargetIsSet();
  void SetTarget(FEPositionableAccessor* target) { target_ = target; }
  FEPositionableAccessor* GetTarget() const { return target_; }

 private:
  FEPositionableAccessor* target_;
  int32_t own_ = 0;
};

// Slot 0..6 of a knockout (no setup key, local).
class FEKnockoutTrackNumberAccessor : public FEIntAccessor {
 public:
  struct Slots {
    FEAliasedPositionableAccessor* track;
    FEAliasedPositionableAccessor* traffic;
    FEAliasedPositionableAccessor* direction;
    FEAliasedPositionableAccessor* laps;
    FETrackAccessor* tracks[kTrackSlots];
    FELocalizedTextAccessor* traffics[kTrackSlots];
    FELocalizedTextAccessor* directions[kTrackSlots];
    FELocalizedTextAccessor* lapses[kTrackSlots];
  };

  // The aliases point at slot 0's accessors afterwards.
  FEKnockoutTrackNumberAccessor(const char* name, const Slots& slots);

  // The int set, then the aliases follow the slot.
  void SetIndex(int32_t index) override;
  // With n races ("Game.NumKOOpponents"): "<d>TRACKNUMBER", "<d>TRACKNAME",
  // "<d>TRACKDIRECTION", "<d>TRACKTRAFFIC", "<d>TRACKLAPS" of slot d (below
  // n, else ""); "TRACKNAME", "DIFFICULTY", "RECORDTIME" of the current
  // slot; anything else "NOT FOUND".
  const char* GetField(const char* keyword) override;
  // A slot reads as its race's number, from 1 as the knockout's list counts
  // its races (the value stays the slot, 0 to 6).
  const char* ItemText(int32_t index) override;

  FETrackAccessor* SlotTrack(int32_t slot) const;

 private:
  Slots slots_;
  std::string text_;
  std::map<int32_t, std::string> itemTexts_;
};

// The car accessor the game type races with: "OwnedCars.Car" for 4,
// "FactoryDriver.Car" for 9, "zMergedList.Car" otherwise; null when absent.
FECarAccessor* CarSettings_GetCurrentCarAccessor();

// Texts and car properties come from CarSettings_GetCurrentCarAccessor, asked
// anew each time (none when it is absent); the index and count are its own.
class FECarSettingsCarAccessor : public FECarAccessor {
 public:
  explicit FECarSettingsCarAccessor(const char* name);

  const char* ItemText(int32_t index) override;
  const char* ItemShortText(int32_t index) override;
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
  FECarAccessor* Current();
};
