// The profile's "accessor" section (reader: AccessorRegistry_LoadSection,
// frontend/common/accessors/fe_accessor.h): L, a 32-bit little-endian length, then L
// bytes of entries, each a name, its NUL and the accessor's saved bytes
// (32-bit little-endian integers, NUL-ended texts):
//   index kinds        index
//   text lists         count, each text and its NUL, index
//   colour             index, ARGB colour
//   free text          text and NUL
//   controller binding kind, device, input, direction, hat direction, key code
//   dead zone          index, then sixteen per-controller values
// The writers here lay the bytes out as given (entries in the order given,
// any L), so tests and the fuzz target can make damaged sections too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tools {

struct FEAccessorEntry {
  std::string name;
  std::vector<uint8_t> bytes;  // the accessor's saved bytes
};

std::vector<uint8_t> FEAccessorWriter_Index(int32_t index);
std::vector<uint8_t> FEAccessorWriter_Texts(const std::vector<std::string>& texts, int32_t index);
std::vector<uint8_t> FEAccessorWriter_Colour(int32_t index, uint32_t colour);
std::vector<uint8_t> FEAccessorWriter_Text(const std::string& text);
std::vector<uint8_t> FEAccessorWriter_Binding(int32_t kind, int32_t device, int32_t input, int32_t direction,
                                              int32_t hat, int32_t keyCode);
std::vector<uint8_t> FEAccessorWriter_DeadZone(int32_t index, const std::vector<int32_t>& values);
// An owned-car list's saved count and index.
std::vector<uint8_t> FEAccessorWriter_OwnedSelection(int32_t count, int32_t index);
// The rival choice and seven empty rival cars.
std::vector<uint8_t> FEAccessorWriter_RivalCars(int32_t index);
// The entries' bytes, without L.
std::vector<uint8_t> FEAccessorWriter_Entries(const std::vector<FEAccessorEntry>& entries);
// L (the entries' size) and the entries.
std::vector<uint8_t> FEAccessorWriter_Section(const std::vector<FEAccessorEntry>& entries);
// A stated L, whatever the entries' size.
std::vector<uint8_t> FEAccessorWriter_SectionWithLength(int32_t length, const std::vector<FEAccessorEntry>& entries);

// Fuzz target "accessor": the section loaded into one accessor of each kind.
// Accepts (1) what the loader reads whole.
int FEACCESSOR_fuzz(const uint8_t* data, size_t size);
std::vector<std::vector<uint8_t>> FEACCESSOR_seeds();

}  // namespace tools
