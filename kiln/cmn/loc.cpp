/*
 * Serves numbered strings straight out of a loaded bank, without copying them. LOC_open checks the
 * tables once, and the later calls read the header fields again from the bank's bytes each time
 * they need them. A lookup goes from the number, through the id table when the bank is sparse, to
 * a string index, then through the current language's section to the text. The current language is
 * stored in the bank's own bytes, so the data must be writable, and every LocStringBank over the
 * same data shares the choice. Nothing here takes a lock or frees the data.
 */
#include "kiln/cmn/loc.h"

#include <cstring>

#include "kiln/cmn/bytes.h"
#include "kiln/cmn/error.h"

namespace {

// Size of the fixed header, and so both the start of the section offsets and the lowest offset a
// section or id table may have. The entry of language 2 is at 16 + 4 * 2 = 24.
constexpr uint32_t kHeader = 16;
constexpr uint32_t kSparse = 1;

uint32_t u32at(const LocStringBank* b, uint64_t at) {
  ByteReader r(b->data, b->size);
  r.seek(at);
  return r.u32();
}

uint16_t u16at(const LocStringBank* b, uint64_t at) {
  ByteReader r(b->data, b->size);
  r.seek(at);
  return r.u16();
}

uint16_t language_count(const LocStringBank* b) { return u16at(b, 12); }
uint16_t current_language(const LocStringBank* b) { return u16at(b, 14); }
bool is_sparse(const LocStringBank* b) { return u32at(b, 8) & kSparse; }

// Offset of the current language's section, checked to hold its header;
// 0 (after a report) when it does not.
uint32_t current_section(const LocStringBank* b, const char* func) {
  uint16_t lang = current_language(b);
  if (lang >= language_count(b)) {
    KILN_ERROR("%s - language %u is not below the count %u\n", func, lang,
               language_count(b));
    return 0;
  }
  uint32_t so = u32at(b, kHeader + 4ull * lang);
  // The sum is made in 64 bits: an offset of 0xFFFFFFF8 plus 16 would wrap to 8 in 32 bits and
  // pass the test.
  if (so < kHeader || uint64_t(so) + 16 > b->size) {
    KILN_ERROR("%s - section of language %u at %u lies outside the bank (%u "
               "bytes)\n",
               func, lang, so, b->size);
    return 0;
  }
  return so;
}

// Checks only that the table's 16-byte header fits. The size handed back runs to the end of the
// bank, so callers must still test the id count against it.
bool id_table(const LocStringBank* b, const uint8_t** table, size_t* size,
              const char* func) {
  uint32_t to = u32at(b, 4);
  if (to < kHeader || uint64_t(to) + 16 > b->size) {
    KILN_ERROR("%s - id table at %u lies outside the bank (%u bytes)\n", func,
               to, b->size);
    return false;
  }
  *table = b->data + to;
  *size = b->size - to;
  return true;
}

}  // namespace

// The result is cleared first and filled in last, so a failed open leaves an empty bank that the
// other calls turn away.
bool LOC_open(LocStringBank* bank, void* data, size_t size) {
  if (!bank) return false;
  *bank = LocStringBank{};
  if (!data || size < kHeader) {
    KILN_ERROR("LOC_open - bank of %zu bytes is shorter than its header\n",
               size);
    return false;
  }
  if (size > 0xFFFFFFFFu) {
    KILN_ERROR("LOC_open - bank of %zu bytes is too large\n", size);
    return false;
  }
  // The narrowing cast loses nothing because larger sizes were refused just above.
  LocStringBank b{static_cast<uint8_t*>(data), static_cast<uint32_t>(size)};
  uint16_t count = language_count(&b);
  if (count == 0 || kHeader + 4ull * count > size) {
    KILN_ERROR("LOC_open - %u languages do not fit a bank of %zu bytes\n",
               count, size);
    return false;
  }
  for (uint32_t l = 0; l < count; ++l) {
    uint32_t so = u32at(&b, kHeader + 4ull * l);
    if (so < kHeader || uint64_t(so) + 16 > size) {
      KILN_ERROR("LOC_open - section of language %u at %u lies outside the "
                 "bank (%zu bytes)\n",
                 l, so, size);
      return false;
    }
    // Only the offset table is checked here: a section at 40 with 10 strings needs 40 + 16 + 40 =
    // 96 bytes. Where the texts start and end is left to LOC_getstring and LOC_badstrings.
    uint32_t n = u32at(&b, uint64_t(so) + 12);
    if (uint64_t(so) + 16 + 4ull * n > size) {
      KILN_ERROR("LOC_open - %u strings of language %u do not fit the bank\n",
                 n, l);
      return false;
    }
  }
  if (is_sparse(&b)) {
    const uint8_t* t;
    size_t ts;
    if (!id_table(&b, &t, &ts, "LOC_open")) return false;
    ByteReader r(t, ts);
    r.seek(8);
    uint32_t ids = r.u32();
    if (16 + 4ull * ids > ts) {
      KILN_ERROR("LOC_open - %u ids do not fit the bank\n", ids);
      return false;
    }
  }
  // This writes into the caller's data, and comes after the last check so that a refused bank is
  // left unchanged.
  if (current_language(&b) >= count) {
    b.data[14] = 0;
    b.data[15] = 0;
  }
  *bank = b;
  return true;
}

void LOC_setstate(LocStringBank* bank, int32_t state, int32_t value) {
  if (!bank || !bank->data || state != LOC_STATE_LANGUAGE) return;
  uint16_t count = language_count(bank);
  if (value < 0 || value >= count) {
    KILN_ERROR("LOC_setstate - language %d is not below the count %u\n", value,
               count);
    return;
  }
  // Stored low byte first, as u16at reads it: 300 becomes 0x2C, 0x01. The value is below a 16-bit
  // count, so two bytes hold it.
  bank->data[14] = static_cast<uint8_t>(value);
  bank->data[15] = static_cast<uint8_t>(value >> 8);
}

int32_t LOC_getstate(const LocStringBank* bank, int32_t state) {
  if (!bank || !bank->data) return 0;
  switch (state) {
    case LOC_STATE_LANGUAGE: return current_language(bank);
    case LOC_STATE_LANGUAGES: return language_count(bank);
    case LOC_STATE_STRINGS: {
      uint32_t so = current_section(bank, "LOC_getstate");
      return so ? static_cast<int32_t>(u32at(bank, uint64_t(so) + 12)) : 0;
    }
    case LOC_STATE_SPARSE: return is_sparse(bank) ? 1 : 0;
    default: return 0;
  }
}

// An empty result also stands for a bad language number, section or id table, so it does not by
// itself show that the strings can be read.
std::vector<int32_t> LOC_badstrings(const LocStringBank* bank, int32_t language) {
  std::vector<int32_t> bad;
  if (!bank || !bank->data || language < 0 || language >= language_count(bank)) return bad;
  const uint32_t so = u32at(bank, kHeader + 4ull * static_cast<uint32_t>(language));
  if (so < kHeader || uint64_t(so) + 16 > bank->size) return bad;
  const uint32_t count = u32at(bank, uint64_t(so) + 12);
  if (uint64_t(so) + 16 + 4ull * count > bank->size) return bad;
  // A text ends inside the bank when it starts at or before the bank's last
  // 0 byte: one scan serves every string.
  uint64_t last_zero = 0;
  bool has_zero = false;
  // The test comes before the decrement, so the unsigned counter visits size - 1 down to 0 and
  // then stops.
  for (uint64_t at = bank->size; at-- > 0;)
    if (bank->data[at] == 0) {
      last_zero = at;
      has_zero = true;
      break;
    }
  std::vector<bool> broken(count, false);
  bool any = false;
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t at = uint64_t(so) + u32at(bank, uint64_t(so) + 16 + 4ull * i);
    // With the last 0 byte at 99, a text starting at 99 is a valid empty string, while one
    // starting at 100 has no end.
    if (!has_zero || at > last_zero) broken[i] = any = true;
  }
  if (!any) return bad;
  if (!is_sparse(bank)) {
    for (uint32_t i = 0; i < count; ++i)
      if (broken[i]) bad.push_back(static_cast<int32_t>(i));
    return bad;
  }
  const uint8_t* t;
  size_t ts;
  if (!id_table(bank, &t, &ts, "LOC_badstrings")) return bad;
  ByteReader r(t, ts);
  r.seek(8);
  const uint32_t ids = r.u32();
  if (16 + 4ull * ids > ts) return bad;
  for (uint32_t k = 0; k < ids; ++k) {
    r.seek(16 + 4ull * k);
    const uint16_t id = r.u16();
    const uint16_t index = r.u16();
    // Walking the records in table order gives ascending ids when the table is sorted. Two ids
    // that share a broken string are both listed, and a broken string that no record names is left
    // out.
    if (index < count && broken[index]) bad.push_back(id);
  }
  return bad;
}

// A binary search, so the records must be sorted by id as unsigned 16-bit values. Only the low 16
// bits of the id are compared: 65541 finds the record of id 5.
int32_t LOC_findid(int32_t id, const uint8_t* table, size_t table_size) {
  ByteReader r(table, table_size);
  r.seek(8);
  uint32_t count = r.u32();
  if (!table || !r.ok() || 16 + 4ull * count > table_size) {
    KILN_ERROR("LOC_findid - id table of %zu bytes cannot hold its ids\n",
               table_size);
    return -1;
  }
  uint16_t key = static_cast<uint16_t>(id);
  uint32_t lo = 0, hi = count;
  // The range still to search is lo up to but not including hi, so an empty table falls straight
  // through to -1.
  while (lo < hi) {
    uint32_t mid = lo + (hi - lo) / 2;
    r.seek(16 + 4ull * mid);
    uint16_t rid = r.u16();
    uint16_t index = r.u16();
    if (rid == key) return index;
    if (rid < key)
      lo = mid + 1;
    else
      hi = mid;
  }
  return -1;
}

// The pointer aims into the bank and lasts only as long as its data. An unknown id or an index
// past the count gives null without a report, while damaged offsets are reported.
const char* LOC_getstring(const LocStringBank* bank, int32_t number) {
  if (!bank || !bank->data) return nullptr;
  int32_t index = number;
  if (is_sparse(bank)) {
    const uint8_t* t;
    size_t ts;
    if (!id_table(bank, &t, &ts, "LOC_getstring")) return nullptr;
    index = LOC_findid(number, t, ts);
  }
  if (index < 0) return nullptr;
  uint32_t so = current_section(bank, "LOC_getstring");
  if (!so) return nullptr;
  uint32_t count = u32at(bank, uint64_t(so) + 12);
  if (static_cast<uint32_t>(index) >= count) return nullptr;
  uint64_t slot = uint64_t(so) + 16 + 4ull * static_cast<uint32_t>(index);
  if (slot + 4 > bank->size) {
    KILN_ERROR("LOC_getstring - string %d lies outside the bank\n", index);
    return nullptr;
  }
  uint64_t at = uint64_t(so) + u32at(bank, slot);
  // The start is tested first because the length given to memchr would otherwise wrap below zero.
  // A section at 40 and an offset of 30 put the text at byte 70.
  if (at >= bank->size ||
      !std::memchr(bank->data + at, 0, bank->size - static_cast<size_t>(at))) {
    KILN_ERROR("LOC_getstring - string %d at %llu does not end inside the "
               "bank\n",
               index, static_cast<unsigned long long>(at));
    return nullptr;
  }
  return reinterpret_cast<const char*>(bank->data + at);
}
