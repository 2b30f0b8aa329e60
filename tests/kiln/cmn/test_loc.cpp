/*
 * Builds string banks in memory with LocWriter and reads them back through the LOC_ functions, in
 * the dense form, where a string is found by its position, and in the sparse form, where an id
 * table leads to the position. A test opens a bank over a byte vector, picks a language and
 * compares the strings with the table they were built from. The damage tests overwrite or cut off
 * bytes at known offsets, some before LOC_open and some after it. They separate two stages: a
 * broken header or table makes the open fail, while a broken string is found when it is read or
 * when LOC_badstrings looks for it. The bank works on the caller's bytes, so the vector must
 * outlive its use.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kiln/cmn/loc.h"
#include "tests/common/error_capture.h"
#include "tools/lib/loc_writer.h"

using testing_support::clear_errors;
using testing_support::error_contains;

namespace {

// The languages have 3, 4, 2 and 1 strings on purpose, so a count or position taken from the wrong
// language gives a visible difference.
const std::vector<std::vector<std::string>> kLanguages = {
    {"Start", "Options", "Quit"},
    {"Départ", "Options", "Quitter", "Extra"},
    {"Start", "Optionen"},
    {""},
};

// Each id pair is the id followed by the string's position. EXPECT is used because ASSERT cannot
// be used in a function that returns a value.
std::vector<uint8_t> build(bool sparse, const std::vector<std::pair<uint16_t, uint16_t>>& ids = {}) {
  LocWriter w(sparse);
  for (auto& l : kLanguages) w.AddLanguage(l);
  for (auto& [id, index] : ids) w.AddId(id, index);
  std::vector<uint8_t> b;
  EXPECT_TRUE(w.Build(&b));
  return b;
}

// Turns a null result into readable text, since building a std::string from a null pointer is
// undefined.
std::string str(const char* s) { return s ? s : "<null>"; }

// Writes four bytes, lowest first: 0x7FFFFFF0 becomes F0 FF FF 7F. at() throws if the offset lies
// outside the vector.
void poke(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

TEST(LocBank, DenseBankInEveryLanguage) {
  std::vector<uint8_t> bytes = build(false);
  LocStringBank bank;
  ASSERT_TRUE(LOC_open(&bank, bytes.data(), bytes.size()));
  EXPECT_EQ(LOC_getstate(&bank, LOC_STATE_LANGUAGES), 4);
  EXPECT_EQ(LOC_getstate(&bank, LOC_STATE_SPARSE), 0);
  EXPECT_EQ(LOC_getstate(&bank, 99), 0);
  for (int lang = 0; lang < 4; ++lang) {
    LOC_setstate(&bank, LOC_STATE_LANGUAGE, lang);
    EXPECT_EQ(LOC_getstate(&bank, LOC_STATE_LANGUAGE), lang);
    const auto& strings = kLanguages[lang];
    EXPECT_EQ(LOC_getstate(&bank, LOC_STATE_STRINGS), int(strings.size()));
    for (size_t n = 0; n < strings.size(); ++n)
      EXPECT_EQ(str(LOC_getstring(&bank, int(n))), strings[n]) << lang << "/" << n;
    // The first position past the end; it differs per language, so the limit must follow the
    // chosen one.
    EXPECT_EQ(LOC_getstring(&bank, int(strings.size())), nullptr);
    EXPECT_EQ(LOC_getstring(&bank, -1), nullptr);
  }
  // Other states leave the language alone.
  LOC_setstate(&bank, 1, 0);
  // The loop ended on language 3, so a state wrongly taken for the language would have moved it to
  // 0.
  EXPECT_EQ(LOC_getstate(&bank, LOC_STATE_LANGUAGE), 3);
}

TEST(LocBank, SparseIdsWhateverTheStringOrder) {
  // Ids name strings out of their order in the string tables.
  std::vector<uint8_t> bytes = build(true, {{0x8000, 0}, {7, 2}, {0x0100, 1}});
  LocStringBank bank;
  ASSERT_TRUE(LOC_open(&bank, bytes.data(), bytes.size()));
  EXPECT_EQ(LOC_getstate(&bank, LOC_STATE_SPARSE), 1);
  EXPECT_EQ(str(LOC_getstring(&bank, 7)), "Quit");
  EXPECT_EQ(str(LOC_getstring(&bank, 0x100)), "Options");
  EXPECT_EQ(str(LOC_getstring(&bank, 0x8000)), "Start");  // unsigned compare
  // 0x18000 cut to 16 bits is 0x8000, the id of "Start".
  EXPECT_EQ(str(LOC_getstring(&bank, 0x18000)), "Start");  // low 16 bits
  // 8 lies between two existing ids and 0 below the smallest, so a search that settles for the
  // nearest entry would fail here.
  EXPECT_EQ(LOC_getstring(&bank, 8), nullptr);
  EXPECT_EQ(LOC_getstring(&bank, 0), nullptr);
  LOC_setstate(&bank, LOC_STATE_LANGUAGE, 1);
  EXPECT_EQ(str(LOC_getstring(&bank, 7)), "Quitter");
  LOC_setstate(&bank, LOC_STATE_LANGUAGE, 2);  // only two strings
  // Id 7 leads to position 2, but this language has positions 0 and 1 only; the id is known and
  // the string is still null.
  EXPECT_EQ(LOC_getstring(&bank, 7), nullptr);
  EXPECT_EQ(str(LOC_getstring(&bank, 0x100)), "Optionen");
}

TEST(LocBank, LanguageOutsideTheCountIsRefused) {
  std::vector<uint8_t> bytes = build(false);
  LocStringBank bank;
  ASSERT_TRUE(LOC_open(&bank, bytes.data(), bytes.size()));
  // A language other than 0, so that a refusal which fell back to the first language would be
  // noticed.
  LOC_setstate(&bank, LOC_STATE_LANGUAGE, 1);
  for (int bad : {4, 5, 65535, -1, 70000}) {
    clear_errors();
    LOC_setstate(&bank, LOC_STATE_LANGUAGE, bad);
    EXPECT_TRUE(error_contains("LOC_setstate - language")) << bad;
    EXPECT_EQ(LOC_getstate(&bank, LOC_STATE_LANGUAGE), 1) << bad;
  }
  // A file whose stored language is past the count opens on language 0.
  bytes[14] = 9;
  ASSERT_TRUE(LOC_open(&bank, bytes.data(), bytes.size()));
  EXPECT_EQ(LOC_getstate(&bank, LOC_STATE_LANGUAGE), 0);
  // One damaged in memory afterwards gives nulls, not reads elsewhere.
  bytes[14] = 9;
  clear_errors();
  // The language is read from the bytes at each call and checked again there, so the check made at
  // open is not relied on.
  EXPECT_EQ(LOC_getstring(&bank, 0), nullptr);
  EXPECT_EQ(LOC_getstate(&bank, LOC_STATE_STRINGS), 0);
  EXPECT_TRUE(error_contains("language 9 is not below the count 4"));
}

TEST(LocBank, OffsetsOutsideTheBankAreRefused) {
  const std::vector<uint8_t> good = build(true, {{1, 0}, {2, 1}});
  LocStringBank bank;
  std::vector<uint8_t> scratch = good;
  ASSERT_TRUE(LOC_open(&bank, scratch.data(), scratch.size()));
  // The header takes 16 bytes and is followed by one 4-byte section offset per language, so with
  // four languages the id table starts at 16 + 4 * 4 = 32. s0 is the start of language 0's
  // section; two bytes are enough for so small a bank.
  const uint32_t ids = 32, s0 = good[16] | good[17] << 8;

  // Several values are chosen to catch sums that wrap in 32 bits: 0x40000000 strings at 4 bytes
  // per offset make exactly 2^32, which would wrap to 0 and seem to fit.
  struct Case { const char* what; size_t at; uint32_t value; } at_open[] = {
      {"language count past the bank", 12, 0xFFFF},
      {"no languages", 12, 0},
      {"section past the bank", 16, 0xFFFFFF00u},
      {"section inside the header", 16, 4},
      {"string count past the bank", s0 + 12, 0x40000000u},
      {"id table past the bank", 4, 0x7FFFFFF0u},
      {"id count past the bank", ids + 8, 0x01000000u},
  };
  for (const Case& c : at_open) {
    std::vector<uint8_t> bad = good;
    // The language count has two bytes. poke() would write four and also change the stored
    // language at offset 14, leaving two kinds of damage in one case.
    if (c.at == 12) {
      bad[12] = uint8_t(c.value);
      bad[13] = uint8_t(c.value >> 8);
    } else {
      poke(bad, c.at, c.value);
    }
    clear_errors();
    EXPECT_FALSE(LOC_open(&bank, bad.data(), bad.size())) << c.what;
    EXPECT_TRUE(error_contains("LOC_open - ")) << c.what;
    EXPECT_EQ(LOC_getstring(&bank, 1), nullptr) << c.what;  // bank left empty
  }
  // Nothing at all, one byte short of the 16-byte header, and one byte short of the first section
  // offset.
  for (size_t n : {size_t(0), size_t(15), size_t(19)}) {
    std::vector<uint8_t> bad(good.begin(), good.begin() + n);
    EXPECT_FALSE(LOC_open(&bank, bad.data(), bad.size())) << n;
  }

  // A string offset past the bank, and a last string without its 0 byte.
  std::vector<uint8_t> bad = good;
  ASSERT_TRUE(LOC_open(&bank, bad.data(), bad.size()));
  // Offset 16 in the section is the entry of string 0, which id 1 names. Id 2 names string 1 and
  // must still be readable.
  poke(bad, s0 + 16, 0x7FFFFFFF);
  clear_errors();
  EXPECT_EQ(LOC_getstring(&bank, 1), nullptr);
  EXPECT_TRUE(error_contains("LOC_getstring - string 0"));
  EXPECT_EQ(str(LOC_getstring(&bank, 2)), "Options");
  std::vector<uint8_t> cut = good;
  cut.pop_back();  // the 0 after the last string of the last language
  ASSERT_TRUE(LOC_open(&bank, cut.data(), cut.size()));
  LOC_setstate(&bank, LOC_STATE_LANGUAGE, 3);
  clear_errors();
  EXPECT_EQ(LOC_getstring(&bank, 1), nullptr);
  EXPECT_TRUE(error_contains("does not end inside the bank"));
  EXPECT_EQ(LOC_findid(1, nullptr, 0), -1);
}

// The strings of a language that a damaged bank cannot give, found once:
// offsets past the bank and a text that runs to the end without its 0
// byte, by string number (ids in a sparse bank); a sound bank has none.
TEST(LocBank, BadStringsAreFoundByNumber) {
  for (bool sparse : {false, true}) {
    SCOPED_TRACE(sparse ? "sparse" : "dense");
    const std::vector<uint8_t> good = build(sparse, {{40, 2}, {10, 0}, {20, 1}});
    const uint32_t s0 = good[16] | good[17] << 8;
    // Bad strings are reported by the number a caller would ask for: the position in a dense bank,
    // the id in a sparse one.
    const int32_t first = sparse ? 10 : 0, third = sparse ? 40 : 2;
    struct Case {
      const char* what;
      bool cut;  // the bank loses its last byte (the 0 after language 3's text)
      size_t at;
      // String offsets count from the start of their section, so good.size() - s0 points exactly
      // one byte past the bank. The entry for the third string is at s0 + 16 + 2 * 4 = s0 + 24.
      uint32_t value;
      int32_t language;
      std::vector<int32_t> bad;
    } cases[] = {
        {"sound", false, 0, 0, 0, {}},
        {"first string past the bank", false, s0 + 16, 0x7FFFFFF0u, 0, {first}},
        {"third string just past the end", false, s0 + 24, uint32_t(good.size() - s0), 0, {third}},
        {"another language untouched", false, s0 + 16, 0x7FFFFFF0u, 1, {}},
        {"last text without its 0 byte", true, 0, 0, 3, {first}},
    };
    for (const Case& c : cases) {
      std::vector<uint8_t> b = good;
      if (c.cut) b.pop_back();
      // An offset of 0 marks a case without an overwrite.
      if (c.at) poke(b, c.at, c.value);
      LocStringBank bank;
      ASSERT_TRUE(LOC_open(&bank, b.data(), b.size())) << c.what;
      clear_errors();
      // The language is passed in, so the bank's current one does not matter, and the search
      // reports through its result without logging errors.
      EXPECT_EQ(LOC_badstrings(&bank, c.language), c.bad) << c.what;
      EXPECT_TRUE(testing_support::errors().empty()) << c.what;
      // In language 0 exactly the strings it names fail to read.
      if (c.language != 0) continue;
      LOC_setstate(&bank, LOC_STATE_LANGUAGE, 0);
      for (int32_t k = 0; k < 3; ++k) {
        const int32_t n = sparse ? (k == 0 ? 10 : k == 1 ? 20 : 40) : k;
        const bool named = std::find(c.bad.begin(), c.bad.end(), n) != c.bad.end();
        // Checked both ways: each listed string must fail to read, and each one not listed must be
        // readable.
        EXPECT_EQ(LOC_getstring(&bank, n) == nullptr, named) << c.what << " " << n;
      }
    }
  }
  // A bank that was never opened gives an empty list.
  LocStringBank none;
  EXPECT_TRUE(LOC_badstrings(&none, 0).empty());
}
