// LZ decoder (types 0x10 and 0x11).
//
// Commands (b0..b3 the command bytes); all but the plain literal run first
// copy L literal bytes, then a match of length bytes from distance back:
//   0x00-0x7F  2 bytes  L = b0&3, len ((b0>>2)&7)+3, dist ((b0&0x60)<<3)+b1+1
//   0x80-0xBF  3 bytes  L = b1>>6, len (b0&0x3F)+4, dist ((b1&0x3F)<<8)+b2+1
//   0xC0-0xDF  4 bytes  L = b0&3, len ((b0&0x0C)<<6)+b3+5,
//                       dist ((b0&0x10)<<12)+(b1<<8)+b2+1
//   0xE0-0xFB  1 byte   ((b0&0x1F)+1)*4 literal bytes
//   0xFC-0xFF  1 byte   L = b0&3 literal bytes, then the end
#include <cstring>

#include "kiln/cmn/error.h"
#include "kiln/cmn/pack.h"
#include "kiln/cmn/pack_internal.h"

using namespace pack_detail;

uint32_t PACK_decodelz(const void* block, size_t size, void* out, size_t capacity) {
  const uint8_t* in = static_cast<const uint8_t*>(block);
  if (!in || size < 5 || (in[0] & 0xFE) != 0x10) return 0;
  const bool second = in[0] == 0x11;
  if (second && size < 8) {
    KILN_ERROR("PACK_decodelz - block of %zu bytes is shorter than its header\n", size);
    return 0;
  }
  const uint32_t result = be24(in + (second ? 5 : 2));
  const size_t limit = output_limit(in, capacity);
  uint8_t* const dst = static_cast<uint8_t*>(out);
  if (!dst && limit) return 0;
  size_t ip = second ? 8 : 5;
  size_t op = 0;

  for (;;) {
    if (ip >= size) {
      KILN_ERROR("PACK_decodelz - stream ends without an end command\n");
      return 0;
    }
    const uint8_t b0 = in[ip];
    size_t lit, len = 0, dist = 0, cmd;
    bool end = false;
    if (b0 < 0x80) {
      cmd = 2;
      if (size - ip < cmd) goto truncated;
      lit = b0 & 3;
      len = ((b0 >> 2) & 7) + 3;
      dist = ((b0 & 0x60u) << 3) + in[ip + 1] + 1;
    } else if (b0 < 0xC0) {
      cmd = 3;
      if (size - ip < cmd) goto truncated;
      lit = in[ip + 1] >> 6;
      len = (b0 & 0x3F) + 4;
      dist = ((in[ip + 1] & 0x3Fu) << 8) + in[ip + 2] + 1;
    } else if (b0 < 0xE0) {
      cmd = 4;
      if (size - ip < cmd) goto truncated;
      lit = b0 & 3;
      len = ((b0 & 0x0Cu) << 6) + in[ip + 3] + 5;
      dist = ((b0 & 0x10u) << 12) + (static_cast<size_t>(in[ip + 1]) << 8) + in[ip + 2] + 1;
    } else if (b0 < 0xFC) {
      cmd = 1;
      lit = ((b0 & 0x1Fu) + 1) * 4;
    } else {
      cmd = 1;
      lit = b0 & 3;
      end = true;
    }
    ip += cmd;
    if (lit) {
      if (size - ip < lit) goto truncated;
      if (limit - op < lit) goto overrun;
      std::memcpy(dst + op, in + ip, lit);
      ip += lit;
      op += lit;
    }
    if (end) break;
    if (len) {
      if (dist > op) {
        KILN_ERROR("PACK_decodelz - match %zu bytes back at output byte %zu reaches before the start\n",
                   dist, op);
        return 0;
      }
      if (limit - op < len) goto overrun;
      uint8_t* d = dst + op;
      const uint8_t* s = d - dist;
      if (dist >= len) {
        std::memcpy(d, s, len);
      } else if (dist == 1) {
        std::memset(d, *s, len);
      } else {
        for (size_t i = 0; i < len; ++i) d[i] = s[i];
      }
      op += len;
    }
  }
  zero_rest(dst, op, limit);
  return result;

truncated:
  KILN_ERROR("PACK_decodelz - stream truncated at input byte %zu of %zu\n", ip, size);
  return 0;
overrun:
  KILN_ERROR("PACK_decodelz - output runs past %zu bytes\n", limit);
  return 0;
}
