/*
 * Builds profile files from named sections, damages them in named ways, and splits a file's bytes
 * back into sections. A file is a plain run of name, zero byte and payload with no general length
 * field, so the splitter must know each payload's format to find the next name. The damaged files
 * all start from SavWriter_SampleSections, whose order the index constants follow.
 */
#include "tools/lib/sav_writer.h"

#include <cstring>

#include "kiln/cmn/bytes.h"

namespace tools {

namespace {

constexpr size_t kPartRecordBytes = 360;
// A saved car: its image, the two part counts, then a {number, wear} pair
// per part.
constexpr size_t kCarImageBytes = 1880;
// SkipPayload steps over a knockout section by this number alone, so it has to match what
// SavWriter_Knockout writes.
constexpr size_t kKnockoutBytes = 132;

// Shifts put the lowest byte first on any machine: 1950 (0x79E) becomes 9E 07 00 00.
std::vector<uint8_t> Word(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}

void Put(std::vector<uint8_t>& out, uint32_t v) {
  const std::vector<uint8_t> w = Word(v);
  out.insert(out.end(), w.begin(), w.end());
}

// Indexes of the sample's sections.
constexpr size_t kPartsMarket = 1, kPlayerInfo = 3, kUsedCarMarket = 5, kPersonalities = 6, kKnockout = 7,
                 kCDPlayer = 8, kAccessor = 9;

// Reads the saved cars of a count; false when one is cut short.
bool SkipCars(ByteReader& in, int64_t count) {
  // Stops as soon as the reader fails, so a huge count costs no more than the data there is.
  for (int64_t i = 0; i < count && in.ok(); ++i) {
    in.skip(kCarImageBytes);
    const int64_t standard = in.i32(), installed = in.i32();
    if (!in.ok() || standard < 0 || installed < 0) return false;
    // Widened before adding, so two large counts cannot overflow. Counts of 2 and 1 make 3 pairs,
    // or 24 bytes, and dividing the remainder by 8 checks the fit without a product.
    const uint64_t pairs = uint64_t(standard) + uint64_t(installed);
    if (pairs > in.remaining() / 8) return false;
    in.skip(size_t(pairs * 8));
  }
  return in.ok();
}

// The end of a section's payload from `in`'s position, by the module's
// format; false when the payload is cut short or malformed.
bool SkipPayload(const std::string& name, ByteReader& in) {
  if (name == "PlayerInfo") {
    const int64_t cars = in.i32();
    if (!in.ok() || cars < 0 || !SkipCars(in, cars)) return false;
    // The rest follows SavWriter_PlayerInfo's order: cash and driver, two zero-terminated names,
    // then the flags and colours as 3 and 32 bytes.
    in.skip(8);
    in.cstr();
    in.cstr();
    in.skip(3 + 32);
    return in.ok();
  }
  if (name == "UsedCarMarket") {
    // The count stands before the year, but its cars come after it, so the year is skipped in
    // between.
    const int64_t cars = in.i32();
    in.skip(4);
    return in.ok() && cars >= 0 && SkipCars(in, cars);
  }
  if (name == "Knockout") return in.skip(kKnockoutBytes);
  return true;  // no payload
}

}  // namespace

// Payloads are copied without a check against the name, which lets SavWriter_Corrupt write counts
// that their data does not back.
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
    // Going through uint16_t keeps the sign out of the shift: -2 is 0xFFFE and is stored as FE FF.
    out.push_back(static_cast<uint8_t>(static_cast<uint16_t>(id) >> 8));
  }
  return out;
}

std::vector<uint8_t> SavWriter_PlayerInfo(const SavPlayerInfo& info) {
  // The owned-car count: zero, so the cash follows at once.
  std::vector<uint8_t> out = Word(0);
  Put(out, uint32_t(info.cash));
  Put(out, uint32_t(info.driver));
  for (const std::string* name : {&info.name, &info.networkName}) {
    out.insert(out.end(), name->begin(), name->end());
    out.push_back(0);
  }
  out.insert(out.end(), std::begin(info.flags), std::end(info.flags));
  for (uint32_t c : info.colours) Put(out, c);
  return out;
}

std::vector<uint8_t> SavWriter_UsedCarMarket(int32_t year) {
  // The stock count, zero as well, so the year ends the payload.
  std::vector<uint8_t> out = Word(0);
  Put(out, uint32_t(year));
  return out;
}

std::vector<uint8_t> SavWriter_Knockout(const SavKnockout& k) {
  // The active flag takes a whole word, its other three bytes zero.
  std::vector<uint8_t> out = {k.active, 0, 0, 0};
  Put(out, uint32_t(k.stage));
  Put(out, uint32_t(k.opponents));
  out.insert(out.end(), std::begin(k.stillIn), std::end(k.stillIn));
  out.insert(out.end(), 7, 0);
  for (int32_t v : k.personality) Put(out, uint32_t(v));
  for (int32_t v : k.startPos) Put(out, uint32_t(v));
  for (int32_t v : k.lastPos) Put(out, uint32_t(v));
  return out;
}

// A count, then one word per song: two songs take 12 bytes.
std::vector<uint8_t> SavWriter_PlayList(const std::vector<int32_t>& songs) {
  std::vector<uint8_t> out = Word(static_cast<uint32_t>(songs.size()));
  for (int32_t n : songs) {
    const std::vector<uint8_t> w = Word(static_cast<uint32_t>(n));
    out.insert(out.end(), w.begin(), w.end());
  }
  return out;
}

std::vector<SavSection> SavWriter_SampleSections() {
  // A new or moved section here needs the index constants changed with it. A section with an empty
  // payload is only its name and zero byte in the file.
  return {
      {"Missions", {}},
      {"PartsMarket", Word(0)},
      {"Tournament", {}},
      {"PlayerInfo", SavWriter_PlayerInfo({})},
      {"TrackRecords", {}},
      {"UsedCarMarket", SavWriter_UsedCarMarket(1950)},
      {"Personalities", SavWriter_Personalities({41, 47})},
      {"Knockout", SavWriter_Knockout({})},
      {"CDPlayer", SavWriter_PlayList({})},
      {"accessor", Word(0)},
  };
}

const std::vector<SavCorruption>& SavWriter_Corruptions() {
  // The texts must match the comparisons in SavWriter_Corrupt exactly, as one without a match
  // yields an empty buffer. The number beside each is the index of the section where the damage
  // shows.
  static const std::vector<SavCorruption> list = {
      {"unknown section", kKnockout},
      {"cut inside the personality ids", kPersonalities},
      {"personality count past the end", kPersonalities},
      {"negative personality count", kPersonalities},
      {"parts count past the end", kPartsMarket},
      {"cut inside a section name", kAccessor},
      {"accessor length past the end", kAccessor},
      {"last byte cut", kAccessor},
      {"cut where the accessor section starts", kAccessor},
      {"negative play-list count", kCDPlayer},
      {"play-list count past the end", kCDPlayer},
      // The entry after an empty accessor section reads as one more section.
      {"negative accessor length", kAccessor + 1},
      {"player info cut inside the colours", kPlayerInfo},
      {"owned-car count past the end", kPlayerInfo},
      {"stock count past the end", kUsedCarMarket},
      {"knockout cut short", kKnockout},
  };
  return list;
}

std::vector<uint8_t> SavWriter_Corrupt(const std::string& corruption) {
  std::vector<SavSection> s = SavWriter_SampleSections();
  // Keeps sections 0 to n - 1, so upTo(k + 1) ends exactly behind section k and upTo(k) just
  // before its name.
  auto upTo = [&s](size_t n) { return SavWriter_Bytes(std::vector<SavSection>(s.begin(), s.begin() + n)); };
  if (corruption == "unknown section") {
    s[kKnockout].name = "Knockoff";
    return SavWriter_Bytes(s);
  }
  if (corruption == "cut inside the personality ids") {
    std::vector<uint8_t> b = upTo(kPersonalities + 1);
    // The sample ids are 41 and 47; this leaves 47 with only its low byte.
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
    // Five records of 360 bytes would need 1800 bytes, and none is written.
    s[kPartsMarket].payload = Word(5);
    return SavWriter_Bytes(s);
  }
  if (corruption == "cut inside a section name") {
    std::vector<uint8_t> b = upTo(kAccessor);
    b.insert(b.end(), {'a', 'c', 'c'});
    return b;
  }
  if (corruption == "player info cut inside the colours") {
    std::vector<uint8_t> b = upTo(kPlayerInfo + 1);
    // Five bytes take the last colour and one byte of the colour before it.
    b.resize(b.size() - 5);
    return b;
  }
  if (corruption == "owned-car count past the end") {
    // Changes only the count's low byte. Three cars need at least 3 * 1888 = 5664 bytes, but the
    // cash comes next.
    s[kPlayerInfo].payload[0] = 3;
    return SavWriter_Bytes(s);
  }
  if (corruption == "stock count past the end") {
    s[kUsedCarMarket].payload[0] = 1;
    return SavWriter_Bytes(s);
  }
  if (corruption == "knockout cut short") {
    std::vector<uint8_t> b = upTo(kKnockout + 1);
    b.resize(b.size() - 1);
    return b;
  }
  if (corruption == "last byte cut") {
    // An accessor section with one entry, its last byte gone.
    const std::string entry = "Some.Name";
    // "Some.Name" has 9 characters, so the length is 9 + 1 + 4 = 14: the name, its zero byte and
    // one word, which holds 1.
    s[kAccessor].payload = Word(static_cast<uint32_t>(entry.size() + 1 + 4));
    s[kAccessor].payload.insert(s[kAccessor].payload.end(), entry.begin(), entry.end());
    s[kAccessor].payload.insert(s[kAccessor].payload.end(), {0, 1, 0, 0, 0});
    std::vector<uint8_t> b = SavWriter_Bytes(s);
    b.pop_back();
    return b;
  }
  // This cut falls between two sections, so SavWriter_Sections still returns true; the gap shows
  // only in SavWriter_Missing, which then lists "accessor".
  if (corruption == "cut where the accessor section starts") return upTo(kAccessor);
  if (corruption == "negative play-list count") {
    s[kCDPlayer].payload = Word(0x80000000u);
    return SavWriter_Bytes(s);
  }
  if (corruption == "play-list count past the end") {
    // Times 4 bytes this is exactly 2^32, which a 32-bit size would wrap to 0 and take for an
    // empty list.
    s[kCDPlayer].payload = Word(0x40000000u);
    return SavWriter_Bytes(s);
  }
  if (corruption == "negative accessor length") {
    // The length says none, but an entry follows: it reads as a section name.
    s[kAccessor].payload = Word(0xFFFFFFFFu);
    const std::string entry = "Some.Name";
    s[kAccessor].payload.insert(s[kAccessor].payload.end(), entry.begin(), entry.end());
    s[kAccessor].payload.insert(s[kAccessor].payload.end(), {0, 1, 0, 0, 0});
    return SavWriter_Bytes(s);
  }
  if (corruption == "accessor length past the end") {
    s[kAccessor].payload = Word(0x7FFFFFF0);
    return SavWriter_Bytes(s);
  }
  // An unknown name gives an empty buffer.
  return {};
}

// Compares names only: order, repeats and payloads do not matter, and the result keeps the
// sample's order.
std::vector<std::string> SavWriter_Missing(const std::vector<SavSection>& sections) {
  std::vector<std::string> missing;
  for (const SavSection& wanted : SavWriter_SampleSections()) {
    bool found = false;
    for (const SavSection& s : sections) found = found || s.name == wanted.name;
    if (!found) missing.push_back(wanted.name);
  }
  return missing;
}

// Splits the file section by section. On failure, out keeps the sections read before the fault and
// error says what stopped it; an empty file succeeds with no sections.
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
    // 64 bits wide because a count times its unit can pass 32: 0x7FFFFFFF personalities need 4 + 2
    // * 2147483647 = 4294967298 bytes, which would wrap to 2.
    uint64_t size = 0;
    if (s.name == "Personalities" || s.name == "PartsMarket" || s.name == "accessor" || s.name == "CDPlayer") {
      const uint32_t word = in.u32();
      const uint64_t unit = s.name == "Personalities" ? 2
                            : s.name == "PartsMarket" ? kPartRecordBytes
                            : s.name == "CDPlayer"    ? 4
                                                      : 1;
      if (static_cast<int32_t>(word) < 0 && s.name != "accessor") {
        *error = "section " + s.name + " has a negative count";
        return false;
      }
      // An accessor length of 0 or less holds no entries.
      size = 4 + (static_cast<int32_t>(word) < 0 ? 0 : uint64_t{word} * unit);
    } else if (s.name == "PlayerInfo" || s.name == "UsedCarMarket" || s.name == "Knockout") {
      // These payloads have no fixed unit per count, so the reader walks through them and the
      // distance covered gives the size.
      if (!SkipPayload(s.name, in)) {
        *error = "section " + s.name + " is cut short";
        return false;
      }
      size = in.pos() - start;
    } else if (s.name != "Missions" && s.name != "Tournament" && s.name != "TrackRecords") {
      *error = "unknown section at byte " + std::to_string(at);
      return false;
    }
    // Subtracting on this side avoids adding start to a size taken from the file.
    if (size > bytes.size() - start) {
      *error = "section " + s.name + " is cut short";
      return false;
    }
    s.payload.assign(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                     bytes.begin() + static_cast<std::ptrdiff_t>(start + size));
    // Counted sections have read only their first word, while SkipPayload already stands at the
    // end; the seek brings both to the next name.
    in.seek(start + size);
    out->push_back(std::move(s));
  }
  return true;
}

}  // namespace tools
