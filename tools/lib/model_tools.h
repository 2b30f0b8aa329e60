// Car model packs for people and fuzzers: "kilntool model PACK" lists a
// pack's render methods, materials, articles, levels of detail and pieces;
// the "model" fuzz target loads a pack as a car object and binds every
// piece of every level.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

int KILNTOOL_model(int argc, char** argv, FILE* out);
int MODEL_fuzz(const uint8_t* data, size_t size);
std::vector<std::vector<uint8_t>> MODEL_seeds();
