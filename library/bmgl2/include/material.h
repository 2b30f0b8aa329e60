// Materials: chains of layers that hold streams, transform coordinates, send
// states and draw through the render context's batches.  Layers are made by
// number through a list of factories (the game's first, the library's last).
#pragma once

#include <cstdint>

#include "library/bmgl2/include/renderstate.h"

namespace BMGL {

// A bound stream: its size or stride, and where its data lies.
struct StreamSlot {
  uint32_t size;
  void* data;
};

class Material;

struct LayerKey {
  int32_t type;
  int32_t id;
};

class Layer {
 public:
  Layer(int32_t type, int32_t id) : mType(type), mId(id) {}
  virtual ~Layer();
  Layer(const Layer&) = delete;
  Layer& operator=(const Layer&) = delete;

  // Returns the next layer to run, or null to end the draw.
  virtual Layer* Apply(StreamSlot* data, StreamSlot* data2) = 0;
  virtual void SetArgument(int32_t value) { mArgument = value; }
  virtual const LayerKey* GetDependencies(int32_t* count) {
    *count = 0;
    return nullptr;
  }
  virtual void Prepare() {}
  virtual bool UsesData() = 0;
  virtual bool UsesData2() = 0;
  virtual int32_t GetDataSize() = 0;
  virtual int32_t GetData2Size() { return 0; }

  Layer* FindNext(int32_t type, int32_t id);
  void ResolveDependencies();

  using Factory = Layer* (*)(int32_t number, int32_t id);
  static void RegisterFactory(Factory factory);
  // True when `factory` is in the list.
  static bool HasFactory(Factory factory);
  static Layer* Create(int32_t number, int32_t id, int32_t argument);
  // Forgets registered factories (the default one stays).  For tests.
  static void ResetFactories();

  // The stream pointer of dependency k (null when missing).
  void* DependencyData(int k) const;

  Layer* prev = nullptr;
  Layer* next = nullptr;
  int32_t mType;
  int32_t mId;
  int32_t mArgument = 0;
  int32_t mDataIndex = 0;
  int32_t mData2Index = 0;
  Material* mMaterial = nullptr;
  int16_t* mDependencyPositions = nullptr;
  Layer** mDependencyLayers = nullptr;
  int32_t mNumDependencies = 0;
};

Layer* DefaultLayerFactory(int32_t number, int32_t id);

class Material {
 public:
  Material();  // the standard material
  virtual ~Material();
  Material(const Material&) = delete;
  Material& operator=(const Material&) = delete;

  virtual void Draw(StreamSlot* data, int32_t primtype, int32_t count);
  Layer* AddLayer(Layer* layer);
  void LinkLayers();
  Layer* FindLayer(int32_t type, int32_t id);
  // Standard material: draws with the five slots (coordinates, colours,
  // UVs, texture, states); the caller sets the first four pointers.
  void DrawArrays(int32_t primtype, int32_t count);
  StreamSlot* Slots() { return mSlots; }
  StateBlock& States() { return mStates; }
  int32_t PositionOf(const Layer* layer) const;

  Layer* mFirst = nullptr;
  StreamSlot* mData = nullptr;

 protected:
  struct Empty {};
  explicit Material(Empty) {}

 private:
  StateBlock mStates;
  StreamSlot mSlots[5] = {};
};

// A material with no layers (the game builds its chains on it).
class EmptyMaterial : public Material {
 public:
  EmptyMaterial() : Material(Empty{}) {}
};

}  // namespace BMGL
