/*
 * Lets a fixed accessor name stand for whichever accessor currently matters. An alias hands calls
 * to a bare target pointer, which may be null and can be swapped. The knockout slot accessor does
 * the swapping: setting its index retargets four aliases, so whatever uses them then works on that
 * race's settings, and its keyword fields read the same per-slot arrays directly. The car settings
 * accessor stores no target and finds the car by name on each call. Nothing here deletes a target,
 * so a target must outlive its use or be replaced first.
 */
#include "frontend/common/accessors/fe_forwarding.h"

#include <cstring>

#include "frontend/common/base/fe_strings.h"
#include "game/common/hud/hud_util.h"

// ---- FEAliasedPositionableAccessor ----------------------------------------------

FEAliasedPositionableAccessor::FEAliasedPositionableAccessor(const char* name, FEPositionableAccessor* target)
    : FEPositionableAccessor(name, 0, 0, kFEAccessorLocal, false, nullptr, nullptr), target_(target) {}

// The record written is the target's, not one for the alias. Without a target the cursor is left
// untouched.
void FEAliasedPositionableAccessor::WriteSetupRecord(FEDataStreamCursor& cursor) {
  if (target_) target_->WriteSetupRecord(cursor);
}
void FEAliasedPositionableAccessor::Refresh() {
  if (target_) target_->Refresh();
}
void FEAliasedPositionableAccessor::Reapply() {
  if (target_) target_->Reapply();
}
// Without a target the texts are empty ("" where callers take a text as given).
const char* FEAliasedPositionableAccessor::GetText() { return target_ ? target_->GetText() : ""; }
const char* FEAliasedPositionableAccessor::GetField(const char* keyword) {
  return target_ ? target_->GetField(keyword) : "";
}

// Only the apply step of Read changes own_. SetIndex and the stepping methods go to the target and
// leave it alone, so it can differ from GetIndex.
void FEAliasedPositionableAccessor::Save(ByteWriter& out) { out.i32(own_); }

// Loading has two phases: the index is parsed now and takes effect only when the caller runs
// apply. A short read returns false with apply unset, so nothing changes. The closure captures
// this, so the alias must still exist when it runs, and it acts on the target held at that moment.
bool FEAliasedPositionableAccessor::Read(ByteReader& in, std::function<void()>* apply) {
  const int32_t index = in.i32();
  if (!in.ok()) return false;
  *apply = [this, index] {
    // The word is stored without a range check and even without a target; any limiting is left to
    // the target's SetIndex.
    own_ = index;
    SetIndex(own_);
  };
  return true;
}

int32_t FEAliasedPositionableAccessor::GetCount() { return target_ ? target_->GetCount() : 0; }
int32_t FEAliasedPositionableAccessor::GetIndex() { return target_ ? target_->GetIndex() : -1; }
void FEAliasedPositionableAccessor::SetIndex(int32_t index) {
  if (target_) target_->SetIndex(index);
}
const char* FEAliasedPositionableAccessor::ItemText(int32_t index) {
  return target_ ? target_->ItemText(index) : nullptr;
}
const char* FEAliasedPositionableAccessor::ItemShortText(int32_t index) {
  return target_ ? target_->ItemText(index) : nullptr;
}
const char* FEAliasedPositionableAccessor::ShortText() { return ItemShortText(own_); }
void FEAliasedPositionableAccessor::DrawItem(int32_t index, FEFont* font, float x, float y, float width,
                                             float textX, uint32_t textColour, uint32_t rowColour) {
  if (target_) target_->DrawItem(index, font, x, y, width, textX, textColour, rowColour);
}
void FEAliasedPositionableAccessor::Unset() {
  if (target_) target_->Unset();
}
void FEAliasedPositionableAccessor::StepBy(int32_t n) {
  if (target_) target_->StepBy(n);
}
void FEAliasedPositionableAccessor::PrevWrap() {
  if (target_) target_->PrevWrap();
}
void FEAliasedPositionableAccessor::NextWrap() {
  if (target_) target_->NextWrap();
}
void FEAliasedPositionableAccessor::Prev() {
  if (target_) target_->Prev();
}
void FEAliasedPositionableAccessor::Next() {
  if (target_) target_->Next();
}
void FEAliasedPositionableAccessor::SetCount(int32_t count) {
  if (target_) target_->SetCount(count);
}
// The alias does not override CanBeUnset or IsSet, so these two are the way to ask the target.
// Both are false without one.
bool FEAliasedPositionableAccessor::TargetCanBeUnset() { return target_ && target_->CanBeUnset(); }
bool FEAliasedPositionableAccessor::TargetIsSet() { return target_ && target_->IsSet(); }

// ---- FEKnockoutTrackNumberAccessor ----------------------------------------------

namespace {

constexpr int32_t kLastSlot = kTrackSlots - 1;
// FE strings of a slot's direction and traffic in the knockout list.
constexpr int32_t kDirectionListText = 20, kTrafficListText = 35;
// Tells an unknown keyword apart from a known one that has nothing to show, which reads as "".
inline constexpr const char* kKnockoutUnknownField = "NOT FOUND";

// Without the accessor there are 0 races, which makes every digit-prefixed field that GetField
// knows read as empty.
int32_t KnockoutRaces() {
  auto* a = AccessorRegistry_FindAs<FEIntAccessor>("Game.NumKOOpponents");
  return a ? a->GetValue() : 0;
}

}  // namespace

// The base constructor knows nothing of the aliases, so the body sets slot 0 again to point them.
// By then slots_ is filled, and the call reaches this class's SetIndex.
FEKnockoutTrackNumberAccessor::FEKnockoutTrackNumberAccessor(const char* name, const Slots& slots)
    : FEIntAccessor(name, 0, 0, 0, kLastSlot, kFEAccessorLocal, nullptr), slots_(slots) {
  SetIndex(0);
}

FETrackAccessor* FEKnockoutTrackNumberAccessor::SlotTrack(int32_t slot) const {
  return slot >= 0 && slot < kTrackSlots ? slots_.tracks[slot] : nullptr;
}

void FEKnockoutTrackNumberAccessor::SetIndex(int32_t index) {
  FEIntAccessor::SetIndex(index);
  // The index is read back so that the aliases follow the value the base really holds, not the one
  // asked for. The check after it keeps the array accesses in range.
  const int32_t s = GetIndex();
  if (s < 0 || s >= kTrackSlots) return;
  // Only the alias is tested for null. A null array entry is passed on, which leaves that alias
  // without a target instead of on the previous slot's accessor.
  if (slots_.track) slots_.track->SetTarget(slots_.tracks[s]);
  if (slots_.traffic) slots_.traffic->SetTarget(slots_.traffics[s]);
  if (slots_.direction) slots_.direction->SetTarget(slots_.directions[s]);
  if (slots_.laps) slots_.laps->SetTarget(slots_.lapses[s]);
}

const char* FEKnockoutTrackNumberAccessor::ItemText(int32_t index) {
  if (index < 0 || index >= GetCount()) return nullptr;
  // Each index keeps its own text: a caller may hold several at once.
  return itemTexts_.try_emplace(index, std::to_string(int64_t(index) + 1)).first->second.c_str();
}

// A leading digit 0 to 6 names a slot and the rest is the field. With 3 races, "2TRACKNAME" gives
// d = 2 and reads slot 2, while "5TRACKNAME" is known but empty. "7TRACKNAME" has no slot digit,
// so the whole word is compared and is not found. TRACKNUMBER and RECORDTIME share text_, so each
// overwrites the other's result.
const char* FEKnockoutTrackNumberAccessor::GetField(const char* keyword) {
  if (!keyword) return "";
  const int32_t n = KnockoutRaces();
  const bool digit = keyword[0] >= '0' && keyword[0] <= '0' + kLastSlot;
  const int32_t d = digit ? keyword[0] - '0' : -1;
  const char* field = digit ? keyword + 1 : keyword;
  // This guards the direct array accesses below: d is at most 6 by the digit test, however large n
  // is, and -1 is excluded by digit.
  const bool slotNamed = digit && d < n;
  auto is = [&](const char* k) { return std::strcmp(field, k) == 0; };
  FETrackAccessor* current = SlotTrack(GetIndex());

  if (is("TRACKNUMBER")) {
    text_ = slotNamed ? std::to_string(d + 1) : "";
    return text_.c_str();
  }
  if (is("TRACKNAME")) {
    // Without a digit the current slot is used whatever the race count; with one, a slot beyond
    // the count gives no track.
    FETrackAccessor* t = !digit ? current : slotNamed ? SlotTrack(d) : nullptr;
    const char* name = t ? t->ItemFullName(t->GetIndex()) : nullptr;
    return name ? name : "";
  }
  // The digit test makes a prefixed form such as "2DIFFICULTY" fall through to the unknown-field
  // answer.
  if (!digit && is("DIFFICULTY")) {
    const TrackListEntry* e = current ? current->GetSelectedTrack() : nullptr;
    return e ? FEStrings_Get(kTrackDifficultyText + e->difficulty) : "";
  }
  if (!digit && is("RECORDTIME")) {
    const TrackListEntry* e = current ? current->GetSelectedTrack() : nullptr;
    // A track without records gives null and an empty text. Otherwise the first entry's time is
    // shown.
    const TrackBestTime* times = e ? TrackRecords_GetTimes(e->id) : nullptr;
    if (!times) return "";
    char buf[32] = {};
    HudUtil_FormatTime(times[0].time, buf, false);
    text_ = buf;
    return text_.c_str();
  }
  if (is("TRACKDIRECTION")) {
    // The list has its own wording, stored a fixed distance after the option's string: an option
    // with id 100 would be listed with string 120. Traffic works the same way with its own offset.
    return slotNamed && slots_.directions[d] ? FEStrings_Get(slots_.directions[d]->GetStringId() + kDirectionListText)
                                             : "";
  }
  if (is("TRACKTRAFFIC")) {
    return slotNamed && slots_.traffics[d] ? FEStrings_Get(slots_.traffics[d]->GetStringId() + kTrafficListText) : "";
  }
  if (is("TRACKLAPS")) {
    // Laps are shown only for circuits, so a slot whose track is not one reads as empty even
    // though its laps accessor has a value.
    if (!slotNamed || !slots_.lapses[d] || !Track_IsCircuit(kFEGameTypeKnockout, d)) return "";
    return slots_.lapses[d]->GetText();
  }
  return kKnockoutUnknownField;
}

// ---- FECarSettingsCarAccessor ---------------------------------------------------

FECarAccessor* CarSettings_GetCurrentCarAccessor() {
  const int32_t type = FEGame_GetGameType();
  const char* name = type == kFEGameTypeCareerTournament ? "OwnedCars.Car"
                     : type == kFEGameTypeFactoryDriver  ? "FactoryDriver.Car"
                                                         : "zMergedList.Car";
  // If nothing is found, the null passes through the cast test below and is returned as it is.
  auto* car = AccessorRegistry_FindAs<FECarAccessor>(name);
  // A settings accessor registered under one of those names would forward to itself.
  return dynamic_cast<FECarSettingsCarAccessor*>(car) ? nullptr : car;
}

FECarSettingsCarAccessor::FECarSettingsCarAccessor(const char* name) : FECarAccessor(name, 0, 0, kFEAccessorLocal) {}

// No pointer is kept between calls, so a change of game type takes effect at the next getter. Each
// getter must test the result for null.
FECarAccessor* FECarSettingsCarAccessor::Current() { return CarSettings_GetCurrentCarAccessor(); }

// The index is passed on unchanged, so it counts in the current car accessor's list, not in this
// accessor's own.
const char* FECarSettingsCarAccessor::ItemText(int32_t index) {
  FECarAccessor* c = Current();
  return c ? c->ItemText(index) : nullptr;
}
const char* FECarSettingsCarAccessor::ItemShortText(int32_t index) {
  FECarAccessor* c = Current();
  return c ? c->ItemShortText(index) : nullptr;
}
const char* FECarSettingsCarAccessor::GetModelCode() {
  FECarAccessor* c = Current();
  return c ? c->GetModelCode() : nullptr;
}
// A 0 from the numeric getters can mean either no car accessor or a real value of 0. Where the
// difference matters, GetSelectedCar and GetSelectedModel return null when the accessor is absent.
int32_t FECarSettingsCarAccessor::GetBodyStyle() {
  FECarAccessor* c = Current();
  return c ? c->GetBodyStyle() : 0;
}
uint32_t FECarSettingsCarAccessor::GetExteriorColour() {
  FECarAccessor* c = Current();
  return c ? c->GetExteriorColour() : 0;
}
uint32_t FECarSettingsCarAccessor::GetInteriorColour() {
  FECarAccessor* c = Current();
  return c ? c->GetInteriorColour() : 0;
}
uint32_t FECarSettingsCarAccessor::GetStripe1Colour() {
  FECarAccessor* c = Current();
  return c ? c->GetStripe1Colour() : 0;
}
uint32_t FECarSettingsCarAccessor::GetStripe2Colour() {
  FECarAccessor* c = Current();
  return c ? c->GetStripe2Colour() : 0;
}
int32_t FECarSettingsCarAccessor::GetPackage() {
  FECarAccessor* c = Current();
  return c ? c->GetPackage() : 0;
}
int32_t FECarSettingsCarAccessor::GetRaceNumber() {
  FECarAccessor* c = Current();
  return c ? c->GetRaceNumber() : 0;
}
FEPlayerCar* FECarSettingsCarAccessor::GetSelectedCar() {
  FECarAccessor* c = Current();
  return c ? c->GetSelectedCar() : nullptr;
}
const CarListEntry* FECarSettingsCarAccessor::GetSelectedModel() {
  FECarAccessor* c = Current();
  return c ? c->GetSelectedModel() : nullptr;
}
