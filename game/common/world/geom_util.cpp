/*
 * Does the plane and ground-plan arithmetic of the track world and reads primitive lists straight
 * from raw pack bytes. The functions keep no state: each works on the points it is given and hands
 * its result back to the caller. The hull builder and the polygon test share one winding, so a
 * polygon for the test must be wound as the hull leaves it. In PrimList the sizes and offsets come
 * from Type and the bounds-checked U32, and GetIndices and FindStream check Valid before they
 * touch the tables.
 */
#include "game/common/world/geom_util.h"

#include <cmath>
#include <vector>

#include "kiln/cmn/bytes.h"
#include "kiln/cmn/error.h"

// Min and max have separate tests, so a single point sets both. The starting values also act as
// limits: a lone point at x = 1200000 leaves min.x at 999999.
void GeomUtil_Bounds(const Vec4* points, int count, Vec3* outMin, Vec3* outMax) {
  Vec3 mn{999999.0f, 999999.0f, 999999.0f};
  Vec3 mx{-999999.0f, -999999.0f, -999999.0f};
  for (int i = 0; i < count; ++i) {
    const Vec4& p = points[i];
    if (p.x < mn.x) mn.x = p.x;
    if (p.y < mn.y) mn.y = p.y;
    if (p.z < mn.z) mn.z = p.z;
    if (p.x > mx.x) mx.x = p.x;
    if (p.y > mx.y) mx.y = p.y;
    if (p.z > mx.z) mx.z = p.z;
  }
  *outMin = mn;
  *outMax = mx;
}

int GeomUtil_SegmentsCrossXZ(const Vec3* a, const Vec3* b, Vec3* out) {
  float dax = a[1].x - a[0].x, daz = a[1].z - a[0].z;
  float dbx = b[1].x - b[0].x, dbz = b[1].z - b[0].z;
  float det = dax * dbz - dbx * daz;
  if (det == 0.0f) return 0;
  float ex = a[0].x - b[0].x, ez = a[0].z - b[0].z;
  // t and u solve a[0] + t * da = b[0] + u * db. For a from (0, 0) to (4, 0) and b from (1, -1) to
  // (1, 1), det is 8, t = 2 / 8 = 0.25 and u = 4 / 8 = 0.5, so they cross at x = 1.
  float t = (ez * dbx - ex * dbz) / det;
  float u = (ez * dax - ex * daz) / det;
  // The negated range tests also turn away NaN parameters. The y of the crossing comes from a
  // alone.
  if (!(t >= 0.0f && t <= 1.0f) || !(u >= 0.0f && u <= 1.0f)) return 0;
  if (out) *out = a[0] + (a[1] - a[0]) * t;
  return 1;
}

// Solves A t^2 + B t + C = 0 for the circle's rim, so a segment wholly inside the circle gives 0:
// from (-1, 0) to (1, 0) with r = 2 around the origin, t1 is -0.5 and t2 is 1.5.
int GeomUtil_SegmentCircleXZ(float x0, float z0, float x1, float z1, float cx, float cz,
                             float r, float* t1, float* t2) {
  float dx = x1 - x0, dz = z1 - z0;
  float A = dx * dx + dz * dz;
  float B = 2.0f * ((z0 - cz) * dz + (x0 - cx) * dx);
  float C = x0 * x0 + z0 * z0 + cx * cx + cz * cz - 2.0f * (x0 * cx + z0 * cz) - r * r;
  float w = std::sqrt(B * B - 4.0f * A * C);
  *t1 = (-B - w) / (2.0f * A);
  *t2 = (w - B) / (2.0f * A);
  // Comparisons with non-numbers are false, so a miss gives 0.
  return ((*t1 >= 0.0f && *t1 <= 1.0f) || (*t2 >= 0.0f && *t2 <= 1.0f)) ? 1 : 0;
}

void GeomUtil_NearestOnLineXZ(const Vec3& p, const Vec3* segment, Vec3* out) {
  float dx = segment[1].x - segment[0].x, dz = segment[1].z - segment[0].z;
  float len2 = dx * dx + dz * dz;
  float t = 0.0f;
  // A segment of no length in plan keeps t at 0, which gives its first point and avoids a division
  // by zero.
  if (len2 > 0.0f) t = ((p.x - segment[0].x) * dx + (p.z - segment[0].z) * dz) / len2;
  *out = Vec3{segment[0].x + t * dx, 0.0f, segment[0].z + t * dz};
}

void GeomUtil_PlaneNormal(Vec3* out, const Vec3& p0, const Vec3& p1, const Vec3& p2) {
  // The second edge runs from p2 to p0, so swapping p1 and p2 flips the normal.
  Vec3 n = Cross(p1 - p0, p0 - p2);
  float len = Length(n);
  // The length is twice the triangle's area. Below 0.01 the direction is unreliable, so a nearly
  // upright normal stands in and callers can still divide by y.
  if (len < 0.01f) {
    *out = Vec3{n.x, 0.9999f, n.z};
    return;
  }
  n = Vec3{n.x / len, n.y / len, n.z / len};
  // Only the upper end is limited; a normal pointing down may keep y = -1.
  if (n.y >= 0.9999f) n.y = 0.9999f;
  *out = n;
}

float Geom_PlaneHeightAt(const Vec3& normal, const Vec3& point, const Vec3& q) {
  if (normal.y == 0.0f) return point.y;
  // Solves Dot(normal, q) = Dot(normal, point) for q.y. With normal (0.6, 0.8, 0), point at the
  // origin and q.x = 4, the height is -2.4 / 0.8 = -3.
  return (Dot(normal, point) - normal.x * q.x - normal.z * q.z) / normal.y;
}

float GeomUtil_QuadNonPlanarity(const Vec4* p0, const Vec4* p1, const Vec4* p2,
                                const Vec4* p3) {
  Vec3 n{};
  GeomUtil_PlaneNormal(&n, V3(*p0), V3(*p1), V3(*p2));
  // A vertical plane has no height to compare with: measure the fourth
  // point's distance off the plane instead (the normal is unit length).
  if (n.y == 0.0f) return std::fabs(Dot(n, V3(*p3) - V3(*p0)));
  return std::fabs(p3->y - Geom_PlaneHeightAt(n, V3(*p0), V3(*p3)));
}

void GeomUtil_LerpKey(const float* keyA, const float* keyB, const Vec3& posA,
                      const Vec3& posB, float t, float* outKey, Vec3* outPos) {
  // The four floats are blended one by one and not renormalised, so a blend of two unit
  // quaternions can come out shorter than 1. t is not clamped.
  for (int i = 0; i < 4; ++i) outKey[i] = keyA[i] + (keyB[i] - keyA[i]) * t;
  outPos->x = posA.x + (posB.x - posA.x) * t;
  outPos->y = posA.y + (posB.y - posA.y) * t;
  outPos->z = posA.z + (posB.z - posA.z) * t;
}

void GeomUtil_QuatToMatrix(const float* q, Mat3* out) {
  // The formula holds for a unit quaternion; any other length distorts the matrix. A quarter turn
  // about y, y = w = 0.7071, gives right (0, 0, -1) and forward (1, 0, 0).
  float x = q[0], y = q[1], z = q[2], w = q[3];
  // Rows right, up, forward at m[0..2], m[3..5], m[6..8].
  *out = Mat3{{1 - 2 * y * y - 2 * z * z, 2 * x * y + 2 * z * w, 2 * x * z - 2 * y * w,
               2 * x * y - 2 * z * w, 1 - 2 * x * x - 2 * z * z, 2 * y * z + 2 * x * w,
               2 * x * z + 2 * y * w, 2 * y * z - 2 * x * w, 1 - 2 * x * x - 2 * y * y}};
}

namespace {
bool SameXZ(const Vec4& a, const Vec4& b) {
  // Compares squared distance, so points within 0.0001 of each other in plan count as one.
  float dx = a.x - b.x, dz = a.z - b.z;
  return dx * dx + dz * dz <= 1e-8f;
}
}  // namespace

// Grows the hull one point at a time, starting from the first two points that differ in plan. If
// all points coincide, the result is the single point H[0].
int GeomUtil_ConvexHullXZ(int n, const Vec4* P, Vec4* H) {
  if (n <= 0) return 0;
  H[0] = P[0];
  int k = 1;
  int i = 1;
  for (; i < n && k == 1; ++i) {
    if (!SameXZ(P[i], H[0])) {
      H[1] = P[i];
      k = 2;
    }
  }
  if (k == 1) return k;
  // Scratch for the new hull and the seeing flags: on the heap, since n is
  // the caller's and may be large.
  std::vector<Vec4> scratch(static_cast<size_t>(n) + 1);
  std::vector<uint8_t> sees(static_cast<size_t>(n) + 1);
  for (; i < n; ++i) {
    const Vec4& p = P[i];
    int s = 0;
    for (int j = 0; j < k; ++j) {
      const Vec4& a = H[j];
      const Vec4& b = H[(j + 1) % k];
      float ex = b.x - a.x, ez = b.z - a.z;
      float vx = p.x - a.x, vz = p.z - a.z;
      // A negative value puts p strictly on the outer side of edge j, which runs from H[j] to the
      // next vertex. A point exactly on the edge's line does not see it.
      sees[j] = (vx * ez - vz * ex < 0.0f) ? 1 : 0;
      s += sees[j];
    }
    if (s == 0) continue;
    int pos;
    // The seen edges form one run around the hull. When both the first and the last edge are seen,
    // the run wraps past index 0, so its start is searched backwards from the end.
    if (sees[0] && sees[k - 1]) {
      pos = k - 1;
      while (pos > 0 && sees[pos - 1]) --pos;
    } else {
      pos = 0;
      while (!sees[pos]) ++pos;
    }
    // p replaces the vertices strictly inside the run. With k = 4 and edges 1 and 2 seen, pos = 1,
    // s = 2 and end = 3: the new hull is p, H[3], H[0], H[1], and H[2] drops out. It is built in
    // scratch because H is still being read.
    int end = pos + s;
    int m = 0;
    scratch[m++] = p;
    for (int v = 0; v < k - s + 1; ++v) scratch[m++] = H[(end + v) % k];
    // Copy back, dropping points that repeat the one before them.
    int kept = 0;
    for (int v = 0; v < m; ++v) {
      if (kept > 0 && SameXZ(scratch[v], H[kept - 1])) continue;
      H[kept++] = scratch[v];
    }
    k = kept;
  }
  return k;
}

bool GeomUtil_PolygonOverlapsRect(int n, const Vec4* P, const Vec3& mn, const Vec3& mx) {
  for (int j = 0; j < n; ++j) {
    if (mn.x <= P[j].x && P[j].x <= mx.x && mn.z <= P[j].z && P[j].z <= mx.z) return true;
  }
  if (n == 0) return true;
  if (n == 1) return false;
  // No vertex lies in the rectangle here, so the polygon may still enclose it whole. Testing one
  // corner is enough for that case. The sign matches the hull's winding; the opposite winding
  // would fail.
  bool inside = true;
  for (int j = 0; j < n && inside; ++j) {
    const Vec4& p0 = P[j];
    const Vec4& p1 = P[(j + 1) % n];
    float ax = p0.x - mn.x, az = p0.z - mn.z;
    float bx = p1.x - mn.x, bz = p1.z - mn.z;
    if (!(bx * az - bz * ax >= 0.0f)) inside = false;
  }
  if (inside) return true;
  struct Side { float ox, oz, dx, dz; };
  const Side sides[4] = {
      {mn.x, mn.z, mx.x - mn.x, 0.0f},
      {mx.x, mn.z, 0.0f, mx.z - mn.z},
      {mx.x, mx.z, mn.x - mx.x, 0.0f},
      {mn.x, mx.z, 0.0f, mn.z - mx.z},
  };
  for (int j = 0; j < n; ++j) {
    const Vec4& p0 = P[j];
    const Vec4& p1 = P[(j + 1) % n];
    float Ex = p1.x - p0.x, Ez = p1.z - p0.z;
    for (const Side& sd : sides) {
      // G and Hh are the crossing's parameters along the side and along the polygon edge, both
      // multiplied by det. Comparing them with det avoids the division, but the ranges turn round
      // when det is negative.
      float wx = sd.ox - p0.x, wz = sd.oz - p0.z;
      float G = wz * Ex - wx * Ez;
      float Hh = wz * sd.dx - wx * sd.dz;
      float det = sd.dx * Ez - sd.dz * Ex;
      if (det > 0.0f) {
        if (G >= 0.0f && G <= det && Hh >= 0.0f && Hh <= det) return true;
      } else if (det < 0.0f) {
        if (G >= det && G <= 0.0f && Hh >= det && Hh <= 0.0f) return true;
      } else if (sd.dz == 0.0f) {
        float lo = sd.ox, hi = sd.ox + sd.dx;
        if ((p0.x >= lo && p0.x <= hi) || (p1.x >= lo && p1.x <= hi)) return true;
      } else {
        float lo = sd.oz, hi = sd.oz + sd.dz;
        if ((p0.z >= lo && p0.z <= hi) || (p1.z >= lo && p1.z <= hi)) return true;
      }
    }
  }
  return false;
}

// ---- primitive lists -------------------------------------------------------

namespace {
// Vertices, step and count shift per primitive type 0..4.
constexpr int kVerts[5] = {0, 3, 2, 3, 4};
constexpr int kStep[5] = {0, 1, 2, 3, 4};
// Base-2 logarithm of the step. Type 3 steps by 3, which no shift can express, so PrimCount
// divides there and ignores this entry.
constexpr int kShift[5] = {0, 0, 1, 0, 2};
constexpr size_t kHeader = 48;
}  // namespace

uint32_t PrimList::U32(size_t at) const {
  ByteReader r(data_, size_);
  // A read past the block gives 0, so the count and material accessors return 0 on a block that is
  // too short.
  r.seek(at);
  uint32_t v = r.u32();
  return r.ok() ? v : 0;
}

int PrimList::Type() const {
  if (size_ < 2) return -1;
  return static_cast<int16_t>(data_[0] | (data_[1] << 8));
}

uint16_t PrimList::Material() const { return static_cast<uint16_t>(U32(4) & 0xFFFF); }
uint32_t PrimList::StreamCount() const { return U32(40); }
uint32_t PrimList::RecordCount() const { return U32(44); }

bool PrimList::Valid() const {
  if (size_ < kHeader) return false;
  // Summed in 64 bits, because 16 times a 32-bit count could wrap and pass the test.
  uint64_t need = kHeader + 16ull * StreamCount() + 8ull * RecordCount();
  return need <= size_;
}

int PrimList::VertsPerPrim() const {
  int t = Type();
  return (t >= 0 && t <= 4) ? kVerts[t] : 0;
}

int PrimList::Step() const {
  int t = Type();
  return (t >= 0 && t <= 4) ? kStep[t] : 0;
}

uint32_t PrimList::PrimCount(uint32_t c) const {
  int t = Type();
  if (t < 0 || t > 4) return 0;
  uint32_t v = static_cast<uint32_t>(kVerts[t]);
  if (c < v) return 0;
  if (t == 3) return (c - v) / 3 + 1;
  // Leftover indices are ignored: for type 4, 10 indices give (6 >> 2) + 1 = 2 primitives. Type 1
  // steps by 1, so 10 indices give 8.
  return ((c - v) >> kShift[t]) + 1;
}

int PrimList::GetIndices(uint32_t i, uint32_t* out, uint32_t base, uint32_t record) const {
  int verts = VertsPerPrim();
  uint64_t step = static_cast<uint64_t>(Step());
  // 0xFFFF means no index table: the indices simply count up from base, and the block is not read
  // beyond its type.
  if (record == 0xFFFF) {
    for (int k = 0; k < verts; ++k) out[k] = static_cast<uint32_t>(base + i * step + k);
    return 1;
  }
  if (!Valid() || record >= RecordCount()) {
    KILN_ERROR("PrimList::GetIndices - record %u outside the list\n", record);
    return 0;
  }
  uint64_t n = StreamCount();
  uint64_t area = kHeader + 16 * n + 8ull * RecordCount();
  // Index bytes follow both tables, and the record's second word is an offset from there. With 2
  // streams, 1 record, offset 8 and type 4, primitive 3 starts at 88 + 8 + 12 = 108.
  uint64_t at = area + U32(kHeader + 16 * n + 8ull * record + 4) + i * step;
  if (at + static_cast<uint64_t>(verts) > size_) {
    KILN_ERROR("PrimList::GetIndices - index bytes of primitive %u outside the list\n", i);
    return 0;
  }
  // Stored indices are single bytes, so base is what lets them reach vertices above 255.
  for (int k = 0; k < verts; ++k) out[k] = base + data_[at + k];
  return 1;
}

uint32_t PrimList::KindTag(uint16_t kind) {
  static constexpr uint32_t kTags[7] = {WTag("vt  "), WTag("nm  "), WTag("uv  "), WTag("df  "),
                                        WTag("Base"), WTag("pr  "), WTag("ef  ")};
  if (kind < 7) return kTags[kind];
  // Larger kinds hold the tag's first two characters themselves, followed by two spaces: 0x6E6D
  // gives the same tag as "nm  ".
  if (kind >= 256) return static_cast<uint32_t>(kind) * 65536u + 0x2020u;
  return 0;
}

const uint8_t* PrimList::FindStream(uint32_t tag, int n, int* after) const {
  if (!Valid()) return nullptr;
  uint32_t count = StreamCount();
  int seen = 0;
  for (uint32_t s = 0; s < count; ++s) {
    const uint8_t* d = data_ + kHeader + 16 * s;
    if (KindTag(StreamKind(d)) != tag) continue;
    // seen counts matching descriptors only, while after counts descriptors of every kind. On
    // failure after is left unwritten.
    if (seen++ == n) {
      if (after) *after = static_cast<int>(count - s - 1);
      return d;
    }
  }
  return nullptr;
}

uint32_t PrimList::StreamOffset(const uint8_t* d) {
  // Fields are put together byte by byte, low byte first, so the descriptor needs no alignment.
  // The top byte is widened first to keep the shift unsigned.
  return d[4] | (d[5] << 8) | (d[6] << 16) | (uint32_t(d[7]) << 24);
}
uint16_t PrimList::StreamKind(const uint8_t* d) { return static_cast<uint16_t>(d[10] | (d[11] << 8)); }
uint16_t PrimList::StreamRecord(const uint8_t* d) { return static_cast<uint16_t>(d[14] | (d[15] << 8)); }
