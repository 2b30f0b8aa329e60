// Texture pools: the game's textures by (owner, four-character name).
//
// A pool makes its textures from KILN shapes through a preparation step
// that applies the texture budget's descriptor of the pool's class at the
// current detail level (tex_budget.h): large shapes are halved once, mip
// levels are made, the stored format is steered.  Asking again for a key
// with other stage states gives a copy named "<name>:CLONE" that shares the
// first texture's DTEX texture; entries of one key keep insertion order.
//
//   TexturePool pool(TextureManager::Current(), 4);
//   pool.LoadBank("common.fsh", 0);                  // owner 0, every shape
//   Texture* shadow = pool.FindTexture(0, TexPool_Name("SHAD"));
//
// Names are the four characters in memory order read as a little-endian
// word (TexPool_Name("ABCD") == 'A' | 'B' << 8 | 'C' << 16 | 'D' << 24), as a
// bank's directory stores them.  Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>

#include "library/bmgl2/include/texture.h"

struct Shape;

// The four characters of `text` (NUL-padded when shorter) as a name word.
uint32_t TexPool_Name(const char* text);

struct TexturePoolEntry {
  uint32_t owner = 0;   // 0 for bank textures, else the owning object's value
  uint32_t name = 0;    // TexPool_Name form
  Texture* texture = nullptr;
  uint8_t spare = 0;
  uint8_t owned = 0;    // 1: made here, destroyed through TextureManager::DestroyTexture
  int32_t dtexGeneration = 0;  // DTEX_shutdowncount() when the entry was added
};

class TexturePool {
 public:
  // `cls` is the budget class (0-5) every texture of the pool is prepared with.
  TexturePool(TextureManager* manager, int32_t cls);
  ~TexturePool();
  TexturePool(const TexturePool&) = delete;
  TexturePool& operator=(const TexturePool&) = delete;

  // Destroys every texture (owned ones through the manager, copies by
  // delete) and empties the pool.  Textures whose DTEX pool was shut down
  // since they were added are only dropped (their DTEX memory is gone;
  // destroying them would touch it), with a report.
  void Clear();
  // Loads a shape bank from the data roots and makes a texture of every
  // directory entry in order (owner 0, the entry's name, no states, not
  // preloaded); the bank is freed afterwards.  False, nothing added, when
  // it cannot be loaded.
  bool LoadBank(const char* fileName, int32_t stageBits);
  // The first texture of that exact key, or null.
  Texture* FindTexture(uint32_t owner, uint32_t name) const;
  // The texture of the key: made from the shape when the key is new; the
  // first entry when `states` is null or an entry has equal states;
  // otherwise a ":CLONE" copy of the key's last entry with these states.
  // `flag` is not read.  Null when the shape is null and the key is new.
  Texture* MakeTexture(const Shape* shape, uint32_t owner, uint32_t name, const StateBlock* states,
                       int32_t flag, bool noPreload, int32_t stageBits);
  // Adds a copy of `texture` (sharing its DTEX texture), with the states
  // applied when given, as an owned entry after the key's existing ones.
  // `value` is not read.
  TexturePoolEntry* AddTexture(const Texture* texture, uint32_t owner, uint32_t name,
                               const StateBlock* states, int32_t value, bool noPreload);
  // With states: copies them, sets entry 3 to 1 when the class has the
  // stored-mips option, else 0, and gives them to the texture.
  void ApplyStates(Texture* texture, const StateBlock* states) const;

  int32_t Class() const { return class_; }
  TextureManager* Manager() const { return manager_; }
  size_t Size() const { return map_.size(); }
  // Every entry, ordered by owner, then name, then insertion.
  using Map = std::multimap<std::pair<uint32_t, uint32_t>, TexturePoolEntry>;
  const Map& Entries() const { return map_; }

 private:
  TexturePoolEntry* Insert(uint32_t owner, uint32_t name, Texture* texture, bool owned);

  TextureManager* manager_;
  int32_t class_;
  Map map_;
};

// The prepared creation: the shape prepared for `cls` at the current
// level, a name below 32 read as "CAR" + ('0' + name), the texture named
// with the four characters and six blanks; mip word = the mip level count
// when mip-maps are usable, OR the stage bits when the driver takes
// two-stage texturing (states 65 and 66).
Texture* TexturePool_CreateTexture(const Shape* shape, uint32_t name, int32_t cls,
                                   TextureManager* manager, int32_t stageBits);
// Prepares the shape the same way and reloads the texture's texels from it.
void TexturePool_ReloadTexture(Texture* texture, const Shape* shape, uint32_t name, int32_t cls);

// The preparation of one shape for a class (on the stack of the creation):
// format steering, halving, the working copy, the mip chain.  Release (or
// the destructor) frees the temporary shapes and restores the default
// format preference lists.
struct TexturePrep {
  bool modified = false;
  int32_t mipLevels = 0;         // levels after level 0 the class asks for
  bool usesStoredMips = false;   // the class halves by stored levels
  const Shape* use = nullptr;    // the shape to create from
  const Shape* caller = nullptr;
  Shape* copy = nullptr;         // "RTex:SHPconv", or null
  Shape* shrunk = nullptr;       // halved shape, or null
  Shape* unpacked = nullptr;     // unpacked copy of a packed shape, or null
  Shape* chain = nullptr;        // level 0 and its mip levels, or null

  // `withMips`: also build the chain of mipLevels levels behind level 0
  // (DTEX reads every level of a mip-mapped texture from the shape).
  void Prepare(const Shape* shape, int32_t cls, bool withMips);
  void Release();
  ~TexturePrep() { Release(); }
};

// A shape holding its level 0 and `levels` smaller levels one after
// another (position word bits 28-31 = levels): the shape's own stored
// levels when `stored` is set and they lie inside its memory block, else
// each level point-sampled from the one before.  Null for a shape that is
// not square or a type without a pixel size.
Shape* TexPrep_MipChain(const Shape* shape, int32_t levels, bool stored);
// The shape's next stored mip level as a shape of its own ("ShrinkMIP":
// the header and levels 1..n, width and height halved, n - 1 levels
// recorded); null when the shape records no stored level or its block
// does not hold them.
Shape* TexPrep_ShrinkMip(const Shape* shape);
