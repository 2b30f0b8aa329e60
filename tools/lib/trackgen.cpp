#include "tools/lib/trackgen.h"

#include <cmath>
#include <cstring>
#include <filesystem>

#include "game/common/world/anim_defs.h"
#include "game/common/world/scene_elem.h"
#include "game/common/world/scene_trigger.h"
#include "game/common/world/world_bundle.h"
#include "kiln/cmn/error.h"
#include "tools/lib/crp_writer.h"
#include "tools/lib/fsh_writer.h"
#include "tools/lib/model_writer.h"
#include "tools/lib/scene_writer.h"
#include "tools/lib/world_writer.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

struct CentrePoint {
  double x, y, z;
};

// One section's centre line.  `closed` sections also get the segment from
// their last point back to the first.
struct Ribbon {
  std::vector<CentrePoint> points;
  bool closed = true;
};

Vec4 At(const CentrePoint& p, const Vec3& right, float lateral, float up = 0) {
  return Vec4{static_cast<float>(p.x) + right.x * lateral, static_cast<float>(p.y) + up,
               static_cast<float>(p.z) + right.z * lateral, 1.0f};
}

void AddRibbon(const Ribbon& r, TrackGenModel* m) {
  const size_t n = r.points.size();
  std::vector<Vec3> rights(n);
  for (size_t i = 0; i < n; ++i) {
    size_t prev = i == 0 ? (r.closed ? n - 1 : 0) : i - 1;
    size_t next = i + 1 == n ? (r.closed ? 0 : n - 1) : i + 1;
    Vec3 fwd = NormaliseDiv(Vec3{static_cast<float>(r.points[next].x - r.points[prev].x),
                                 static_cast<float>(r.points[next].y - r.points[prev].y),
                                 static_cast<float>(r.points[next].z - r.points[prev].z)});
    Vec3 right = NormaliseDiv(Cross(Vec3{0, 1, 0}, fwd));
    Vec3 up = Cross(fwd, right);
    rights[i] = right;
    SimPathNode node;
    node.position = Vec3{static_cast<float>(r.points[i].x), static_cast<float>(r.points[i].y),
                          static_cast<float>(r.points[i].z)};
    node.up = up;
    node.forward = fwd;
    node.right = Cross(up, fwd);
    node.laneMask = (1u << (22 - 6)) | (1u << (22 - 7));  // lanes 6 (left) and 7 (right)
    node.lanesLeft = 1;
    node.lanesRight = 1;
    node.leftInner = 0;
    node.rightInner = 0;
    node.laneWidthLeft = TrackGenModel::kLaneWidth;
    node.laneWidthRight = TrackGenModel::kLaneWidth;
    m->nodes.push_back(node);
  }
  m->sectionCounts.push_back(static_cast<int32_t>(n));

  const float lane = TrackGenModel::kLaneWidth, wall = TrackGenModel::kWallOffset;
  const size_t segments = r.closed ? n : n - 1;
  std::vector<TrackGenFace>* article = nullptr;
  for (size_t i = 0; i < segments; ++i) {
    if (i % TrackGenModel::kSegmentsPerArticle == 0) {
      m->articles.emplace_back();
      article = &m->articles.back();
    }
    const size_t j = (i + 1) % n;
    const CentrePoint& a = r.points[i];
    const CentrePoint& b = r.points[j];
    const Vec3& ra = rights[i];
    const Vec3& rb = rights[j];
    // Corners in the order that winds counter-clockwise seen from above.
    auto quad = [&](float inner, float outer, uint16_t material, uint32_t colour) {
      TrackGenFace f;
      f.v[0] = At(a, ra, outer);
      f.v[1] = At(b, rb, outer);
      f.v[2] = At(b, rb, inner);
      f.v[3] = At(a, ra, inner);
      f.material = material;
      f.colour = colour;
      article->push_back(f);
    };
    quad(-lane, lane, TrackGenModel::kRoad, 0x808080);
    quad(lane, wall, TrackGenModel::kVerge, 0x30A030);
    quad(-wall, -lane, TrackGenModel::kVerge, 0x30A030);
    for (float side : {wall, -wall}) {
      TrackGenFace f;
      f.v[0] = At(a, ra, side);
      f.v[1] = At(b, rb, side);
      f.v[2] = At(b, rb, side, TrackGenModel::kWallHeight);
      f.v[3] = At(a, ra, side, TrackGenModel::kWallHeight);
      f.material = TrackGenModel::kWall;
      f.colour = 0xF0F0F0;
      article->push_back(f);
      m->edges.push_back(TrackGenEdge{V3(f.v[0]), V3(f.v[1]),
                                      static_cast<uint8_t>(TrackGenModel::kWallSurface)});
    }
    m->centreLength += std::hypot(b.x - a.x, b.y - a.y, b.z - a.z);
  }
}

Ribbon Stadium() {
  Ribbon r;
  for (int i = 0; i < 100; ++i) r.points.push_back({100, 0, -300.0 + 6 * i});
  for (int j = 0; j < 52; ++j) {
    double t = kPi * j / 52;
    r.points.push_back({100 * std::cos(t), 0, 300 + 100 * std::sin(t)});
  }
  for (int i = 0; i < 100; ++i) r.points.push_back({-100, 0, 300.0 - 6 * i});
  for (int j = 0; j < 52; ++j) {
    double t = kPi * j / 52;
    r.points.push_back({-100 * std::cos(t), 0, -300 - 100 * std::sin(t)});
  }
  return r;
}

// Infield loop: a circle of radius 60 touching the first straight at the
// start line and leaving it heading the same way.
Ribbon Infield() {
  Ribbon r;
  for (int j = 0; j < 63; ++j) {
    double t = 2 * kPi * j / 63;
    r.points.push_back({40 + 60 * std::cos(t), 0, -300 + 60 * std::sin(t)});
  }
  return r;
}

// Figure of eight through the origin twice; the second pass is 8 m higher.
// Resampled to equal steps of about 6 m along the centre line.
Ribbon FigureEight() {
  auto point = [](double t) {
    return CentrePoint{150 * std::sin(2 * t), 4 * (1 - std::cos(t)), 250 * std::sin(t)};
  };
  const int dense = 20000;
  std::vector<double> length(dense + 1, 0.0);
  for (int i = 1; i <= dense; ++i) {
    CentrePoint a = point(2 * kPi * (i - 1) / dense), b = point(2 * kPi * i / dense);
    length[i] = length[i - 1] + std::hypot(b.x - a.x, b.y - a.y, b.z - a.z);
  }
  const int count = static_cast<int>(std::lround(length[dense] / 6.0));
  Ribbon r;
  int k = 0;
  for (int i = 0; i < count; ++i) {
    double s = length[dense] * i / count;
    while (k < dense && length[k + 1] < s) ++k;
    double f = (s - length[k]) / (length[k + 1] - length[k]);
    r.points.push_back(point(2 * kPi * (k + f) / dense));
  }
  return r;
}

void Finish(TrackGenModel* m) {
  m->materials = {TrackGenModel::kRoadSurface, TrackGenModel::kVergeSurface,
                  TrackGenModel::kWallSurface};
  // Junction weights in path order: computed from the path itself, the
  // first section's start end favoured where several sections leave.
  SimPath path;
  if (!path.Build(m->nodes, m->sectionCounts)) return;
  for (const SimPathJunction& j : path.junctions) {
    std::vector<float> w;
    int starts = 0;
    for (int b = 0; b < j.branchCount; ++b) starts += j.branch[b].finish ? 0 : 1;
    for (int b = 0; b < j.branchCount; ++b) {
      const SimPathEnd& e = path.End(j.branch[b]);
      if (e.finish || starts < 2) {
        w.push_back(e.weight);
      } else {
        w.push_back(e.section == 0 ? 0.75f : 0.25f / static_cast<float>(starts - 1));
      }
    }
    m->junctionWeights.push_back(w);
  }
}

}  // namespace

const std::vector<std::string>& TrackGen_Shapes() {
  static const std::vector<std::string> shapes = {"stadium", "branch", "bridge"};
  return shapes;
}

bool TrackGen_ValidName(const std::string& name) {
  if (name.empty() || name.size() > 64) return false;
  for (char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') return false;
  return true;
}

namespace {

// The corners of a box from mn to mx (vertices only: the object's hull).
std::vector<Vec4> BoxCorners(const Vec3& mn, const Vec3& mx) {
  std::vector<Vec4> v;
  for (int k = 0; k < 8; ++k)
    v.push_back(Vec4{k & 1 ? mx.x : mn.x, k & 2 ? mx.y : mn.y, k & 4 ? mx.z : mn.z, 1});
  return v;
}

WorldArticleDesc PlacedBox(uint32_t id, uint32_t flags, const Vec3& mn, const Vec3& mx,
                           const Vec3& at) {
  WorldArticleDesc a;
  a.flags = flags;
  a.objectId = id;
  a.vertices = BoxCorners(mn, mx);
  a.placed = true;
  a.placement = AnimMatrix{};
  a.placement.rotation = Mat3{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
  a.placement.translation = at;
  return a;
}

constexpr uint32_t kTemplate = 0x8000;  // "Base" flag of a template article

}  // namespace

void TrackGen_PlaceObjects(TrackGenModel* m, int32_t node) {
  if (node < 0 || static_cast<size_t>(node) + 12 >= m->nodes.size()) return;
  const Vec3 origin{0, 0, 0};
  const Vec3 coneMin{-0.3f, 0, -0.3f}, coneMax{0.3f, 0.8f, 0.3f};
  m->placedObjects.push_back(PlacedBox(ObjectId("CONE"), kTemplate, coneMin, coneMax, origin));
  WorldArticleDesc swing = PlacedBox(ObjectId("BARQ"), kTemplate, {-0.2f, 0, -2}, {0.2f, 1, 2}, origin);
  for (int k = 0; k < 3; ++k) {
    // A quarter turn about y over three keys.
    const float half = 0.3926991f * static_cast<float>(k);
    swing.keys.push_back(AnimKey{{0, std::sin(half), 0, std::cos(half)}, Vec3{0, 0, 0}, Vec3{1, 1, 1}});
  }
  swing.hasAnim = true;
  swing.animWords[0] = 3;
  m->placedObjects.push_back(swing);
  // Beyond the outer wall, a few metres apart along the road.
  auto beside = [&](int32_t k) {
    const SimPathNode& n = m->nodes[static_cast<size_t>(node + k)];
    return n.position + n.right * (TrackGenModel::kWallOffset + 3.0f);
  };
  for (int32_t k = 0; k < 3; ++k)
    m->placedObjects.push_back(PlacedBox(ObjectId("CONE"), 0, coneMin, coneMax, beside(k)));
  m->placedObjects.push_back(PlacedBox(ObjectId("SIGN"), 0, {-1, 0, -0.1f}, {1, 2, 0.1f}, beside(6)));
  m->placedObjects.push_back(PlacedBox(ObjectId("BARR"), 0, {-0.2f, 0, -2}, {0.2f, 1, 2}, beside(10)));
  m->lamps.push_back(beside(4));
}

std::string TrackGen_ObjectDefsText() {
  ObjectDef cone;
  cone.tag = AnimDefs_TagWord("CONE");
  cone.mass = 5;
  cone.radius = 1;
  cone.collideType = 3;
  cone.audioType = 4;
  cone.triggerable = 1;
  cone.velocityFactor = 0.5f;
  ObjectDef sign;
  sign.tag = AnimDefs_TagWord("SIGN");
  sign.radius = 1;
  sign.collideType = 2;
  sign.audioType = 1;
  ObjectDef barrier;
  barrier.tag = AnimDefs_TagWord("BARR");
  barrier.radius = 1;
  barrier.collideType = 1;
  barrier.pieceCount = 1;
  barrier.piecesPerSpeed[0] = 1;
  barrier.pieces[0] = std::make_unique<PieceDef>();
  barrier.pieces[0]->baseGroup = AnimDefs_TagWord("BARR");
  barrier.pieces[0]->quatGroup = AnimDefs_TagWord("BARQ");
  barrier.pieces[0]->vertGroup = AnimDefs_TagWord("BARQ");
  return tools::AnimDefsText({&cone, &sign, &barrier}, {});
}

bool TrackGen_Make(const std::string& shape, TrackGenModel* m) {
  *m = TrackGenModel();
  m->name = shape;
  if (shape == "stadium") {
    AddRibbon(Stadium(), m);
    // A wall along the infield's middle, and two camera tracks: one rising
    // over the start line, one running down the far straight.
    m->visSegments.push_back({Vec3{0, 0, -250}, Vec3{0, 0, 250}});
    std::vector<AnimKey> rise, run;
    for (int k = 0; k < 8; ++k) {
      rise.push_back(AnimKey{{0, 0, 0, 1}, Vec3{110, 5.0f + 2.0f * k, -300}, Vec3{1, 1, 1}});
      run.push_back(AnimKey{{0, 1, 0, 0}, Vec3{-90, 8, 300.0f - 60.0f * k}, Vec3{1, 1, 1}});
    }
    m->cameraTracks = {rise, run};
  } else if (shape == "branch") {
    AddRibbon(Stadium(), m);
    AddRibbon(Infield(), m);
  } else if (shape == "bridge") {
    AddRibbon(FigureEight(), m);
  } else {
    KILN_ERROR("TrackGen_Make - unknown shape '%s'\n", shape.c_str());
    return false;
  }
  Finish(m);
  if (shape == "stadium") TrackGen_PlaceObjects(m, 8);
  return true;
}

namespace {

// Bucket bits of the road's pieces (high half of word 0): road and verge
// sorted with a priority (road first), the walls a cut-out fence.
constexpr uint16_t kSortedBit = 1u << 1, kTransparentBit = 1u << 0, kCutOutBit = 1u << 4;
constexpr uint16_t kBucketBits[3] = {kSortedBit, kSortedBit, kCutOutBit};
constexpr uint16_t kPriorities[3] = {1, 2, 0};

// The stream ids of the world's "flat" render method: a piece's stream
// entries name these ids so its vertices and colours land in the method's
// coordinate and colour slots (an id the method lacks binds nothing, and the
// layers would read whatever the previous draw left there).
constexpr uint32_t kFlatVertices = 0x76740000, kFlatColours = 0x64660000, kFlatUVs = 0x75760000;
constexpr uint32_t kFlatTexture = 2, kFlatStates = 3;
// Kinds (geometry chunks) and ids of a piece's two streams, vertices first.
constexpr uint32_t kStreamKinds[2] = {0, 3}, kStreamIds[2] = {kFlatVertices, kFlatColours};

// A lamp: a glass panel (transparent piece of the wall material, no
// collision) with three effects: a light flare ('lamp'), a particle emitter
// and a light source lighting the ground beneath it with the "road" shape.
void AddLampArticle(CrpNode& root, const Vec3& at) {
  CrpNode& art = root.AddChild(UDATA_TAGS("Arti"));
  const float h = TrackGenModel::kLampHeight, r = 0.5f;
  const Vec4 corners[4] = {{at.x - r, at.y + h - r, at.z, 1}, {at.x + r, at.y + h - r, at.z, 1},
                           {at.x + r, at.y + h + r, at.z, 1}, {at.x - r, at.y + h + r, at.z, 1}};
  CrpItem& vt = art.AddItem(UDATA_TAGS("vt"), 0);
  CrpItem& df = art.AddItem(UDATA_TAGS("df"), 0);
  for (const Vec4& v : corners) {
    for (float f : {v.x, v.y, v.z, v.w}) vt.data.f32(f);
    df.data.u32(0x80FFFFE0u);
  }
  vt.value = df.value = 4;
  CrpItem& pr = art.AddItem(UDATA_TAGS("pr"), 0);
  pr.value = 4;
  pr.data.u16(4);
  pr.data.u16(kTransparentBit);
  pr.data.u32(TrackGenModel::kWall);
  for (float f : {at.x, at.y + h, at.z}) pr.data.f32(f);
  pr.data.zeros(20);
  pr.data.u32(2);
  pr.data.u32(0);
  for (int s = 0; s < 2; ++s) {
    pr.data.u32(kStreamIds[s]);
    pr.data.u32(0);
    pr.data.u16(0);
    pr.data.u16(static_cast<uint16_t>(kStreamKinds[s]));
    pr.data.u16(0);
    pr.data.u16(0xFFFF);
  }
  // Effect 0: the flare, facing -z.
  ByteWriter& flare = art.AddItem(UDATA_TAGS("ef"), 0).data;
  flare.u32(2);
  flare.u32(0);
  for (float f : {at.x, at.y + h, at.z}) flare.f32(f);
  flare.f32(1.0f);
  for (float f : {0.0f, 0.0f, -1.0f}) flare.f32(f);
  flare.u32(TrackGenModel::kLampFlareKey);
  flare.u32(0);
  // Effect 1: an emitter source of 48 bytes: position, floor, side axis,
  // direction, then the definition it names (steam rising from the glass).
  ByteWriter& emit = art.AddItem(UDATA_TAGS("ef"), 1).data;
  emit.u32(3);
  emit.u32(0);
  for (float f : {at.x, at.y + h, at.z}) emit.f32(f);
  emit.zeros(28);
  emit.u32(TrackGenModel::kLampSteamId);
  emit.u32(0);
  // Effect 2: the light source: x, y, z, radius, bank tag, shape name, the
  // u row (x / 8) and the v row (z / 8) of its texture.
  ByteWriter& lamp = art.AddItem(UDATA_TAGS("ef"), 2).data;
  lamp.u32(4);
  lamp.u32(0);
  for (float f : {at.x, at.y, at.z, 10.0f}) lamp.f32(f);
  lamp.u32(UDATA_INDEXED(UDATA_TAGS("sf"), 0));
  lamp.bytes("road", 4);
  for (float f : {0.125f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.125f, 0.0f, 0.0f}) lamp.f32(f);
  ByteWriter& b = art.AddItem(UDATA_TAGS("Base")).data;
  b.u32(0);
  b.u32(1);  // collision descriptor 1: none
  b.u32(0);
  b.u32(1);  // one level of detail
  b.u32(0);
  const Vec3 mn{at.x - r, at.y + h - r, at.z}, mx{at.x + r, at.y + h + r, at.z};
  const Vec3 c = (mn + mx) * 0.5f;
  for (float f : {mn.x, mn.y, mn.z, mx.x, mx.y, mx.z, c.x, c.y, c.z}) b.f32(f);
  b.u32(0);
  b.f32(Length(mx - c));
  b.u32(0);
  b.u32(0);
  b.zeros(100 - b.size());
  // Descriptor 0: pieces 0..1 and the effects; descriptor 1: no geometry.
  b.u8(1);
  b.u8(1);
  b.zeros(2);
  b.u16(0);
  b.u16(1);
  b.u16(0);
  b.u16(TrackGenModel::kFarDistance);
  b.zeros(12);
}

}  // namespace

bool TrackGen_BuildPack(const TrackGenModel& m, std::vector<uint8_t>* out) {
  CrpWriter pack;
  CrpNode& root = pack.Root();

  CrpItem& simd = root.AddItem(UDATA_TAGS("SimD"));
  simd.value = static_cast<uint32_t>(m.nodes.size());
  for (const SimPathNode& n : m.nodes) n.Write(simd.data);
  CrpItem& simt = root.AddItem(UDATA_TAGS("SimT"));
  simt.value = static_cast<uint32_t>(m.sectionCounts.size());
  for (int32_t c : m.sectionCounts) simt.data.i32(c);

  // The world's render method: library layers (coordinates, colours, UVs,
  // texture, states, draw), one texture per material from the inline bank.
  ModelMethodDesc flat;
  flat.name = "flat";
  flat.groups = {{0, 6, 0}};
  flat.layers = {{kFlatVertices, 1, 7, 0}, {kFlatColours, 6, 0, 0}, {kFlatUVs, 3, 0, 0},
                 {kFlatTexture, 4, 0, 0}, {kFlatStates, 8, 0, 0}, {0, 0, 0, 0}};
  ByteWriter states;
  for (int32_t v : {1, 2, 0, 0, 0, -1, 0}) states.i32(v);
  flat.constants = {{kFlatStates, states.buffer()}};
  ModelWriter_AddMethod(root, flat);
  // Grey road, green verge, white wall.
  static const char* const kShapes[3] = {"road", "verg", "wall"};
  static const uint32_t kColours[3] = {0xFF707070u, 0xFF30A030u, 0xFFF0F0F0u};
  FshWriter bank;
  for (int k = 0; k < 3; ++k) {
    std::vector<uint8_t> px;
    for (int i = 0; i < 16; ++i)
      for (int b = 0; b < 4; ++b) px.push_back(uint8_t(kColours[k] >> (8 * b)));
    bank.Add(kShapes[k], 0x7D, 4, 4, px);
  }
  std::vector<uint8_t> sf = bank.Build();
  root.AddItem(UDATA_TAGS("sf"), 0).SetBytes(sf.data(), sf.size());
  for (size_t i = 0; i < m.materials.size(); ++i) {
    // Material record: the surface word first (the collision reads it),
    // then the texture of the material's kind.
    ModelMaterialDesc d;
    d.index = static_cast<uint16_t>(i);
    d.word0 = m.materials[i];
    d.method = "flat";
    ModelTextureRef t;
    t.stream = kFlatTexture;
    t.bankTag = UDATA_INDEXED(UDATA_TAGS("sf"), 0);
    std::memcpy(t.name, kShapes[i < 3 ? i : 0], 4);
    d.textures.push_back(t);
    ModelWriter_AddMaterial(root, d);
  }

  for (const std::vector<TrackGenFace>& faces : m.articles) {
    CrpNode& art = root.AddChild(UDATA_TAGS("Arti"));
    // Vertices grouped by material so each quad list is one run.
    std::vector<const TrackGenFace*> order;
    uint32_t firstOf[3] = {0, 0, 0}, countOf[3] = {0, 0, 0};
    for (uint16_t mat = 0; mat < 3; ++mat) {
      firstOf[mat] = static_cast<uint32_t>(order.size() * 4);
      for (const TrackGenFace& f : faces)
        if (f.material == mat) order.push_back(&f);
      countOf[mat] = static_cast<uint32_t>(order.size() * 4) - firstOf[mat];
    }
    Vec3 mn{1e30f, 1e30f, 1e30f}, mx{-1e30f, -1e30f, -1e30f};
    CrpItem& vt = art.AddItem(UDATA_TAGS("vt"), 0);
    CrpItem& df = art.AddItem(UDATA_TAGS("df"), 0);
    for (const TrackGenFace* f : order) {
      for (const Vec4& v : f->v) {
        vt.data.f32(v.x);
        vt.data.f32(v.y);
        vt.data.f32(v.z);
        vt.data.f32(v.w);
        df.data.u32(0xFF000000u | f->colour);
        mn = Vec3{std::fmin(mn.x, v.x), std::fmin(mn.y, v.y), std::fmin(mn.z, v.z)};
        mx = Vec3{std::fmax(mx.x, v.x), std::fmax(mx.y, v.y), std::fmax(mx.z, v.z)};
      }
    }
    vt.value = static_cast<uint32_t>(order.size() * 4);
    df.value = vt.value;
    for (uint16_t mat = 0; mat < 3; ++mat) {
      CrpItem& pr = art.AddItem(UDATA_TAGS("pr"), mat);
      pr.value = countOf[mat];  // index count
      ByteWriter& w = pr.data;
      w.u16(4);    // quad list
      w.u16(kBucketBits[mat]);
      w.u32(mat | uint32_t(kPriorities[mat]) << 16);  // material, priority
      Vec3 centre{0, 0, 0};
      for (uint32_t k = 0; k < countOf[mat]; ++k) {
        const Vec4& v = order[(firstOf[mat] + k) / 4]->v[(firstOf[mat] + k) % 4];
        centre = centre + Vec3{v.x, v.y, v.z};
      }
      if (countOf[mat]) centre = centre * (1.0f / static_cast<float>(countOf[mat]));
      for (float c : {centre.x, centre.y, centre.z}) w.f32(c);
      w.zeros(20);
      w.u32(2);    // streams
      w.u32(0);    // records
      // Stream descriptors: vertices then colours, both sequential.
      const uint32_t sizes[2] = {16, 4};
      for (int s = 0; s < 2; ++s) {
        w.u32(kStreamIds[s]);
        w.u32(firstOf[mat] * sizes[s]);
        w.u16(0);
        w.u16(static_cast<uint16_t>(kStreamKinds[s]));
        w.u16(0);
        w.u16(0xFFFF);
      }
    }
    // Base: flags, collision descriptor number, quadtree descriptor number,
    // bounds (words 5..10), sphere (11..13, radius 15), object id (17), and
    // the descriptor table at 100.
    ByteWriter& b = art.AddItem(UDATA_TAGS("Base")).data;
    Vec3 c = (mn + mx) * 0.5f;
    b.u32(0);
    b.u32(0);
    b.u32(0);
    b.u32(1);  // one level of detail
    b.u32(0);
    for (float f : {mn.x, mn.y, mn.z, mx.x, mx.y, mx.z, c.x, c.y, c.z}) b.f32(f);
    b.u32(0);
    b.f32(Length(mx - c));
    b.u32(0);
    b.u32(0);  // object id: none
    b.zeros(100 - b.size());
    b.u8(1);   // has collision geometry (and pieces)
    b.zeros(3);
    b.u16(0);  // first list
    b.u16(3);  // end list
    b.u16(0);  // vertex set
    b.u16(TrackGenModel::kFarDistance);
  }
  for (const Vec3& at : m.lamps) AddLampArticle(root, at);
  for (const WorldArticleDesc& o : m.placedObjects) WorldWriter_AddArticle(root, o);
  if (!m.visSegments.empty()) {
    std::vector<tools::VisSegmentPoints> vis;
    for (const auto& v : m.visSegments) vis.push_back({v.first, v.second});
    tools::AddVisItem(root, vis);
  }
  for (const std::vector<AnimKey>& keys : m.cameraTracks) tools::AddCameraTrack(root, keys);
  return pack.Build(out);
}

namespace {
// A gate across the road at a node: local +x along the race direction, the
// gate line (local z) across the road from wall to wall.
void GateAt(const SimPathNode& n, bool backward, CTriggerElem* t) {
  const Vec3 f = backward ? -n.forward : n.forward;
  const Vec3 up = n.up;
  const Vec3 side = Cross(f, up);
  const float rot[9] = {f.x, f.y, f.z, up.x, up.y, up.z, side.x, side.y, side.z};
  t->shape = 1;
  t->SetLength(2 * TrackGenModel::kWallOffset);
  t->SetPosition(n.position.x, n.position.y, n.position.z);
  t->SetRotation(rot);
  t->SetFacingMode(1);
}
}  // namespace

std::vector<std::pair<std::string, std::string>> TrackGen_SceneFiles(const TrackGenModel& m) {
  std::vector<std::pair<std::string, std::string>> files;
  if (m.nodes.empty() || m.sectionCounts.empty() || m.sectionCounts[0] < 8) return files;
  const int32_t n = m.sectionCounts[0];
  tools::SceneWriter scene;
  for (int32_t q = 1; q <= 3; ++q) {
    CTriggerElem cp;
    cp.kind = kTriggerCheckpoint;
    cp.sequence = static_cast<int16_t>(q - 1);
    GateAt(m.nodes[static_cast<size_t>(n * q / 4)], false, &cp);
    cp.SetName(("Checkpoint " + std::to_string(q)).c_str());
    scene.Add(cp);
  }
  CTriggerElem finish;
  finish.kind = kTriggerFinish;
  finish.sequence = 3;
  GateAt(m.nodes[0], false, &finish);
  finish.SetName("Finish");
  scene.Add(finish);
  // Scene indices 4 and 5: the replay cameras.
  for (int32_t d = 1; d <= 2; ++d) {
    const SimPathNode& at = m.nodes[static_cast<size_t>(d == 1 ? n / 8 : n - n / 8)];
    CCameraElem cam;
    cam.direction = d;
    cam.SetPosition(at.position.x + at.right.x * 10, at.position.y + 6,
                    at.position.z + at.right.z * 10);
    cam.target = at.position;
    cam.SetName(d == 1 ? "Replay Camera Forward" : "Replay Camera Reverse");
    scene.Add(cam);
  }
  CTriggerElem sw;
  sw.kind = kTriggerCamera;
  sw.cameraIndex = 4;
  GateAt(m.nodes[static_cast<size_t>(n / 2)], false, &sw);
  sw.SetFacingMode(0);
  sw.SetName("Camera Switch");
  scene.Add(sw);
  files.emplace_back(m.name + ".scn", scene.Text());

  for (int32_t back = 0; back <= 1; ++back) {
    tools::SceneWriter start;
    CTriggerElem t;
    t.kind = kTriggerStart;
    GateAt(m.nodes[0], back != 0, &t);
    t.SetName("Start");
    start.Add(t);
    files.emplace_back(m.name + (back ? "_BStart.scn" : "_FStart.scn"), start.Text());
  }
  return files;
}

std::vector<uint8_t> TrackGen_EdgeFile(const TrackGenModel& m) {
  ByteWriter w;
  w.u32(static_cast<uint32_t>(m.edges.size()));
  for (const TrackGenEdge& e : m.edges) {
    w.u8(e.value);
    w.zeros(3);
    for (float f : {e.a.x, e.a.y, e.a.z, e.b.x, e.b.y, e.b.z}) w.f32(f);
  }
  return w.buffer();
}

std::vector<uint8_t> TrackGen_JunctionFile(const TrackGenModel& m) {
  ByteWriter w;
  for (const std::vector<float>& j : m.junctionWeights) {
    w.u32(static_cast<uint32_t>(j.size()));
    for (size_t k = 0; k < 8; ++k) w.f32(k < j.size() ? j[k] : 0.0f);
  }
  return w.buffer();
}

bool TrackGen_WriteFiles(const TrackGenModel& m, const std::string& dir) {
  if (!TrackGen_ValidName(m.name)) {
    KILN_ERROR("TrackGen_WriteFiles - '%s' is not a plain track name\n", m.name.c_str());
    return false;
  }
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    KILN_ERROR("TrackGen_WriteFiles - cannot make folder '%s'\n", dir.c_str());
    return false;
  }
  const std::string base = (std::filesystem::path(dir) / m.name).string();
  std::vector<uint8_t> pack;
  if (!TrackGen_BuildPack(m, &pack)) return false;
  if (!TOOLS_savebytes(base + ".crp", pack)) return false;
  if (!TOOLS_savebytes(base + ".edg", TrackGen_EdgeFile(m))) return false;
  if (!m.junctionWeights.empty() && !TOOLS_savebytes(base + ".jnc", TrackGen_JunctionFile(m)))
    return false;
  for (const auto& f : TrackGen_SceneFiles(m)) {
    const std::string path = (std::filesystem::path(dir) / f.first).string();
    if (!TOOLS_savebytes(path, std::vector<uint8_t>(f.second.begin(), f.second.end())))
      return false;
  }
  return true;
}
