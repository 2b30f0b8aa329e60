// Localised string banks (".loc").
//
// A bank holds the same numbered strings in several languages and is used in
// place.  Layout (little-endian; offsets count from the start of the
// structure they belong to):
//
//   bank     0 unused, 4 id table offset, 8 flags (bit 0: sparse ids),
//            12 language count (16 bits), 14 current language (16 bits),
//            16 one section offset per language (from the bank's start)
//   section  0..11 unused, 12 string count, 16 one offset per string (from
//            the section's start); every string ends with a 0 byte
//   id table 0..7 unused, 8 id count, 12 unused, 16 records {id (16 bits),
//            string index (16 bits)} sorted by id
//
// Every call checks the offsets it follows against the bank's size, so a
// damaged bank gives null strings and error reports, never a read outside
// the bank.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct LocStringBank {
  uint8_t* data = nullptr;  // the loaded file (the current language is
                            // written into it)
  uint32_t size = 0;
};

enum : int32_t {
  LOC_STATE_LANGUAGE = 0,
  LOC_STATE_LANGUAGES = 1,
  LOC_STATE_STRINGS = 2,
  LOC_STATE_SPARSE = 3,
};

// Makes a bank of a loaded file after checking its header, its section
// table and its id table.  A current language past the count is reset to 0.
bool LOC_open(LocStringBank* bank, void* data, size_t size);
// State 0 sets the current language when it is below the language count;
// other states are ignored.
void LOC_setstate(LocStringBank* bank, int32_t state, int32_t value);
// 0 current language, 1 language count, 2 string count of the current
// language, 3 sparse ids (0 or 1); any other state 0.
int32_t LOC_getstate(const LocStringBank* bank, int32_t state);
// String `number` of the current language (an id when the bank has sparse
// ids), or null.
const char* LOC_getstring(const LocStringBank* bank, int32_t number);
// The numbers (as LOC_getstring takes them: ids when the bank has sparse
// ids) of the strings of `language` whose offset lies outside the bank or
// whose text does not end inside it, in ascending order.  Reports
// nothing: a caller that goes on without those strings warns once.  Time
// linear in the bank's size.
std::vector<int32_t> LOC_badstrings(const LocStringBank* bank, int32_t language);
// The string index recorded for the id in an id table of `table_size`
// bytes, or -1.
int32_t LOC_findid(int32_t id, const uint8_t* table, size_t table_size);
