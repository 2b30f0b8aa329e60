#include "tools/lib/trackgen.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "game/common/audio/audio_elem.h"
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
  // Per segment: bit 0 leaves out the wall on the right (+lateral) side,
  // bit 1 the one on the left, where another road joins this one.
  std::vector<uint8_t> open;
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
    // Texture rows: across the face from inner (u 0) to outer (u 1); along
    // it every other segment takes the texture's other half, so the road's
    // dashes repeat every two segments.
    const float v0 = static_cast<float>(i % 2) * 0.5f, v1 = v0 + 0.5f;
    auto quad = [&](float inner, float outer, uint16_t material, uint32_t colour) {
      TrackGenFace f;
      f.v[0] = At(a, ra, outer);
      f.v[1] = At(b, rb, outer);
      f.v[2] = At(b, rb, inner);
      f.v[3] = At(a, ra, inner);
      // Road lanes take their half of the texture's width.
      const bool road = material == TrackGenModel::kRoad;
      const float u0 = road ? (inner + lane) / (2 * lane) : 0, u1 = road ? (outer + lane) / (2 * lane) : 1;
      const float uv[4][2] = {{u1, v0}, {u1, v1}, {u0, v1}, {u0, v0}};
      std::memcpy(f.uv, uv, sizeof uv);
      f.material = material;
      f.colour = colour;
      article->push_back(f);
    };
    // The road in two lane faces, so the centre line has vertices of its
    // own (the headlights light vertices).
    quad(0, lane, TrackGenModel::kRoad, 0x808080);
    quad(-lane, 0, TrackGenModel::kRoad, 0x808080);
    // The verge's green is its texture's: the faces' colours are the light
    // they stand in (the collision reads them as the shade that lights a car
    // on them), the road's grey level, so a car on the grass keeps its paint.
    quad(lane, wall, TrackGenModel::kVerge, 0x808080);
    quad(-wall, -lane, TrackGenModel::kVerge, 0x808080);
    const uint8_t open = i < r.open.size() ? r.open[i] : 0;
    for (float side : {wall, -wall}) {
      if (open & (side > 0 ? 1 : 2)) continue;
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

// The quarry's bypass: leaves the stadium's far straight (x = -100, heading
// -z) at z = 222, swings kBypassOffset out (to -x, the straight's outer
// side) over 60 m, runs beside it and swings back to rejoin it at z = -222;
// 6 m steps along z.
constexpr double kBypassOffset = 24, kBypassReach = 222, kBypassSwing = 60;
Ribbon QuarryBypass() {
  Ribbon r;
  r.closed = false;
  for (double z = kBypassReach; z >= -kBypassReach - 0.5; z -= 6) {
    const double t = std::min(1.0, (kBypassReach - std::fabs(z)) / kBypassSwing);
    r.points.push_back({-100 - kBypassOffset * t * t * (3 - 2 * t), 0, z});
  }
  return r;
}

// Leaves out the walls of r on the given side (bit as in Ribbon::open)
// along the segments whose middle lies within reach of a point of the
// other road's centre line: where the roads part or meet, each wall starts
// where the other road's verge ends, so the two walls close the fork.
void OpenWallsNear(Ribbon* r, const Ribbon& other, uint8_t side) {
  constexpr double kReach = 2 * TrackGenModel::kWallOffset - 0.5;
  const size_t n = r->points.size(), segments = r->closed ? n : n - 1;
  r->open.resize(segments, 0);
  for (size_t i = 0; i < segments; ++i) {
    const CentrePoint& a = r->points[i];
    const CentrePoint& b = r->points[(i + 1) % n];
    const double mx = (a.x + b.x) / 2, mz = (a.z + b.z) / 2;
    for (const CentrePoint& p : other.points)
      if (std::hypot(p.x - mx, p.z - mz) < kReach) r->open[i] |= side;
  }
}

// The skid pad: a ring about the origin, about 6 m a step.
Ribbon SkidpadRing() {
  Ribbon r;
  const double radius = TrackGenModel::kSkidpadRadius;
  const int count = static_cast<int>(std::lround(2 * kPi * radius / 6.0));
  for (int j = 0; j < count; ++j) {
    const double t = 2 * kPi * j / count;
    r.points.push_back({radius * std::cos(t), 0, radius * std::sin(t)});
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
  // Ground and scenery take the verge's and the wall's words; their
  // articles have no collision geometry, so nothing reads them.
  m->materials = {TrackGenModel::kRoadSurface, TrackGenModel::kVergeSurface,
                  TrackGenModel::kWallSurface, TrackGenModel::kVergeSurface,
                  TrackGenModel::kWallSurface, TrackGenModel::kCoverSurface};
  // Junction weights in path order: computed from the path itself, the
  // first ribbon's start end favoured where several sections leave.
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
        const bool first = m->sectionCounts.empty() || e.node < m->sectionCounts[0];
        w.push_back(first ? 0.75f : 0.25f / static_cast<float>(starts - 1));
      }
    }
    m->junctionWeights.push_back(w);
  }
}

}  // namespace

const std::vector<std::string>& TrackGen_Shapes() {
  static const std::vector<std::string> shapes = {"stadium", "stadium_night", "farmland", "autobahn", "branch",
                                                  "bridge", "quarry", "Skidpad"};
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

void AddBox(std::vector<TrackGenFace>* out, const Vec3& mn, const Vec3& mx, uint32_t colour,
            uint16_t material = TrackGenModel::kScenery);

// Four sloped faces from the box's foot (mn.y, x and z from mn to mx) to a
// point at mx.y over its middle (the fourth corner of each repeats the
// point), in two alternating colours.
void AddPyramid(std::vector<TrackGenFace>* out, const Vec3& mn, const Vec3& mx, uint32_t colourA,
                uint32_t colourB) {
  const Vec4 apex{(mn.x + mx.x) * 0.5f, mx.y, (mn.z + mx.z) * 0.5f, 1};
  const Vec4 ring[4] = {{mn.x, mn.y, mn.z, 1}, {mx.x, mn.y, mn.z, 1}, {mx.x, mn.y, mx.z, 1}, {mn.x, mn.y, mx.z, 1}};
  for (int k = 0; k < 4; ++k) {
    TrackGenFace f;
    f.v[0] = ring[(k + 1) % 4];
    f.v[1] = ring[k];
    f.v[2] = apex;
    f.v[3] = apex;
    f.material = TrackGenModel::kScenery;
    f.colour = k % 2 ? colourA : colourB;
    out->push_back(f);
  }
}

// Gives a placed object's article drawn faces of the scenery material, each
// face four vertices of its own (after the hull's) in its vertex colour.
void AddFaces(WorldArticleDesc* a, const std::vector<TrackGenFace>& faces) {
  a->colours.resize(a->vertices.size(), 0xFFFFFFFFu);
  for (const TrackGenFace& f : faces) {
    WorldArticlePrim p;
    p.material = f.material;
    for (const Vec4& v : f.v) {
      p.corners.push_back(static_cast<uint32_t>(a->vertices.size()));
      a->vertices.push_back(v);
      a->colours.push_back(0xFF000000u | f.colour);
    }
    a->prims.push_back(p);
  }
}

// An orange cone: four faces rising from the hull's foot to a point over
// its middle, lit from one side.
void AddConeFaces(WorldArticleDesc* a, const Vec3& mn, const Vec3& mx) {
  std::vector<TrackGenFace> faces;
  AddPyramid(&faces, mn, mx, 0xFF7A10, 0xE06000);
  AddFaces(a, faces);
  a->drawOnly = true;  // the simulation moves it: its faces are not solid
}

// A white board on a grey post, filling the hull's top half.
void AddSignFaces(WorldArticleDesc* a, const Vec3& mn, const Vec3& mx) {
  std::vector<TrackGenFace> faces;
  const float mid = (mn.y + mx.y) * 0.5f, cx = (mn.x + mx.x) * 0.5f, cz = (mn.z + mx.z) * 0.5f;
  AddBox(&faces, {cx - 0.08f, mn.y, cz - 0.05f}, {cx + 0.08f, mid, cz + 0.05f}, 0x707078);
  AddBox(&faces, {mn.x, mid, mn.z}, {mx.x, mx.y, mx.z}, 0xF4F4F4);
  AddFaces(a, faces);
}

// A bar of red and white metre lengths along the hull's z on two grey legs.
void AddBarrierFaces(WorldArticleDesc* a, const Vec3& mn, const Vec3& mx) {
  std::vector<TrackGenFace> faces;
  const float mid = (mn.y + mx.y) * 0.5f;
  for (float z : {mn.z + 0.3f, mx.z - 0.5f})
    AddBox(&faces, {mn.x + 0.05f, mn.y, z}, {mx.x - 0.05f, mid, z + 0.2f}, 0x707078);
  const int pieces = std::max(1, static_cast<int>(std::lround(mx.z - mn.z)));
  const float step = (mx.z - mn.z) / static_cast<float>(pieces);
  for (int k = 0; k < pieces; ++k)
    AddBox(&faces, {mn.x, mid, mn.z + step * static_cast<float>(k)}, {mx.x, mx.y, mn.z + step * static_cast<float>(k + 1)},
           k % 2 ? 0xF4F4F4 : 0xD02020);
  AddFaces(a, faces);
}

// A chevron board: a yellow board on a grey post, its front (local -z,
// facing the oncoming car) carrying a black chevron pointing to local -x.
void AddChevronFaces(WorldArticleDesc* a) {
  std::vector<TrackGenFace> faces;
  AddBox(&faces, {-0.08f, 0, -0.04f}, {0.08f, 1.2f, 0.04f}, 0x707078);
  AddBox(&faces, {-1, 1.2f, -0.05f}, {1, 2.2f, 0.05f}, 0xF0C020);
  // Two arms from the tip, each a parallelogram in front of the board,
  // wound as the box's front face (lower right, lower left, upper left,
  // upper right).
  const float z = -0.06f;
  const float arms[2][4][2] = {{{-0.1f, 1.7f}, {-0.45f, 1.7f}, {0.35f, 2.1f}, {0.7f, 2.1f}},
                               {{0.7f, 1.3f}, {0.35f, 1.3f}, {-0.45f, 1.7f}, {-0.1f, 1.7f}}};
  for (const auto& arm : arms) {
    TrackGenFace f;
    for (int k = 0; k < 4; ++k) f.v[k] = Vec4{arm[k][0], arm[k][1], z, 1};
    f.material = TrackGenModel::kScenery;
    f.colour = 0x101010;
    faces.push_back(f);
  }
  AddFaces(a, faces);
  a->drawOnly = true;
}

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
  // Inside the outer wall, a few metres apart along the road: the cones on
  // the road a metre in from its outer edge, the sign and the barrier on the
  // verge between the road and the wall.
  auto beside = [&](int32_t k, float out) {
    const SimPathNode& n = m->nodes[static_cast<size_t>(node + k)];
    return n.position + n.right * out;
  };
  for (int32_t k = 0; k < 3; ++k) {
    m->placedObjects.push_back(
        PlacedBox(ObjectId("CONE"), 0, coneMin, coneMax, beside(k, TrackGenModel::kConeOffset)));
    AddConeFaces(&m->placedObjects.back(), coneMin, coneMax);
  }
  const Vec3 signMin{-1, 0, -0.1f}, signMax{1, 2, 0.1f};
  m->placedObjects.push_back(
      PlacedBox(ObjectId("SIGN"), 0, signMin, signMax, beside(6, TrackGenModel::kVergeOffset)));
  AddSignFaces(&m->placedObjects.back(), signMin, signMax);
  const Vec3 barMin{-0.2f, 0, -2}, barMax{0.2f, 1, 2};
  m->placedObjects.push_back(
      PlacedBox(ObjectId("BARR"), 0, barMin, barMax, beside(10, TrackGenModel::kVergeOffset)));
  AddBarrierFaces(&m->placedObjects.back(), barMin, barMax);
  // The chevron boards' template, and the boards' places: two nodes before
  // each bend (where the path starts to turn), on the outer verge.
  WorldArticleDesc chevron = PlacedBox(ObjectId("ARRW"), kTemplate, {-1, 0, -0.1f}, {1, 2.2f, 0.1f}, origin);
  AddChevronFaces(&chevron);
  m->placedObjects.push_back(chevron);
  const int32_t count = m->sectionCounts.empty() ? 0 : m->sectionCounts[0];
  for (int32_t i = 1; i + 1 < count; ++i) {
    const Vec3 f0 = m->nodes[static_cast<size_t>(i - 1)].forward, f1 = m->nodes[static_cast<size_t>(i)].forward;
    const bool turning = Dot(f0, f1) < 0.9999f;
    const bool wasStraight =
        i < 2 || Dot(m->nodes[static_cast<size_t>(i - 2)].forward, f0) >= 0.9999f;
    if (turning && wasStraight && i - 2 - TrackGenModel::kBoardLead > 0) m->boardNodes.push_back(i - 2);
  }
  // Lamp posts beyond the outer wall round the loop, the first beside the
  // placed objects.
  for (size_t k = static_cast<size_t>(node) + 4; k < m->nodes.size(); k += TrackGenModel::kLampSpacing) {
    const SimPathNode& n = m->nodes[k];
    m->lamps.push_back(n.position + n.right * (TrackGenModel::kWallOffset + 3.0f));
  }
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
  ObjectDef chevron;  // switched by the scene's triggers
  chevron.tag = AnimDefs_TagWord("ARRW");
  chevron.triggerable = 1;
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
  AudioDef creak;
  creak.tag = AnimDefs_TagWord("VANE");
  creak.soundCount = 1;
  creak.sounds[0] = std::make_unique<SoundDef>();
  creak.sounds[0]->patchId = TrackGenModel::kCreakBank;
  creak.sounds[0]->range = TrackGenModel::kCreakRange;
  creak.sounds[0]->fadeIn = 10;
  creak.sounds[0]->volume = 100;
  return tools::AnimDefsText({&cone, &sign, &barrier, &chevron}, {&creak});
}

namespace {
void AddGround(TrackGenModel* m);
}  // namespace

bool TrackGen_Make(const std::string& shape, TrackGenModel* m) {
  *m = TrackGenModel();
  m->name = shape;
  // The farmland circuit of the sample track list is the stadium's ribbon by
  // day, and so is the autobahn, with a roof over part of its start straight.
  const bool stadium = shape == "stadium" || shape == "stadium_night" || shape == "farmland";
  const bool autobahn = shape == "autobahn";
  if (autobahn) {
    AddRibbon(Stadium(), m);
  } else if (stadium) {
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
  } else if (shape == "quarry") {
    // The stadium's loop with a bypass beside its far straight: the
    // straight's outer wall and the bypass's inner one open where they
    // part and meet.
    Ribbon loop = Stadium(), bypass = QuarryBypass();
    OpenWallsNear(&loop, bypass, 1);
    OpenWallsNear(&bypass, loop, 2);
    AddRibbon(loop, m);
    AddRibbon(bypass, m);
  } else if (shape == "Skidpad") {
    AddRibbon(SkidpadRing(), m);
  } else {
    KILN_ERROR("TrackGen_Make - unknown shape '%s'\n", shape.c_str());
    return false;
  }
  Finish(m);
  if (stadium) {
    TrackGen_PlaceObjects(m, 8);
    TrackGen_AddScenery(m);
  }
  if (autobahn) {
    TrackGen_AddRoof(m, TrackGenModel::kRoofFirstNode, TrackGenModel::kRoofEndNode);
    TrackGen_AddScenery(m);
  }
  if (shape == "Skidpad") AddGround(m);
  if (shape == "quarry") TrackGen_AddScenery(m);
  if (shape == "stadium_night") TrackGen_MakeNight(m);
  return true;
}

namespace {

// A box's five visible faces (no bottom), each wound counter-clockwise seen
// from outside.
void AddBox(std::vector<TrackGenFace>* out, const Vec3& mn, const Vec3& mx, uint32_t colour,
            uint16_t material) {
  const Vec4 c[8] = {{mn.x, mn.y, mn.z, 1}, {mx.x, mn.y, mn.z, 1}, {mx.x, mx.y, mn.z, 1}, {mn.x, mx.y, mn.z, 1},
                     {mn.x, mn.y, mx.z, 1}, {mx.x, mn.y, mx.z, 1}, {mx.x, mx.y, mx.z, 1}, {mn.x, mx.y, mx.z, 1}};
  const int faces[5][4] = {{4, 5, 6, 7}, {1, 0, 3, 2}, {5, 1, 2, 6}, {0, 4, 7, 3}, {7, 6, 2, 3}};
  // Sides a little darker than the top, so the shape reads without lighting.
  for (int k = 0; k < 5; ++k) {
    TrackGenFace f;
    for (int j = 0; j < 4; ++j) f.v[j] = c[faces[k][j]];
    f.material = material;
    const uint32_t shade = k == 4 ? 100 : (k < 2 ? 80 : 65);
    f.colour = 0;
    for (int b = 0; b < 24; b += 8) f.colour |= (((colour >> b) & 0xFF) * shade / 100) << b;
    out->push_back(f);
  }
}

// A tree: a brown trunk under a pyramid of green (four sloped faces, the
// fourth corner of each repeating the apex).
void AddTree(std::vector<TrackGenFace>* out, const Vec3& at, float height) {
  const float t = 0.25f;
  AddBox(out, {at.x - t, at.y, at.z - t}, {at.x + t, at.y + height * 0.35f, at.z + t}, 0x6A4A2A);
  const float r = height * 0.3f, base = at.y + height * 0.25f;
  AddPyramid(out, {at.x - r, base, at.z - r}, {at.x + r, at.y + height, at.z + r}, 0x2E7A32, 0x256428);
}

// Faces into articles of at most 60 faces: 240 vertices, within what one
// draw takes (252) and what a headlight draw lights (256).
void AddSceneryArticles(TrackGenModel* m, const std::vector<TrackGenFace>& faces) {
  constexpr size_t kFaces = 60;
  for (size_t i = 0; i < faces.size(); i += kFaces)
    m->articles.emplace_back(faces.begin() + static_cast<std::ptrdiff_t>(i),
                             faces.begin() + static_cast<std::ptrdiff_t>(std::min(faces.size(), i + kFaces)));
}

}  // namespace

bool TrackGen_IsScenery(const std::vector<TrackGenFace>& faces) {
  for (const TrackGenFace& f : faces)
    if (f.material != TrackGenModel::kGround && f.material != TrackGenModel::kScenery) return false;
  return !faces.empty();
}

namespace {

void AddGround(TrackGenModel* m) {
  // Ground tiles to the horizon, each mapping the ground texture once, in
  // square blocks of 4 x 4 tiles (one article each, so each is culled by
  // its own distance).
  const float reach = TrackGenModel::kGroundReach, tile = 150.0f, y = TrackGenModel::kGroundDepth;
  const float block = 4 * tile;
  for (float bx = -reach; bx < reach; bx += block)
    for (float bz = -reach; bz < reach; bz += block) {
  std::vector<TrackGenFace> ground;
  for (float x = bx; x < bx + block; x += tile)
    for (float z = bz; z < bz + block; z += tile) {
      TrackGenFace f;
      // Wound as the road's faces are (facing up).
      f.v[0] = Vec4{x + tile, y, z, 1};
      f.v[1] = Vec4{x + tile, y, z + tile, 1};
      f.v[2] = Vec4{x, y, z + tile, 1};
      f.v[3] = Vec4{x, y, z, 1};
      const float uv[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
      std::memcpy(f.uv, uv, sizeof uv);
      f.material = TrackGenModel::kGround;
      f.colour = 0xFFFFFF;
      ground.push_back(f);
    }
  AddSceneryArticles(m, ground);
    }
}

}  // namespace

void TrackGen_AddScenery(TrackGenModel* m) {
  AddGround(m);
  // A grandstand beyond the outer wall of the start straight (x = 100, the
  // race runs toward +z): five rising steps facing the road, with a roof.
  std::vector<TrackGenFace> stand;
  const float x0 = 100 + TrackGenModel::kWallOffset + 6.0f;
  for (int k = 0; k < 5; ++k)
    AddBox(&stand, {x0 + 2.0f * k, 0, -60}, {x0 + 2.0f * k + 2.0f, 1.2f * (k + 1), 60},
           k % 2 ? 0x8A8A9A : 0xA0A0B0);
  AddBox(&stand, {x0 + 10.0f, 0, -60}, {x0 + 11.0f, 10.0f, 60}, 0x6A6A7A);
  AddBox(&stand, {x0 - 1.0f, 10.0f, -62}, {x0 + 11.0f, 10.6f, 62}, 0xB03030);
  AddSceneryArticles(m, stand);
  // Its crowd is heard from the middle of the stand, and a weather vane
  // turns on its roof (an animated object without faces: its keys turn it
  // a full turn in four, standing where they put it).
  m->crowds.push_back(Vec3{x0 + 5.0f, 4.0f, 0.0f});
  m->cheers.push_back(Vec3{x0 + 5.0f, 6.0f, 0.0f});
  m->cheerCues.push_back(Vec3{100.0f, 0.0f, 0.0f});
  WorldArticleDesc vane;
  vane.objectId = ObjectId("VANE");
  const Vec3 top{x0 + 5.0f, 11.0f, 0.0f};
  vane.vertices = BoxCorners(top - Vec3{0.5f, 0, 0.1f}, top + Vec3{0.5f, 1.0f, 0.1f});
  for (int k = 0; k < 4; ++k) {
    const float half = 0.7853982f * static_cast<float>(k);
    vane.keys.push_back(AnimKey{{0, std::sin(half), 0, std::cos(half)}, top, Vec3{1, 1, 1}});
  }
  m->placedObjects.push_back(vane);

  // In the mid-ground: a green knoll beyond the start straight's outer
  // side, and a red barn under a grey roof beyond the far straight's.
  {
    TrackGenModel::MidGround knoll, barn;
    knoll.flags = TrackGenModel::kNearMidGround;
    AddPyramid(&knoll.faces, {200, 0, 40}, {320, 30, 160}, 0x4A8A3A, 0x3E7A30);
    barn.flags = TrackGenModel::kFarMidGround;
    AddBox(&barn.faces, {-250, 0, -130}, {-230, 8, -100}, 0xA03020);
    AddPyramid(&barn.faces, {-251, 8, -131}, {-229, 14, -99}, 0x6A6A70, 0x58585E);
    m->midGround = {knoll, barn};
  }
  // Trees: a ring in the infield and a row beyond each outer bend.
  std::vector<TrackGenFace> trees;
  for (int k = 0; k < 24; ++k) {
    const float z = -240.0f + 20.0f * static_cast<float>(k);
    AddTree(&trees, {(k % 2 ? -45.0f : 45.0f) + 8.0f * std::sin(static_cast<float>(k)), 0, z},
            7.0f + static_cast<float>(k % 3));
  }
  for (int k = 0; k < 18; ++k) {
    const double t = kPi * (k + 0.5) / 18;
    const float r = 125.0f + 6.0f * static_cast<float>(k % 2);
    for (float side : {1.0f, -1.0f})
      AddTree(&trees, {static_cast<float>(r * std::cos(t)), 0, side * (300 + static_cast<float>(r * std::sin(t)))},
              8.0f + static_cast<float>(k % 3));
  }
  AddSceneryArticles(m, trees);

  // A lamp post: the lamp's glass on a grey pole.
  std::vector<TrackGenFace> poles;
  for (const Vec3& at : m->lamps)
    AddBox(&poles, {at.x - 0.12f, 0, at.z + 0.05f},
           {at.x + 0.12f, at.y + TrackGenModel::kLampHeight - 0.5f, at.z + 0.3f}, 0x606068);
  AddSceneryArticles(m, poles);
}

void TrackGen_AddRoof(TrackGenModel* m, int32_t first, int32_t end) {
  if (m->sectionCounts.empty() || first < 0 || end <= first || end >= m->sectionCounts[0]) return;
  std::vector<TrackGenFace> roof;
  const float h = TrackGenModel::kRoofHeight, reach = TrackGenModel::kWallOffset + 1.5f;
  for (int32_t i = first; i < end; ++i) {
    const SimPathNode& a = m->nodes[static_cast<size_t>(i)];
    const SimPathNode& b = m->nodes[static_cast<size_t>(i + 1)];
    auto at = [&](const SimPathNode& n, float side) {
      const Vec3 p = n.position + n.right * side;
      return Vec4{p.x, p.y + h, p.z, 1};
    };
    // The slab's underside (facing down, seen from the road) and its top.
    TrackGenFace under;
    under.v[0] = at(a, -reach);
    under.v[1] = at(b, -reach);
    under.v[2] = at(b, reach);
    under.v[3] = at(a, reach);
    under.material = TrackGenModel::kRoof;
    under.colour = 0x9090A0;
    const float uv[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    std::memcpy(under.uv, uv, sizeof uv);
    // The top lies a slab's thickness above the underside, so the two
    // never fight over the same depths.
    TrackGenFace top = under;
    std::swap(top.v[1], top.v[3]);
    for (Vec4& v : top.v) v.y += 0.3f;
    top.colour = 0xB04040;
    roof.push_back(under);
    roof.push_back(top);
    // A pillar each side every fourth node, beyond the walls.
    if ((i - first) % 4 == 0) {
      for (float side : {reach - 0.5f, -(reach - 0.5f)}) {
        const Vec3 p = a.position + a.right * side;
        AddBox(&roof, {p.x - 0.3f, p.y, p.z - 0.3f}, {p.x + 0.3f, p.y + h, p.z + 0.3f}, 0x707080,
               TrackGenModel::kRoof);
      }
    }
  }
  // Each article's faces of one material are drawn at once (at most 63
  // quads).
  AddSceneryArticles(m, roof);
}

void TrackGen_MakeNight(TrackGenModel* m) {
  m->night = true;
  // Moonlight: a quarter of the day's colours.
  auto darken = [](std::vector<TrackGenFace>& article) {
    for (TrackGenFace& f : article) {
      uint32_t c = 0;
      for (int b = 0; b < 24; b += 8) c |= (((f.colour >> b) & 0xFF) / 4) << b;
      f.colour = c;
    }
  };
  for (std::vector<TrackGenFace>& article : m->articles) darken(article);
  for (TrackGenModel::MidGround& g : m->midGround) darken(g.faces);
}

namespace {

// Bucket bits of the pieces (high half of word 0) by material: the ground
// first, then road and verge, sorted with a priority; the walls a cut-out
// fence; the scenery sorted after the road.
constexpr uint16_t kSortedBit = 1u << 1, kTransparentBit = 1u << 0, kCutOutBit = 1u << 4;
constexpr uint16_t kBucketBits[TrackGenModel::kMaterialCount] = {kSortedBit, kSortedBit, kCutOutBit, kSortedBit,
                                                                 kSortedBit, kCutOutBit};
constexpr uint16_t kPriorities[TrackGenModel::kMaterialCount] = {1, 2, 0, 0, 3, 0};

// The stream ids of the world's "flat" render method: a piece's stream
// entries name these ids so its vertices and colours land in the method's
// coordinate and colour slots (an id the method lacks binds nothing, and the
// layers would read whatever the previous draw left there).
constexpr uint32_t kFlatVertices = 0x76740000, kFlatColours = 0x64660000, kFlatUVs = 0x75760000;
constexpr uint32_t kFlatTexture = 2, kFlatStates = 3;
// Kinds (geometry chunks), ids and bytes per vertex of a piece's streams:
// vertices, colours, texture coordinates.
constexpr uint32_t kStreamKinds[3] = {0, 3, 2}, kStreamIds[3] = {kFlatVertices, kFlatColours, kFlatUVs};
constexpr uint32_t kStreamBytes[3] = {16, 4, 8};
// The night method's headlight layers: the vertex light (its plain variant
// for the ground, road and verges, variant bit 0; the opaque one for walls
// and scenery, bit 1), and the pool of the headlight texture as a pass of
// its own (pass group of feature bit 3, "HEADLIGHTS" on): the headlights'
// light on a black base times the texture, added to the first pass.
constexpr uint32_t kVertexLightFactory = 32770, kVertexLightOpaqueFactory = 32771;
constexpr uint32_t kVertexLightAmbientFactory = 32785, kUVLightFactory = 32772;
constexpr uint32_t kNightLitVariant = 1, kNightOpaqueVariant = 2;
constexpr uint32_t kHeadlightFeature = 8;
constexpr uint32_t kPoolBase = 4, kPoolStates = 5;
// The lamps' materials after the track's own: the glass (its "lamp" glow
// texture is also the light the lamp projects) and the housing.
constexpr uint16_t kGlassMaterial = TrackGenModel::kMaterialCount, kHousingMaterial = kGlassMaterial + 1;
// The light a lamp lays over a passing car: the glass's glow again (shape
// "lite"), made for the second texture stage, since the car draws it times
// its own paint in one two-texture pass.  No piece uses this material.
constexpr uint16_t kLampLightMaterial = kHousingMaterial + 1;
// The glass's method: drawn between the two false-sort layers (depth
// writing, or the texture stage, off while it draws), its coordinates
// transformed by the game's transform layer, one translucent warm colour
// over it and its glow swaying; the library's sort layer has the batch draw
// its triangles in depth order.
constexpr uint32_t kGlassSway = 6, kGlassColour = 14;
constexpr uint32_t kSortFactory = 9;
// The housing's method: an indexed box, its eight corners (positions,
// colours and UVs) picked by one index byte per drawn vertex, each face
// culled against its plane when it looks away from the eye.
constexpr uint32_t kHousingPlanes = 7, kHousingCorners = 8, kHousingIndex = 9, kHousingColours = 10,
                   kHousingColourIndex = 11, kHousingUVs = 12, kHousingUVIndex = 13;
// The projected light: a pool of kLampReach around the lamp's foot.
constexpr float kLampReach = 20.0f;

// A stream descriptor of a piece: id, byte offset into its chunk, byte size,
// chunk kind and index.
void StreamRef(ByteWriter& w, int s, uint32_t firstVertex, uint32_t vertices) {
  w.u32(kStreamIds[s]);
  w.u32(firstVertex * kStreamBytes[s]);
  w.u16(static_cast<uint16_t>(vertices * kStreamBytes[s]));
  w.u16(static_cast<uint16_t>(kStreamKinds[s]));
  w.u16(0);
  w.u16(0xFFFF);
}

// The textures of the materials (32-bit, ARGB): asphalt with white edge
// lines and a dashed centre line (u across the road, v along two
// segments), plain green verge and white wall, speckled grass, and white
// for the scenery, whose vertex colours carry its colours.
std::vector<uint8_t> MaterialTexture(int k, int16_t* w, int16_t* h) {
  *w = 16;
  *h = 16;
  std::vector<uint8_t> px;
  uint32_t seed = 12345u + static_cast<uint32_t>(k);
  for (int y = 0; y < *h; ++y)
    for (int x = 0; x < *w; ++x) {
      seed = seed * 1103515245u + 12345u;
      const int grain = static_cast<int>((seed >> 16) % 17) - 8;
      uint32_t c = 0;
      switch (k) {
        case 0: {
          const bool edge = x == 0 || x == *w - 1, dash = (x == 7 || x == 8) && y < *h / 2;
          const int g = 0x70 + grain;
          c = edge || dash ? 0xFFF0F0F0u : 0xFF000000u | uint32_t(g) << 16 | uint32_t(g) << 8 | uint32_t(g);
          break;
        }
        // Grass green, drawn under the verge's mid-grey light.
        case 1: c = 0xFF12C812u; break;
        case 2: c = 0xFFF0F0F0u; break;
        case 3: c = 0xFF000000u | uint32_t(0x40 + grain) << 16 | uint32_t(0x80 + 2 * grain) << 8 | uint32_t(0x30 + grain); break;
        case kGlassMaterial: {
          // A warm glow, opaque in the middle and gone at the rim.  The
          // lamp also lays it over what passes under it, added to a car's
          // paint: its colour is scaled by its strength, so that added it
          // lights the paint towards the pool's rim and does not wash the
          // whole car out to the glow's cream.
          const float u = (2.0f * float(x) + 1.0f) / float(*w) - 1.0f, v = (2.0f * float(y) + 1.0f) / float(*h) - 1.0f;
          const float r = std::fmin(1.0f, std::sqrt(u * u + v * v) * 1.1f);
          const float k = 1.0f - r;
          auto ch = [k](float f) { return uint32_t(std::lround(f * k * 255.0f)); };
          c = uint32_t(std::lround(k * 255.0f)) << 24 | ch(1.0f) << 16 | ch(0.94f) << 8 | ch(0.75f);
          break;
        }
        default: c = 0xFFFFFFFFu; break;
      }
      for (int b = 0; b < 4; ++b) px.push_back(uint8_t(c >> (8 * b)));
    }
  return px;
}

// A stream entry of a piece from any geometry chunk kind (vt 0, nm 1, uv 2,
// df 3) of the article.
void StreamAt(ByteWriter& w, uint32_t id, uint16_t kind, uint32_t offset, uint32_t bytes) {
  w.u32(id);
  w.u32(offset);
  w.u16(static_cast<uint16_t>(bytes));
  w.u16(kind);
  w.u16(0);
  w.u16(0xFFFF);
}

// The lamp housing's box: corner i has x, y and z high by its bits 0, 1 and
// 2; six faces, each with its outward plane {nx, ny, nz, d}.
constexpr uint8_t kHousingFaces[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 2, 6, 4},
                                         {1, 5, 7, 3}, {0, 4, 5, 1}, {2, 3, 7, 6}};
constexpr int kHousingAxis[6] = {2, 2, 0, 0, 1, 1};
constexpr float kHousingSign[6] = {-1, 1, -1, 1, -1, 1};

// A lamp: a glass panel (transparent, no collision) in front of an indexed
// housing box, with three effects: a light flare ('lamp'), a particle
// emitter and a light source projecting the glass's glow onto what stands
// beneath it.
void AddLampArticle(CrpNode& root, const Vec3& at) {
  CrpNode& art = root.AddChild(UDATA_TAGS("Arti"));
  const float h = TrackGenModel::kLampHeight, r = 0.5f;
  const Vec4 corners[4] = {{at.x - r, at.y + h - r, at.z, 1}, {at.x + r, at.y + h - r, at.z, 1},
                           {at.x + r, at.y + h + r, at.z, 1}, {at.x - r, at.y + h + r, at.z, 1}};
  const float lo[3] = {at.x - 0.6f, at.y + h - 0.6f, at.z + 0.02f}, hi[3] = {at.x + 0.6f, at.y + h + 0.6f, at.z + 0.5f};
  CrpItem& vt = art.AddItem(UDATA_TAGS("vt"), 0);
  CrpItem& df = art.AddItem(UDATA_TAGS("df"), 0);
  CrpItem& uv = art.AddItem(UDATA_TAGS("uv"), 0);
  for (int i = 0; i < 4; ++i) {
    for (float f : {corners[i].x, corners[i].y, corners[i].z, corners[i].w}) vt.data.f32(f);
    df.data.u32(0x80FFFFE0u);
    uv.data.f32(i == 1 || i == 2 ? 1.0f : 0.0f);
    uv.data.f32(i >= 2 ? 0.0f : 1.0f);
  }
  for (int c = 0; c < 8; ++c) {
    for (int k = 0; k < 3; ++k) vt.data.f32((c >> k) & 1 ? hi[k] : lo[k]);
    vt.data.f32(1.0f);
    df.data.u32((c & 2) ? 0xFF707078u : 0xFF404048u);
    uv.data.f32(float(c & 1));
    uv.data.f32(float((c >> 1) & 1));
  }
  vt.value = df.value = uv.value = 12;
  CrpItem& nm = art.AddItem(UDATA_TAGS("nm"), 0);
  for (int f = 0; f < 6; ++f) {
    float n[3] = {0, 0, 0};
    n[kHousingAxis[f]] = kHousingSign[f];
    for (float v : n) nm.data.f32(v);
    nm.data.f32(kHousingSign[f] * (kHousingSign[f] > 0 ? hi : lo)[kHousingAxis[f]]);
  }
  nm.value = 6;
  // Piece 0, the glass.
  CrpItem& pr = art.AddItem(UDATA_TAGS("pr"), 0);
  pr.value = 4;
  pr.data.u16(4);
  pr.data.u16(kTransparentBit);
  pr.data.u32(kGlassMaterial);
  for (float f : {at.x, at.y + h, at.z}) pr.data.f32(f);
  pr.data.zeros(20);
  pr.data.u32(3);
  pr.data.u32(0);
  for (int s = 0; s < 3; ++s) StreamRef(pr.data, s, 0, 4);
  // Piece 1, the housing: 24 index bytes drawing its six quads.
  CrpItem& box = art.AddItem(UDATA_TAGS("pr"), 1);
  box.value = 24;
  box.data.u16(4);
  box.data.u16(0);
  box.data.u32(kHousingMaterial);
  for (float f : {at.x, at.y + h, at.z + 0.25f}) box.data.f32(f);
  box.data.zeros(20);
  box.data.u32(4);
  box.data.u32(3);
  StreamAt(box.data, kHousingCorners, 0, 4 * 16, 8 * 16);
  StreamAt(box.data, kHousingPlanes, 1, 0, 6 * 16);
  StreamAt(box.data, kHousingColours, 3, 4 * 4, 8 * 4);
  StreamAt(box.data, kHousingUVs, 2, 4 * 8, 8 * 8);
  for (uint32_t id : {kHousingIndex, kHousingColourIndex, kHousingUVIndex}) {
    box.data.u32(id);
    box.data.u32(0);
  }
  for (const auto& f : kHousingFaces)
    for (uint8_t c : f) box.data.u8(c);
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
  // Effect 2: the light source: x, y, z, its reach, bank tag, shape name,
  // the u row and the v row of its texture: the glow laid from above over
  // 2 x kLampReach, centred on the lamp's foot.
  ByteWriter& lamp = art.AddItem(UDATA_TAGS("ef"), 2).data;
  lamp.u32(4);
  lamp.u32(0);
  for (float f : {at.x, at.y, at.z, kLampReach}) lamp.f32(f);
  lamp.u32(UDATA_INDEXED(UDATA_TAGS("sf"), 0));
  lamp.bytes("lite", 4);
  const float scale = 0.5f / kLampReach;
  for (float f : {scale, 0.0f, 0.0f, 0.0f, 0.5f - at.x * scale, 0.0f, 0.0f, scale, 0.0f, 0.5f - at.z * scale})
    lamp.f32(f);
  ByteWriter& b = art.AddItem(UDATA_TAGS("Base")).data;
  b.u32(0);
  b.u32(1);  // collision descriptor 1: none
  b.u32(0);
  b.u32(1);  // one level of detail
  b.u32(0);
  const Vec3 mn{lo[0], lo[1], at.z}, mx{hi[0], hi[1], hi[2]};
  const Vec3 c = (mn + mx) * 0.5f;
  for (float f : {mn.x, mn.y, mn.z, mx.x, mx.y, mx.z, c.x, c.y, c.z}) b.f32(f);
  b.u32(0);
  b.f32(Length(mx - c));
  b.u32(0);
  b.u32(0);
  b.zeros(100 - b.size());
  // Descriptor 0: pieces 0..2 and the effects; descriptor 1: no geometry.
  b.u8(1);
  b.u8(1);
  b.zeros(2);
  b.u16(0);
  b.u16(2);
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
  auto words = [](std::initializer_list<int32_t> values) {
    ByteWriter w;
    for (int32_t v : values) w.i32(v);
    return w.buffer();
  };
  ModelMethodDesc flat;
  flat.name = "flat";
  flat.layers = {{kFlatVertices, 1, 7, 0}, {kFlatColours, 6, 0, 0}, {kFlatUVs, 3, 0, 0},
                 {kFlatTexture, 4, 0, 0}, {kFlatStates, 8, 0, 0}, {0, 0, 0, 0}};
  flat.constants = {{kFlatStates, words({1, 2, 0, 0, 0, -1, 0})}};
  if (m.night) {
    // At night the headlight layer lights the colours before the texture;
    // the headlights' pool is a second pass, the headlight texture added
    // at a grey base (the projected light is clear outside the pool) plus
    // the vertices' own headlight.
    flat.layers.insert(flat.layers.begin() + 2, {{0, kVertexLightFactory, 0, kNightLitVariant},
                                                 {0, kVertexLightOpaqueFactory, 0, kNightOpaqueVariant}});
    const uint32_t first = static_cast<uint32_t>(flat.layers.size());
    flat.layers.insert(flat.layers.end(), {{kPoolBase, kVertexLightAmbientFactory, 0, 0},
                                           {0, kUVLightFactory, 14, 0},
                                           {kPoolStates, 8, 0, 0},
                                           {0, 0, 0, 0}});
    flat.groups = {{0, first, 0}, {first, static_cast<uint32_t>(flat.layers.size()) - first, kHeadlightFeature}};
    flat.constants.push_back({kPoolBase, words({int32_t(0xFF505050u)})});
    flat.constants.push_back({kPoolStates, words({1, 2, 1, 0, 0, -1, 0})});
  } else {
    flat.groups = {{0, static_cast<uint32_t>(flat.layers.size()), 0}};
  }
  ModelWriter_AddMethod(root, flat);
  const bool lamps = !m.lamps.empty();
  if (lamps) {
    ModelMethodDesc glass;
    glass.name = "glass";
    glass.layers = {{0, 32783, 0, 0},          {kFlatVertices, 32782, 7, 0}, {kGlassColour, 32775, 0, 0},
                    {kFlatUVs, 3, 0, 0},       {kGlassSway, 32769, 0, 0},    {kFlatTexture, 4, 0, 0},
                    {kFlatStates, 8, 0, 0},    {0, kSortFactory, 0, 0},      {0, 0, 0, 0},
                    {0, 32784, 0, 0}};
    glass.groups = {{0, static_cast<uint32_t>(glass.layers.size()), 0}};
    // Sway (mode 2) at speed 3.
    glass.constants = {{kFlatStates, words({1, 2, 0, 0, 0, -1, 0})},
                       {kGlassSway, words({2, 3, 0, 0, 0})},
                       {kGlassColour, words({int32_t(0xC0FFF8E0u)})}};
    ModelWriter_AddMethod(root, glass);
    ModelMethodDesc housing;
    housing.name = "lamp";
    housing.layers = {{kHousingPlanes, 32776, 32768, 0}, {kHousingCorners, 32776, 7, 0},
                      {kHousingIndex, 32777, 0, 0},       {kHousingColours, 6, 0, 0},
                      {kHousingColourIndex, 32780, 0, 0}, {kHousingUVs, 3, 0, 0},
                      {kHousingUVIndex, 32781, 0, 0},     {kFlatTexture, 4, 0, 0},
                      {kFlatStates, 8, 0, 0},             {0, 0, 0, 0}};
    housing.groups = {{0, static_cast<uint32_t>(housing.layers.size()), 0}};
    housing.constants = {{kFlatStates, words({1, 2, 0, 0, 0, -1, 0})}};
    ModelWriter_AddMethod(root, housing);
  }
  static const char* const kShapes[TrackGenModel::kMaterialCount + 1] = {"road", "verg", "wall", "grnd", "whit",
                                                                         "roof", "lamp"};
  FshWriter bank;
  for (int k = 0; k <= TrackGenModel::kMaterialCount; ++k) {
    int16_t w = 0, h = 0;
    std::vector<uint8_t> px = MaterialTexture(k, &w, &h);
    bank.Add(kShapes[k], 0x7D, w, h, px);
    if (k == kGlassMaterial) bank.Add("lite", 0x7D, w, h, px);
  }
  std::vector<uint8_t> sf = bank.Build();
  root.AddItem(UDATA_TAGS("sf"), 0).SetBytes(sf.data(), sf.size());
  auto material = [&](uint16_t index, uint32_t word0, const char* method, const char* shape, uint32_t variant,
                      uint32_t stage = 0) {
    ModelMaterialDesc d;
    d.index = index;
    d.word0 = word0;
    d.variant = variant;
    d.method = method;
    ModelTextureRef t;
    t.stream = kFlatTexture;
    t.bankTag = UDATA_INDEXED(UDATA_TAGS("sf"), 0);
    std::memcpy(t.name, shape, 4);
    t.stage = stage;
    d.textures.push_back(t);
    ModelWriter_AddMaterial(root, d);
  };
  for (size_t i = 0; i < m.materials.size(); ++i) {
    // Material record: the surface word first (the collision reads it),
    // then the texture of the material's kind.
    const bool opaque = i == TrackGenModel::kWall || i == TrackGenModel::kScenery || i == TrackGenModel::kRoof;
    material(static_cast<uint16_t>(i), m.materials[i], "flat", kShapes[i < TrackGenModel::kMaterialCount ? i : 0],
             m.night ? (opaque ? kNightOpaqueVariant : kNightLitVariant) : 0);
  }
  if (lamps) {
    material(kGlassMaterial, 0, "glass", "lamp", 0);
    material(kHousingMaterial, 0, "lamp", "wall", 0);
    material(kLampLightMaterial, 0, "glass", "lite", 0, 1);
  }

  // The road and scenery articles, then the mid-ground's with their flags.
  std::vector<std::pair<const std::vector<TrackGenFace>*, uint32_t>> faceArticles;
  for (const std::vector<TrackGenFace>& faces : m.articles) faceArticles.push_back({&faces, 0});
  for (const TrackGenModel::MidGround& g : m.midGround) faceArticles.push_back({&g.faces, g.flags});
  for (const auto& [list, flags] : faceArticles) {
    const std::vector<TrackGenFace>& faces = *list;
    CrpNode& art = root.AddChild(UDATA_TAGS("Arti"));
    // Vertices grouped by material so each quad list is one run.
    constexpr uint16_t kMats = TrackGenModel::kMaterialCount;
    std::vector<const TrackGenFace*> order;
    uint32_t firstOf[kMats] = {}, countOf[kMats] = {};
    for (uint16_t mat = 0; mat < kMats; ++mat) {
      firstOf[mat] = static_cast<uint32_t>(order.size() * 4);
      for (const TrackGenFace& f : faces)
        if (f.material == mat) order.push_back(&f);
      countOf[mat] = static_cast<uint32_t>(order.size() * 4) - firstOf[mat];
    }
    Vec3 mn{1e30f, 1e30f, 1e30f}, mx{-1e30f, -1e30f, -1e30f};
    CrpItem& vt = art.AddItem(UDATA_TAGS("vt"), 0);
    CrpItem& df = art.AddItem(UDATA_TAGS("df"), 0);
    CrpItem& uv = art.AddItem(UDATA_TAGS("uv"), 0);
    for (const TrackGenFace* f : order) {
      for (int k = 0; k < 4; ++k) {
        uv.data.f32(f->uv[k][0]);
        uv.data.f32(f->uv[k][1]);
      }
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
    df.value = uv.value = vt.value;
    // One quad list per material the article uses, numbered from 0.
    uint16_t lists = 0;
    for (uint16_t mat = 0; mat < kMats; ++mat) {
      if (countOf[mat] == 0) continue;
      CrpItem& pr = art.AddItem(UDATA_TAGS("pr"), lists++);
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
      w.u32(3);    // streams
      w.u32(0);    // records
      for (int s = 0; s < 3; ++s) StreamRef(w, s, firstOf[mat], countOf[mat]);
    }
    const bool scenery = TrackGen_IsScenery(faces);
    // Base: flags, collision descriptor number, quadtree descriptor number,
    // bounds (words 5..10), sphere (11..13, radius 15), object id (17), and
    // the descriptor table at 100.
    ByteWriter& b = art.AddItem(UDATA_TAGS("Base")).data;
    Vec3 c = (mn + mx) * 0.5f;
    b.u32(flags);
    b.u32(scenery ? 1 : 0);  // collision descriptor: 1 (none) for ground and scenery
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
    b.u8(scenery ? 1 : 0);
    b.zeros(2);
    b.u16(0);  // first list
    b.u16(lists);  // end list
    b.u16(0);  // vertex set
    b.u16(TrackGenModel::kFarDistance);
    if (scenery) b.zeros(12);  // descriptor 1: no geometry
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
    cp.fixedSound = 1;  // a skill test's checkpoints and finish chime
    GateAt(m.nodes[static_cast<size_t>(n * q / 4)], false, &cp);
    cp.SetName(("Checkpoint " + std::to_string(q)).c_str());
    scene.Add(cp);
  }
  CTriggerElem finish;
  finish.kind = kTriggerFinish;
  finish.sequence = 3;
  finish.fixedSound = 1;
  GateAt(m.nodes[0], false, &finish);
  finish.SetName("Finish");
  scene.Add(finish);
  // The TV cameras (scene indices 4 on): kTvCameras for the race's
  // direction round the loop, each 10 m beside the road and 6 m up a
  // sixty-fourth of the lap past its own stretch's start, then one for
  // reversed races just before the finish.  A camera switch across the road
  // a sixty-fourth of the lap before each forward camera selects it, so the
  // TV view always stands within a sixteenth of the lap of the car, and the
  // first one sees the cars cross the finish and slow down after it.
  constexpr int32_t kTvCameras = 16;
  auto camera = [&](int32_t node, int32_t direction, const char* name) {
    const SimPathNode& at = m.nodes[static_cast<size_t>(((node % n) + n) % n)];
    CCameraElem cam;
    cam.direction = direction;
    cam.SetPosition(at.position.x + at.right.x * 10, at.position.y + 6, at.position.z + at.right.z * 10);
    cam.target = at.position;
    cam.SetName(name);
    scene.Add(cam);
  };
  for (int32_t i = 0; i < kTvCameras; ++i)
    camera(n * i / kTvCameras + n / 64, i == 0 ? 1 : 0, i == 0 ? "Replay Camera Forward" : "TV Camera");
  camera(n - n / 64, 2, "Replay Camera Reverse");
  for (int32_t i = 0; i < kTvCameras; ++i) {
    CTriggerElem sw;
    sw.kind = kTriggerCamera;
    sw.cameraIndex = static_cast<int16_t>(4 + i);
    GateAt(m.nodes[static_cast<size_t>((n * i / kTvCameras - n / 64 + n) % n)], false, &sw);
    sw.SetFacingMode(0);
    sw.SetName("Camera Switch");
    scene.Add(sw);
  }
  for (const Vec3& at : m.crowds) {
    CAudioElem crowd;
    crowd.SetPosition(at.x, at.y, at.z);
    crowd.params.bankId = TrackGenModel::kCrowdBank;
    crowd.params.radius = TrackGenModel::kCrowdRadius;
    crowd.params.innerRadius = TrackGenModel::kCrowdInner;
    crowd.SetName("Crowd");
    scene.Add(crowd);
  }
  // Scene indices of what follows, counted from the elements above.
  int16_t index = static_cast<int16_t>(4 + kTvCameras + 1 + kTvCameras + m.crowds.size());
  for (size_t k = 0; k < m.cheers.size() && k < m.cheerCues.size(); ++k) {
    CAudioElem cheer;  // played when its cue fires
    cheer.SetPosition(m.cheers[k].x, m.cheers[k].y, m.cheers[k].z);
    cheer.params.playMode = 1;
    cheer.params.bankId = TrackGenModel::kCheerBank;
    cheer.params.radius = TrackGenModel::kCheerRadius;
    cheer.SetName("Cheer");
    scene.Add(cheer);
    CTriggerElem cue;
    cue.kind = kTriggerSound;
    cue.shape = 0;
    cue.radius = TrackGenModel::kCheerCueRadius;
    cue.minSpeed = TrackGenModel::kCheerMinSpeed;
    cue.once = 1;
    cue.audioIndex = index;
    cue.SetPosition(m.cheerCues[k].x, m.cheerCues[k].y, m.cheerCues[k].z);
    cue.SetName("Cheer Cue");
    scene.Add(cue);
    index = static_cast<int16_t>(index + 2);
  }
  // The chevron boards, each placed by a geometry element that a
  // scene-object gate across the road kBoardLead nodes before it names.
  for (int32_t at : m.boardNodes) {
    const SimPathNode& b = m.nodes[static_cast<size_t>(at)];
    CGeomElem board;
    board.active = 1;
    board.objectId = ObjectId("ARRW");
    const Vec3 p = b.position + b.right * TrackGenModel::kVergeOffset;
    board.SetPosition(p.x, p.y, p.z);
    const float rot[9] = {b.right.x, b.right.y, b.right.z, b.up.x, b.up.y, b.up.z, b.forward.x, b.forward.y, b.forward.z};
    board.SetRotation(rot);
    board.SetName("Chevron");
    scene.Add(board);
    CTriggerElem show;
    show.kind = kTriggerSceneObject;
    show.geomIndex = index;
    GateAt(m.nodes[static_cast<size_t>(at - TrackGenModel::kBoardLead)], false, &show);
    show.SetName("Show Chevron");
    scene.Add(show);
    index = static_cast<int16_t>(index + 2);
  }
  if (!m.lamps.empty()) {
    CParticleElem steam;
    steam.system = TrackGenModel::kSteamSystem;
    const Vec3 l = m.lamps[0];
    steam.SetPosition(l.x, l.y + TrackGenModel::kLampHeight, l.z);
    steam.SetName("Steam");
    scene.Add(steam);
  }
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
  // Skill test 1 (RACE_TYPE 4, SCENENUMBER 1): the car starts at the test's
  // own start gate an eighth of a lap in and runs the track's checkpoints
  // to the finish.
  {
    tools::SceneWriter test;
    CTriggerElem t;
    t.kind = kTriggerStart;
    GateAt(m.nodes[static_cast<size_t>(n / 8)], false, &t);
    t.SetName("Skill Test Start");
    test.Add(t);
    files.emplace_back(m.name + "_ST1.scn", test.Text());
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
