// The sequential data reader: one handle that reads 32-bit little-endian
// words and byte blocks front to back, over a whole file it loads (and owns)
// or over a block the caller holds.  The handle knows where its data ends:
// a read past the end gives 0 (or copies nothing), leaves the cursor at the
// end and sets the handle's overrun flag, which callers may check once after
// reading a record.
#pragma once

#include <cstddef>
#include <cstdint>

struct UdffReader {
  int32_t wrapsBlock;      // 1 over a caller's block, 0 over an owned file
  uint8_t* ownedData;      // the loaded file, freed with the handle
  const uint8_t* cursor;   // next byte to read
  const uint8_t* end;      // one past the last byte
  int32_t overrun;         // 1 once a read went past the end
};

// Exactly one of name and block is given.  A name is loaded whole and
// quietly from the AI data folder (a missing file gives null without a
// report); a block is read in place (blockSize bytes).  Both or neither:
// "Udff_Opena - bad usage", reported when reportErrors is not 0.
UdffReader* Udff_Opena(const char* name, const void* block, size_t blockSize,
                       int32_t reportErrors);
// Frees the owned data and the handle; 0 for a null handle, else 1.
int32_t Udff_Close(UdffReader* handle);
int32_t Udff_ReadInt(UdffReader* handle);
void Udff_ReadBytes(UdffReader* handle, void* destination, size_t length);
// Bytes left before the end.
size_t Udff_Remaining(const UdffReader* handle);
