// Integers of 1 to 4 bytes in big- or little-endian order at any address,
// for file formats and network headers.  Every routine touches exactly the
// n bytes of the field (one byte at a time); n below 1 reads 0 and writes
// nothing, n above 4 is taken as 4.
#pragma once

#include <cstdint>

uint32_t readbe(const void* address, int32_t n);
uint32_t readle(const void* address, int32_t n);
// Write the low n bytes of the value; return the address after them.
uint8_t* writebe(void* address, uint32_t value, int32_t n);
uint8_t* writele(void* address, uint32_t value, int32_t n);
uint32_t getbe(const void* address, int32_t n);
uint32_t getle(const void* address, int32_t n);
uint8_t* putbe(void* address, uint32_t value, int32_t n);
uint8_t* putle(void* address, uint32_t value, int32_t n);
