// Fuzz entries of the program's start-up texts:
//
//   "setupwords"  the set-up words: the input's first line is the command
//                 line (split into words as the program splits it), the
//                 rest is "fe.txt" in an otherwise empty data folder; the
//                 stream built from both must pass the stream check, is
//                 applied to a cleared set-up block, has its overridden
//                 records removed and is written back as text.  Accepted
//                 when the stream holds a record.
//   "settings"    the settings store's "values.reg" of the product's key:
//                 every setting read as the program reads it (texts, numbers,
//                 the language), then one setting changed and saved, after
//                 which every other setting reads back as before (else the
//                 target aborts).  Accepted when the key opened as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

int SETUP_fuzzwords(const uint8_t* data, size_t size);
std::vector<std::vector<uint8_t>> SETUP_wordseeds();
int SETUP_fuzzsettings(const uint8_t* data, size_t size);
std::vector<std::vector<uint8_t>> SETUP_settingseeds();
