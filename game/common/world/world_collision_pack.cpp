/*
 * Decodes collision data from the track pack and from the wall edge file.
 * WorldCollision_ExtractFaces walks the pack's articles directly and uses their vertices unplaced,
 * while the bundle build brings its own placed vertices; both end in
 * WorldCollision_FacesFromLists, which turns primitive lists into triangles and quads. The edge
 * file goes from WorldCollision_ReadEdgeFile to WorldCollision_ParseEdges, which splits walls into
 * edge elements under a budget. Elements are appended to the caller's list, and filing them in a
 * tree is left to the caller.
 */
#include "game/common/world/world_collision_pack.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "game/common/app/app_main.h"
#include "game/common/world/geom_util.h"
#include "kiln/cmn/bytes.h"
#include "kiln/cmn/error.h"
#include "kiln/pc/datapath.h"
#include "support/utility/udata.h"

namespace {

// Item `family` + `index` of a node, or null.
const UDataEntry* IndexedItem(const UDataEntry* node, uint32_t family, uint16_t index) {
  const UDataEntry* e = node->FindItemRange(family, index, index);
  // The end pointer and an entry with another index both count as not found, so callers need only
  // a null test.
  if (!e || e == node->ItemsEnd() || !e->IsIndexed() || e->Index() != index) return nullptr;
  return e;
}

const UDataEntry* Item(const UDataEntry* node, uint32_t tag) {
  const UDataEntry* e = node->FindItem(tag);
  return (e && e != node->ItemsEnd()) ? e : nullptr;
}

// Keeps the top five bits of each channel and ignores the highest byte. 0xFF8040 gives 31, 16 and
// 8, packed as 0x7E08; bit 15 stays clear, so the result is not negative.
int16_t Rgb555(uint32_t colour) {
  uint32_t r = (colour >> 16) & 0xFF, g = (colour >> 8) & 0xFF, b = colour & 0xFF;
  return static_cast<int16_t>(((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
}

bool SamePoint(const Vec4& a, const Vec4& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

}  // namespace

// A missing or too short material reads as surface 0, which FacesFromLists handles as a plain
// wall.
uint32_t WorldCollision_MaterialSurface(const UDataEntry* root, uint16_t index) {
  const UDataEntry* mt = IndexedItem(root, UDATA_TAGS("mt"), index);
  if (!mt || !mt->ItemData()) return 0;
  ByteReader r(mt->ItemData(), mt->DataSize());
  uint32_t s = r.u32();
  return r.ok() ? s : 0;
}

size_t WorldCollision_FacesFromLists(const UDataEntry* root, const UDataEntry* art,
                                     uint32_t firstList, uint32_t endList, const Vec4* verts,
                                     uint32_t vcount, const UDataEntry* df, bool walls,
                                     const char* who, std::vector<WTreeElem*>* out) {
  if (!df || !df->ItemData()) return 0;
  const uint32_t ccount = df->DataSize() / 4;
  ByteReader cr(df->ItemData(), df->DataSize());
  size_t made = 0;
  // The list range is half open: endList is not read, and firstList equal to endList yields
  // nothing.
  for (uint32_t li = firstList; li < endList; ++li) {
    const UDataEntry* pr = IndexedItem(art, UDATA_TAGS("pr"), static_cast<uint16_t>(li));
    if (!pr || !pr->ItemData()) continue;
    PrimList list(pr->ItemData(), pr->DataSize());
    if (!list.Valid()) {
      KILN_WARNING("%s - primitive list %u is truncated\n", who, li);
      continue;
    }
    const uint32_t surface = WorldCollision_MaterialSurface(root, list.Material());
    // The test uses the full 32-bit word: 0x30 has nothing outside 0xF0 and is skipped, while 0x31
    // and 0x130 are kept.
    if (walls && (surface & ~0xF0u) == 0) continue;
    const int corners = list.VertsPerPrim();
    if (corners != 3 && corners != 4) continue;
    const uint8_t* vs = list.FindStream(WTag("vt  "), 0, nullptr);
    const uint8_t* cs = list.FindStream(WTag("df  "), 0, nullptr);
    if (!vs || !cs) continue;
    const uint32_t prims = list.PrimCount(pr->Value());
    for (uint32_t k = 0; k < prims; ++k) {
      uint32_t vi[4], ci[4];
      // Stream offsets are in bytes, so they are divided by the element size, 16 for a vertex and
      // 4 for a colour, to become index offsets.
      if (!list.GetIndices(k, vi, PrimList::StreamOffset(vs) / 16, PrimList::StreamRecord(vs)) ||
          !list.GetIndices(k, ci, PrimList::StreamOffset(cs) / 4, PrimList::StreamRecord(cs)))
        break;
      bool inside = true;
      // Both indices are checked before use. A bad one ends this list only; faces already made
      // from it stay, and the next list is still read.
      for (int j = 0; j < corners; ++j) inside = inside && vi[j] < vcount && ci[j] < ccount;
      if (!inside) {
        KILN_WARNING("%s - primitive %u of list %u indexes past its vertices\n", who, k, li);
        break;
      }
      const Vec4* c[4];
      int16_t s[4];
      for (int j = 0; j < corners; ++j) {
        c[j] = &verts[vi[j]];
        cr.seek(4ull * ci[j]);
        s[j] = Rgb555(cr.u32());
      }
      // Three corners with the same x and z stand on one vertical line and span no area, so the
      // primitive is dropped. Ordinary upright walls differ in x or z and pass.
      if (c[0]->x == c[1]->x && c[0]->x == c[2]->x && c[0]->z == c[1]->z && c[0]->z == c[2]->z)
        continue;
      const uint16_t word = static_cast<uint16_t>(surface);
      if (corners == 4) {
        // A quad bent by more than 0.04 is split along the diagonal from corner 0 to corner 2, and
        // both halves keep the surface word and their corners' shades. Quads with surface 0 stay
        // whole however bent they are.
        if (surface != 0 && GeomUtil_QuadNonPlanarity(c[0], c[1], c[2], c[3]) > 0.04f) {
          out->push_back(new WTreeElem_Tri(c[0], c[1], c[2], s[0], s[1], s[2], word));
          out->push_back(new WTreeElem_Tri(c[0], c[2], c[3], s[0], s[2], s[3], word));
          made += 2;
        } else {
          out->push_back(new WTreeElem_Quad(c[0], c[1], c[2], c[3], s[0], s[1], s[2], s[3], word));
          ++made;
        }
      } else {
        if (SamePoint(*c[0], *c[1]) || SamePoint(*c[0], *c[2]) || SamePoint(*c[1], *c[2]))
          continue;
        out->push_back(new WTreeElem_Tri(c[0], c[1], c[2], s[0], s[1], s[2], word));
        ++made;
      }
    }
  }
  return made;
}

size_t WorldCollision_ExtractFaces(const UDataEntry* root, WTree* tree,
                                   std::vector<WTreeElem*>* out, bool walls) {
  if (!root || !root->GetData()) return 0;
  size_t made = 0;
  const uint32_t arti = UDATA_TAGS("Arti");
  const UDataEntry* first = root->FindChildRange(arti);
  const UDataEntry* end = root->ChildrenEnd();
  // Stops at the first child with another tag, so it relies on the "Arti" children lying next to
  // each other.
  for (const UDataEntry* art = first; art && art < end && art->Tag() == arti; ++art) {
    const UDataEntry* base = Item(art, UDATA_TAGS("Base"));
    if (!base || !base->ItemData()) continue;
    ByteReader b(base->ItemData(), base->DataSize());
    // Bit 0x40 lies in the first byte of the flags, so one byte is enough; the piece number
    // follows at byte 4.
    const uint8_t flags = b.u8();
    b.seek(4);
    const uint32_t n = b.u32();
    if (!b.ok() || (flags & 0x40)) continue;
    // Piece 2 starts at byte 124. The 64-bit product keeps a huge n from wrapping round to an
    // offset inside the record.
    if (!b.seek(100 + 12ull * n)) continue;
    const uint8_t hasGeometry = b.u8();
    b.skip(3);
    const uint16_t prFirst = b.u16();
    const uint16_t prEnd = b.u16();
    const uint16_t vertexSet = b.u16();
    if (!b.ok() || !hasGeometry) continue;

    const UDataEntry* vt = IndexedItem(art, UDATA_TAGS("vt"), vertexSet);
    const UDataEntry* df = IndexedItem(art, UDATA_TAGS("df"), vertexSet);
    if (!vt || !df || !vt->ItemData() || !df->ItemData()) continue;
    const uint32_t vcount = vt->Value();
    // The count is stored apart from the data, so it is checked against the size before reading.
    // In 32 bits, 0x10000000 vertices times 16 would wrap to 0 and pass.
    if (static_cast<uint64_t>(vcount) * 16 > vt->DataSize()) {
      KILN_WARNING("WorldCollision_ExtractFaces - %u vertices do not fit their chunk\n", vcount);
      continue;
    }
    Vec4* verts = tree->AllocVertices(vcount ? vcount : 1);
    ByteReader vr(vt->ItemData(), vt->DataSize());
    bool vertsInside = true;
    for (uint32_t i = 0; i < vcount; ++i) {
      verts[i].x = vr.f32();
      verts[i].y = vr.f32();
      verts[i].z = vr.f32();
      verts[i].w = vr.f32();
      vertsInside = vertsInside && World_PointInside(verts[i].x, verts[i].y, verts[i].z);
    }
    // Faces reaching outside the world would be filed into every leaf down
    // to the deepest level: the article is left out whole.
    if (!vertsInside) {
      KILN_WARNING("WorldCollision_ExtractFaces - an article has vertices outside the world; left "
                   "out\n");
      continue;
    }
    made += WorldCollision_FacesFromLists(root, art, prFirst, prEnd, verts, vcount, df, walls,
                                          "WorldCollision_ExtractFaces", out);
  }
  return made;
}

namespace {
// These factors scale the budgets with the number of walls; the floors below take over for small
// files.
constexpr size_t kEdgePiecesPerWall = 16;
constexpr size_t kEdgeEntriesPerWall = 64;
// Small files may still hold a few walls as long as the world.
constexpr size_t kEdgePiecesFloor = 4096;
constexpr size_t kEdgeEntriesFloor = 65536;
// Walls parsed between looks at the interrupt mark.
constexpr size_t kEdgeInterruptStride = 1024;
}  // namespace

// The floor holds up to 256 walls, since 16 x 256 = 4096; 1000 walls may make 16000 pieces.
size_t WorldCollision_EdgePieceBudget(size_t walls) {
  return std::max(kEdgePiecesFloor, kEdgePiecesPerWall * walls);
}

// Here the floor holds up to 1024 walls, since 64 x 1024 = 65536.
size_t WorldCollision_EdgeEntryBudget(size_t walls) {
  return std::max(kEdgeEntriesFloor, kEdgeEntriesPerWall * walls);
}

// Returns the number of records the size allows, including walls left out below, and the caller
// derives the tree entry budget from that number.
size_t WorldCollision_ParseEdges(const uint8_t* data, size_t size, std::vector<WTreeElem*>* out) {
  if (size < 4) return 0;
  // The count comes from the size, not from the four leading bytes: 60 bytes hold (60 - 4) / 28 =
  // 2 walls, and a partial record at the end is ignored. The size test above keeps the subtraction
  // from wrapping.
  const size_t count = (size - 4) / 28;
  const size_t budget = WorldCollision_EdgePieceBudget(count);
  size_t pieces = 0;
  ByteReader r(data, size);
  for (size_t i = 0; i < count; ++i) {
    if (i % kEdgeInterruptStride == 0 && App_Interrupted()) break;
    r.seek(4 + 28 * i);
    const uint8_t value = r.u8();
    r.skip(3);
    Vec4 a{}, b{};
    a.x = r.f32();
    a.y = r.f32();
    a.z = r.f32();
    b.x = r.f32();
    b.y = r.f32();
    b.z = r.f32();
    if (!r.ok()) break;
    if (!World_PointInside(a.x, a.y, a.z) || !World_PointInside(b.x, b.y, b.z)) {
      KILN_WARNING("WorldCollision_ParseEdges - wall %zu from (%g, %g, %g) to (%g, %g, %g) is not "
                   "inside the world; left out\n", i, static_cast<double>(a.x),
                   static_cast<double>(a.y), static_cast<double>(a.z), static_cast<double>(b.x),
                   static_cast<double>(b.y), static_cast<double>(b.z));
      continue;
    }
    // The pieces are counted before the split, so a wall that would cross the budget adds none of
    // its edges, and parsing ends there.
    pieces += static_cast<size_t>(WTreeElem_Edge::PieceCount(a, b));
    if (pieces > budget) {
      KILN_WARNING("WorldCollision_ParseEdges - the walls from %zu on would split into more than %zu "
                   "edges, the most %zu walls may make; they are left out\n", i, budget, count);
      break;
    }
    WTreeElem_Edge::AppendSplit(a, b, value, out);
  }
  return count;
}

// False means only that the file could not be loaded. A loaded file without a single usable wall
// still returns true, and BWorld_LoadEdges then derives no edges.
bool WorldCollision_ReadEdgeFile(const std::string& path, std::vector<WTreeElem*>* out, size_t* walls) {
  std::vector<uint8_t> data;
  if (!DataPath_LoadBytes(path.c_str(), &data)) return false;
  const size_t n = WorldCollision_ParseEdges(data.data(), data.size(), out);
  if (walls) *walls = n;
  return true;
}
