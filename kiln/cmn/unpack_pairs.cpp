// Byte-pair decoder (types 0x46 and 0x47).
//
// After the size (bytes 2-4, or bytes 5-7 for type 0x47 with marker 0xFB):
// the escape byte, the pair count and that many {code, first, second}
// definitions.  In the data a pair code expands to the expansions of its two
// bytes; the escape byte outputs the next byte unchanged, or ends the data
// when that byte is 0; any other byte is output as it is.
//
// A pair may name itself, directly or through others; no valid chain is
// deeper than the number of byte values, so expansion stops with an error
// past PACK_PAIRS_MAXDEPTH levels.
#include <cstring>
#include <memory>

#include "kiln/cmn/error.h"
#include "kiln/cmn/pack.h"
#include "kiln/cmn/pack_internal.h"

using namespace pack_detail;

namespace {

constexpr int kShort = 32;  // expansions up to this long are kept ready

struct Pairs {
  bool is_pair[256] = {};
  uint8_t first[256] = {};
  uint8_t second[256] = {};
  // Ready expansions; len 0 when not a pair or longer than kShort.
  uint8_t len[256] = {};
  uint8_t text[256][kShort] = {};
};

enum Status { kOk, kDeep, kOverrun };

// Expands c into dst[op..limit).
Status expand(const Pairs& pr, uint8_t c, uint8_t* dst, size_t& op, size_t limit, int depth) {
  if (!pr.is_pair[c]) {
    if (op == limit) return kOverrun;
    dst[op++] = c;
    return kOk;
  }
  if (const size_t n = pr.len[c]) {
    if (limit - op < n) return kOverrun;
    std::memcpy(dst + op, pr.text[c], n);
    op += n;
    return kOk;
  }
  if (depth >= PACK_PAIRS_MAXDEPTH) return kDeep;
  Status s = expand(pr, pr.first[c], dst, op, limit, depth + 1);
  if (s != kOk) return s;
  return expand(pr, pr.second[c], dst, op, limit, depth + 1);
}

// Fills the ready expansions of short pairs.
void prepare(Pairs& pr) {
  // Repeated passes: a pair becomes ready once both halves are ready.
  for (bool changed = true; changed;) {
    changed = false;
    for (int c = 0; c < 256; ++c) {
      if (!pr.is_pair[c] || pr.len[c]) continue;
      const uint8_t a = pr.first[c], b = pr.second[c];
      const size_t la = pr.is_pair[a] ? pr.len[a] : 1;
      const size_t lb = pr.is_pair[b] ? pr.len[b] : 1;
      if (!la || !lb || la + lb > kShort) continue;
      if (pr.is_pair[a]) std::memcpy(pr.text[c], pr.text[a], la); else pr.text[c][0] = a;
      if (pr.is_pair[b]) std::memcpy(pr.text[c] + la, pr.text[b], lb); else pr.text[c][la] = b;
      pr.len[c] = static_cast<uint8_t>(la + lb);
      changed = true;
    }
  }
}

}  // namespace

uint32_t PACK_decodepairs(const void* block, size_t size, void* out, size_t capacity) {
  const uint8_t* in = static_cast<const uint8_t*>(block);
  if (!in || size < 5 || (in[0] & 0xFE) != 0x46) return 0;
  const size_t limit = output_limit(in, capacity);
  uint8_t* const dst = static_cast<uint8_t*>(out);
  if (!dst && limit) return 0;
  size_t ip = (in[0] == 0x47 && in[1] == PACK_MARKER) ? 5 : 2;
  if (size - ip < 5) goto truncated;
  {
    const uint32_t result = be24(in + ip);
    ip += 3;
    const uint8_t escape = in[ip++];
    const size_t npairs = in[ip++];
    if (size - ip < npairs * 3) goto truncated;
    auto pr = std::make_unique<Pairs>();
    for (size_t i = 0; i < npairs; ++i, ip += 3) {
      const uint8_t c = in[ip];
      pr->is_pair[c] = true;
      pr->first[c] = in[ip + 1];
      pr->second[c] = in[ip + 2];
    }
    prepare(*pr);

    size_t op = 0;
    for (;;) {
      if (ip >= size) goto truncated;
      const uint8_t c = in[ip++];
      if (pr->is_pair[c]) {
        Status s = expand(*pr, c, dst, op, limit, 0);
        if (s == kDeep) {
          KILN_ERROR("PACK_decodepairs - pair 0x%02X nests deeper than %d levels\n", c,
                     PACK_PAIRS_MAXDEPTH);
          return 0;
        }
        if (s == kOverrun) goto overrun;
      } else if (c == escape) {
        if (ip >= size) goto truncated;
        const uint8_t e = in[ip++];
        if (e == 0) break;
        if (op == limit) goto overrun;
        dst[op++] = e;
      } else {
        if (op == limit) goto overrun;
        dst[op++] = c;
      }
    }
    zero_rest(dst, op, limit);
    return result;
  }

truncated:
  KILN_ERROR("PACK_decodepairs - stream truncated at input byte %zu of %zu\n", ip, size);
  return 0;
overrun:
  KILN_ERROR("PACK_decodepairs - output runs past %zu bytes\n", limit);
  return 0;
}
