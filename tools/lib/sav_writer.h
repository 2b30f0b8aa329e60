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
// PlayerInfo, TrackRecords, UsedCarMarket, Personalities (ids 41 and 47),
// Knockout, CDPlayer (an empty play list), then an empty accessor section.
std::vector<SavSection> SavWriter_SampleSections();
// A payload of a personality list and of an empty parts stock.
std::vector<uint8_t> SavWriter_Personalities(const std::vector<int16_t>& ids);
// The CD player's payload: the count, then the song numbers (32-bit).
std::vector<uint8_t> SavWriter_PlayList(const std::vector<int32_t>& songs);

// The corruption names, each made on the sample profile: the bytes end in
// the damaged section, whose index in the sample is given.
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

}  // namespace tools
