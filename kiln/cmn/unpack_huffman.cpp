// Huffman decoder (types 0x30-0x35).
//
// A bit stream read most significant bit first from byte 2 (even types) or
// byte 5 (odd types): 24-bit size, 8-bit escape byte, the count of codes of
// each length (canonical code, lengths 1-16, until the code space is full),
// the symbols in code order as steps over unused byte values, then the data.
// The escape symbol is followed by a number v: v > 0 repeats the last byte v
// times; v = 0 and a 0 bit give an 8-bit literal; v = 0 and a 1 bit end the
// data.  Types 0x32 and 0x34 with marker 0xFB then sum the output once or
// twice (delta coding).
//
// Numbers: k zero bits, a one bit, then k + 2 bits v; the number is
// v + 2^(k+2) - 4.  The same rule holds for every k; prefixes longer than
// any number a block can need are refused.
#include <cstring>

#include "kiln/cmn/error.h"
#include "kiln/cmn/pack.h"
#include "kiln/cmn/pack_internal.h"

using namespace pack_detail;

namespace {

constexpr int kMaxLength = 16;
constexpr int kTableBits = 8;
constexpr int kMaxZeros = 28;  // numbers up to 2^31 - 4

class BitIn {
 public:
  BitIn(const uint8_t* p, const uint8_t* end) : p_(p), end_(end) {}

  bool bad() const { return bad_; }

  // The next n (<= 32) bits without consuming them; bits past the input's
  // end read as 0 (consuming them fails the reader).
  uint32_t peek(int n) {
    if (bits_ < n) refill();
    return n ? static_cast<uint32_t>(buf_ >> (64 - n)) : 0;
  }
  void consume(int n) {
    if (bits_ < n) {
      refill();
      if (bits_ < n) {
        bad_ = true;
        bits_ = 0;
        buf_ = 0;
        return;
      }
    }
    buf_ = n == 64 ? 0 : buf_ << n;
    bits_ -= n;
  }
  uint32_t get(int n) {
    uint32_t v = peek(n);
    consume(n);
    return bad_ ? 0 : v;
  }
  // The number code; false when the prefix is too long or the input ends.
  bool number(uint32_t* value) {
    int k = 0;
    while (get(1) == 0) {
      if (bad_ || ++k > kMaxZeros) return false;
    }
    const int n = k + 2;
    const uint32_t v = get(n);
    if (bad_) return false;
    *value = v + ((1u << n) - 4);
    return true;
  }

 private:
  void refill() {
    while (bits_ <= 56 && p_ < end_) {
      buf_ |= static_cast<uint64_t>(*p_++) << (56 - bits_);
      bits_ += 8;
    }
  }
  const uint8_t* p_;
  const uint8_t* end_;
  uint64_t buf_ = 0;
  int bits_ = 0;
  bool bad_ = false;
};

struct Code {
  uint32_t first[kMaxLength + 2] = {};  // first code of each length
  uint32_t count[kMaxLength + 2] = {};
  uint32_t base[kMaxLength + 2] = {};   // index of the first symbol of each length
  int maxlength = 0;
  uint8_t symbols[256] = {};
  // Codes of up to kTableBits bits by their next kTableBits bits: symbol and
  // length, length 0 for longer codes.
  uint8_t tsym[1 << kTableBits] = {};
  uint8_t tlen[1 << kTableBits] = {};
};

const char* read_code(BitIn& bits, Code& c) {
  uint32_t next = 0, total = 0;
  for (int L = 1;; ++L) {
    if (L > kMaxLength) return "code lengths never fill the code space";
    uint32_t n;
    if (!bits.number(&n)) return "stream ends in the code lengths";
    const uint32_t first = next * 2;
    const uint32_t space = 1u << L;
    if (n > space - first) return "code lengths overfill the code space";
    c.first[L] = first;
    c.count[L] = n;
    c.base[L] = total;
    total += n;
    if (total > 256) return "more than 256 symbols";
    next = first + n;
    if (n && next == space) {
      c.maxlength = L;
      break;
    }
  }
  bool used[256] = {};
  uint32_t unused = 256;
  uint32_t prev = 255;
  for (uint32_t i = 0; i < total; ++i) {
    uint32_t d;
    if (!bits.number(&d)) return "stream ends in the symbol list";
    // Stepping over the unused values repeats every `unused` steps.
    uint32_t steps = d % unused + 1;
    uint32_t cur = prev;
    while (steps) {
      cur = (cur + 1) & 255;
      if (!used[cur]) --steps;
    }
    used[cur] = true;
    --unused;
    c.symbols[i] = static_cast<uint8_t>(cur);
    prev = cur;
  }
  for (int L = 1; L <= c.maxlength && L <= kTableBits; ++L) {
    for (uint32_t k = 0; k < c.count[L]; ++k) {
      const uint32_t code = c.first[L] + k;
      const uint32_t span = 1u << (kTableBits - L);
      for (uint32_t j = 0; j < span; ++j) {
        c.tsym[(code << (kTableBits - L)) + j] = c.symbols[c.base[L] + k];
        c.tlen[(code << (kTableBits - L)) + j] = static_cast<uint8_t>(L);
      }
    }
  }
  return nullptr;
}

// Next symbol; false when the input ends.
inline bool decode(BitIn& bits, const Code& c, uint8_t* sym) {
  const uint32_t top = bits.peek(kTableBits);
  if (c.tlen[top]) {
    *sym = c.tsym[top];
    bits.consume(c.tlen[top]);
    return !bits.bad();
  }
  for (int L = kTableBits + 1; L <= c.maxlength; ++L) {
    const uint32_t code = bits.peek(L);
    if (code - c.first[L] < c.count[L]) {
      *sym = c.symbols[c.base[L] + code - c.first[L]];
      bits.consume(L);
      return !bits.bad();
    }
  }
  // A full code space always decodes; only a stream past its end gets here.
  bits.consume(c.maxlength + 1);
  return false;
}

}  // namespace

uint32_t PACK_decodehuffman(const void* block, size_t size, void* out, size_t capacity) {
  const uint8_t* in = static_cast<const uint8_t*>(block);
  if (!in || size < 5) return 0;
  const uint8_t type = in[0];
  if (type < 0x30 || type > 0x35) return 0;
  const size_t limit = output_limit(in, capacity);
  uint8_t* const dst = static_cast<uint8_t*>(out);
  if (!dst && limit) return 0;

  BitIn bits(in + ((type & 1) ? 5 : 2), in + size);
  const uint32_t result = bits.get(24);
  const uint8_t escape = static_cast<uint8_t>(bits.get(8));
  if (bits.bad()) {
    KILN_ERROR("PACK_decodehuffman - block of %zu bytes is shorter than its header\n", size);
    return 0;
  }
  Code code;
  if (const char* why = read_code(bits, code)) {
    KILN_ERROR("PACK_decodehuffman - %s\n", why);
    return 0;
  }

  size_t op = 0;
  for (;;) {
    uint8_t sym;
    if (!decode(bits, code, &sym)) goto truncated;
    if (sym != escape) {
      if (op == limit) goto overrun;
      dst[op++] = sym;
      continue;
    }
    uint32_t v;
    if (!bits.number(&v)) goto truncated;
    if (v > 0) {
      if (op == 0) {
        KILN_ERROR("PACK_decodehuffman - repeat before any output\n");
        return 0;
      }
      if (v > limit - op) goto overrun;
      std::memset(dst + op, dst[op - 1], v);
      op += v;
      continue;
    }
    const uint32_t stop = bits.get(1);
    if (bits.bad()) goto truncated;
    if (stop) break;
    const uint32_t literal = bits.get(8);
    if (bits.bad()) goto truncated;
    if (op == limit) goto overrun;
    dst[op++] = static_cast<uint8_t>(literal);
  }
  zero_rest(dst, op, limit);

  if (in[1] == PACK_MARKER && ((type & 0xFE) == 0x32 || (type & 0xFE) == 0x34)) {
    const size_t n = result < limit ? result : limit;
    const int passes = (type & 0xFE) == 0x32 ? 1 : 2;
    for (int pass = 0; pass < passes; ++pass) {
      uint8_t sum = 0;
      for (size_t i = 0; i < n; ++i) {
        sum = static_cast<uint8_t>(sum + dst[i]);
        dst[i] = sum;
      }
    }
  }
  return result;

truncated:
  KILN_ERROR("PACK_decodehuffman - stream ends before its end code\n");
  return 0;
overrun:
  KILN_ERROR("PACK_decodehuffman - output runs past %zu bytes\n", limit);
  return 0;
}
