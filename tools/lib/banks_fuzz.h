// Parser entries of the string-bank and pack fuzz targets, shared with the
// test that runs every writer-made seed through them once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Opens the input as a ".loc" bank and reads states and strings of every
// language; returns 1 when the bank was accepted.
int BANKS_fuzzloc(const uint8_t* data, size_t size);
// Loads the input as a ".crp" pack (the loader's whole-tree check) and walks
// every node with every lookup; returns 1 when the pack was accepted.
int BANKS_fuzzcrp(const uint8_t* data, size_t size);
// Seeds: the writers' sample banks and packs.
std::vector<std::vector<uint8_t>> BANKS_locseeds();
std::vector<std::vector<uint8_t>> BANKS_crpseeds();
