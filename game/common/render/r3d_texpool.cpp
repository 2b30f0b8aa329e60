// STAND-IN keyed texture pool; see r3d_texpool.h.
#include "game/common/render/r3d_texpool.h"

#include <cstring>

#include "kiln/cmn/mem.h"
#include "kiln/cmn/shape.h"
#include "kiln/pc/datapath.h"
#include "library/bmgl2/include/texture.h"

namespace {

// Keeps a list of textures keyed by owner and name, where one key may hold several entries with
// different stage states. The first entry for a key is built from its shape; later ones are copies
// of that texture given their own states. Shape banks fill the list under owner 0, and the
// textures last until the pool is cleared or destroyed.
class PoolTexture : public Texture {
 public:
  PoolTexture() = default;
};

Texture* NewTexture(const Shape* shape, uint32_t name, const Texture* sameKey) {
  char text[5];
  std::memcpy(text, &name, 4);  // the name word holds the characters in memory order
  text[4] = 0;
  // A zero byte is kept and ends the name early: the bytes 'a', 7, 'b', 0 become "a?b".
  for (char& c : text)
    if (c && (c < 32 || c > 126)) c = '?';
  if (sameKey) {
    Texture* t = new PoolTexture;
    t->CopyFrom(*sameKey);
    t->SetName(text);
    return t;
  }
  return Texture::CreateFromShape(shape, TextureManager::Current(), 0, text);
}

}  // namespace

R3DTexPool::~R3DTexPool() { Clear(); }

bool R3DTexPool::LoadBank(const char* path) {
  ShapeBank* bank = DataPath_LoadShapeFile(path, 0);
  if (!bank) return false;
  // Recording the bank makes the pool free it in Clear; one passed straight to AddBank is not
  // recorded.
  banks_.push_back(bank);
  AddBank(bank);
  return true;
}

void R3DTexPool::AddBank(const ShapeBank* bank) {
  int32_t n = bank ? SHAPE_count(bank) : 0;
  for (int32_t i = 0; i < n; ++i) {
    uint32_t name = 0;
    if (!SHAPE_entryname(bank, i, &name)) continue;
    StateBlock states;
    states.InitTexture();
    Make(SHAPE_index(bank, i), 0, name, states.v);
  }
}

// Returns the earliest entry for the key, the one built from the shape, so Make never copies a
// copy.
Texture* R3DTexPool::Find(uint32_t owner, uint32_t name) const {
  for (const Entry& e : entries_)
    if (e.owner == owner && e.name == name) return e.texture;
  return nullptr;
}

Texture* R3DTexPool::FindWithStates(uint32_t owner, uint32_t name, const int32_t states[7]) const {
  for (const Entry& e : entries_)
    if (e.owner == owner && e.name == name &&
        std::memcmp(e.texture->Stages().v, states, sizeof(int32_t) * 7) == 0)
      return e.texture;
  return nullptr;
}

// Appends without looking for equal states, so a repeated call adds another copy; FindWithStates
// finds an existing one. Once the key has an entry, `shape` is ignored.
Texture* R3DTexPool::Make(const Shape* shape, uint32_t owner, uint32_t name, const int32_t states[7]) {
  Texture* t = NewTexture(shape, name, Find(owner, name));
  if (!t) return nullptr;
  StateBlock block;
  std::memcpy(block.v, states, sizeof block.v);
  t->SetStageStates(block);
  entries_.push_back(Entry{owner, name, t});
  return t;
}

void R3DTexPool::Clear() {
  // Copies first, then the textures whose texels they share.
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) delete it->texture;
  // With both lists emptied, a later Clear, such as the destructor's, deletes nothing twice.
  entries_.clear();
  for (ShapeBank* b : banks_) MEM_free(b);
  banks_.clear();
}
