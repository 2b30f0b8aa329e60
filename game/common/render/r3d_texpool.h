// The textures of the car models, the model materials and the environment
// maps, keyed by {owner, four-character name}.
//
// STAND-IN: the game's texture pool (texture classes, detail preparation,
// the frontend class) is the texture pool module's; until it is in, these
// modules keep their textures in this small keyed pool: a bank's shapes
// become textures with their own stage states (owner 0), made textures keep
// the stage states they were made with, nothing is prepared or budgeted.
// Names are the four characters in memory order, read as a little-endian
// word ("ENV0" is 810962501).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class Texture;
struct Shape;
struct ShapeBank;

constexpr uint32_t R3DTexName(const char n[4]) {
  return uint32_t(uint8_t(n[0])) | uint32_t(uint8_t(n[1])) << 8 | uint32_t(uint8_t(n[2])) << 16 |
         uint32_t(uint8_t(n[3])) << 24;
}

class R3DTexPool {
 public:
  explicit R3DTexPool(int32_t textureClass) : class_(textureClass) {}
  ~R3DTexPool();
  R3DTexPool(const R3DTexPool&) = delete;
  R3DTexPool& operator=(const R3DTexPool&) = delete;

  // Loads a shape bank file and makes a texture of every shape (owner 0,
  // default stage states).  False, reported, when the bank cannot be read.
  bool LoadBank(const char* path);
  // Makes textures of every shape of a bank held elsewhere (owner 0).
  void AddBank(const ShapeBank* bank);
  // The first texture of the key, or null.
  Texture* Find(uint32_t owner, uint32_t name) const;
  // The texture of the key whose stage states are `states`, or null.
  Texture* FindWithStates(uint32_t owner, uint32_t name, const int32_t states[7]) const;
  // Makes a texture of the shape under the key with the stage states; when
  // the key already has one, the new texture shares its texels.
  Texture* Make(const Shape* shape, uint32_t owner, uint32_t name, const int32_t states[7]);
  void Clear();
  size_t Count() const { return entries_.size(); }
  int32_t TextureClass() const { return class_; }

 private:
  struct Entry {
    uint32_t owner;
    uint32_t name;
    Texture* texture;
  };
  int32_t class_;
  std::vector<Entry> entries_;
  std::vector<ShapeBank*> banks_;  // loaded by LoadBank, freed by Clear
};
