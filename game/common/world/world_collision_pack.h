// Collision elements read from a track pack's articles and wall edges read
// from an edge file.
//
// A pack-level shortcut for tools, benchmarks and tests: every article's
// faces as they stand in the pack (no object definitions, placements or
// edge derivation).  The world's own build goes through its bundles
// (world_collide_articles.h).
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

// Appends a face per 3- or 4-cornered primitive of the article's primitive
// lists ("pr" firstList .. endList - 1) over its vertices `verts` (vcount
// of them, placed, in storage that outlives the faces) with the corner
// colours of its "df" item.  Lists with a bad header or an index past the
// vertices or colours are reported as "<who> - ..." and end early.  With
// `walls`, as below.  Returns the number of faces appended.
size_t WorldCollision_FacesFromLists(const UDataEntry* root, const UDataEntry* article,
                                     uint32_t firstList, uint32_t endList, const Vec4* verts,
                                     uint32_t vcount, const UDataEntry* df, bool walls,
                                     const char* who, std::vector<WTreeElem*>* out);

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
// square) is reported and left out.  The split work is bounded by the
// file's size: the pieces of all walls together stay within
// WorldCollision_EdgePieceBudget; the walls past it are left out with a
// warning.  An interrupt of the program (App_Interrupted) ends the parse.
// Returns the number of wall records in the file.
size_t WorldCollision_ParseEdges(const uint8_t* data, size_t size, std::vector<WTreeElem*>* out);
// False when the file cannot be read; *walls receives the number of wall
// records.
bool WorldCollision_ReadEdgeFile(const std::string& path, std::vector<WTreeElem*>* out,
                                 size_t* walls = nullptr);
// The edges an edge file of that many wall records may make, and the tree
// entries they may take: a wall a few metres long is one edge filed in one
// or two leaves; these leave room for long walls and crowded places while
// keeping a hostile file (identical long walls) to a few kilobytes per wall.
size_t WorldCollision_EdgePieceBudget(size_t walls);
size_t WorldCollision_EdgeEntryBudget(size_t walls);
