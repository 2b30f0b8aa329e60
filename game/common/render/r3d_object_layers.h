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
// 32 or its id 14 or it is the shadow map (no lamp: nothing to light), else
// only itself.
//
// Vertices: primitives that the transform found outside the view or culled
// (a nonzero `and` clip code) are passed over, their vertices left as they
// were, unless the whole draw is inside or it is a strip.  When the draw has
// an index layer, each output vertex takes the source vertex its index byte
// names, and each source vertex is computed once per Apply through a
// 256-entry cache (UV pairs for the texture layers, colours for the light
// and specular layers) stamped anew by every Apply, so a later layer never
// reads an earlier layer's results.  Without one, sources and outputs run
// in step.  The shadow layer first moves at most 252 source positions into
// world space.  Game loop only: the caches are shared static state.
#pragma once

#include <cstdint>

#include "game/common/render/r_custom_layers.h"  // the layer numbers
#include "library/bmgl2/include/material.h"

// The level (0-2) a layer's first data float selects: below 0.05 level 0,
// below 0.95 level 1, else 2.
int32_t R3DObjectLayer_Level(float value);
// Source vertices computed by the layers so far (each cache miss, or each
// vertex of a draw without an index layer); tests read the difference.
uint64_t R3DObjectLayers_SourcesComputed();
BMGL::Layer* R3DObjectLayerFactory(int32_t number, int32_t id);
// Registers the factory once (the render-method cache's creation calls it).
void R3DObjectLayers_Register();
