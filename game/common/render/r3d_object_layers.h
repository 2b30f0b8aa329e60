// The object lighting layers: game layers that dress the car models from
// the current object's lighting record (r3d_lighting.h).  Each reads the
// normals (1, 6), the positions (1, 7) and the index layer (32777) as its
// dependencies 0-2 (16-byte vectors per vertex).
//
//   33024 specular texture: environment UVs from view-space normals
//   33025 sky map: UVs projected from above along the track
//   33026 shadow map: UVs from the nearest lamp's projection rows
//   33028 light: diffuse vertex colours {intensity, diffuse, colour index}
//   33029 specular: a highlight into the specular word
//
// A texture layer with no texture skips its whole pass when its argument is
// 32 or its id 14, else only itself.  Every vertex of a draw is computed
// (culled primitives included) straight from its source vertex.
#pragma once

#include <cstdint>

#include "game/common/render/r_custom_layers.h"  // the layer numbers
#include "library/bmgl2/include/material.h"

// The level (0-2) a layer's first data float selects: below 0.05 level 0,
// below 0.95 level 1, else 2.
int32_t R3DObjectLayer_Level(float value);
BMGL::Layer* R3DObjectLayerFactory(int32_t number, int32_t id);
// Registers the factory once (the render-method cache's creation calls it).
void R3DObjectLayers_Register();
