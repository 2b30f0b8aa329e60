// The game's layer factory and its own layers, asked before the 3D library's
// default factory (RegisterGameLayers at graphics start-up).
//
// Every game layer holds 32 as its argument until SetArgument gives the
// pass's vertex size (32 or 40).  Layer types and ids the layers look for:
// type 1 coordinates (id 6 normals, id 7 positions, id kLayerIdPlanes the
// per-primitive planes {nx, ny, nz, d}), type 2 texture coordinates, type 5
// colours.
//
// Layers by factory number (streams: data / data2, bytes per vertex):
//   kLayerUVAnimate            data = UVAnimateParams; writes UV pair 1
//                              (argument 32) or 2 (argument 40) from the
//                              nearest earlier UV layer's stream
//   kLayerFullAmbient          colours (type 5); data2 = 252 opaque white
//                              words, refilled after LayerFullAmbient_Refresh
//   kLayerSetAlpha             colours (type 5); data2 = the earlier colour
//                              stream with alpha 255
//   kLayerAmbient              data = one ARGB word written to every vertex
//   kLayerUntransformedCoords  coordinates (type 1) held for other layers
//   kLayerTransformIndexCoords data = one index byte per drawn vertex into
//                              the earlier coordinate stream (at most
//                              kTransformCacheVertices sources), transformed
//                              through the transform cache; back faces culled
//                              with the planes layer when there is one
//   kLayerIndexedColour        data = index bytes into the earlier colours
//   kLayerIndexedUV            data = index bytes into the earlier UV pairs
//   kLayerTransformCoords      data = 16-byte positions; back faces culled
//                              with the planes layer when there is one
//   kLayerFalseSort1/2         around a transparent pass: depth write off
//                              and back on, or driver state 7 off and on
//                              (choice by the sort-layer mode and
//                              CurrentDrawKey)
// The headlight layers (32770, 32771, 32772, 32785) are night_lighting.h's.
// The object lighting layers (33024-33029) are r3d_object_layers.h's, made
// by a factory of their own: their numbers answer null here.
#pragma once

#include <cstddef>
#include <cstdint>

namespace BMGL {
class Layer;
class Material;
struct StreamSlot;
}  // namespace BMGL

constexpr int32_t kLayerUVAnimate = 32769;
constexpr int32_t kLayerHeadlightVertex = 32770;
constexpr int32_t kLayerHeadlightVertexOpaque = 32771;
constexpr int32_t kLayerHeadlightUV = 32772;
constexpr int32_t kLayerFullAmbient = 32773;
constexpr int32_t kLayerSetAlpha = 32774;
constexpr int32_t kLayerAmbient = 32775;
constexpr int32_t kLayerUntransformedCoords = 32776;
constexpr int32_t kLayerTransformIndexCoords = 32777;
constexpr int32_t kLayerIndexedColour = 32780;
constexpr int32_t kLayerIndexedUV = 32781;
constexpr int32_t kLayerTransformCoords = 32782;
constexpr int32_t kLayerFalseSort1 = 32783;
constexpr int32_t kLayerFalseSort2 = 32784;
constexpr int32_t kLayerHeadlightAmbient = 32785;
constexpr int32_t kLayerSpecularTexture = 33024;
constexpr int32_t kLayerSkyMapTexture = 33025;
constexpr int32_t kLayerShadowMapTexture = 33026;
constexpr int32_t kLayerLight = 33028;
constexpr int32_t kLayerSpecular = 33029;

// Layer type of the indexed transform and of the false-sort layers; id of
// the per-primitive plane stream (a coordinate layer, type 1).
constexpr int32_t kLayerTypeIndexCoords = 32777;
constexpr int32_t kLayerTypeFalseSort = 32768;
constexpr int32_t kLayerIdPlanes = 32768;

// Sources a cached indexed transform takes (its buffers' size).
constexpr int32_t kTransformCacheVertices = 256;
constexpr int32_t kTransformCacheEntries = 4;

// The animated-UV layer's data: five 32-bit words as the model's material
// constants hold them.
struct UVAnimateParams {
  int32_t mode;        // 0 scroll v, 1 frame step, 2 sway; others write nothing
  int32_t speed;       // signed
  int32_t frames;      // frame step: frame count (0: no step)
  int32_t frameWidth;  // frame step: frame width in 128ths of the texture
  int32_t rowHeight;   // frame step: row height in 128ths
};
// Bytes of the record the layer reads (the five words above).
constexpr uint32_t kUVAnimateParamBytes = 20;

BMGL::Layer* GameLayerFactory(int32_t number, int32_t id);
// Registers GameLayerFactory once (graphics start-up).
void RegisterGameLayers();

// Empties the indexed-transform cache (views and objects call it before
// they draw).
void TransformCache_Reset();
// Bit 9 (512) of a render method's flags: the next indexed transform is
// done afresh, without the cache (the geometry moves between draws).
void TransformCache_SetBypass(uint32_t methodFlags);
// Test view: a bypass is set for the next indexed transform.
bool TransformCache_BypassPending();
// Test view: the cache entry holding a source array (-1 when none).
int32_t TransformCache_EntryOf(const void* source, int32_t count);

// The tick count the animated-UV layer reads (null: TIMER_ticks).
using LayerTickSource = int32_t (*)();
void GameLayers_SetTickSource(LayerTickSource source);

// Set at each track load: the next full-ambient layer refills its white
// stream.
void LayerFullAmbient_Refresh();

// The sort key of the bucket entry being drawn; the drawable bundles set it
// before each draw (the false-sort layers read it).
extern uint64_t CurrentDrawKey;

// Model packs whose streams the sway animation may read: its phase is the
// UV stream's offset in the pack that holds it (0 outside every pack), so
// frames do not depend on where the pack was loaded.  Model loaders add a
// pack when it is loaded and remove it before it is freed.
void LayerPacks_Add(const void* data, size_t bytes);
void LayerPacks_Remove(const void* data);
// The offset of an address in its registered pack, 0 when none holds it.
uint32_t LayerPacks_Offset(const void* address);

// Checks a method's streams as bound for a draw of `count` vertices
// (slots in the material's stream order): every index byte of the indexed
// layers names an entry of its source stream, and an indexed transform's
// source has at most kTransformCacheVertices positions.  Reports the first
// fault and answers false (the caller then skips the draw).
bool GameLayers_CheckBinding(BMGL::Material* material, const BMGL::StreamSlot* slots,
                             int32_t count);
