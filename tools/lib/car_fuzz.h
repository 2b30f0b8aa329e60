// Fuzz entries of the car data parsers: specs (".sim" and ".ais"), the parts
// table with a set-up that names its parts, car model packs, and the
// network car-state record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

int CARS_fuzzspecs(const uint8_t* data, size_t size);
std::vector<std::vector<uint8_t>> CARS_specseeds();
int CARS_fuzzparts(const uint8_t* data, size_t size);
std::vector<std::vector<uint8_t>> CARS_partseeds();
int CARS_fuzzmodel(const uint8_t* data, size_t size);
std::vector<std::vector<uint8_t>> CARS_modelseeds();
int CARS_fuzzstate(const uint8_t* data, size_t size);
std::vector<std::vector<uint8_t>> CARS_stateseeds();
