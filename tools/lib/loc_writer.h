// Writer of ".loc" localised string banks (reader: kiln/cmn/loc.h).
//
//   LocWriter w;                        // dense: strings numbered 0, 1, ...
//   size_t en = w.AddLanguage({"Start", "Options"});
//   size_t fr = w.AddLanguage({"Départ", "Options"});
//   w.WriteFile(dir + "/FEStrings.loc");
//
//   LocWriter s(true);                  // sparse: strings named by ids
//   s.AddLanguage({"Lap", "Best"});
//   s.AddId(0x0100, 0);                 // id 0x100 -> string 0
//   s.AddId(0x0007, 1);
//
// Languages may hold different numbers of strings.  Ids are written sorted;
// a repeated id is refused by Build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class LocWriter {
 public:
  explicit LocWriter(bool sparse = false) : sparse_(sparse) {}

  // Adds a language with its strings; returns its number.
  size_t AddLanguage(std::vector<std::string> strings = {});
  // Appends a string to a language; returns its index.
  size_t AddString(size_t language, std::string text);
  // Sparse banks: records that `id` names string `index`.
  void AddId(uint16_t id, uint16_t index) { ids_.emplace_back(id, index); }
  // The current-language word written into the file.
  void SetCurrentLanguage(uint16_t language) { current_ = language; }

  // Lays the bank out; false (with an error report) when something does not
  // fit its field or an id repeats.
  bool Build(std::vector<uint8_t>* out) const;
  bool WriteFile(const std::string& path) const;

 private:
  bool sparse_;
  uint16_t current_ = 0;
  std::vector<std::vector<std::string>> languages_;
  std::vector<std::pair<uint16_t, uint16_t>> ids_;
};

// A few small banks (dense and sparse, several languages), used as fuzzing
// seeds and in tests.
std::vector<std::vector<uint8_t>> LocWriter_SampleBanks();
