// Collision elements read from a track pack's articles and wall edges read
// from an edge file.
//
// STAND-IN: this reads what the world's collision build will read through
// the world bundles, in the simplest form (no object definitions, no
// placement matrices, no edge derivation).  The world-bundles work replaces
// it; until then tools and tests fill a collision tree with it.
//
// Where a primitive list's surface word lives: the list names a material by
// the low half of its second word; the material is the root item "mt" with
// that index, and the first 32-bit word of its record is the surface word.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "game/common/world/wtree.h"

class UDataEntry;

// The surface word of material `index` (0 when the pack has no such
// material).
uint32_t WorldCollision_MaterialSurface(const UDataEntry* root, uint16_t index);

// Appends a face per 3- or 4-cornered primitive of every collidable
// article under root.  Vertices are copied into storage owned by `tree`.
// An article with a vertex outside the world (World_PointInside) is
// reported and left out.
// With `walls` set, lists whose surface word has no bit outside 0xF0 (walls
// without cover bits) are left out.  Returns the number of faces appended.
size_t WorldCollision_ExtractFaces(const UDataEntry* root, WTree* tree,
                                   std::vector<WTreeElem*>* out, bool walls);

// Edge file records (28 bytes after a 4-byte header): value byte, three
// padding bytes, two endpoints of three floats.  Long edges are split; a
// wall with an end outside the world (non-finite, or beyond the world's
// square) is reported and left out.
void WorldCollision_ParseEdges(const uint8_t* data, size_t size, std::vector<WTreeElem*>* out);
// False when the file cannot be read.
bool WorldCollision_ReadEdgeFile(const std::string& path, std::vector<WTreeElem*>* out);
