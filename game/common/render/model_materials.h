// Model materials: each model pack's render methods ('RMth'), texture banks
// ('sf  ' inline, or 'sn  ' naming a bank file of the track folder) and
// materials ('mt  '), loaded into a MaterialSet.  Every distinct method is
// built once into a layer chain and kept in the global MethodCache, keyed by
// {feature mask, variant word, name}; a material binds a piece's streams
// into its method's slots just before the piece draws.
//
// 'RMth' record: name (16 bytes), G pass groups, L layer entries, D
// constant entries (words at 16, 20, 24), then G groups {first entry,
// count, flags, -}, L layers {stream id, factory, layer id, variant mask},
// D constants {stream id, offset, size, -} (16 bytes each) and the constant
// area.  A group is built when its flags are 0 or share a bit with the
// feature mask (flag 4: 40-byte vertices, else 32); a layer when its
// variant mask is 0 or shares a bit with the material's variant.
//
// 'mt  ' record: 8 bytes, then T textures (low half) and C constants (high
// half) at 8, the variant word at 12, the method name at 16 (16 bytes), T
// textures of 44 bytes {stream id, bank tag, shape name, -, 7 stage
// states}, C constants and the constant area.
//
// Counts and offsets are checked against the item: a record that does not
// fit is refused with a report and gets no method or material.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "game/common/render/tex_pool.h"
#include "library/bmgl2/include/material.h"
#include "support/utility/udata.h"

class GeomChunkSet;
class Texture;
struct Shape;
struct ShapeBank;

constexpr uint32_t kTagRMth = UDATA_TAG('R', 'M', 't', 'h');
constexpr uint32_t kTagNTEX = UDATA_TAG('N', 'T', 'E', 'X');
// The largest vertex count of one draw: second-stream blocks are sized for it.
constexpr int32_t kMaxDrawVertices = 252;
constexpr size_t kMethodNameBytes = 16;

class RenderMethod {
 public:
  // Copies the record; false (reported) when it does not fit its size.
  static bool Check(const uint8_t* data, size_t size, const char* who);
  RenderMethod(const uint8_t* data, size_t size, uint32_t variant);
  ~RenderMethod();
  RenderMethod(const RenderMethod&) = delete;
  RenderMethod& operator=(const RenderMethod&) = delete;

  // Builds the layer chain for the feature mask.
  void Build(uint32_t featureMask);
  void Free();
  // The slot of a stream id, or -1.  Ids below 65536 index the sorted id
  // table; larger ids (chunk tags) are searched.
  int32_t FindSlot(uint32_t streamId) const;
  void SetStream(uint32_t streamId, void* data, uint32_t size);
  // Draws the chain.  A chain that writes no highlight words (no specular
  // layer, no highlight stream) draws with the display's highlight state
  // (state 9) off: the vertex buffer's highlight words are then what an
  // earlier draw left there, which the driver would add to its colours.
  void Draw(int32_t primType, int32_t count);

  const std::string& Name() const { return name_; }
  uint32_t Variant() const { return variant_; }
  int32_t SlotCount() const { return int32_t(slots_.size()); }
  BMGL::StreamSlot* Slots() { return slots_.data(); }
  BMGL::Material* Material() { return material_.get(); }
  int32_t LayerCount() const;

 private:
  struct StreamId {
    uint32_t id;
    int32_t slot;
  };
  std::vector<uint8_t> record_;
  std::string name_;
  uint32_t variant_;
  std::unique_ptr<BMGL::Material> material_;
  std::vector<StreamId> ids_;
  std::vector<BMGL::StreamSlot> slots_;
  bool highlights_ = false;
};

class MethodCache {
 public:
  MethodCache() = default;
  ~MethodCache();
  MethodCache(const MethodCache&) = delete;
  MethodCache& operator=(const MethodCache&) = delete;

  RenderMethod* Find(const char* name, uint32_t mask, uint32_t variant) const;
  // Adds and builds the method of an 'RMth' item unless its key is there;
  // false when the record is refused.
  bool Add(const UDataEntry* rmth, uint32_t mask, uint32_t variant);
  // Builds every method again with the new mask (each keeps its key).
  void RebuildAll(uint32_t mask);
  // The second-stream block shared by every layer of the same {id, type},
  // sized for kMaxDrawVertices.
  void* GetMethodData(BMGL::Layer* layer);
  size_t Count() const { return methods_.size(); }
  size_t DataBlockCount() const { return data_.size(); }

 private:
  using Key = std::tuple<uint32_t, uint32_t, std::string>;
  std::map<Key, std::unique_ptr<RenderMethod>> methods_;
  std::map<std::pair<int32_t, int32_t>, std::vector<uint64_t>> data_;
};

// The race's (or frontend's) cache; null when none.
MethodCache* MethodCache_Get();
void MethodCache_Create();
void MethodCache_Destroy();
// The feature mask methods are built with: the graphics options' car
// method flags.
uint32_t MethodFeatureMask();

struct MaterialItem {
  void* pointer = nullptr;  // a texture, or constant data in the 'mt' record
  uint32_t size = 0;        // kTextureItemSize for a texture
  int32_t slot = -1;
  uint32_t streamId = 0xFFFFFFFFu;
};

class ModelMaterial {
 public:
  static constexpr uint32_t kTextureItemSize = 84;

  ModelMaterial(uint32_t nameTag, uint32_t index, RenderMethod* method, const uint8_t* record);
  // Puts the items and the piece's streams into the method's slots and
  // answers the piece's primitive type; -1 (reported) for a piece record
  // that does not fit its size or a draw of more than kMaxDrawVertices.
  int32_t Bind(int32_t vertexCount, GeomChunkSet* chunks, const uint8_t* piece, size_t pieceSize);
  // Per-draw overrides: one word per slot (-1: the slot keeps what the
  // object stored there).  SetOverride stores a stream for one draw.
  void SetOverrides(const int32_t* words);
  void SetOverride(uint32_t streamKey, void* data, uint32_t size);
  void ClearOverrides() { overrides_.clear(); }
  // Bind, then the method's material draws.
  bool Draw(int32_t vertexCount, GeomChunkSet* chunks, const uint8_t* piece, size_t pieceSize);

  uint32_t nameTag;
  uint32_t index;
  RenderMethod* method;
  const uint8_t* record;
  std::vector<MaterialItem> items;

 private:
  void ResolveStream(BMGL::StreamSlot* slot, GeomChunkSet* chunks, uint32_t kindWord, uint32_t chunkIndex,
                     uint32_t offset, uint32_t size, int32_t vertexCount);
  std::vector<int32_t> overrides_;
};

class MaterialSet {
 public:
  explicit MaterialSet(int32_t textureClass);
  ~MaterialSet();
  MaterialSet(const MaterialSet&) = delete;
  MaterialSet& operator=(const MaterialSet&) = delete;

  // Fills the set from a pack's root; records that do not fit are refused
  // (reported) and leave their entries empty.
  void Load(const UDataEntry* root);
  void Clear();
  ModelMaterial* Get(uint32_t index) const { return index < materials_.size() ? materials_[index].get() : nullptr; }
  size_t Size() const { return materials_.size(); }
  TexturePool& Pool() { return pool_; }
  Texture* FindTexture(uint32_t bankTag, uint32_t name) const { return pool_.FindTexture(bankTag, name); }
  // Re-resolves every item's slot after the methods were rebuilt.
  void RefreshSlots();
  // The owner's editable texture pages: a material texture whose bank tag
  // is 0 names a page by its name word and takes what the lookup gives
  // (null: the pool's own lookup).  Kept across Load and Clear.
  void SetPageLookup(std::function<Texture*(uint32_t name)> lookup) { pageLookup_ = std::move(lookup); }

 private:
  void LoadMaterial(const UDataEntry* mt, const std::map<std::string, const UDataEntry*>& methods,
                    const std::map<std::pair<uint32_t, uint32_t>, const Shape*>& shapes);
  std::vector<std::unique_ptr<ModelMaterial>> materials_;
  TexturePool pool_;  // keyed by {bank item tag, shape name}
  std::vector<ShapeBank*> banks_;  // bank files named by 'sn  ' items
  std::function<Texture*(uint32_t)> pageLookup_;
};

// Every live set (newest first).
void MaterialSet_RefreshSlots();
size_t MaterialSet_Count();
