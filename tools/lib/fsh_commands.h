// kilntool's "fsh" subcommand and the "fsh" fuzz target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

// fsh <bank.fsh> [NAME out.tga]: without a name, the bank's entries (name,
// type, size, bits, packed, palette, label); with one, that shape converted
// to 32-bit ARGB and written as an uncompressed TGA.
int KILNTOOL_fsh(int argc, char** argv, FILE* out);

// Checks a bank and walks every entry (chains, unpacking, conversion to
// ARGB); 1 when the bank was accepted.
int FSH_fuzz(const uint8_t* data, size_t size);
std::vector<std::vector<uint8_t>> FSH_seeds();
