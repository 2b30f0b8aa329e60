// Articles of a track pack written from a description: the "Base" record
// (flags, bounds, sphere, object id, levels of detail), an optional
// placement "tr" 0, animation items ("Anqt" keys, "Anim" header words) and
// the geometry of piece 0 ("vt" and "df" of the vertex set, and one quad or
// triangle list per material).  The vertex set holds the given vertices,
// then each list's corners in order; a list's two streams name the world's
// "flat" method's coordinate and colour ids and read their run of the set
// without index bytes, so the track's method draws them as the collision
// reads them.  Tests and the sample data build world packs with it.
#pragma once

#include <cstdint>
#include <vector>

#include "game/common/world/anim.h"
#include "tools/lib/crp_writer.h"

// Stream ids of the world's "flat" render method that an article's lists
// name: coordinates ('vt') and colours ('df').
constexpr uint32_t kWorldFlatVertices = 0x76740000, kWorldFlatColours = 0x64660000;

struct WorldArticlePrim {
  uint16_t material = 0;
  std::vector<uint32_t> corners;  // 3 or 4 vertex indices
};

// One level of detail of the "Base" table: the "pr" lists [first, end) and
// the "vt" set it draws, out to `far` units.  Levels go near to far.
struct WorldArticleLod {
  uint8_t hasPieces = 1, hasEffects = 0;
  uint16_t first = 0, end = 0;
  uint16_t vertexSet = 0;
  uint16_t far = 0;
};
// How far an article's single default level reaches.
constexpr uint16_t kWorldWriterFar = 2000;

struct WorldArticleDesc {
  uint32_t flags = 0;
  uint32_t objectId = 0;          // LSB-first characters (ObjectId)
  std::vector<Vec4> vertices;     // bounds and sphere are taken from them
  std::vector<uint32_t> colours;  // per vertex (0xFFRRGGBB); white when short
  std::vector<WorldArticlePrim> prims;  // one list per material, in material order
  bool placed = false;
  AnimMatrix placement{};         // written as "tr" 0
  std::vector<AnimKey> keys;      // "Anqt" when not empty
  bool hasAnim = false;
  uint32_t animWords[2] = {0, 0};
  uint16_t vertexSet = 0;         // the piece's vertex chunk index
  // The levels of detail (count at byte 12, table at 100); empty: one level
  // over every list, out to kWorldWriterFar.  Level 0 is also the geometry
  // the collision and the quadtree read.
  std::vector<WorldArticleLod> lods;
  // Drawn only: the collision names an empty descriptor after the levels,
  // so the lists are not solid faces (a loose object the simulation moves).
  bool drawOnly = false;
};

// Adds an "Arti" child to the pack root.
void WorldWriter_AddArticle(CrpNode& root, const WorldArticleDesc& a);
// Adds "mt" material records with these surface words.
void WorldWriter_AddMaterials(CrpNode& root, const std::vector<uint32_t>& surfaces);
// A vertical box article from min to max (one quad on top, surface
// material 0), for bundle and quadtree tests.
WorldArticleDesc WorldWriter_Box(const Vec3& mn, const Vec3& mx, uint32_t flags = 0,
                                 uint32_t objectId = 0);
