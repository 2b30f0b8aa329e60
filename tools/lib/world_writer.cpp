/*
 * Turns an article description into the tagged items of a pack node. The order matters: grouping
 * the faces by material fixes where each list's run starts in the vertex set, the vertex and list
 * items are written from those runs, and the "Base" record comes after them because its default
 * level needs the number of lists. Placement and animation items are added only when the
 * description has them.
 */
#include "tools/lib/world_writer.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "tools/lib/scene_writer.h"

void WorldWriter_AddMaterials(CrpNode& root, const std::vector<uint32_t>& surfaces) {
  for (size_t i = 0; i < surfaces.size(); ++i) {
    // The item's index is the surface's position in the list. Each record is 32 bytes: four words
    // and a 16-byte name padded with zeros.
    CrpItem& mt = root.AddItem(UDATA_TAGS("mt"), static_cast<uint16_t>(i));
    mt.data.u32(surfaces[i]);
    mt.data.u32(0);
    mt.data.u32(0);
    mt.data.u32(0);
    char method[16] = "flat";
    mt.data.bytes(method, sizeof method);
  }
}

void WorldWriter_AddArticle(CrpNode& root, const WorldArticleDesc& a) {
  CrpNode& art = root.AddChild(UDATA_TAGS("Arti"));
  Vec3 mn{1e30f, 1e30f, 1e30f}, mx{-1e30f, -1e30f, -1e30f};
  for (const Vec4& v : a.vertices) {
    mn = Vec3{std::fmin(mn.x, v.x), std::fmin(mn.y, v.y), std::fmin(mn.z, v.z)};
    mx = Vec3{std::fmax(mx.x, v.x), std::fmax(mx.y, v.y), std::fmax(mx.z, v.z)};
  }
  // Without this the inverted starting bounds would remain, and squaring 1e30 for the radius would
  // overflow to infinity.
  if (a.vertices.empty()) mn = mx = Vec3{0, 0, 0};

  // The vertex set: the article's vertices as given (what the hulls and the
  // quadtree read), then every list's corners in drawing order, so that a
  // list is one sequential run of vertices and colours.
  std::map<uint16_t, std::vector<const WorldArticlePrim*>> byMat;
  for (const WorldArticlePrim& p : a.prims) byMat[p.material].push_back(&p);
  std::vector<uint32_t> order;  // vertex index of every listed corner
  struct Run {
    uint16_t material;
    uint16_t corners;
    uint32_t first, count;
  };
  std::vector<Run> runs;
  for (const auto& kv : byMat) {
    // The corner count comes from the material's first face, so all faces of one material must
    // have the same number of corners. With 8 vertices and one quad, first is 8 and count is 4.
    Run r{kv.first, static_cast<uint16_t>(kv.second.front()->corners.size()),
          static_cast<uint32_t>(a.vertices.size() + order.size()), 0};
    for (const WorldArticlePrim* p : kv.second)
      for (uint32_t c : p->corners) order.push_back(c);
    r.count = static_cast<uint32_t>(a.vertices.size() + order.size()) - r.first;
    runs.push_back(r);
  }
  CrpItem& vt = art.AddItem(UDATA_TAGS("vt"), a.vertexSet);
  CrpItem& df = art.AddItem(UDATA_TAGS("df"), a.vertexSet);
  // An index past the vertices gives the origin in white instead of reading out of range.
  auto put = [&](uint32_t i) {
    const Vec4 v = i < a.vertices.size() ? a.vertices[i] : Vec4{0, 0, 0, 1};
    for (float f : {v.x, v.y, v.z, v.w}) vt.data.f32(f);
    df.data.u32(i < a.colours.size() ? a.colours[i] : 0xFFFFFFFFu);
  };
  for (uint32_t i = 0; i < a.vertices.size(); ++i) put(i);
  for (uint32_t i : order) put(i);
  vt.value = static_cast<uint32_t>(a.vertices.size() + order.size());
  df.value = vt.value;

  // One list per material, drawn by the world's "flat" method: its streams
  // name the method's coordinate and colour ids and read their run in order
  // (record 0xFFFF: no index bytes).
  uint16_t lists = 0;
  for (const Run& r : runs) {
    CrpItem& pr = art.AddItem(UDATA_TAGS("pr"), lists++);
    pr.value = r.count;
    ByteWriter& w = pr.data;
    w.u16(r.corners);
    w.u16(0);
    w.u32(r.material);
    Vec3 centre{0, 0, 0};
    for (uint32_t k = 0; k < r.count; ++k) {
      // r.first counts from the start of the vertex set, so the given vertices are taken off to
      // index `order`. The centre averages corners, so a vertex shared by two faces counts twice.
      const uint32_t i = order[r.first - a.vertices.size() + k];
      const Vec4 v = i < a.vertices.size() ? a.vertices[i] : Vec4{0, 0, 0, 1};
      centre = Vec3{centre.x + v.x, centre.y + v.y, centre.z + v.z};
    }
    if (r.count) centre = Vec3{centre.x / float(r.count), centre.y / float(r.count), centre.z / float(r.count)};
    for (float f : {centre.x, centre.y, centre.z}) w.f32(f);
    w.zeros(20);
    w.u32(2);  // streams
    w.u32(0);  // index records
    const uint32_t ids[2] = {kWorldFlatVertices, kWorldFlatColours}, kinds[2] = {0, 3}, sizes[2] = {16, 4};
    for (int s = 0; s < 2; ++s) {
      w.u32(ids[s]);
      // The offset is in bytes: a run starting at vertex 8 begins at 128 in the 16-byte
      // coordinates and at 32 in the 4-byte colours.
      w.u32(r.first * sizes[s]);
      w.u16(0);
      w.u16(static_cast<uint16_t>(kinds[s]));
      w.u16(a.vertexSet);
      w.u16(0xFFFF);
    }
  }

  ByteWriter& b = art.AddItem(UDATA_TAGS("Base")).data;
  const Vec3 c{(mn.x + mx.x) * 0.5f, (mn.y + mx.y) * 0.5f, (mn.z + mx.z) * 0.5f};
  const float dx = mx.x - c.x, dy = mx.y - c.y, dz = mx.z - c.z;
  std::vector<WorldArticleLod> lods = a.lods;
  if (lods.empty()) {
    WorldArticleLod all;
    all.hasPieces = a.prims.empty() ? 0 : 1;
    all.end = lists;
    all.vertexSet = a.vertexSet;
    all.far = kWorldWriterFar;
    lods.push_back(all);
  }
  b.u32(a.flags);
  // Collision geometry: level 0, or the empty descriptor after the levels.
  b.u32(a.drawOnly ? static_cast<uint32_t>(lods.size()) : 0);
  b.u32(0);  // quadtree geometry: level 0
  b.u32(static_cast<uint32_t>(lods.size()));
  b.u32(0);
  for (float f : {mn.x, mn.y, mn.z, mx.x, mx.y, mx.z, c.x, c.y, c.z}) b.f32(f);
  b.u32(0);
  // The sphere reaches the box's corners: half sizes of 3, 2 and 6 give a radius of 7.
  b.f32(std::sqrt(dx * dx + dy * dy + dz * dz));
  b.u32(0);
  b.u32(a.objectId);
  // Pads the 72 bytes written so far to 100, where the level table starts.
  b.zeros(100 - b.size());
  for (const WorldArticleLod& l : lods) {
    b.u8(l.hasPieces);
    b.u8(l.hasEffects);
    b.zeros(2);
    b.u16(l.first);
    b.u16(l.end);
    b.u16(l.vertexSet);
    b.u16(l.far);
  }
  if (a.drawOnly) b.zeros(12);

  if (a.placed) {
    CrpItem& tr = art.AddItem(UDATA_TAGS("tr"), 0);
    // Four rows of four floats: each rotation row ends in 0, and the translation forms the last
    // row, ending in 1.
    for (int r = 0; r < 3; ++r) {
      for (int k = 0; k < 3; ++k) tr.data.f32(a.placement.rotation.m[r * 3 + k]);
      tr.data.f32(0);
    }
    tr.data.f32(a.placement.translation.x);
    tr.data.f32(a.placement.translation.y);
    tr.data.f32(a.placement.translation.z);
    tr.data.f32(1);
  }
  if (!a.keys.empty()) {
    CrpItem& q = art.AddItem(UDATA_TAGS("Anqt"));
    // The value holds the number of keys, not of bytes.
    q.value = static_cast<uint32_t>(a.keys.size());
    std::vector<uint8_t> bytes;
    tools::WriteAnimKeys(a.keys, &bytes);
    q.SetBytes(bytes.data(), bytes.size());
    q.value = static_cast<uint32_t>(a.keys.size());
  }
  if (a.hasAnim) {
    CrpItem& an = art.AddItem(UDATA_TAGS("Anim"));
    an.data.u32(a.animWords[0]);
    an.data.u32(a.animWords[1]);
  }
}

WorldArticleDesc WorldWriter_Box(const Vec3& mn, const Vec3& mx, uint32_t flags, uint32_t id) {
  WorldArticleDesc a;
  a.flags = flags;
  a.objectId = id;
  // Corners 0 to 3 lie at mn.y and 4 to 7 at mx.y. All eight shape the bounds, but only the upper
  // four make a face.
  a.vertices = {{mn.x, mn.y, mn.z, 1}, {mx.x, mn.y, mn.z, 1}, {mx.x, mn.y, mx.z, 1},
                {mn.x, mn.y, mx.z, 1}, {mn.x, mx.y, mn.z, 1}, {mx.x, mx.y, mn.z, 1},
                {mx.x, mx.y, mx.z, 1}, {mn.x, mx.y, mx.z, 1}};
  a.prims = {{0, {4, 5, 6, 7}}};
  return a;
}
