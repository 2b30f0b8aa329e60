/*
 * Builds and splits values one byte at a time with shifts by 8, so neither the host's byte order
 * nor the alignment of the address matters. The read and write names forward to the get and put
 * ones. The bytes 12 34 (hex) give 0x1234 from getbe and 0x3412 from getle.
 */
#include "kiln/cmn/byteorder.h"

namespace {
int32_t width(int32_t n) { return n < 0 ? 0 : (n > 4 ? 4 : n); }
}  // namespace

uint32_t getbe(const void* address, int32_t n) {
  const uint8_t* p = static_cast<const uint8_t*>(address);
  uint32_t v = 0;
  for (int32_t i = 0; i < width(n); ++i) v = (v << 8) | p[i];
  return v;
}

uint32_t getle(const void* address, int32_t n) {
  const uint8_t* p = static_cast<const uint8_t*>(address);
  uint32_t v = 0;
  // Runs from the last byte down, because in little-endian order that byte is the most
  // significant.
  for (int32_t i = width(n) - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

uint8_t* putbe(void* address, uint32_t value, int32_t n) {
  uint8_t* p = static_cast<uint8_t*>(address);
  int32_t w = width(n);
  for (int32_t i = w - 1; i >= 0; --i) {
    p[i] = static_cast<uint8_t>(value);
    value >>= 8;
  }
  return p + w;
}

uint8_t* putle(void* address, uint32_t value, int32_t n) {
  uint8_t* p = static_cast<uint8_t*>(address);
  int32_t w = width(n);
  for (int32_t i = 0; i < w; ++i) {
    p[i] = static_cast<uint8_t>(value);
    value >>= 8;
  }
  return p + w;
}

uint32_t readbe(const void* address, int32_t n) { return getbe(address, n); }
uint32_t readle(const void* address, int32_t n) { return getle(address, n); }
uint8_t* writebe(void* address, uint32_t value, int32_t n) { return putbe(address, value, n); }
uint8_t* writele(void* address, uint32_t value, int32_t n) { return putle(address, value, n); }
