/*
 * Turns the method and material records of a model pack into layer chains, and binds streams,
 * textures and constants to them for each piece drawn. A material set indexes the pack's methods
 * and shapes, then builds its materials around methods found in, or added to, a shared cache.
 * Materials on the same method share its slot array, so a bind and its draw belong together. They
 * hold plain pointers to methods and pack data, which must outlive them. After methods are
 * rebuilt, the slot numbers stored in materials must be refreshed before drawing.
 */
#include "game/common/render/model_materials.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "game/common/app/install_paths.h"
#include "game/common/render/geom_chunks.h"
#include "game/common/render/gfx_options.h"
#include "game/common/render/r_custom_layers.h"
#include "game/common/render/r3d_object_layers.h"
#include "kiln/cmn/bytes.h"
#include "kiln/cmn/error.h"
#include "kiln/cmn/mem.h"
#include "kiln/cmn/shape.h"
#include "kiln/pc/datapath.h"
#include "library/bmgl2/include/renderstate.h"

namespace {

constexpr size_t kMethodHeader = 28;     // name, G, L, D
constexpr size_t kMethodEntry = 16;      // group, layer and constant entries
constexpr size_t kMaterialHeader = 32;   // 8 bytes, counts, variant, method name
constexpr size_t kTextureEntry = 44;
constexpr size_t kConstantEntry = 16;
constexpr size_t kPieceHeader = 48;      // streams at 40, inline entries at 44
constexpr size_t kStreamEntry = 16;
constexpr size_t kInlineEntry = 8;
constexpr uint32_t kWideVertexGroup = 4;  // group flag: 40-byte vertices
constexpr int32_t kHighlightStreamType = 16;  // the draw layer's highlight source
constexpr int kTrackFolder = 6;

MethodCache* gCache = nullptr;
std::vector<MaterialSet*> gSets;  // newest first

// Knows nothing of the record's length: the caller must already have shown that four bytes exist
// at this offset.
uint32_t Word(const uint8_t* p, size_t at) {
  ByteReader r(p + at, 4);
  return r.u32();
}

// A name that fills its field has no closing zero, so the length is capped at max.
std::string NameOf(const uint8_t* p, size_t max) {
  return std::string(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), max));
}

}  // namespace

// ---- RenderMethod -----------------------------------------------------------

bool RenderMethod::Check(const uint8_t* data, size_t size, const char* who) {
  if (!data || size < kMethodHeader) {
    KILN_ERROR("%s - method record of %zu bytes is too short\n", who, size);
    return false;
  }
  const uint64_t g = Word(data, 16), l = Word(data, 20), d = Word(data, 24);
  // The sum is 64-bit, so huge counts cannot wrap and pass the size test. With 2 groups, 5 layers
  // and 1 constant the tables end at 28 + 16 * 8 = 156, where the constants' data begins.
  const uint64_t area = kMethodHeader + kMethodEntry * (g + l + d);
  if (area > size) {
    KILN_ERROR("%s - method \"%.16s\": %llu groups, %llu layers, %llu constants do not fit %zu bytes\n", who,
               reinterpret_cast<const char*>(data), (unsigned long long)g, (unsigned long long)l,
               (unsigned long long)d, size);
    return false;
  }
  for (uint64_t i = 0; i < g; ++i) {
    const size_t at = kMethodHeader + kMethodEntry * i;
    // Widened before adding: a first entry of 0xFFFFFFFF with a count of 2 would wrap to 1 in 32
    // bits and pass. Build relies on this test when it indexes the layer entries.
    if (uint64_t(Word(data, at)) + Word(data, at + 4) > l) {
      KILN_ERROR("%s - method \"%.16s\": group %llu runs past its layer entries\n", who,
                 reinterpret_cast<const char*>(data), (unsigned long long)i);
      return false;
    }
  }
  for (uint64_t i = 0; i < d; ++i) {
    const size_t at = kMethodHeader + kMethodEntry * (g + l + i);
    // The tables were shown to fit, so size - area cannot go below zero. Offsets count from the
    // end of the tables, not from the start of the record.
    if (uint64_t(Word(data, at + 4)) + Word(data, at + 8) > size - area) {
      KILN_ERROR("%s - method \"%.16s\": constant %llu lies outside its record\n", who,
                 reinterpret_cast<const char*>(data), (unsigned long long)i);
      return false;
    }
  }
  return true;
}

// Copies the record, so the constants bound by Build point into the method's own bytes and not
// into the pack. The data must have passed Check, because Build takes the counts as they stand.
RenderMethod::RenderMethod(const uint8_t* data, size_t size, uint32_t variant)
    : record_(data, data + size), name_(NameOf(data, kMethodNameBytes)), variant_(variant) {}

RenderMethod::~RenderMethod() { Free(); }

void RenderMethod::Free() {
  material_.reset();
  ids_.clear();
  slots_.clear();
  highlights_ = false;
}

int32_t RenderMethod::LayerCount() const {
  int32_t n = 0;
  if (material_)
    for (BMGL::Layer* l = material_->mFirst; l; l = l->next) ++n;
  return n;
}

// Starts from nothing each time: another mask can give other slot numbers, and streams set from
// outside are lost. Only the record's own constants are bound again, at the end.
void RenderMethod::Build(uint32_t mask) {
  Free();
  const uint8_t* r = record_.data();
  const uint32_t g = Word(r, 16), l = Word(r, 20), d = Word(r, 24);
  const size_t layers = kMethodHeader + kMethodEntry * g;
  const size_t constants = layers + kMethodEntry * l;
  const size_t area = constants + kMethodEntry * d;
  material_ = std::make_unique<BMGL::EmptyMaterial>();

  // Each stream named by a layer entry gets an id, even when its layer is left out below; such an
  // id keeps slot -1. Sorting and dropping repeats (7, 2, 7 becomes 2, 7) is what allows the
  // binary search in FindSlot.
  for (uint32_t i = 0; i < l; ++i) ids_.push_back(StreamId{Word(r, layers + kMethodEntry * i), -1});
  std::sort(ids_.begin(), ids_.end(), [](const StreamId& a, const StreamId& b) { return a.id < b.id; });
  ids_.erase(std::unique(ids_.begin(), ids_.end(), [](const StreamId& a, const StreamId& b) { return a.id == b.id; }),
             ids_.end());

  for (uint32_t gi = 0; gi < g; ++gi) {
    const size_t at = kMethodHeader + kMethodEntry * gi;
    const uint32_t first = Word(r, at), count = Word(r, at + 4), flags = Word(r, at + 8);
    // Flags of 0 build the group under every mask; otherwise one shared bit is enough. Flags 6
    // with mask 2 are built, with 40-byte vertices because bit 4 is set; flags 4 with mask 3 are
    // skipped.
    if (flags != 0 && (flags & mask) == 0) continue;
    const int32_t argument = (flags & kWideVertexGroup) ? 40 : 32;
    for (uint32_t e = first; e < first + count; ++e) {
      const size_t le = layers + kMethodEntry * e;
      const uint32_t stream = Word(r, le), factory = Word(r, le + 4), id = Word(r, le + 8),
                     variantMask = Word(r, le + 12);
      if (variantMask != 0 && (variantMask & variant_) == 0) continue;
      BMGL::Layer* layer = BMGL::Layer::Create(int32_t(factory), int32_t(id), argument);
      if (!layer) continue;
      // The specular layer writes the highlight words; a layer of type 16
      // is a highlight stream the draw copies into them.
      if (factory == uint32_t(kLayerSpecular) || layer->mType == kHighlightStreamType) highlights_ = true;
      // Slots are numbered in layer order, the data slot ahead of the second one. If the first
      // layer uses both and the next only data, they get 0, 1 and 2; leaving a layer out moves the
      // later numbers down.
      if (layer->UsesData()) {
        for (StreamId& s : ids_)
          if (s.id == stream) s.slot = int32_t(slots_.size());
        slots_.push_back(BMGL::StreamSlot{0, nullptr});
      }
      if (layer->UsesData2()) {
        // Room for the largest draw allowed, since Bind refuses a piece of more than
        // kMaxDrawVertices vertices.
        const int64_t bytes = int64_t(layer->GetData2Size()) + int64_t(layer->GetDataSize()) * kMaxDrawVertices;
        void* block = bytes >= 1 && gCache ? gCache->GetMethodData(layer) : nullptr;
        slots_.push_back(BMGL::StreamSlot{uint32_t(bytes > 0 ? bytes : 0), block});
      }
      material_->AddLayer(layer);
    }
  }
  material_->LinkLayers();
  // Comes after the layers because SetStream needs their slots; a constant whose stream got no
  // slot is dropped.
  for (uint32_t i = 0; i < d; ++i) {
    const size_t at = constants + kMethodEntry * i;
    SetStream(Word(r, at), record_.data() + area + Word(r, at + 4), Word(r, at + 8));
  }
}

// Gives -1 both for an unknown id and for one whose layer was not built. With ids 0, 1 and 7, id 1
// is read directly, while 7 is past the table's length of 3 and goes to the search.
int32_t RenderMethod::FindSlot(uint32_t id) const {
  // Small ids are table positions when the table holds 0 .. n-1.
  if (id < 65536 && id < ids_.size() && ids_[id].id == id) return ids_[id].slot;
  auto it = std::lower_bound(ids_.begin(), ids_.end(), id, [](const StreamId& s, uint32_t v) { return s.id < v; });
  return it != ids_.end() && it->id == id ? it->slot : -1;
}

void RenderMethod::SetStream(uint32_t id, void* data, uint32_t size) {
  const int32_t slot = FindSlot(id);
  if (slot < 0 || slot >= SlotCount()) return;
  slots_[size_t(slot)] = BMGL::StreamSlot{size, data};
}

void RenderMethod::Draw(int32_t primType, int32_t count) {
  // A piece whose index bytes or transform source do not fit its streams is
  // skipped (reported by the check).
  if (!material_ || !GameLayers_CheckBinding(material_.get(), slots_.data(), count)) return;
  // For a method without highlights, state 9 is set to 0 around the draw and then put back. A
  // method with highlights leaves rs null, so the state stays as the caller set it.
  RenderState* rs = highlights_ ? nullptr : RenderState::Current();
  const int32_t highlightState = rs ? rs->State9() : 0;
  if (highlightState) rs->SetState9(0);
  material_->Draw(slots_.data(), primType, count);
  if (highlightState) rs->SetState9(highlightState);
}

// ---- MethodCache ------------------------------------------------------------

MethodCache::~MethodCache() {
  // Methods point into the data blocks: they go first.
  methods_.clear();
  data_.clear();
}

// Cuts the name to kMethodNameBytes, as Add does for its key, so a longer name still matches its
// record.
RenderMethod* MethodCache::Find(const char* name, uint32_t mask, uint32_t variant) const {
  auto it = methods_.find(Key{mask, variant, std::string(name, strnlen(name, kMethodNameBytes))});
  return it == methods_.end() ? nullptr : it->second.get();
}

bool MethodCache::Add(const UDataEntry* rmth, uint32_t mask, uint32_t variant) {
  const uint8_t* data = rmth ? rmth->ItemData() : nullptr;
  const size_t size = rmth ? rmth->DataSize() : 0;
  if (!RenderMethod::Check(data, size, "MethodCache::Add")) return false;
  Key key{mask, variant, NameOf(data, kMethodNameBytes)};
  // The first record under a key wins: a later pack with the same name, mask and variant shares
  // the method already built.
  if (methods_.count(key)) return true;
  auto method = std::make_unique<RenderMethod>(data, size, variant);
  MethodCache* saved = gCache;
  gCache = this;  // the method's second-stream blocks come from this cache
  method->Build(mask);
  gCache = saved;
  methods_.emplace(std::move(key), std::move(method));
  return true;
}

// Methods are rebuilt in place, so the pointers held by materials stay good, but slots may move:
// run MaterialSet_RefreshSlots before the next draw.
void MethodCache::RebuildAll(uint32_t mask) {
  MethodCache* saved = gCache;
  gCache = this;
  for (auto& kv : methods_) kv.second->Build(mask);
  gCache = saved;
}

void* MethodCache::GetMethodData(BMGL::Layer* layer) {
  // Layers of equal id and type share one block, whichever methods they belong to, so what one
  // writes the others see.
  auto key = std::make_pair(layer->mId, layer->mType);
  auto it = data_.find(key);
  if (it != data_.end()) return it->second.data();
  printf("Adding method data : %08x\n", uint32_t(layer->mId));
  const int64_t bytes = int64_t(layer->GetData2Size()) + int64_t(layer->GetDataSize()) * kMaxDrawVertices;
  std::vector<uint64_t>& block = data_[key];
  // Rounds up to whole 8-byte words, so 20 bytes take 3. The vector is not resized later, which
  // lets slots keep the pointer.
  block.assign(size_t((bytes + 7) / 8), 0);
  return block.data();
}

MethodCache* MethodCache_Get() { return gCache; }

// Replacing the cache destroys its methods, so material sets loaded against the old one must not
// be drawn afterwards.
void MethodCache_Create() {
  R3DObjectLayers_Register();
  delete gCache;
  gCache = new MethodCache;
}

void MethodCache_Destroy() {
  delete gCache;
  gCache = nullptr;
}

uint32_t MethodFeatureMask() { return uint32_t(GfxOptions_Get().carMethodFlags); }

// ---- ModelMaterial ----------------------------------------------------------

ModelMaterial::ModelMaterial(uint32_t tag, uint32_t idx, RenderMethod* m, const uint8_t* rec)
    : nameTag(tag), index(idx), method(m), record(rec) {}

// The array must hold one word for each slot of the method. Null gives zeros, which change nothing
// when Bind ORs them into the chunk indices; -1 marks a slot whose present contents are kept.
void ModelMaterial::SetOverrides(const int32_t* words) {
  overrides_.assign(size_t(method->SlotCount()), 0);
  if (words) std::copy(words, words + overrides_.size(), overrides_.begin());
}

// Writes straight into the method's shared slot and marks it so that Bind will not replace it.
// Call it just before this material's draw, as another material on the same method could bind over
// the slot.
void ModelMaterial::SetOverride(uint32_t key, void* data, uint32_t size) {
  const int32_t slot = method->FindSlot(key);
  if (slot < 0) return;
  if (overrides_.empty()) overrides_.assign(size_t(method->SlotCount()), 0);
  overrides_[size_t(slot)] = -1;
  method->Slots()[slot] = BMGL::StreamSlot{size, data};
}

void ModelMaterial::ResolveStream(BMGL::StreamSlot* slot, GeomChunkSet* chunks, uint32_t kind, uint32_t chunkIndex,
                                  uint32_t offset, uint32_t size, int32_t vertexCount) {
  (void)vertexCount;
  const uint8_t* base = nullptr;
  uint32_t available = 0;
  // Kinds below 256 select geometry chunks. Larger ones form the high half of an article tag: kind
  // 0x6162 with index 3 looks up 0x61620003, and index 0xFFFF becomes 0x2020, two spaces.
  if (chunks && kind < 256) {
    base = chunks->GetData(int32_t(kind), int32_t(chunkIndex & 0xFFFF), &available);
  } else if (chunks && chunks->Article()) {
    const uint32_t tag = kind << 16 | ((chunkIndex & 0xFFFF) == 0xFFFF ? 0x2020u : (chunkIndex & 0xFFFF));
    const UDataEntry* e = chunks->Article()->FindItem(tag);
    if (e && e != chunks->Article()->ItemsEnd() && e->Tag() == tag) {
      base = e->ItemData();
      available = e->DataSize();
    }
  }
  if (base && offset > available) {
    KILN_ERROR("ModelMaterial::Bind - stream offset %u lies outside its chunk of %u bytes\n", offset, available);
    base = nullptr;
  }
  *slot = BMGL::StreamSlot{size, base ? const_cast<uint8_t*>(base) + offset : nullptr};
}

int32_t ModelMaterial::Bind(int32_t vertexCount, GeomChunkSet* chunks, const uint8_t* piece, size_t pieceSize) {
  if (vertexCount < 0 || vertexCount > kMaxDrawVertices) {
    KILN_ERROR("ModelMaterial::Bind - a piece of %d vertices; at most %d\n", vertexCount, kMaxDrawVertices);
    return -1;
  }
  if (!piece || pieceSize < kPieceHeader) {
    KILN_ERROR("ModelMaterial::Bind - piece record of %zu bytes is too short\n", pieceSize);
    return -1;
  }
  const uint64_t p = Word(piece, 40), q = Word(piece, 44);
  const uint64_t inlineStart = kPieceHeader + kStreamEntry * p + kInlineEntry * q;
  if (inlineStart > pieceSize) {
    KILN_ERROR("ModelMaterial::Bind - %llu streams and %llu inline entries do not fit %zu bytes\n",
               (unsigned long long)p, (unsigned long long)q, pieceSize);
    return -1;
  }
  const uint32_t word0 = Word(piece, 0);
  // The two halves of the word have separate uses: 0x00010004 sets the bypass to 1 and returns
  // primitive type 4.
  TransformCache_SetBypass(word0 >> 16);
  BMGL::StreamSlot* slots = method->Slots();
  const int32_t n = method->SlotCount();
  const bool overriding = !overrides_.empty();
  auto kept = [&](int32_t s) { return overriding && overrides_[size_t(s)] == -1; };

  // Items go in first, then chunk streams, then inline data, so the later source wins a repeated
  // slot unless it is kept. Slots that none of them names, such as the method's own constants, are
  // left as they are.
  for (const MaterialItem& it : items)
    if (it.slot >= 0 && it.slot < n && !kept(it.slot)) slots[it.slot] = BMGL::StreamSlot{it.size, it.pointer};

  for (uint64_t i = 0; i < p; ++i) {
    ByteReader r(piece + kPieceHeader + kStreamEntry * i, kStreamEntry);
    const uint32_t id = r.u32(), offset = r.u32(), size = r.u16(), kind = r.u16(), chunk = r.u16();
    const int32_t s = method->FindSlot(id);
    if (s < 0 || s >= n) continue;
    if (kept(s)) {
      // Moves the kept pointer in place by the piece's offset, so a second Bind with the same
      // override would move it again. Draw clears the overrides after one use.
      if (slots[s].data) slots[s].data = static_cast<uint8_t*>(slots[s].data) + offset;
      continue;
    }
    // Chunk 0x0002 with override word 0x0100 selects chunk 0x0102. The OR can only set bits, so
    // the piece's index must leave the override's bits at 0 for the override to choose freely.
    const uint32_t index = overriding ? (chunk | uint32_t(overrides_[size_t(s)])) : chunk;
    ResolveStream(&slots[s], chunks, kind, index, offset, size, vertexCount);
  }
  const size_t inlineBytes = pieceSize - inlineStart;
  for (uint64_t i = 0; i < q; ++i) {
    ByteReader r(piece + kPieceHeader + kStreamEntry * p + kInlineEntry * i, kInlineEntry);
    const uint32_t id = r.u32(), offset = r.u32();
    const int32_t s = method->FindSlot(id);
    if (s < 0 || s >= n) continue;
    if (kept(s)) {
      if (slots[s].data) slots[s].data = static_cast<uint8_t*>(slots[s].data) + offset;
      continue;
    }
    if (offset > inlineBytes) {
      KILN_ERROR("ModelMaterial::Bind - inline offset %u lies outside the piece\n", offset);
      slots[s] = BMGL::StreamSlot{0, nullptr};
      continue;
    }
    // For inline data the size field carries the piece's vertex count, not a length in bytes.
    slots[s] = BMGL::StreamSlot{uint32_t(vertexCount), const_cast<uint8_t*>(piece) + inlineStart + offset};
  }
  // Sign-extended, so a low half of 0xFFFF comes back as -1 and Draw skips the piece, although its
  // streams are bound by then.
  return int32_t(int16_t(word0 & 0xFFFF));
}

bool ModelMaterial::Draw(int32_t vertexCount, GeomChunkSet* chunks, const uint8_t* piece, size_t pieceSize) {
  const int32_t type = Bind(vertexCount, chunks, piece, pieceSize);
  if (type >= 0) method->Draw(type, vertexCount);
  // Cleared even when nothing was drawn, so overrides meant for this piece do not reach the next
  // one.
  ClearOverrides();
  return type >= 0;
}

// ---- MaterialSet ------------------------------------------------------------

MaterialSet::MaterialSet(int32_t textureClass) : pool_(TextureManager::Current(), textureClass) { gSets.insert(gSets.begin(), this); }

MaterialSet::~MaterialSet() {
  Clear();
  gSets.erase(std::remove(gSets.begin(), gSets.end(), this), gSets.end());
}

void MaterialSet::Clear() {
  // Materials point to the pool's textures, which were made from the banks' shapes, so users go
  // before what they use. Only banks loaded from files are in banks_; those inside the pack are
  // not freed here.
  materials_.clear();
  pool_.Clear();
  for (ShapeBank* b : banks_) MEM_free(b);
  banks_.clear();
}

void MaterialSet::Load(const UDataEntry* root) {
  Clear();
  if (!root) return;
  const uint32_t kSf = UDATA_TAGS("sf"), kSn = UDATA_TAGS("sn"), kMt = UDATA_TAGS("mt");
  std::map<std::string, const UDataEntry*> methods;
  std::map<std::pair<uint32_t, uint32_t>, const Shape*> shapes;
  // One embedded bank anywhere in the pack, even one refused below, turns off the loading of banks
  // by file name.
  bool haveSf = root->CountItems(kSf) > 0;
  for (const UDataEntry* e = root->Items(); e && e != root->ItemsEnd(); ++e) {
    const uint8_t* data = e->ItemData();
    const uint32_t size = e->DataSize();
    if (e->Tag() == kTagRMth && data && size >= kMethodNameBytes) methods.emplace(NameOf(data, kMethodNameBytes), e);
    const ShapeBank* bank = nullptr;
    if (e->FamilyTag() == kSf && data) {
      char why[160] = {};
      if (!SHAPE_checkbank(data, size, why)) {
        KILN_WARNING("MaterialSet::Load - shape bank %04x is refused: %s\n", unsigned(e->Index()), why);
        continue;
      }
      bank = reinterpret_cast<const ShapeBank*>(data);
    } else if (e->FamilyTag() == kSn && !haveSf && data) {
      std::string name = NameOf(data, size);
      if (!name.empty() && name[0] == '\\') name.erase(0, 1);
      // The name is joined to the track folder: it must be a plain file name.
      if (!DataPath_PlainName(name.c_str())) {
        KILN_WARNING("MaterialSet::Load - bank name \"%.64s\" is not a plain file name\n", name.c_str());
        continue;
      }
      const char* folder = InstallPaths_Get(kTrackFolder);
      ShapeBank* loaded = DataPath_LoadShapeFile((std::string(folder ? folder : "") + name).c_str(), 0);
      if (!loaded) continue;
      banks_.push_back(loaded);
      bank = loaded;
    }
    if (!bank) continue;
    for (int32_t i = 0, n = SHAPE_count(bank); i < n; ++i) {
      uint32_t name = 0;
      // The key joins the entry's whole tag and the shape name, so equal names in different banks
      // stay apart; a repeat within one bank keeps the first.
      if (SHAPE_entryname(bank, i, &name)) shapes.emplace(std::make_pair(e->Tag(), name), SHAPE_index(bank, i));
    }
  }
  size_t length = 0;
  // The table is as long as the highest index plus one: materials 0 and 5 give 6 places, with 1 to
  // 4 null. A record that LoadMaterial turns down also leaves its place null.
  for (const UDataEntry* e = root->Items(); e && e != root->ItemsEnd(); ++e)
    if (e->FamilyTag() == kMt && e->IsIndexed()) length = std::max(length, size_t(e->Index()) + 1);
  materials_.resize(length);
  for (const UDataEntry* e = root->Items(); e && e != root->ItemsEnd(); ++e)
    if (e->FamilyTag() == kMt && e->IsIndexed()) LoadMaterial(e, methods, shapes);
}

void MaterialSet::LoadMaterial(const UDataEntry* mt, const std::map<std::string, const UDataEntry*>& methods,
                               const std::map<std::pair<uint32_t, uint32_t>, const Shape*>& shapes) {
  const uint8_t* data = mt->ItemData();
  const size_t size = mt->DataSize();
  const uint32_t index = mt->Index();
  if (!data || size < kMaterialHeader) {
    KILN_ERROR("MaterialSet::Load - material %u of %zu bytes is too short\n", index, size);
    return;
  }
  const uint32_t counts = Word(data, 8), variant = Word(data, 12);
  const uint64_t t = counts & 0xFFFF, c = counts >> 16;
  // Counts of 0x00020001 mean 1 texture and 2 constants: 32 + 44 + 2 * 16 = 108, where the
  // constants' data begins.
  const uint64_t area = kMaterialHeader + kTextureEntry * t + kConstantEntry * c;
  if (area > size) {
    KILN_ERROR("MaterialSet::Load - material %u: %llu textures and %llu constants do not fit %zu bytes\n", index,
               (unsigned long long)t, (unsigned long long)c, size);
    return;
  }
  for (uint64_t i = 0; i < c; ++i) {
    const size_t at = kMaterialHeader + kTextureEntry * t + kConstantEntry * i;
    if (uint64_t(Word(data, at + 4)) + Word(data, at + 8) > size - area) {
      KILN_ERROR("MaterialSet::Load - material %u: constant %llu lies outside its record\n", index,
                 (unsigned long long)i);
      return;
    }
  }
  const std::string methodName = NameOf(data + 16, kMethodNameBytes);
  if (!gCache) return;
  const uint32_t mask = MethodFeatureMask();
  // The cache is asked first, so the pack's own method record is used only when nothing is held
  // under this name, mask and variant.
  RenderMethod* method = gCache->Find(methodName.c_str(), mask, variant);
  if (!method) {
    auto it = methods.find(methodName);
    if (it != methods.end() && gCache->Add(it->second, mask, variant))
      method = gCache->Find(methodName.c_str(), mask, variant);
  }
  if (!method) return;
  const uint32_t nameTag = t > 0 ? Word(data, kMaterialHeader + 8) : kTagNTEX;
  auto m = std::make_unique<ModelMaterial>(nameTag, index, method, data);
  const size_t room = size_t(method->SlotCount());
  // Items never outnumber the method's slots. An entry whose stream has no slot is not stored and
  // takes up no room.
  for (uint64_t i = 0; i < t && m->items.size() < room; ++i) {
    const size_t at = kMaterialHeader + kTextureEntry * i;
    const uint32_t stream = Word(data, at), bank = Word(data, at + 4), name = Word(data, at + 8);
    // Word 12: 1 makes the texture for the second stage of a two-texture
    // draw (a texture is bound to the stage it was made for).
    const int32_t stageBits = Word(data, at + 12) == 1 ? 0x10000 : 0;
    StateBlock states;
    for (int k = 0; k < 7; ++k) states.v[k] = int32_t(Word(data, at + 16 + 4 * size_t(k)));
    // The key's texture with these states, a clone of it for other states,
    // or a new texture from the pack's bank shape.
    auto s = shapes.find(std::make_pair(bank, name));
    // The page lookup is asked only for bank 0; the pool comes next and a search by name alone
    // comes last. If all give null, the item is still added with a null texture.
    Texture* tex = bank == 0 && pageLookup_ ? pageLookup_(name) : nullptr;
    if (!tex) tex = pool_.MakeTexture(s != shapes.end() ? s->second : nullptr, bank, name, &states, 0, true, stageBits);
    if (!tex) tex = pool_.FindTexture(0, name);
    const int32_t slot = method->FindSlot(stream);
    if (slot >= 0) m->items.push_back(MaterialItem{tex, ModelMaterial::kTextureItemSize, slot, stream});
  }
  for (uint64_t i = 0; i < c && m->items.size() < room; ++i) {
    const size_t at = kMaterialHeader + kTextureEntry * t + kConstantEntry * i;
    const uint32_t stream = Word(data, at), offset = Word(data, at + 4), bytes = Word(data, at + 8);
    const int32_t slot = method->FindSlot(stream);
    // The pointer leads into the pack's record, not a copy, so the pack must stay loaded while the
    // material is in use.
    if (slot >= 0)
      m->items.push_back(MaterialItem{const_cast<uint8_t*>(data) + area + offset, bytes, slot, stream});
  }
  materials_[index] = std::move(m);
}

// Looks up each item's slot again by stream id. A stream the rebuilt method no longer has gets -1,
// which Bind passes over; the item stays and can regain a slot at a later rebuild.
void MaterialSet::RefreshSlots() {
  for (auto& m : materials_)
    if (m)
      for (MaterialItem& it : m->items) it.slot = m->method->FindSlot(it.streamId);
}

void MaterialSet_RefreshSlots() {
  for (MaterialSet* s : gSets) s->RefreshSlots();
}

size_t MaterialSet_Count() { return gSets.size(); }
