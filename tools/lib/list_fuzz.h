// Fuzz entries of the frontend's list files ("vlx5.car", "vlx5.trk",
// "vlx5.per"), of its save records (a player car and the profile modules
// of the parts stock, personalities, player info, used cars and knockout)
// and of whole profiles (".sav").
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

int LISTS_fuzzcars(const uint8_t* data, size_t size);
std::vector<std::vector<uint8_t>> LISTS_carseeds();
int LISTS_fuzztracks(const uint8_t* data, size_t size);
std::vector<std::vector<uint8_t>> LISTS_trackseeds();
// The career's tournaments file ("vlx5.trn"), with the event's lookups.
int LISTS_fuzzcareer(const uint8_t* data, size_t size);
std::vector<std::vector<uint8_t>> LISTS_careerseeds();
int LISTS_fuzzpersonalities(const uint8_t* data, size_t size);
std::vector<std::vector<uint8_t>> LISTS_personalityseeds();
// The first byte chooses the record: 0 a player car, 1 the parts stock, 2
// the picked personalities, 3 the player info, 4 the used-car market, 5 the
// knockout block; the rest is the record.
int LISTS_fuzzmodules(const uint8_t* data, size_t size);
std::vector<std::vector<uint8_t>> LISTS_moduleseeds();
// A whole profile applied section by section, and read by the tool's
// section reader.
int LISTS_fuzzsav(const uint8_t* data, size_t size);
std::vector<std::vector<uint8_t>> LISTS_savseeds();
