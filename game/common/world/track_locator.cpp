/*
 * Finds and caches what lies under a moving point in the collision tree and on the sim path.
 * Update picks the ground face and marks the frame stale; ComputeFrame derives the up and
 * direction vectors from that face when they are next needed. Searches by point go through
 * LeafFor, which reuses the last leaf while it still contains the point. The cached pointers
 * belong to one loaded world, so CheckWorld has to run before they are followed.
 */
#include "game/common/world/track_locator.h"

#include <cmath>

#include "game/common/world/sim_path.h"

TrackLocator::TrackLocator()
    : node(0), frameValid(0), section(-1), nodeChanged(0), faceChanged(0), noFace(0),
      up{0, 1, 0}, direction{0, 0, 1}, surface(0), face(nullptr), leaf(nullptr),
      worldGeneration_(WorldCollision_Generation()) {}

void TrackLocator::InitAtNode(int n) {
  *this = TrackLocator();
  node = static_cast<int16_t>(n);
}

// Unlike InitAtNode, this leaves up and direction at their last values until a new frame is
// computed.
void TrackLocator::ResetToNode(int n) {
  node = static_cast<int16_t>(n);
  section = -1;
  frameValid = nodeChanged = faceChanged = noFace = 0;
  surface = 0;
  face = nullptr;
  leaf = nullptr;
  worldGeneration_ = WorldCollision_Generation();
}

// A changed generation means the cached pointers belong to another world, so they are dropped
// without being followed. The node, section and surface word stay as they were.
void TrackLocator::CheckWorld() {
  uint32_t g = WorldCollision_Generation();
  if (g == worldGeneration_) return;
  worldGeneration_ = g;
  if (face || leaf) {
    face = nullptr;
    leaf = nullptr;
    frameValid = 0;
  }
}

WTreeElem_Face* TrackLocator::Face() {
  CheckWorld();
  return face;
}

// With needEntries set, a cached leaf that has no entries is not accepted and the search runs
// again from the root. The result is null without a tree.
const WTreeNode* TrackLocator::LeafFor(const Vec3& p, bool needEntries) {
  CheckWorld();
  if (leaf && leaf->Contains(p) && (!needEntries || leaf->Entries())) return leaf;
  const WTree* tree = WorldCollision_Tree();
  leaf = tree ? tree->Root()->FindLeaf(p) : nullptr;
  return leaf;
}

// Among the faces that contain the point, the one whose centre is nearest in height wins, above or
// below. For a point at height 1, a centre at 0.5 beats one at 6, which keeps a car under a bridge
// on the lower road. Faces whose low four surface bits are 0 do not count as ground. The result is
// returned, not stored in the locator.
WTreeElem_Face* TrackLocator::FindGroundFace(const Vec3& p) {
  const WTreeNode* l = LeafFor(p, true);
  if (!l || !l->Entries()) return nullptr;
  WTreeElem_Face* best = nullptr;
  float bestD = 1e38f;
  for (const WTreeEntry& en : *l->Entries()) {
    if (en.kind != kElemFace) continue;
    WTreeElem_Face* f = static_cast<WTreeElem_Face*>(en.element);
    if ((f->surface & 0xF) == 0 || !f->ContainsPoint(p)) continue;
    Vec3 c{};
    f->GetCentre(&c);
    float d = std::fabs(c.y - p.y);
    if (d < bestD) {
      bestD = d;
      best = f;
    }
  }
  return best;
}

// Takes the lowest face whose centre clears the point by more than kRoofClearance; exactly 3.5 is
// not enough. A result of 0 can mean no roof or a roof with surface word 0. Since faceOut is
// written only on success, a caller that sets it to null first can tell them apart.
uint16_t TrackLocator::FindRoofFace(const Vec3& p, WTreeElem_Face** faceOut) {
  const WTreeNode* l = LeafFor(p, false);
  if (!l || !l->Entries()) return 0;
  WTreeElem_Face* best = nullptr;
  float bestD = 1e38f;
  for (const WTreeEntry& en : *l->Entries()) {
    if (en.kind != kElemFace) continue;
    WTreeElem_Face* f = static_cast<WTreeElem_Face*>(en.element);
    if (!f->ContainsPoint(p)) continue;
    Vec3 c{};
    f->GetCentre(&c);
    float d = c.y - p.y;
    if (d > kRoofClearance && d < bestD) {
      bestD = d;
      best = f;
    }
  }
  if (!best) return 0;
  if (faceOut) *faceOut = best;
  return best->surface;
}

// With keep set, the current face stays for as long as it contains the point, even if another is
// now nearer in height. Otherwise the search runs again, and faceChanged tells whether its result
// differs from the old face.
void TrackLocator::Update(const Vec3& p, bool keep) {
  CheckWorld();
  WTreeElem_Face* old = face;
  if (old && keep && old->ContainsPoint(p)) {
    faceChanged = 0;
    return;
  }
  face = FindGroundFace(p);
  frameValid = 0;
  if (face) {
    noFace = 0;
    surface = face->surface;
  } else {
    noFace = 1;
    surface = 0;
  }
  faceChanged = face != old ? 1 : 0;
}

void TrackLocator::UpdatePathNode(const Vec3& p) {
  const SimPath* path = SimPath_Get();
  if (!path || path->nodeCount <= 0) return;
  const int old = node;
  const int s = path->SectionOf(old);
  int result;
  if (section < 0 || path->SectionCount() < 2 || s < 0 || section >= path->SectionCount()) {
    result = path->NearestNode(p, old);
  } else {
    // With a valid second section, the nearest node of each section is compared by ground
    // distance, and a tie goes to the second section.
    int a = path->NearestNodeInSection(s, p, old);
    int b = path->NearestNodeInSection(section, p, old);
    float da = DistSqXZ(path->nodes[a].position, p);
    float db = DistSqXZ(path->nodes[b].position, p);
    result = db <= da ? b : a;
  }
  node = static_cast<int16_t>(result);
  nodeChanged = faceChanged = result != old ? 1 : 0;
}

void TrackLocator::ComputeFrame() {
  CheckWorld();
  if (!face || frameValid) return;
  face->GetNormal(&up);
  Vec3 e = V3(*face->GetVertex(0)) - V3(*face->GetVertex(1));
  Vec3 t = Cross(e, up);
  // Crossing twice with the normal turns the edge round within the face, so direction runs from
  // vertex 0 towards vertex 1: (0,0,0) and (0,0,4) on level ground give (0,0,1). An edge of no
  // length leaves the previous direction in place.
  e = Cross(t, up);
  if (!(e.x == 0.0f && e.y == 0.0f && e.z == 0.0f)) direction = e * (1.0f / Length(e));
  frameValid = 1;
}

const Vec4* TrackLocator::GetFaceVertex(int i) {
  static const Vec4 kZero{0, 0, 0, 0};
  CheckWorld();
  return face ? face->GetVertex(i) : &kZero;
}

namespace {
// Height at (p.x, p.z) of the plane through c0 with normal n; a vertical
// plane (n.y == 0) has none, and c0's height stands in.
float PlaneHeight(const Vec3& c0, const Vec3& n, const Vec3& p) {
  if (n.y == 0.0f || !std::isfinite(n.y)) return c0.y;
  // For c0 = (0,2,0), n = (-0.5,1,0) and p.x = 4 this gives 2 + 2 = 4. Only ratios of n count, so
  // its length and sign do not matter.
  return c0.y + (n.x * (c0.x - p.x) + n.z * (c0.z - p.z)) / n.y;
}
}  // namespace

// A result of 0 may also mean that no ground was found.
float TrackLocator::GroundHeightAt(const Vec3& p) {
  TrackLocator t;
  t.Update(p, true);
  if (!t.face) return 0.0f;
  t.ComputeFrame();
  return PlaneHeight(V3(*t.face->GetVertex(0)), t.up, p);
}

void TrackLocator::ShadeAt(const Vec3& p, float out[4]) {
  out[0] = out[1] = out[2] = out[3] = 1.0f;
  CheckWorld();
  if (!face) return;
  Vec3 c[4]{};
  int16_t s[4];
  int count = face->GetVertexCount();
  for (int i = 0; i < count; ++i) {
    c[i] = V3(*face->GetVertex(i));
    s[i] = face->GetShade(i);
  }
  int tri[3] = {0, 1, 2};
  if (count == 4) {
    auto S = [&](const Vec3& a, const Vec3& b) {
      return (a.x - b.x) * (p.z - b.z) - (p.x - b.x) * (a.z - b.z);
    };
    // A quad is split along the line from corner 0 to corner 2. A positive sign puts the point
    // outside triangle 0, 1, 2, so 0, 2, 3 is used.
    if (S(c[0], c[1]) > 0.0f || S(c[1], c[2]) > 0.0f || S(c[2], c[0]) > 0.0f) {
      tri[1] = 2;
      tri[2] = 3;
    }
  }
  for (int ch = 0; ch < 3; ++ch) {
    const int shift = 10 - 5 * ch;  // red, green, blue
    Vec3 u[3]{};
    for (int k = 0; k < 3; ++k) {
      const int v = (static_cast<uint16_t>(s[tri[k]]) >> shift) & 31;
      // The shade takes the place of height, so the plane through the three corners interpolates
      // it at p. A full channel of 31 gives 248 / 255, about 0.97.
      u[k] = Vec3{c[tri[k]].x, static_cast<float>(v * 8) / 255.0f, c[tri[k]].z};
    }
    Vec3 n = NormaliseDiv(Cross(u[1] - u[0], u[0] - u[2]));
    if (n.y > 0.9999f) n.y = 0.9999f;
    float value = PlaneHeight(u[0], n, p);
    out[1 + ch] = value >= 1.0f ? 1.0f : value;
  }
  out[0] = 1.0f;
}

void TrackLocator::ShadeAtPoint(const Vec3& p, float out[4]) const {
  // Working on a copy keeps this locator's cached face and flags untouched.
  TrackLocator copy = *this;
  copy.Update(p, true);
  copy.ShadeAt(p, out);
}

bool TrackLocator::FindWallCrossing(const Vec3& a, const Vec3& b, float endsOut[6],
                                    int16_t* valueOut) {
  CheckWorld();
  const WTree* tree = WorldCollision_Tree();
  if (!face || !tree) return false;
  // The sum of both axis distances is never less than the straight distance, so a search about a
  // also reaches b: offsets 3 and 4 give 7 against 5.
  float r = std::fabs(b.z - a.z) + std::fabs(b.x - a.x);
  std::vector<const WTreeNode*> leaves;
  tree->Root()->CollectNear(a, r, &leaves);
  const Vec3 seg[2] = {a, b};
  const WTreeElem_Edge* best = nullptr;
  float bestD = 1e38f;
  for (const WTreeNode* l : leaves) {
    if (!l->Entries()) continue;
    for (const WTreeEntry& en : *l->Entries()) {
      if (en.kind != kElemEdge) continue;
      const WTreeElem_Edge* e = static_cast<const WTreeElem_Edge*>(en.element);
      if (!e->CrossesSegment(seg)) continue;
      // Of several edges crossed, the one whose middle is nearest in height to the segment's
      // middle wins, which separates walls on stacked roads.
      float d = std::fabs((e->p0.y + e->p1.y) * 0.5f - (a.y + b.y) * 0.5f);
      if (d < bestD) {
        bestD = d;
        best = e;
      }
    }
  }
  if (!best) return false;
  endsOut[0] = best->p0.x;
  endsOut[1] = best->p0.y;
  endsOut[2] = best->p0.z;
  endsOut[3] = best->p1.x;
  endsOut[4] = best->p1.y;
  endsOut[5] = best->p1.z;
  if (valueOut) *valueOut = best->value;
  return true;
}
