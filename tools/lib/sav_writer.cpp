#include "tools/lib/sav_writer.h"

#include <cstring>

#include "kiln/cmn/bytes.h"

namespace tools {

namespace {

constexpr size_t kPartRecordBytes = 360;

std::vector<uint8_t> Word(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}

// Indexes of the sample's sections.
constexpr size_t kPartsMarket = 1, kPersonalities = 6, kKnockout = 7, kAccessor = 9;

}  // namespace

std::vector<uint8_t> SavWriter_Bytes(const std::vector<SavSection>& sections) {
  std::vector<uint8_t> out;
  for (const SavSection& s : sections) {
    out.insert(out.end(), s.name.begin(), s.name.end());
    out.push_back(0);
    out.insert(out.end(), s.payload.begin(), s.payload.end());
  }
  return out;
}

std::vector<uint8_t> SavWriter_Personalities(const std::vector<int16_t>& ids) {
  std::vector<uint8_t> out = Word(static_cast<uint32_t>(ids.size()));
  for (int16_t id : ids) {
    out.push_back(static_cast<uint8_t>(id));
    out.push_back(static_cast<uint8_t>(static_cast<uint16_t>(id) >> 8));
  }
  return out;
}

std::vector<uint8_t> SavWriter_PlayList(const std::vector<int32_t>& songs) {
  std::vector<uint8_t> out = Word(static_cast<uint32_t>(songs.size()));
  for (int32_t n : songs) {
    const std::vector<uint8_t> w = Word(static_cast<uint32_t>(n));
    out.insert(out.end(), w.begin(), w.end());
  }
  return out;
}

std::vector<SavSection> SavWriter_SampleSections() {
  return {
      {"Missions", {}},
      {"PartsMarket", Word(0)},
      {"Tournament", {}},
      {"PlayerInfo", {}},
      {"TrackRecords", {}},
      {"UsedCarMarket", {}},
      {"Personalities", SavWriter_Personalities({41, 47})},
      {"Knockout", {}},
      {"CDPlayer", SavWriter_PlayList({})},
      {"accessor", Word(0)},
  };
}

const std::vector<SavCorruption>& SavWriter_Corruptions() {
  static const std::vector<SavCorruption> list = {
      {"unknown section", kKnockout},
      {"cut inside the personality ids", kPersonalities},
      {"personality count past the end", kPersonalities},
      {"negative personality count", kPersonalities},
      {"parts count past the end", kPartsMarket},
      {"cut inside a section name", kAccessor},
      {"accessor length past the end", kAccessor},
  };
  return list;
}

std::vector<uint8_t> SavWriter_Corrupt(const std::string& corruption) {
  std::vector<SavSection> s = SavWriter_SampleSections();
  auto upTo = [&s](size_t n) { return SavWriter_Bytes(std::vector<SavSection>(s.begin(), s.begin() + n)); };
  if (corruption == "unknown section") {
    s[kKnockout].name = "Knockoff";
    return SavWriter_Bytes(s);
  }
  if (corruption == "cut inside the personality ids") {
    std::vector<uint8_t> b = upTo(kPersonalities + 1);
    b.pop_back();
    return b;
  }
  if (corruption == "personality count past the end") {
    s[kPersonalities].payload = Word(0x7FFFFFFF);
    return SavWriter_Bytes(s);
  }
  if (corruption == "negative personality count") {
    s[kPersonalities].payload = Word(0xFFFFFFFF);
    return SavWriter_Bytes(s);
  }
  if (corruption == "parts count past the end") {
    s[kPartsMarket].payload = Word(5);
    return SavWriter_Bytes(s);
  }
  if (corruption == "cut inside a section name") {
    std::vector<uint8_t> b = upTo(kAccessor);
    b.insert(b.end(), {'a', 'c', 'c'});
    return b;
  }
  if (corruption == "accessor length past the end") {
    s[kAccessor].payload = Word(0xFFFFFFFF);
    return SavWriter_Bytes(s);
  }
  return {};
}

bool SavWriter_Sections(const std::vector<uint8_t>& bytes, std::vector<SavSection>* out, std::string* error) {
  out->clear();
  error->clear();
  ByteReader in(bytes.data(), bytes.size());
  while (in.ok() && in.pos() < in.size()) {
    const size_t at = in.pos();
    SavSection s;
    s.name = in.cstr();
    if (!in.ok()) {
      *error = "the file ends inside a section name at byte " + std::to_string(at);
      return false;
    }
    const size_t start = in.pos();
    uint64_t size = 0;
    if (s.name == "Personalities" || s.name == "PartsMarket" || s.name == "accessor" || s.name == "CDPlayer") {
      const uint32_t word = in.u32();
      const uint64_t unit = s.name == "Personalities" ? 2
                            : s.name == "PartsMarket" ? kPartRecordBytes
                            : s.name == "CDPlayer"    ? 4
                                                      : 1;
      const bool signedCount = s.name != "accessor";
      if (signedCount && static_cast<int32_t>(word) < 0) {
        *error = "section " + s.name + " has a negative count";
        return false;
      }
      size = 4 + uint64_t{word} * unit;
    } else if (s.name != "Missions" && s.name != "Tournament" && s.name != "PlayerInfo" &&
               s.name != "TrackRecords" && s.name != "UsedCarMarket" && s.name != "Knockout") {
      *error = "unknown section at byte " + std::to_string(at);
      return false;
    }
    if (size > bytes.size() - start) {
      *error = "section " + s.name + " is cut short";
      return false;
    }
    s.payload.assign(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                     bytes.begin() + static_cast<std::ptrdiff_t>(start + size));
    in.seek(start + size);
    out->push_back(std::move(s));
  }
  return true;
}

}  // namespace tools
