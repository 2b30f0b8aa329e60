/*
 * Lays out the profile's accessor section and checks the loader against it. Small writers make one
 * accessor's saved bytes each; these are joined behind their names and put after a length. The
 * fuzz target registers a set of accessors, loads a block into them and aborts when the result
 * breaks a rule. The seeds use the names registered there, so their entries reach real accessors.
 */
#include "tools/lib/fe_accessor_writer.h"

#include <cstdlib>
#include <memory>

#include "frontend/common/accessors/fe_accessor.h"
#include "frontend/common/accessors/fe_accessor_colour.h"
#include "frontend/common/accessors/fe_accessor_kinds.h"
#include "frontend/common/accessors/fe_caraccessor.h"
#include "frontend/common/accessors/fe_controller_accessors.h"
#include "frontend/common/accessors/fe_forwarding.h"
#include "frontend/common/cars/fe_playercar.h"
#include "kiln/cmn/bytes.h"

namespace tools {

std::vector<uint8_t> FEAccessorWriter_Index(int32_t index) {
  ByteWriter w;
  w.i32(index);
  return w.buffer();
}

// The texts "a.rpl", "b.rpl" and "" with an index take 4 + 6 + 6 + 1 + 4 = 21 bytes. The index is
// written as given, even when it lies outside the list.
std::vector<uint8_t> FEAccessorWriter_Texts(const std::vector<std::string>& texts, int32_t index) {
  ByteWriter w;
  w.i32(static_cast<int32_t>(texts.size()));
  for (const std::string& t : texts) w.cstr(t);
  w.i32(index);
  return w.buffer();
}

std::vector<uint8_t> FEAccessorWriter_Colour(int32_t index, uint32_t colour) {
  ByteWriter w;
  w.i32(index);
  w.u32(colour);
  return w.buffer();
}

std::vector<uint8_t> FEAccessorWriter_Text(const std::string& text) {
  ByteWriter w;
  w.cstr(text);
  return w.buffer();
}

std::vector<uint8_t> FEAccessorWriter_Binding(int32_t kind, int32_t device, int32_t input, int32_t direction,
                                              int32_t hat, int32_t keyCode) {
  ByteWriter w;
  for (int32_t v : {kind, device, input, direction, hat, keyCode}) w.i32(v);
  return w.buffer();
}

// Writes as many values as it is given. The format has sixteen, so another count makes a damaged
// entry.
std::vector<uint8_t> FEAccessorWriter_DeadZone(int32_t index, const std::vector<int32_t>& values) {
  ByteWriter w;
  w.i32(index);
  for (int32_t v : values) w.i32(v);
  return w.buffer();
}

// No size is stored per entry: where an entry ends follows only from the kind of accessor its name
// belongs to.
std::vector<uint8_t> FEAccessorWriter_Entries(const std::vector<FEAccessorEntry>& entries) {
  ByteWriter w;
  for (const FEAccessorEntry& e : entries) {
    w.cstr(e.name);
    w.bytes(e.bytes.data(), e.bytes.size());
  }
  return w.buffer();
}

// The length counts the entries alone, not its own four bytes.
std::vector<uint8_t> FEAccessorWriter_SectionWithLength(int32_t length, const std::vector<FEAccessorEntry>& entries) {
  ByteWriter w;
  w.i32(length);
  const std::vector<uint8_t> body = FEAccessorWriter_Entries(entries);
  w.bytes(body.data(), body.size());
  return w.buffer();
}

// Serialises the entries once just to measure them and again to write them. An empty list gives a
// length of 0 and four bytes in all.
std::vector<uint8_t> FEAccessorWriter_Section(const std::vector<FEAccessorEntry>& entries) {
  return FEAccessorWriter_SectionWithLength(static_cast<int32_t>(FEAccessorWriter_Entries(entries).size()), entries);
}

namespace {

int32_t ThreeColours() { return 3; }
// Grey steps: 0, 1 and 2 give 0xFF000000, 0xFF404040 and 0xFF808080.
uint32_t ModelColour(int32_t i) { return 0xFF000000u | uint32_t(i) * 0x404040u; }

}  // namespace

std::vector<uint8_t> FEAccessorWriter_OwnedSelection(int32_t count, int32_t index) {
  ByteWriter w;
  w.i32(count);
  w.i32(index);
  return w.buffer();
}

std::vector<uint8_t> FEAccessorWriter_RivalCars(int32_t index) {
  ByteWriter w;
  w.i32(index);
  FEPlayerCar empty;
  // The empty cars go through their own Save, so this layout follows changes to the car's saved
  // form.
  for (int i = 0; i < FEOpponentCarAccessor::kCars; ++i) empty.Save(w);
  return w.buffer();
}

int FEACCESSOR_fuzz(const uint8_t* data, size_t size) {
  // An exact-size copy, so a read past the block is caught by the sanitizer.
  const std::vector<uint8_t> block(data, data + size);
  // The load call gets nothing but the reader, so it finds the accessors through the registry. The
  // registry therefore has to exist before they are built, and the inner braces destroy them
  // before it goes.
  AccessorRegistry_Create();
  int accepted = 0;
  {
    static const int32_t ids[] = {450, 451, 452, 0};
    FEIntAccessor i("Game.NumOpponents", 0, 4, 1, 7, 0, nullptr);
    FEBoolAccessor b("Options.Flag", 0, 1, 0);
    FEFloatAccessor f("Setup.Camber", -0.5f, 0.5f, 0.05f, 2);
    FELocalizedTextAccessor l("Game.Difficutly", 0, ids, 0, nullptr, nullptr);
    FECharVectAccessor t("Replay.Recent", 0, false, true, 10, "none", nullptr);
    FESpecialUserListCharVectAccessor u("Profiles.Users", 0, true, 10, nullptr, nullptr);
    FEColourAccessor c("GenericCar.Colour", 0, ThreeColours, ModelColour, 0);
    FEStringAccessor s("Profile.Name", 0, 12, 0, true);
    FEControllerInputAccessor horn("Controller.Horn", 341);
    FEControllerDeadZoneAccessor zone("XAxis.Max", &t, 127);
    FEOwnedCarAccessor owned("OwnedCars.Car", 50, 0, nullptr, 0);
    FEOpponentCarAccessor rivals("OpponentCar.Car", nullptr);
    // The alias is handed a pointer to i, as the dead zone is to t. Locals are destroyed in
    // reverse order, so both targets must be declared before their users.
    FEAliasedPositionableAccessor alias("Knockout.Laps", &i);
    ByteReader r(block.data(), block.size());
    accepted = AccessorRegistry_LoadSection(r) ? 1 : 0;
    // The loader's promise: the reader ends after the section, or at the
    // block's end when the section claims more than the block holds.
    if (block.size() >= 4) {
      ByteReader head(block.data(), 4);
      const int64_t length = head.i32();
      // In a 24-byte block a length of 20 ends at 24, a length of 100 is cut to 24, and 0 or a
      // negative length ends at 4. The sum is done in 64 bits, so a length near the 32-bit limit
      // cannot wrap.
      const size_t end = length <= 0 ? 4 : (uint64_t(length) + 4 <= block.size() ? size_t(length) + 4 : block.size());
      if (r.pos() != end) std::abort();
    }
    // The limits are those given to the constructors above: the text's own maximum, and ten
    // entries for the list.
    if (s.Length() > s.MaxLength() || t.GetCount() > 10) std::abort();
    // Loaded bindings are ones the game reads; limits stay in 0..127.
    if (!FEBinding_IsValid(horn.Binding())) std::abort();
    for (int32_t c = 0; c < kFEMaxControllers; ++c)
      if (zone.GetFor(c) < 0 || zone.GetFor(c) >= kFEDeadZoneSteps) std::abort();
    // Whatever was loaded, the lists' selections stay usable.
    owned.ApplyPendingSelection();
    // Even a saved count of 2 with index 1, as in a seed below, must leave neither a car nor a
    // model selected here.
    if (owned.GetSelectedCar() || owned.GetSelectedModel()) std::abort();
    // The saved rival index can be any 32-bit number, so the accessor must have brought it into
    // its range.
    if (rivals.GetIndex() < 0 || rivals.GetIndex() >= rivals.GetCount()) std::abort();
  }
  AccessorRegistry_Destroy();
  return accepted;
}

// The blocks cover the plain kinds together, the controller kinds, empty lists and texts, the car
// lists with an alias, and last a section with no entries.
std::vector<std::vector<uint8_t>> FEACCESSOR_seeds() {
  return {
      FEAccessorWriter_Section({{"Game.NumOpponents", FEAccessorWriter_Index(3)},
                                {"GenericCar.Colour", FEAccessorWriter_Colour(5, 0xFF102030)},
                                {"Options.Flag", FEAccessorWriter_Index(0)},
                                {"Profile.Name", FEAccessorWriter_Text("Driver")},
                                {"Profiles.Users", FEAccessorWriter_Index(2)},
                                {"Replay.Recent", FEAccessorWriter_Texts({"a.rpl", "b.rpl", ""}, 1)},
                                {"Setup.Camber", FEAccessorWriter_Index(10)}}),
      FEAccessorWriter_Section({{"Controller.Horn", FEAccessorWriter_Binding(1, 2, 0, -1, 0, 0)},
                                {"XAxis.Max", FEAccessorWriter_DeadZone(100, std::vector<int32_t>(16, 90))}}),
      FEAccessorWriter_Section({{"Game.Difficutly", FEAccessorWriter_Index(2)},
                                {"Replay.Recent", FEAccessorWriter_Texts({}, 0)},
                                {"Profile.Name", FEAccessorWriter_Text("")}}),
      FEAccessorWriter_Section({{"Knockout.Laps", FEAccessorWriter_Index(2)},
                                {"OpponentCar.Car", FEAccessorWriter_RivalCars(3)},
                                {"OwnedCars.Car", FEAccessorWriter_OwnedSelection(2, 1)}}),
      FEAccessorWriter_Section({}),
  };
}

}  // namespace tools
