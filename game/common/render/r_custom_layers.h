// The game's layer factory: the game's own layers, asked before the 3D
// library's default factory.
//
// STAND-IN: only the layers the render batches need are made: untransformed
// coordinates (32776), indexed transformed coordinates (32777, without the
// transform cache), indexed colours (32780), indexed texture coordinates
// (32781) and transformed coordinates (32782, without back-face planes).
// The ambient, alpha, animated-UV, false-sort, object lighting and headlight
// layers come with the game layers.
#pragma once

#include <cstdint>

namespace BMGL {
class Layer;
}

constexpr int32_t kLayerUntransformedCoords = 32776;
constexpr int32_t kLayerTransformIndexCoords = 32777;
constexpr int32_t kLayerIndexedColour = 32780;
constexpr int32_t kLayerIndexedUV = 32781;
constexpr int32_t kLayerTransformCoords = 32782;

BMGL::Layer* GameLayerFactory(int32_t number, int32_t id);
// Registers GameLayerFactory once (graphics start-up).
void RegisterGameLayers();
// Empties the indexed-transform cache (views and objects call it before
// they draw); the stand-in layers keep no cache.
void TransformCache_Reset();
