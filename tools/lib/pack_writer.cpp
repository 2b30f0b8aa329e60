/*
 * Compresses byte buffers with LZ, Huffman or pair substitution, and 16-bit images into 4 x 4
 * blocks. The type byte selects the format: pack_data clears its low bit to pick a byte packer,
 * while pack_blocks is called directly because it also needs the image's sides. Each packer checks
 * type and size first and returns an empty vector on refusal; even empty input otherwise yields a
 * header, so an empty result means refusal. No state outlives a call.
 */
#include "tools/lib/pack_writer.h"

#include <algorithm>
#include <queue>

#include "kiln/cmn/bytes.h"

namespace tools {

namespace {

// Sizes are stored in 24 bits, so longer input is refused.
constexpr size_t kMaxSize = 0xFFFFFF;

void header(ByteWriter& w, uint8_t type, uint8_t marker, size_t n, bool second) {
  w.u8(type);
  w.u8(marker);
  w.u24be(static_cast<uint32_t>(n));
  if (second) w.u24be(static_cast<uint32_t>(n));
}

// ---- LZ -------------------------------------------------------------------

constexpr size_t kLzMaxLen = 1028;
// Both limits come from the 4-byte command: 10 bits hold length - 5, at most 1023, and 17 bits
// hold distance - 1.
constexpr size_t kLzMaxDist = 131072;

// The shortest match each distance can encode. lz_match subtracts 3, 4 or 5 from the length, so a
// shorter match would wrap around.
size_t lz_min_len(size_t dist) { return dist <= 1024 ? 3 : dist <= 16384 ? 4 : 5; }

// Advances the caller's from past what it wrote, so afterwards from..to is the remainder that fits
// a command's 2-bit literal count.
void lz_literals(ByteWriter& w, const uint8_t* d, size_t& from, size_t to) {
  // Whole runs of 4..112 bytes; 0-3 bytes are left for the next command.
  while (to - from >= 4) {
    size_t run = std::min<size_t>(112, (to - from) & ~size_t{3});
    // The longest run, 112, gives 0xFB, just below the end commands 0xFC to 0xFF.
    w.u8(static_cast<uint8_t>(0xE0 | (run / 4 - 1)));
    w.bytes(d + from, run);
    from += run;
  }
}

// Writes one copy command in the shortest form that fits. nlit must be 0 to 3; these literals
// precede the match in the data, though their bytes follow the command.
void lz_match(ByteWriter& w, const uint8_t* lit, size_t nlit, size_t len, size_t dist) {
  const size_t dd = dist - 1;
  const uint8_t L = static_cast<uint8_t>(nlit);
  if (dist <= 1024 && len <= 10) {
    // Distance 300, length 5 and one literal: dd is 0x12B, its bits 8 and 9 move to bits 5 and 6,
    // and the command is 0x29 0x2B.
    w.u8(static_cast<uint8_t>(((dd >> 3) & 0x60) | ((len - 3) << 2) | L));
    w.u8(static_cast<uint8_t>(dd));
  } else if (dist <= 16384 && len <= 67) {
    w.u8(static_cast<uint8_t>(0x80 | (len - 4)));
    w.u8(static_cast<uint8_t>((L << 6) | (dd >> 8)));
    w.u8(static_cast<uint8_t>(dd));
  } else {
    const size_t ll = len - 5;
    // At most 0xDF, so this form stays clear of the literal runs that start at 0xE0.
    w.u8(static_cast<uint8_t>(0xC0 | (((dd >> 16) & 1) << 4) | (((ll >> 8) & 3) << 2) | L));
    w.u8(static_cast<uint8_t>(dd >> 8));
    w.u8(static_cast<uint8_t>(dd));
    w.u8(static_cast<uint8_t>(ll));
  }
  w.bytes(lit, nlit);
}

// ---- Huffman ----------------------------------------------------------------

class BitOut {
 public:
  // Appends the low n bits of v, highest first.
  void put(uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) {
      acc_ = static_cast<uint8_t>((acc_ << 1) | ((v >> i) & 1));
      if (++bits_ == 8) {
        out_.push_back(acc_);
        acc_ = 0;
        bits_ = 0;
      }
    }
  }
  // Variable-length number: n - 2 zeros, a one, then n bits counted from 2^n - 4. 0 to 3 take 3
  // bits and 4 to 11 take 5; 10 has n = 3 and becomes 0 1 110.
  void number(uint32_t x) {
    int n = 2;
    while (static_cast<uint64_t>(x) >= (uint64_t{1} << (n + 1)) - 4) ++n;
    put(0, n - 2);
    put(1, 1);
    put(static_cast<uint32_t>(x - ((uint64_t{1} << n) - 4)), n);
  }
  // Pads the last byte with zero bits and moves the buffer out, so call it once, at the end.
  std::vector<uint8_t> finish() {
    if (bits_) put(0, 8 - bits_);
    return std::move(out_);
  }

 private:
  std::vector<uint8_t> out_;
  uint8_t acc_ = 0;
  int bits_ = 0;
};

// Huffman code lengths of the symbols with a nonzero count, at most 16 bits.
std::vector<int> code_lengths(std::vector<uint64_t> freq) {
  for (;;) {
    struct Node { uint64_t f; int parent; };
    std::vector<Node> nodes;
    using Item = std::pair<uint64_t, int>;
    // Smallest count first; equal counts go by node index, which makes the result repeatable.
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> q;
    std::vector<int> leaf(256, -1);
    for (int s = 0; s < 256; ++s) {
      if (!freq[s]) continue;
      leaf[s] = static_cast<int>(nodes.size());
      nodes.push_back({freq[s], -1});
      q.push({freq[s], leaf[s]});
    }
    while (q.size() > 1) {
      Item a = q.top(); q.pop();
      Item b = q.top(); q.pop();
      int id = static_cast<int>(nodes.size());
      nodes.push_back({a.first + b.first, -1});
      nodes[a.second].parent = id;
      nodes[b.second].parent = id;
      q.push({a.first + b.first, id});
    }
    std::vector<int> len(256, 0);
    int longest = 0;
    for (int s = 0; s < 256; ++s) {
      if (leaf[s] < 0) continue;
      int d = 0;
      // A leaf's depth is its code length. A lone symbol would get length 0, hence the caller
      // provides at least two.
      for (int n = leaf[s]; nodes[n].parent >= 0; n = nodes[n].parent) ++d;
      len[s] = d;
      longest = std::max(longest, d);
    }
    if (longest <= 16) return len;
    // Too deep: halve the counts, keeping each at least 1 so that no symbol drops out, and
    // rebuild. This flattens the tree; if all counts reach 1, 256 symbols need only 8 bits.
    for (auto& f : freq)
      if (f) f = (f >> 1) | 1;
  }
}

}  // namespace

std::vector<uint8_t> pack_lz(const uint8_t* d, size_t n, uint8_t type) {
  if (n > kMaxSize || (type != 0x10 && type != 0x11)) return {};
  ByteWriter w;
  header(w, type, 0xFB, n, type == 0x11);
  constexpr int kHashBits = 16;
  constexpr int kChain = 24;
  // head holds the latest position for a hash, prev links each position to the earlier one with
  // the same hash, and -1 ends the chain.
  std::vector<int32_t> head(size_t{1} << kHashBits, -1), prev(n, -1);
  auto hash = [&](size_t i) {
    uint32_t v = d[i] | (d[i + 1] << 8) | (d[i + 2] << 16);
    return (v * 2654435761u) >> (32 - kHashBits);
  };
  // The last two positions are skipped because the hash reads three bytes.
  auto insert = [&](size_t i) {
    if (i + 3 > n) return;
    uint32_t h = hash(i);
    prev[i] = head[h];
    head[h] = static_cast<int32_t>(i);
  };
  // lit is the start of the literals not yet written; everything before it is already encoded.
  size_t lit = 0, i = 0;
  while (i < n) {
    size_t best = 0, best_dist = 0;
    if (i + 3 <= n) {
      int chain = kChain;
      // Tries at most 24 candidates, nearest first, so a tie keeps the shorter distance and the
      // first one too far away ends the search. A match may overlap its own output: eight equal
      // bytes become one literal and a copy of length 7 at distance 1.
      for (int32_t c = head[hash(i)]; c >= 0 && chain--; c = prev[c]) {
        size_t dist = i - c;
        if (dist > kLzMaxDist) break;
        size_t maxlen = std::min(kLzMaxLen, n - i), len = 0;
        while (len < maxlen && d[c + len] == d[i + len]) ++len;
        if (len >= lz_min_len(dist) && len > best) {
          best = len;
          best_dist = dist;
        }
      }
    }
    if (best) {
      lz_literals(w, d, lit, i);
      // A 2-byte command holds at most 10 and a 3-byte one 67 bytes; longer
      // near matches take the 4-byte form.
      lz_match(w, d + lit, i - lit, best, best_dist);
      // Positions inside the match are entered too, so later matches can start there.
      for (size_t k = 0; k < best; ++k) insert(i + k);
      i += best;
      lit = i;
    } else {
      insert(i);
      ++i;
    }
  }
  lz_literals(w, d, lit, n);
  // The end command carries the last 0 to 3 literals in its low bits.
  w.u8(static_cast<uint8_t>(0xFC | (n - lit)));
  w.bytes(d + lit, n - lit);
  return std::move(w.buffer());
}

std::vector<uint8_t> pack_huffman(const uint8_t* data, size_t n, uint8_t type, uint8_t marker) {
  if (n > kMaxSize || type < 0x30 || type > 0x35) return {};
  // Delta coding that the decoder's running sums undo.
  std::vector<uint8_t> src(data, data + n);
  int passes = 0;
  if (marker == 0xFB && (type & 0xFE) == 0x32) passes = 1;
  if (marker == 0xFB && (type & 0xFE) == 0x34) passes = 2;
  // Runs from the end so that each subtraction still sees the unchanged left neighbour. Two passes
  // turn 1, 3, 6 into 1, 2, 3 and then 1, 1, 1.
  for (int p = 0; p < passes; ++p)
    for (size_t i = n; i-- > 1;) src[i] = static_cast<uint8_t>(src[i] - src[i - 1]);

  // Escape: a byte value the data does not use if there is one, else the
  // rarest; its own occurrences go out as escaped literals.
  std::vector<uint64_t> count(256, 0);
  for (uint8_t b : src) ++count[b];
  int escape = 0;
  for (int s = 1; s < 256; ++s)
    if (count[s] < count[escape]) escape = s;

  // Tokens: coded bytes, escaped literals (the escape value itself) and
  // repeats of the last byte.
  struct Token { int kind; uint32_t v; };  // 0 symbol, 1 literal, 2 repeat
  std::vector<Token> tokens;
  std::vector<uint64_t> freq(256, 0);
  for (size_t i = 0; i < n;) {
    const uint8_t b = src[i];
    if (b == escape) tokens.push_back({1, b}); else tokens.push_back({0, b});
    ++freq[b];
    size_t r = 1;
    while (i + r < n && src[i + r] == b) ++r;
    // The byte itself is already out, so ten equal bytes become a symbol and a repeat of 9. A
    // repeat is at least 3 and cannot be confused with the number 0 that introduces literals and
    // the end.
    if (r >= 4) {
      tokens.push_back({2, static_cast<uint32_t>(r - 1)});
      ++freq[escape];
      i += r;
    } else {
      ++i;
    }
  }
  ++freq[escape];  // the end code
  // A full code needs two symbols at least.
  int used = 0;
  for (auto f : freq) used += f != 0;
  // Reached by empty input only, where the end code is the sole symbol; the added one is never
  // sent.
  if (used < 2) freq[escape == 0 ? 1 : 0] = 1;

  std::vector<int> len = code_lengths(freq);
  int maxlen = 0;
  for (int l : len) maxlen = std::max(maxlen, l);
  std::vector<int> order;  // symbols in code order: by length, then value
  for (int L = 1; L <= maxlen; ++L)
    for (int s = 0; s < 256; ++s)
      if (len[s] == L) order.push_back(s);
  std::vector<uint32_t> code(256, 0);
  {
    uint32_t next = 0;
    size_t k = 0;
    for (int L = 1; L <= maxlen; ++L) {
      // Codes count upward within a length and double on moving to the next: lengths 1, 2, 2 give
      // 0, 10, 11. The lengths and the symbol order are thus enough to rebuild them.
      next *= 2;
      for (; k < order.size() && len[order[k]] == L; ++k) code[order[k]] = next++;
    }
  }

  ByteWriter w;
  w.u8(type);
  w.u8(marker);
  if (type & 1) w.u24be(static_cast<uint32_t>(n));
  BitOut bits;
  bits.put(static_cast<uint32_t>(n), 24);
  bits.put(static_cast<uint32_t>(escape), 8);
  // maxlen is not written; the code space is exactly full after the last count.
  for (int L = 1; L <= maxlen; ++L) {
    uint32_t c = 0;
    for (int s : order) c += len[s] == L;
    bits.number(c);
  }
  bool taken[256] = {};
  int prev = 255;
  for (int s : order) {
    uint32_t steps = 0;
    int cur = prev;
    // Each symbol is sent as the number of untaken values skipped since the previous one, wrapping
    // at 255. Order 5, 7 gives 5 and then 1, for the skipped 6.
    do {
      cur = (cur + 1) & 255;
      if (!taken[cur]) ++steps;
    } while (cur != s);
    bits.number(steps - 1);
    taken[s] = true;
    prev = s;
  }
  auto sym = [&](int s) { bits.put(code[s], len[s]); };
  for (const Token& t : tokens) {
    if (t.kind == 0) {
      sym(static_cast<int>(t.v));
    } else if (t.kind == 1) {
      sym(escape);
      bits.number(0);
      // After escape and 0, this bit tells a literal (0) from the end (1).
      bits.put(0, 1);
      bits.put(t.v, 8);
    } else {
      sym(escape);
      bits.number(t.v);
    }
  }
  sym(escape);
  bits.number(0);
  bits.put(1, 1);
  auto stream = bits.finish();
  w.bytes(stream.data(), stream.size());
  return std::move(w.buffer());
}

std::vector<uint8_t> pack_pairs(const uint8_t* data, size_t n, uint8_t type, uint8_t marker,
                                int max_pairs) {
  if (n > kMaxSize || (type != 0x46 && type != 0x47)) return {};
  bool present[256] = {};
  for (size_t i = 0; i < n; ++i) present[data[i]] = true;
  // Escape: an unused nonzero value when there is one.  0 can never be the
  // escape (escape + 0 ends the data) nor a pair code (it could not be
  // escaped).
  int escape = 0xFF;
  // If all nonzero values occur, 0xFF stays the escape, no pair codes are free and the data is
  // only escaped.
  for (int v = 1; v < 256; ++v)
    if (!present[v]) { escape = v; break; }
  std::vector<int> free_codes;
  for (int v = 1; v < 256; ++v)
    if (!present[v] && v != escape) free_codes.push_back(v);

  std::vector<uint8_t> buf(data, data + n);
  struct Pair { uint8_t code, a, b; };
  std::vector<Pair> pairs;
  std::vector<uint32_t> counts(65536);
  for (int code : free_codes) {
    if (static_cast<int>(pairs.size()) >= std::min(max_pairs, 255)) break;
    std::fill(counts.begin(), counts.end(), 0);
    // Overlapping pairs count too: four equal bytes count as 3.
    for (size_t i = 0; i + 1 < buf.size(); ++i) ++counts[(buf[i] << 8) | buf[i + 1]];
    auto best = std::max_element(counts.begin(), counts.end());
    // A table entry costs 3 bytes and each replacement saves 1, so four replacements are the first
    // to gain.
    if (*best < 4) break;
    const uint8_t a = static_cast<uint8_t>((best - counts.begin()) >> 8);
    const uint8_t b = static_cast<uint8_t>(best - counts.begin());
    size_t o = 0;
    // Replaces in place, as o never passes i. With "abababab" the escape is 1 and the first code
    // 2, leaving 2 2 2 2; the next round counts that pair 3 times and stops. Later pairs may
    // contain earlier codes.
    for (size_t i = 0; i < buf.size();) {
      if (i + 1 < buf.size() && buf[i] == a && buf[i + 1] == b) {
        buf[o++] = static_cast<uint8_t>(code);
        i += 2;
      } else {
        buf[o++] = buf[i++];
      }
    }
    buf.resize(o);
    pairs.push_back({static_cast<uint8_t>(code), a, b});
  }

  ByteWriter w;
  w.u8(type);
  w.u8(marker);
  w.u24be(static_cast<uint32_t>(n));
  if (type == 0x47 && marker == 0xFB) w.u24be(static_cast<uint32_t>(n));
  w.u8(static_cast<uint8_t>(escape));
  w.u8(static_cast<uint8_t>(pairs.size()));
  for (const Pair& p : pairs) {
    w.u8(p.code);
    w.u8(p.a);
    w.u8(p.b);
  }
  for (uint8_t c : buf) {
    if (c == escape) w.u8(static_cast<uint8_t>(escape));
    w.u8(c);
  }
  w.u8(static_cast<uint8_t>(escape));
  w.u8(0);
  return std::move(w.buffer());
}

namespace {

int channel_distance(uint16_t x, uint16_t y) {
  int dr = (x >> 11) - (y >> 11), dg = ((x >> 5) & 63) - ((y >> 5) & 63), db = (x & 31) - (y & 31);
  // Green has 6 bits against 5, so one red or blue step equals two green steps, or 4 when squared.
  return dr * dr * 4 + dg * dg + db * db * 4;
}

void block_palette(uint16_t c0, uint16_t c1, uint16_t pal[4]) {
  // Two thirds of a plus one third of b. The factors add up to 65536, so equal inputs come back
  // unchanged; 31 and 0 give 20.
  auto third = [](uint32_t a, uint32_t b) { return (43690u * a + 21846u * b) >> 16; };
  const uint32_t r0 = c0 >> 11, g0 = (c0 >> 5) & 63, b0 = c0 & 31;
  const uint32_t r1 = c1 >> 11, g1 = (c1 >> 5) & 63, b1 = c1 & 31;
  pal[0] = c0;
  pal[1] = c1;
  pal[2] = static_cast<uint16_t>((third(r0, r1) << 11) | (third(g0, g1) << 5) | third(b0, b1));
  pal[3] = static_cast<uint16_t>((third(r1, r0) << 11) | (third(g1, g0) << 5) | third(b1, b0));
}

}  // namespace

std::vector<uint8_t> pack_blocks(const uint16_t* pixels, size_t width, size_t height,
                                 uint8_t type) {
  const size_t n = width * height * 2;
  if (width == 0 || width > 0xFFFF || n > kMaxSize || (type != 0x18 && type != 0x19)) return {};
  ByteWriter w;
  header(w, type, 0xFB, n, false);
  w.u8(0);
  // The height is not stored; it follows from the size and the width.
  w.u16be(static_cast<uint16_t>(width));
  for (size_t by = 0; by < height; by += 4) {
    for (size_t bx = 0; bx < width; bx += 4) {
      uint16_t hi = 0, lo = 0xFFFF;
      for (size_t y = by; y < std::min(height, by + 4); ++y)
        for (size_t x = bx; x < std::min(width, bx + 4); ++x) {
          // The end colours are the largest and smallest packed values, so red, in the top bits,
          // weighs most.
          hi = std::max(hi, pixels[y * width + x]);
          lo = std::min(lo, pixels[y * width + x]);
        }
      w.u16(hi);
      w.u16(lo);
      uint16_t pal[4];
      block_palette(hi, lo, pal);
      for (size_t y = by; y < by + 4; ++y) {
        uint8_t idx = 0;
        for (size_t x = bx; x < bx + 4; ++x) {
          // Cells beyond the image edge and blocks of one colour keep index 0.
          if (y >= height || x >= width || hi == lo) continue;
          const uint16_t c = pixels[y * width + x];
          int best = 0;
          for (int k = 1; k < 4; ++k)
            if (channel_distance(pal[k], c) < channel_distance(pal[best], c)) best = k;
          // Two bits per pixel, leftmost lowest: choices 1, 0, 2, 3 give 0xE1.
          idx |= static_cast<uint8_t>(best << (2 * (x - bx)));
        }
        w.u8(idx);
      }
    }
  }
  return std::move(w.buffer());
}

// Odd types share the packer of the even type below them; an unsupported type gives an empty
// vector.
std::vector<uint8_t> pack_data(uint8_t type, const uint8_t* data, size_t n) {
  switch (type & 0xFE) {
    case 0x10: return pack_lz(data, n, type);
    case 0x30: case 0x32: case 0x34: return pack_huffman(data, n, type);
    case 0x46: return pack_pairs(data, n, type);
  }
  return {};
}

}  // namespace tools
