/*
 * Implements the elements that the collision tree files: wall edges, faces of three or four
 * corners, and box or cylinder objects. Each gives a centre and bounds, by which the tree chooses
 * leaves, and shape tests for the queries to run on what they find. Those tests work in x and z.
 * Edges and objects copy their points, whereas faces keep pointers to vertices that must outlive
 * them. A face settles its winding once, on construction, and ContainsPoint and GetNormal depend
 * on it afterwards.
 */
#include "game/common/world/wtree_elem.h"

#include <cmath>

#include "game/common/world/geom_util.h"
#include "game/common/world/world_animatable.h"
#include "game/common/world/world_bundle.h"

// ---- edges -----------------------------------------------------------------

WTreeElem_Edge::WTreeElem_Edge(const Vec4& a, const Vec4& b, int16_t v)
    : WTreeElem(kElemEdge), value(v), p0(a), p1(b) {}

// Measures the larger of the x and z spans, not the length, so height adds no pieces. A span of
// 2.5 times kMaxExtent gives 3 pieces, one of exactly kMaxExtent gives 1, and a refused wall gives
// 0.
int WTreeElem_Edge::PieceCount(const Vec4& a, const Vec4& b) {
  float extent = std::fmax(std::fabs(b.x - a.x), std::fabs(b.z - a.z));
  // A wall with a non-finite end, or longer than any wall inside the world,
  // would become more pieces than memory holds: such walls are the reader's
  // to refuse, and reach here only by mistake.
  const float ends[] = {a.x, a.y, a.z, b.x, b.y, b.z};
  for (float f : ends)
    if (!std::isfinite(f)) return 0;
  // Finite ends can lie so far apart that their difference overflows to infinity, which is refused
  // here; the negated form would catch NaN too.
  if (!(extent <= kMaxWallExtent)) return 0;
  return extent > kMaxExtent ? static_cast<int>(std::ceil(extent / kMaxExtent)) : 1;
}

// A refused wall appends nothing. The pieces belong to the list's holder until a tree takes them
// over.
void WTreeElem_Edge::AppendSplit(const Vec4& a, const Vec4& b, int16_t v,
                                 std::vector<WTreeElem*>* out) {
  const int pieces = PieceCount(a, b);
  if (pieces == 0) return;
  Vec4 from = a;
  for (int i = 1; i <= pieces; ++i) {
    Vec4 to = b;
    if (i < pieces) {
      // Each joint is worked out from the whole wall's ends, so rounding does not build up. With 4
      // pieces t is 0.25, 0.5 and 0.75, and the last piece ends exactly at b.
      float t = static_cast<float>(i) / static_cast<float>(pieces);
      to = Vec4{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t,
                 a.w + (b.w - a.w) * t};
    }
    out->push_back(new WTreeElem_Edge(from, to, v));
    // Neighbouring pieces share the identical joint, so no gap opens between them.
    from = to;
  }
}

void WTreeElem_Edge::GetCentre(Vec3* out) const {
  *out = Vec3{(p0.x + p1.x) * 0.5f, (p0.y + p1.y) * 0.5f, (p0.z + p1.z) * 0.5f};
}

// y is left untouched; the tree reads only x and z of the bounds.
void WTreeElem_Edge::GetBounds(Vec3* mn, Vec3* mx) const {
  mn->x = std::fmin(p0.x, p1.x);
  mx->x = std::fmax(p0.x, p1.x);
  mn->z = std::fmin(p0.z, p1.z);
  mx->z = std::fmax(p0.z, p1.z);
}

bool WTreeElem_Edge::CrossesSegment(const Vec3* seg) const {
  Vec3 e[2] = {V3(p0), V3(p1)};
  return GeomUtil_SegmentsCrossXZ(seg, e, nullptr) != 0;
}

// ---- faces -----------------------------------------------------------------

void WTreeElem_Face::Init(int count, const Vec4* const* v, const int16_t* shades) {
  count_ = static_cast<unsigned>(count);
  for (int i = 0; i < count; ++i) {
    verts_[i] = v[i];
    shades_[i] = shades[i];
  }
  // GetCentre reads count_ and verts_, so both must be filled by now.
  Vec3 m{};
  GetCentre(&m);
  // A value is positive only when greater than +0; a negative zero is not.
  bool anyPositive = false;
  // The centre serves as a sample point inside the face: if a side gives it a positive value,
  // inside means positive (winding 0), otherwise negative (winding 1). ContainsPoint passes the
  // corners in this same next-then-current order; changing one without the other would turn the
  // test around.
  for (int i = 0; i < count; ++i) {
    float s = WEdgeFunc(*verts_[(i + 1) % count], *verts_[i], m.x, m.z);
    if (s > 0.0f) anyPositive = true;
  }
  winding = anyPositive ? 0 : 1;
}

void WTreeElem_Face::GetCentre(Vec3* out) const {
  Vec3 s{0, 0, 0};
  for (unsigned i = 0; i < count_; ++i) s = s + V3(*verts_[i]);
  *out = count_ == 3 ? s * 0.33333334f : s * (1.0f / static_cast<float>(count_));
}

void WTreeElem_Face::GetBounds(Vec3* mn, Vec3* mx) const {
  mn->x = mx->x = verts_[0]->x;
  mn->z = mx->z = verts_[0]->z;
  for (unsigned i = 1; i < count_; ++i) {
    mn->x = std::fmin(mn->x, verts_[i]->x);
    mx->x = std::fmax(mx->x, verts_[i]->x);
    mn->z = std::fmin(mn->z, verts_[i]->z);
    mx->z = std::fmax(mx->z, verts_[i]->z);
  }
}

bool WTreeElem_Face::ContainsPoint(const Vec3& p) const {
  // Points on an edge give a zero whose sign decides: winding 1 takes
  // either zero, winding 0 only +0.  This relies on exact IEEE arithmetic.
  for (unsigned i = 0; i < count_; ++i) {
    float s = WEdgeFunc(*verts_[(i + 1) % count_], *verts_[i], p.x, p.z);
    // Winding 1 refuses a value of 0.5 and takes -0.5; winding 0 does the opposite.
    if (winding) {
      if (s > 0.0f) return false;
    } else {
      if (std::signbit(s)) return false;
    }
  }
  return true;
}

// Gives the lowest-numbered side crossed, which need not be the one nearest to seg[0], or -1 for
// none. Side i runs from corner i to the next, the last one back to corner 0.
int WTreeElem_Face::FirstCrossedEdge(const Vec3* seg) const {
  for (unsigned i = 0; i < count_; ++i) {
    Vec3 e[2] = {V3(*verts_[i]), V3(*verts_[(i + 1) % count_])};
    if (GeomUtil_SegmentsCrossXZ(seg, e, nullptr)) return static_cast<int>(i);
  }
  return -1;
}

namespace {
// Swapping the factors flips the normal, so a face listed in either corner order gets the same
// one. The cap comes after normalising: an upward level face ends with y = 0.9999, slightly short
// of unit length.
void FinishNormal(const Vec3& a, const Vec3& b, uint8_t winding, Vec3* out) {
  Vec3 n = winding ? Cross(a, b) : Cross(b, a);
  n = NormaliseDiv(n);
  if (n.y > 0.9999f) n.y = 0.9999f;
  *out = n;
}
}  // namespace

WTreeElem_Tri::WTreeElem_Tri(const Vec4* c0, const Vec4* c1, const Vec4* c2, int16_t s0,
                             int16_t s1, int16_t s2, uint16_t surf)
    : WTreeElem_Face(surf) {
  // Init copies the pointers, so this array may go out of scope; the vertices may not.
  const Vec4* v[3] = {c0, c1, c2};
  const int16_t s[3] = {s0, s1, s2};
  Init(3, v, s);
}

void WTreeElem_Tri::GetNormal(Vec3* out) const {
  Vec3 c0 = V3(*verts_[0]), c1 = V3(*verts_[1]), c2 = V3(*verts_[2]);
  // The order of the two sides goes with the meaning of winding; exchanging them would turn the
  // normal over.
  FinishNormal(c1 - c0, c0 - c2, winding, out);
}

WTreeElem_Quad::WTreeElem_Quad(const Vec4* c0, const Vec4* c1, const Vec4* c2,
                               const Vec4* c3, int16_t s0, int16_t s1, int16_t s2, int16_t s3,
                               uint16_t surf)
    : WTreeElem_Face(surf) {
  const Vec4* v[4] = {c0, c1, c2, c3};
  const int16_t s[4] = {s0, s1, s2, s3};
  Init(4, v, s);
}

void WTreeElem_Quad::GetNormal(Vec3* out) const {
  Vec3 c0 = V3(*verts_[0]), c1 = V3(*verts_[1]), c2 = V3(*verts_[2]), c3 = V3(*verts_[3]);
  // Opposite sides are averaged, so the four corners need not lie in one plane: a blends c3 to c2
  // with c0 to c1, b blends c3 to c0 with c2 to c1.
  Vec3 a = ((c2 - c3) + (c1 - c0)) * 0.5f;
  Vec3 b = ((c0 - c3) + (c1 - c2)) * 0.5f;
  FinishNormal(a, b, winding, out);
}

// ---- objects ---------------------------------------------------------------

WTreeElem_Object::WTreeElem_Object(const ArticleRef& art, const Vec3& mn, const Vec3& mx,
                                   int32_t drive, int32_t attr)
    : WTreeElem(kElemObject), boxMin(mn), boxMax(mx), attribute(attr), drivethru(drive),
      article(art) {}

void WTreeElem_Object::GetCentre(Vec3* out) const { *out = (boxMin + boxMax) * 0.5f; }

void WTreeElem_Object::GetBounds(Vec3* mn, Vec3* mx) const {
  *mn = boxMin;
  *mx = boxMax;
}

bool WTreeElem_Object::ContainsPoint(const Vec3& p) const {
  return boxMin.x <= p.x && p.x <= boxMax.x && boxMin.z <= p.z && p.z <= boxMax.z;
}

// Only the outline is tested, so a segment wholly inside the box gives false; ContainsPoint covers
// that case.
bool WTreeElem_Object::CrossesSegment(const Vec3* seg) const {
  const Vec3 sides[4][2] = {
      {{boxMin.x, 0, boxMin.z}, {boxMin.x, 0, boxMax.z}},
      {{boxMin.x, 0, boxMax.z}, {boxMax.x, 0, boxMax.z}},
      {{boxMax.x, 0, boxMax.z}, {boxMax.x, 0, boxMin.z}},
      {{boxMax.x, 0, boxMin.z}, {boxMin.x, 0, boxMin.z}},
  };
  for (const auto& s : sides)
    if (GeomUtil_SegmentsCrossXZ(seg, s, nullptr)) return true;
  return false;
}

// An article of an animatable bundle answers as its row's trigger does (0
// while it animates already, 1 when the hit sets it going, 2 when nothing
// can start); any other object by its drive-through flag.
int WTreeElem_Object::OnHit(const Vec3& velocity) {
  const WWorldBundle* b = article.bundle;
  // An index past the rows falls through to the flag.
  if (b && b->animatable && article.index < b->animatable->rows.size())
    return b->animatable->Trigger(article.index, velocity);
  return drivethru ? kHitDriveThru : kHitSolid;
}

// Makes the same choice as OnHit but asks WouldTrigger, so it needs no velocity. The two
// conditions must stay alike, or the forecast and the hit would disagree.
int WTreeElem_Object::HitAnswer() const {
  const WWorldBundle* b = article.bundle;
  if (b && b->animatable && article.index < b->animatable->rows.size())
    return b->animatable->WouldTrigger(article.index);
  return drivethru ? kHitDriveThru : kHitSolid;
}

// A radius of 0.1 becomes 0.25, so Collide does not meet a zero or negative one.
WTreeElem_CylinderObject::WTreeElem_CylinderObject(const ArticleRef& art, const Vec3& mn,
                                                   const Vec3& mx, int32_t drive,
                                                   int32_t attr, float r)
    : WTreeElem_Object(art, mn, mx, drive, attr), radius(r < 0.25f ? 0.25f : r) {}

int WTreeElem_CylinderObject::Collide(const Vec3* seg, Vec3* n, Vec3* q, bool from) const {
  Vec3 c{};
  GetCentre(&c);
  const Vec3& a = seg[0];
  const Vec3& b = seg[1];
  float t1, t2;
  GeomUtil_SegmentCircleXZ(a.x, a.z, b.x, b.z, c.x, c.z, radius, &t1, &t2);
  // t1 and t2 place the circle's crossings along the segment, 0 at seg[0] and 1 at seg[1]. A
  // segment wholly inside the circle has both outside that range and counts as no hit.
  bool in1 = t1 >= 0.0f && t1 <= 1.0f;
  bool in2 = t2 >= 0.0f && t2 <= 1.0f;
  if (!in1 && !in2) return 0;
  Vec3 d = b - a;
  if (in1 && in2) {
    // The segment passes right through. With centre (0, 0), radius 2 and a segment along z = 1
    // from x = -5 to 5, the chord's middle is (0, 1), the normal points to +z and the contact is
    // pushed out to z = 2.
    float mx = ((a.x + t1 * d.x) + (a.x + t2 * d.x)) * 0.5f;
    float mz = ((a.z + t1 * d.z) + (a.z + t2 * d.z)) * 0.5f;
    // A chord through the centre leaves no direction to normalise, so +x stands in.
    if (mx == c.x && mz == c.z) {
      *n = Vec3{1, 0, 0};
    } else {
      *n = NormaliseDiv(Vec3{mx - c.x, 0, mz - c.z});
    }
    if (q) *q = Vec3{c.x + radius * n->x, c.y, c.z + radius * n->z};
    return 2;
  }
  // One end lies inside the circle, so the contact is the single crossing itself.
  float t = in1 ? t1 : t2;
  Vec3 hit{a.x + t * d.x, 0, a.z + t * d.z};
  if (from && hit.x == c.x && hit.z == c.z) {
    *n = Vec3{0, 1, 0};
  } else {
    *n = NormaliseDiv(Vec3{hit.x - c.x, 0, hit.z - c.z});
  }
  if (q) *q = hit;
  return 1;
}

int WTreeElem_CylinderObject::CollideSegment(const Vec3&, const Vec3* seg, Vec3* n,
                                             Vec3* q) const {
  return Collide(seg, n, q, false);
}

int WTreeElem_CylinderObject::CollideSegmentFrom(const Vec3&, const Vec3* seg, Vec3* n,
                                                 Vec3* q) const {
  return Collide(seg, n, q, true);
}

WTreeElem_BoxObject::WTreeElem_BoxObject(const ArticleRef& art, const Vec3& mn,
                                         const Vec3& mx, const Vec3* c, int32_t drive,
                                         int32_t attr)
    : WTreeElem_Object(art, mn, mx, drive, attr) {
  // Collide works on these corners, not on boxMin and boxMax, so they may stand at an angle to the
  // axes.
  for (int i = 0; i < 4; ++i) corners[i] = c[i];
  // For a box 6 by 8, half is (3, 0, 4) with length 5, and the radius becomes 5.25.
  Vec3 half{mx.x - (mn.x + mx.x) * 0.5f, 0, mx.z - (mn.z + mx.z) * 0.5f};
  boundRadius = 1.05f * Length(half);
}

// p null: contact at the crossing of the two sides; p given: the crossing
// nearest to p.
int WTreeElem_BoxObject::Collide(const Vec3* p, const Vec3* seg, Vec3* n, Vec3* q) const {
  Vec3 scratch{};
  if (!q) q = &scratch;
  *n = Vec3{0, 0, 0};
  int count = 0;
  int remembered = -1;
  float refDist = 0.0f;
  for (int i = 0; i < 4; ++i) {
    Vec3 side[2] = {corners[i], corners[(i + 1) % 4]};
    Vec3 cross{};
    if (!GeomUtil_SegmentsCrossXZ(side, seg, &cross)) continue;
    ++count;
    Vec3 s = NormaliseDiv(Vec3{side[1].x - side[0].x, 0, side[1].z - side[0].z});
    Vec3 sideNormal{-s.z, 0, s.x};
    // A zero normal means no side has been crossed yet. The first crossing sets remembered, which
    // a later one uses as an index.
    if (n->x == 0.0f && n->y == 0.0f && n->z == 0.0f) {
      *n = sideNormal;
      remembered = i;
      *q = cross;
      if (p) refDist = Length(*p - cross);
      continue;
    }
    if (p) {
      if (Length(*p - cross) < refDist) *q = cross;
    } else {
      // Two sides that meet put the contact at their shared corner; opposite sides do not meet, so
      // the later crossing is used.
      Vec3 other[2] = {corners[remembered], corners[(remembered + 1) % 4]};
      Vec3 corner{};
      *q = GeomUtil_SegmentsCrossXZ(side, other, &corner) ? corner : cross;
    }
    // With a further side crossed, the normal is taken from the segment instead of a side:
    // direction (1, 0, 0) gives (0, 0, -1).
    Vec3 e = NormaliseDiv(seg[1] - seg[0]);
    *n = Vec3{e.z, 0, -e.x};
  }
  return count;
}

// The reference point is ignored here; the null selects the corner rule.
int WTreeElem_BoxObject::CollideSegment(const Vec3&, const Vec3* seg, Vec3* n,
                                        Vec3* q) const {
  return Collide(nullptr, seg, n, q);
}

int WTreeElem_BoxObject::CollideSegmentFrom(const Vec3& p, const Vec3* seg, Vec3* n,
                                            Vec3* q) const {
  return Collide(&p, seg, n, q);
}
