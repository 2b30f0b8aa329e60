// Player profiles (".sav") for tests and tools: written from a table of
// sections in any order, with named corruptions, and read back into their
// sections by the modules' known payload sizes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

struct SavSection {
  std::string name;
  std::vector<uint8_t> payload;  // the bytes after the name's NUL
};

// Each section's name, its NUL and its payload, in table order.
std::vector<uint8_t> SavWriter_Bytes(const std::vector<SavSection>& sections);
// A profile in saving order: Missions, PartsMarket (empty stock), Tournament,
// PlayerInfo (a new player: no cars, cash 11000, driver 8, empty names),
// TrackRecords, UsedCarMarket (no stock, year 1950), Personalities (ids 41
// and 47), Knockout (all zero), CDPlayer (an empty play list), then an empty
// accessor section.
std::vector<SavSection> SavWriter_SampleSections();
// A payload of a personality list and of an empty parts stock.
std::vector<uint8_t> SavWriter_Personalities(const std::vector<int16_t>& ids);
// The CD player's payload: the count, then the song numbers (32-bit).
std::vector<uint8_t> SavWriter_PlayList(const std::vector<int32_t>& songs);

// The player information without owned cars: count 0, cash, driver index,
// the two names with their NULs, the three flags (a byte each), the eight
// colours.
struct SavPlayerInfo {
  int32_t cash = 11000;
  int32_t driver = 8;
  std::string name, networkName;
  uint8_t flags[3] = {0, 0, 0};
  uint32_t colours[8] = {};
};
std::vector<uint8_t> SavWriter_PlayerInfo(const SavPlayerInfo& info);
// The used-car market without stock: count 0 and the market year.
std::vector<uint8_t> SavWriter_UsedCarMarket(int32_t year);
// The knockout's 132 bytes: active flag, 3 pad bytes, stage, opponents, nine
// still-in flags, 7 pad bytes, eight personalities, nine start places, nine
// last places (32-bit little-endian integers).
struct SavKnockout {
  uint8_t active = 0;
  int32_t stage = 0, opponents = 0;
  uint8_t stillIn[9] = {};
  int32_t personality[8] = {};
  int32_t startPos[9] = {};
  int32_t lastPos[9] = {};
};
std::vector<uint8_t> SavWriter_Knockout(const SavKnockout& knockout);

// The corruption names, each made on the sample profile: the bytes end in
// the damaged section, whose index in the sample is given (for a profile
// cut where a section ends, the first section it lacks).
struct SavCorruption {
  std::string name;
  size_t damagedSection;
};
const std::vector<SavCorruption>& SavWriter_Corruptions();
// The sample profile with that corruption; empty for an unknown name.
std::vector<uint8_t> SavWriter_Corrupt(const std::string& corruption);

// Splits a profile into its sections by the payload sizes of the modules
// this program knows.  False, with the sections read so far and `error`
// set, at the first section that is unknown or cut short.
bool SavWriter_Sections(const std::vector<uint8_t>& bytes, std::vector<SavSection>* out, std::string* error);
// The sections the game writes in every profile (the sample's names) that
// `sections` lacks, in saving order: a profile without one was cut short
// where a section ended.
std::vector<std::string> SavWriter_Missing(const std::vector<SavSection>& sections);

}  // namespace tools
