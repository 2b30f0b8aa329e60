/*
 * Turns shapes into textures and keeps them by owner and name. MakeTexture looks in the pool
 * first; on a miss, TexturePool_CreateTexture has TexturePrep unpack, halve, copy and mip-map the
 * shape as its class descriptor asks, then makes the texture from the result. TexturePrep also
 * steers DTEX's format lists, which are shared by all textures, so it must be alive while the
 * texture is made and released afterwards. TexturePool_ReloadTexture takes the same path into an
 * existing texture. Several textures may share one key, differing in their stage states.
 */
#include "game/common/render/tex_pool.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "game/common/render/gfx_options.h"
#include "game/common/render/tex_budget.h"
#include "kiln/cmn/dtex.h"
#include "kiln/cmn/error.h"
#include "kiln/cmn/filesys.h"
#include "kiln/cmn/mem.h"
#include "kiln/cmn/pixconv.h"
#include "kiln/cmn/shape.h"
#include "kiln/pc/datapath.h"

namespace {

// DTEX format numbers the preference lists name.
constexpr int32_t kSource565 = 4, kSource8888 = 6;
// Zero-terminated preference lists (DTEX keeps the pointers).
constexpr int32_t kList565To16[] = {3, 11, 4, 5, 7, 6, 0};
constexpr int32_t kList8888To16[] = {7, 3, 5, 4, 11, 6, 0};
// The list above with its first two entries swapped, so format 3 is tried before 7.
constexpr int32_t kList8888To1Bit[] = {3, 7, 5, 4, 11, 6, 0};
// The defaults put the source's own format number first, so no conversion is preferred.
constexpr int32_t kDefault565[] = {4, 11, 3, 5, 7, 6, 0};
constexpr int32_t kDefault8888[] = {6, 7, 3, 5, 4, 11, 0};

// Compressed texture formats: their type bytes carry the packed bit, and
// their pixels are the texture as it is stored.
constexpr uint32_t kCompressedA = 12, kCompressedB = 13;

void RestoreFormatLists() {
  DTEX_setformatlist(kSource565, kDefault565);
  DTEX_setformatlist(kSource8888, kDefault8888);
}

int32_t Log2(int32_t v) {
  int32_t n = 0;
  // Rounds down, and gives 0 for 0 and 1.
  while (v > 1) {
    v >>= 1;
    ++n;
  }
  return n;
}

// Bytes of one level's pixels (rows of the type's row length).
int64_t LevelBytes(uint8_t type, int32_t width, int32_t height) {
  // The mask drops the packed bit, leaving the plain type number.
  return SHAPE_typerowbytes(type & 0x7F, width) * height;
}

// The shape's palette record, when it has one apart from itself.
const uint8_t* PaletteRecord(const Shape* shape) {
  // A shape that is itself a palette has none apart from itself, and a record that is the shape
  // again or has a negative size is not accepted.
  if (SHAPE_isclut(SHAPE_type(shape))) return nullptr;
  const uint8_t* r = SHAPE_clut(shape);
  return r != nullptr && r != SHAPE_bytes(shape) && SHAPE_clutbytes(r) >= 0 ? r : nullptr;
}

// A new block: a header like `like`'s (type, hot spot, position flags)
// with this size and `levels` in position bits 28-31, room for
// pixelBytes, then a copy of like's palette record (the block stands
// alone).  Everything past the header is zeroed.
Shape* NewShapeBlock(const char* blockName, const Shape* like, int32_t width, int32_t height,
                     int64_t pixelBytes, int32_t levels, int64_t sizeFactor = 1) {
  const uint8_t* clut = PaletteRecord(like);
  const int64_t clutBytes = clut ? 16 + SHAPE_clutbytes(clut) : 0;
  // The palette starts on a 4-byte boundary after the 16-byte header and the pixels: 4098 pixel
  // bytes round up to 4100, so it lies at 4116.
  const int64_t clutAt = 16 + ((pixelBytes + 3) & ~int64_t{3});
  const int64_t size = (clutAt + clutBytes) * sizeFactor;
  auto* s = static_cast<Shape*>(MEM_alloc(blockName, size, 0));
  if (s == nullptr) {
    KILN_ERROR("TexturePrep - no memory for %lld bytes (%s)\n", static_cast<long long>(size), blockName);
    return nullptr;
  }
  uint8_t* b = SHAPE_bytes(s);
  std::memset(b, 0, static_cast<size_t>(size));
  SHAPE_wr16(b + 4, width);
  SHAPE_wr16(b + 6, height);
  SHAPE_wr16(b + 8, SHAPE_hotx(like));
  SHAPE_wr16(b + 10, SHAPE_hoty(like));
  // The level count has only the top four bits, so it must not exceed 15; the lower 28 keep the
  // original's position and flags.
  SHAPE_wr32(b + 12, (SHAPE_position(like) & 0x0FFFFFFFu) | static_cast<uint32_t>(levels) << 28);
  uint32_t word = SHAPE_type(like) & 0x7Fu;
  if (clut) {
    std::memcpy(b + clutAt, clut, static_cast<size_t>(clutBytes));
    SHAPE_wr32(b + clutAt, clut[0]);  // the copy ends the chain
    // Bits 8 and up of the first word hold the offset of the next record, here the palette;
    // without one they stay 0.
    word |= static_cast<uint32_t>(clutAt) << 8;
  }
  SHAPE_wr32(b, word);
  return s;
}

// Stored mip levels the shape records and its memory block holds.
int32_t StoredLevels(const Shape* shape) {
  const int32_t n = static_cast<int32_t>(SHAPE_position(shape) >> 28);
  if (n == 0) return 0;
  const uint8_t type = SHAPE_type(shape);
  // Each stored level is a quarter of the one before. A 64 x 64 shape of 16 bits with two levels
  // needs 16 + 8192 + 2048 + 512 = 10768 bytes. A block that holds less counts as having no
  // levels, so callers do not read past its end.
  int64_t level = LevelBytes(type, SHAPE_width(shape), SHAPE_height(shape));
  int64_t need = 16 + level;
  for (int32_t k = 1; k <= n; ++k) need += (level /= 4);
  const int64_t avail = SHAPE_avail(shape);
  if (avail < need) {
    KILN_ERROR("TexturePrep - a %dx%d shape records %d stored mip levels; its block holds %lld of "
               "their %lld bytes\n",
               SHAPE_width(shape), SHAPE_height(shape), n, static_cast<long long>(avail),
               static_cast<long long>(need));
    return 0;
  }
  return n;
}

// Pixel access by bit position for every pixel size a shape has.
uint32_t GetPixel(const uint8_t* row, int32_t x, int32_t bits) {
  // Small pixels run from the high bits down: 1-bit pixel 5 is bit 2 of byte 0, and an even 4-bit
  // pixel is the upper half of its byte. Larger ones are read low byte first.
  switch (bits) {
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1u;
    case 4: return (x & 1) ? row[x >> 1] & 0x0Fu : row[x >> 1] >> 4;
    default: {
      uint32_t v = 0;
      const int32_t bytes = bits / 8;
      for (int32_t i = 0; i < bytes; ++i) v |= uint32_t{row[x * bytes + i]} << (8 * i);
      return v;
    }
  }
}
void PutPixel(uint8_t* row, int32_t x, int32_t bits, uint32_t v) {
  // For 1 and 4 bits the byte's other pixels are read and written back, so neighbours already set
  // survive.
  switch (bits) {
    case 1: {
      const uint8_t bit = static_cast<uint8_t>(0x80u >> (x & 7));
      row[x >> 3] = static_cast<uint8_t>(v ? row[x >> 3] | bit : row[x >> 3] & ~bit);
      break;
    }
    case 4:
      row[x >> 1] = static_cast<uint8_t>((x & 1) ? (row[x >> 1] & 0xF0u) | (v & 0x0Fu)
                                                 : (row[x >> 1] & 0x0Fu) | (v & 0x0Fu) << 4);
      break;
    default:
      for (int32_t i = 0; i < bits / 8; ++i) row[x * (bits / 8) + i] = static_cast<uint8_t>(v >> (8 * i));
  }
}

// Every second pixel of every second row of src (w x h) into dst.
void PointSample(const uint8_t* src, int32_t w, int32_t h, uint8_t* dst, uint8_t type) {
  // Pixels are copied whole, never averaged, so palette indices keep their meaning. Pixel (1, 2)
  // of the result is pixel (2, 4) of the source.
  const int32_t bits = SHAPE_storagebits(SHAPE_typebits(type));
  const int64_t srow = SHAPE_typerowbytes(type, w), drow = SHAPE_typerowbytes(type, w / 2);
  for (int32_t y = 0; y < h / 2; ++y)
    for (int32_t x = 0; x < w / 2; ++x)
      PutPixel(dst + y * drow, x, bits, GetPixel(src + 2 * y * srow, 2 * x, bits));
}

uint32_t PoolName(uint32_t name) {
  // Small numbers are car indices and get a readable label: 3 becomes "CAR3". The three letters
  // leave the fourth byte free for the digit. From 10 on the character is the one that follows '9'
  // in ASCII, so 12 gives "CAR<".
  if (name >= 32) return name;
  return TexPool_Name("CAR") | (static_cast<uint32_t>('0' + name) << 24);
}

// The name's four characters (cut at a NUL), then `tail`.
void NameText(uint32_t name, const char* tail, char* out, size_t size) {
  char four[5] = {static_cast<char>(name), static_cast<char>(name >> 8), static_cast<char>(name >> 16),
                  static_cast<char>(name >> 24), 0};
  std::snprintf(out, size, "%s%s", four, tail);
}

bool TwoStage() { return !TEXSTAGE_fallback(); }

bool SameStates(const StateBlock& a, const StateBlock& b) {
  // Compares the whole state array, so one differing entry makes a different texture in
  // MakeTexture.
  return std::memcmp(a.v, b.v, sizeof a.v) == 0;
}

}  // namespace

// The first character lands in the lowest byte, the order bank entry names have: "CAR" gives
// 0x00524143. Characters after the fourth are ignored, and null gives 0.
uint32_t TexPool_Name(const char* text) {
  uint32_t v = 0;
  for (int i = 0; i < 4 && text != nullptr && text[i] != '\0'; ++i)
    v |= static_cast<uint32_t>(static_cast<uint8_t>(text[i])) << (8 * i);
  return v;
}

// ---- Preparation -----------------------------------------------------------------------

Shape* TexPrep_ShrinkMip(const Shape* shape) {
  // Drops level 0, so that stored level 1 becomes the top. A 64 x 64 shape of 16 bits with two
  // stored levels gives a 32 x 32 one with 2048 + 512 pixel bytes and one stored level. Null when
  // nothing is stored; otherwise the caller frees the new block.
  if (shape == nullptr) return nullptr;
  const int32_t n = StoredLevels(shape);
  if (n == 0) return nullptr;
  const uint8_t type = SHAPE_type(shape);
  const int32_t w = SHAPE_width(shape), h = SHAPE_height(shape);
  const int64_t level0 = LevelBytes(type, w, h);
  int64_t rest = 0;
  for (int64_t level = level0 / 4, k = 1; k <= n; ++k, level /= 4) rest += level;
  Shape* s = NewShapeBlock("ShrinkMIP", shape, w / 2, h / 2, rest, n - 1);
  if (s != nullptr)
    std::memcpy(SHAPE_pixels(s), SHAPE_pixels(shape) + level0, static_cast<size_t>(rest));
  return s;
}

Shape* TexPrep_MipChain(const Shape* shape, int32_t levels, bool stored) {
  if (shape == nullptr) return nullptr;
  const uint8_t type = SHAPE_type(shape) & 0x7F;
  const int32_t w = SHAPE_width(shape), h = SHAPE_height(shape);
  // Levels are limited to 15 by the four bits that record them, and the smallest must be at least
  // one texel wide. Oblong shapes and types without a pixel size are refused.
  if (SHAPE_typebits(type) == 0 || w != h || w <= 0 || levels < 0 || levels > 15 || (w >> levels) < 1)
    return nullptr;
  int64_t total = 0;
  for (int32_t k = 0; k <= levels; ++k) total += LevelBytes(type, w >> k, h >> k);
  Shape* s = NewShapeBlock("RTex:MipChain", shape, w, h, total, levels);
  if (s == nullptr) return nullptr;
  // Stored levels are used only as far as they exist and fit; with stored false just level 0 is
  // copied.
  const int32_t have = stored ? std::min(StoredLevels(shape), levels) : 0;
  // Level 0 and the stored levels as they stand; the rest point-sampled.
  int64_t at = 0, storedAt = 0;
  int64_t level = LevelBytes(type, w, h);
  for (int32_t k = 0; k <= levels; ++k) {
    const int64_t bytes = LevelBytes(type, w >> k, h >> k);
    uint8_t* dst = SHAPE_pixels(s) + at;
    if (k <= have) {
      // The stored data steps by quarters of level 0, while the new chain steps by each level's
      // own row size. Copying the smaller of the two keeps inside both; any remainder stays zero.
      std::memcpy(dst, SHAPE_pixels(shape) + storedAt, static_cast<size_t>(std::min(bytes, level)));
      storedAt += level;
      level /= 4;
    } else {
      // Sampled from the level just written, which ends right before dst, so the levels have to be
      // built from large to small.
      const int64_t prevBytes = LevelBytes(type, w >> (k - 1), h >> (k - 1));
      PointSample(dst - prevBytes, w >> (k - 1), h >> (k - 1), dst, type);
    }
    at += bytes;
  }
  return s;
}

void TexturePrep::Prepare(const Shape* shape, int32_t cls, bool withMips) {
  // Lets one object be used again: earlier blocks are freed and the format lists put back first.
  Release();
  caller = use = shape;
  if (shape == nullptr) return;
  const TexClassInfo d = TexBudget_ClassInfo(cls);
  const uint8_t type = SHAPE_type(shape);
  const uint32_t format = TEXTURE_fromshape(shape) & 0xFF;
  // Compressed shapes carry the packed bit too but are already in texture form, so only the others
  // are unpacked.
  if ((type & SHAPE_PACKED) && format != kCompressedA && format != kCompressedB) {
    unpacked = SHAPE_unpack(shape);
    use = unpacked;
    if (use == nullptr) return;  // reported; the texture is made empty
  }

  // 1. Format steering, put back by Release.
  if (d.depth == 16) {
    // The lists are read when the texture is made, not here, so Release must not run before then.
    DTEX_setformatlist(kSource565, kList565To16);
    const bool oneBit = (d.options & kTexOptAlpha1) && SHAPE_hotx(use) == 0;
    DTEX_setformatlist(kSource8888, oneBit ? kList8888To1Bit : kList8888To16);
  } else {
    RestoreFormatLists();
  }

  // 2. Halving once by the width's size flag.
  const uint8_t bit = TexBudget_HalveBit(SHAPE_width(use));
  if (bit && (d.sizeFlags & bit)) {
    // A shape without the stored level it would take is halved instead.
    if (d.options & kTexOptStoredMips) shrunk = TexPrep_ShrinkMip(use);
    if (shrunk == nullptr) shrunk = DTEX_halveshape(use);
    if (shrunk != nullptr) {
      use = shrunk;
      modified = true;
    }
  }

  // 3. A working copy: the header, the pixels and the palette.
  if (d.options & kTexOptCopy) {
    // No row of the class table asks for both a copy and stored mip levels, so dropping the stored
    // ones here loses nothing the next step would use.
    const int32_t w = SHAPE_width(use), h = SHAPE_height(use);
    const int64_t bytes = LevelBytes(SHAPE_type(use), w, h);
    // Only level 0 comes along: the copy records no stored levels.
    copy = NewShapeBlock("RTex:SHPconv", use, w, h, bytes, 0, 2);
    if (copy != nullptr) {
      std::memcpy(SHAPE_pixels(copy), SHAPE_pixels(use), static_cast<size_t>(bytes));
      use = copy;
      modified = true;
    }
  }

  // 4. Mip levels.
  const int32_t width = SHAPE_width(use);
  // 256 gives 7 levels and 4 gives 1, so the last level is 2 texels wide; narrower shapes get
  // none.
  mipLevels = (d.options & kTexOptMips) && width >= 4 ? Log2(width) - 1 : 0;
  usesStoredMips = (d.options & kTexOptStoredMips) != 0;
  // With withMips false the level count is still set but no chain is built.
  // TexturePool_ReloadTexture uses this, as it fits the chain to the existing texture.
  if (withMips && mipLevels > 0) {
    chain = TexPrep_MipChain(use, mipLevels, usesStoredMips);
    if (chain != nullptr) {
      use = chain;
    } else {
      mipLevels = 0;  // a shape DTEX cannot mip-map reads level 0 only
    }
  }
}

void TexturePrep::Release() {
  for (Shape** s : {&copy, &shrunk, &unpacked, &chain}) {
    // A helper may hand back the caller's own shape, which is not ours to free.
    if (*s != nullptr && *s != caller) MEM_free(*s);
    *s = nullptr;
  }
  if (caller != nullptr) RestoreFormatLists();
  caller = use = nullptr;
  modified = false;
  mipLevels = 0;
  usesStoredMips = false;
}

Texture* TexturePool_CreateTexture(const Shape* shape, uint32_t name, int32_t cls, TextureManager* manager,
                                   int32_t stageBits) {
  const TexClassInfo d = TexBudget_ClassInfo(cls);
  const bool mips = GfxCaps_Get().mipmapsUsable != 0;
  char text[20];
  NameText(PoolName(name), "      ", text, sizeof text);
  TexturePrep prep;
  prep.Prepare(shape, cls, mips);
  // The stage bits share one number with the mip count and are left out when the texture stages
  // are in fallback mode.
  const int32_t mip = (mips ? prep.mipLevels : 0) | (TwoStage() ? stageBits : 0);
  Texture* t = manager != nullptr ? manager->CreateFromShape(prep.use, mip, text)
                                  : Texture::CreateFromShape(prep.use, nullptr, mip, text);
  if (t != nullptr && (d.options & kTexOptPreload)) t->Preload();
  return t;
}

void TexturePool_ReloadTexture(Texture* texture, const Shape* shape, uint32_t, int32_t cls) {
  if (texture == nullptr || shape == nullptr) return;
  TexturePrep prep;
  prep.Prepare(shape, cls, false);
  if (prep.use == nullptr) return;
  // The texels go into the texture's DTEX texture as its type stands: the
  // prepared shape must have its width and carry as many mip levels.
  int32_t levels = GfxCaps_Get().mipmapsUsable ? prep.mipLevels : 0;
  if (DtexTexture* x = texture->Dtex()) {
    const DtexType* t = DTEX_type(x->type);
    // The texture's type fixes its size, and textures are square, so both sides are compared with
    // the one width.
    if (t == nullptr || t->width != SHAPE_width(prep.use) || SHAPE_height(prep.use) != t->width) {
      KILN_ERROR("TexturePool_ReloadTexture - a %dx%d shape cannot refill a %d-wide texture\n",
                 SHAPE_width(prep.use), SHAPE_height(prep.use), t ? t->width : 0);
      return;
    }
    // The existing texture's own level count replaces the class's, since the detail level may have
    // changed after it was made.
    levels = t->mip & 0xFF;
  }
  if (levels > 0) {
    // Storing the result in prep lets Release free it. If no chain can be made, the texture keeps
    // its old texels.
    prep.chain = TexPrep_MipChain(prep.use, levels, prep.usesStoredMips);
    if (prep.chain == nullptr) return;
    prep.use = prep.chain;
  }
  texture->Reload(prep.use);
}

// ---- The pool ---------------------------------------------------------------------------

TexturePool::TexturePool(TextureManager* manager, int32_t cls) : manager_(manager), class_(cls) {}

TexturePool::~TexturePool() { Clear(); }

// Every pointer handed out by FindTexture, MakeTexture or AddTexture is dead after this, including
// those held by texture pages.
void TexturePool::Clear() {
  int32_t stale = 0;
  for (auto& [key, e] : map_) {
    // The count was stored by Insert. If it has moved on, the DTEX storage behind the texture has
    // been shut down, so the entry is only forgotten and not destroyed.
    if (e.dtexGeneration != DTEX_shutdowncount()) {
      ++stale;
    } else if (e.owned && manager_ != nullptr) {
      manager_->DestroyTexture(e.texture);
    } else {
      delete e.texture;
    }
  }
  if (stale > 0)
    KILN_WARNING("TexturePool::Clear - %d textures outlived the dynamic-texture pool; they are dropped\n", stale);
  map_.clear();
}

bool TexturePool::LoadBank(const char* fileName, int32_t stageBits) {
  if (fileName == nullptr) return false;
  if (!FILESYS_ready()) FILESYS_init(0, 0, 0);
  ShapeBank* bank = DataPath_LoadShapeFile(fileName, 0);
  if (bank == nullptr) return false;
  const int32_t n = SHAPE_count(bank);
  // A shape that gives no texture is passed over without failing the load. If a name occurs twice
  // in the bank, the first shape wins, because MakeTexture then finds the name taken.
  for (int32_t i = 0; i < n; ++i) {
    uint32_t name = 0;
    SHAPE_entryname(bank, i, &name);
    MakeTexture(SHAPE_index(bank, i), 0, name, nullptr, 0, true, stageBits);
  }
  // The shapes lie in this block, so it can go only after the last texture has been made from it.
  MEM_free(bank);
  return true;
}

Texture* TexturePool::FindTexture(uint32_t owner, uint32_t name) const {
  // lower_bound lands on the earliest entry of the key, so the original is returned and not a
  // later clone. Past the last match it may point at another key, hence the comparison.
  const auto it = map_.lower_bound({owner, name});
  return it != map_.end() && it->first == std::make_pair(owner, name) ? it->second.texture : nullptr;
}

TexturePoolEntry* TexturePool::Insert(uint32_t owner, uint32_t name, Texture* texture, bool owned) {
  TexturePoolEntry e;
  e.owner = owner;
  e.name = name;
  e.texture = texture;
  e.owned = owned ? 1 : 0;
  e.dtexGeneration = DTEX_shutdowncount();
  // A multimap inserts after the equal keys already present.
  return &map_.insert({{owner, name}, e})->second;
}

void TexturePool::ApplyStates(Texture* texture, const StateBlock* states) const {
  if (texture == nullptr || states == nullptr) return;
  // Changes a copy, as the caller's block may serve several textures. Entry 3 always follows the
  // class, whatever the caller put there; null states leave the texture's own in place.
  StateBlock b = *states;
  b.v[3] = (TexBudget_ClassInfo(class_).options & kTexOptStoredMips) ? 1 : 0;
  texture->SetStageStates(b);
}

Texture* TexturePool::MakeTexture(const Shape* shape, uint32_t owner, uint32_t name, const StateBlock* states,
                                  int32_t, bool noPreload, int32_t stageBits) {
  // Three outcomes: an unknown key makes a texture from the shape; a known key with null states or
  // matching ones returns an existing texture; a known key with new states adds a clone. In the
  // last two cases shape and stageBits are not looked at.
  const auto [lo, hi] = map_.equal_range({owner, name});
  if (lo == hi) {
    if (shape == nullptr) return nullptr;
    Texture* t = TexturePool_CreateTexture(shape, name, class_, manager_, stageBits);
    if (t == nullptr) return nullptr;
    ApplyStates(t, states);
    if (!noPreload) t->Preload();
    Insert(owner, name, t, true);
    return t;
  }
  if (states == nullptr) return lo->second.texture;
  // Stored states carry the class's entry 3; a request is compared as it
  // would be stored, so asking twice finds the texture made the first time.
  StateBlock want = *states;
  want.v[3] = (TexBudget_ClassInfo(class_).options & kTexOptStoredMips) ? 1 : 0;
  for (auto it = lo; it != hi; ++it)
    if (SameStates(it->second.texture->Stages(), want)) return it->second.texture;
  // The range is not empty here, so there is an entry before hi; it is the one added last under
  // this key.
  const Texture* last = std::prev(hi)->second.texture;
  char text[20];
  NameText(name, ":CLONE", text, sizeof text);
  Texture* c = Texture::CreateEmpty(manager_, 0, text);
  c->CopyFrom(*last);
  c->SetName(text);
  ApplyStates(c, states);
  Insert(owner, name, c, false);
  return c;
}

TexturePoolEntry* TexturePool::AddTexture(const Texture* texture, uint32_t owner, uint32_t name,
                                          const StateBlock* states, int32_t, bool) {
  if (texture == nullptr) return nullptr;
  // Always adds an entry, even when the key is taken, so a caller wanting only one looks with
  // FindTexture first, as TexturePage::Assign does.
  Texture* c = Texture::CreateEmpty(manager_, 0, "copy");
  c->CopyFrom(*texture);
  ApplyStates(c, states);
  return Insert(owner, name, c, true);
}
