#include "tools/lib/world_writer.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "tools/lib/scene_writer.h"

void WorldWriter_AddMaterials(CrpNode& root, const std::vector<uint32_t>& surfaces) {
  for (size_t i = 0; i < surfaces.size(); ++i) {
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
  CrpItem& vt = art.AddItem(UDATA_TAGS("vt"), a.vertexSet);
  CrpItem& df = art.AddItem(UDATA_TAGS("df"), a.vertexSet);
  for (size_t i = 0; i < a.vertices.size(); ++i) {
    const Vec4& v = a.vertices[i];
    vt.data.f32(v.x);
    vt.data.f32(v.y);
    vt.data.f32(v.z);
    vt.data.f32(v.w);
    df.data.u32(i < a.colours.size() ? a.colours[i] : 0xFFFFFFFFu);
    mn = Vec3{std::fmin(mn.x, v.x), std::fmin(mn.y, v.y), std::fmin(mn.z, v.z)};
    mx = Vec3{std::fmax(mx.x, v.x), std::fmax(mx.y, v.y), std::fmax(mx.z, v.z)};
  }
  if (a.vertices.empty()) mn = mx = Vec3{0, 0, 0};
  vt.value = static_cast<uint32_t>(a.vertices.size());
  df.value = vt.value;

  // One list per material: indexed through its own index table.
  std::map<uint16_t, std::vector<const WorldArticlePrim*>> byMat;
  for (const WorldArticlePrim& p : a.prims) byMat[p.material].push_back(&p);
  uint16_t lists = 0;
  for (const auto& kv : byMat) {
    const int corners = static_cast<int>(kv.second.front()->corners.size());
    CrpItem& pr = art.AddItem(UDATA_TAGS("pr"), lists++);
    pr.value = static_cast<uint32_t>(kv.second.size() * static_cast<size_t>(corners));
    ByteWriter& w = pr.data;
    w.u16(static_cast<uint16_t>(corners));
    w.u16(0);
    w.u32(kv.first);
    w.zeros(32);
    w.u32(2);  // streams
    w.u32(1);  // one index record
    // Both streams read their indices through record 0.
    const uint32_t kinds[2] = {0, 3};
    for (int s = 0; s < 2; ++s) {
      w.u32(0);
      w.u32(0);
      w.u16(0);
      w.u16(static_cast<uint16_t>(kinds[s]));
      w.u16(0);
      w.u16(0);
    }
    w.u32(0);
    w.u32(0);  // record 0: index bytes right after the record table
    for (const WorldArticlePrim* p : kv.second)
      for (uint32_t c : p->corners) w.u8(static_cast<uint8_t>(c));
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
  b.u32(0);  // collision geometry: level 0
  b.u32(0);  // quadtree geometry: level 0
  b.u32(static_cast<uint32_t>(lods.size()));
  b.u32(0);
  for (float f : {mn.x, mn.y, mn.z, mx.x, mx.y, mx.z, c.x, c.y, c.z}) b.f32(f);
  b.u32(0);
  b.f32(std::sqrt(dx * dx + dy * dy + dz * dz));
  b.u32(0);
  b.u32(a.objectId);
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

  if (a.placed) {
    CrpItem& tr = art.AddItem(UDATA_TAGS("tr"), 0);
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
  a.vertices = {{mn.x, mn.y, mn.z, 1}, {mx.x, mn.y, mn.z, 1}, {mx.x, mn.y, mx.z, 1},
                {mn.x, mn.y, mx.z, 1}, {mn.x, mx.y, mn.z, 1}, {mx.x, mx.y, mn.z, 1},
                {mx.x, mx.y, mx.z, 1}, {mn.x, mx.y, mx.z, 1}};
  a.prims = {{0, {4, 5, 6, 7}}};
  return a;
}
