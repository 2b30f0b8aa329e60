// Elements of the collision tree: ground and roof faces, wall edges and the
// solid objects of the scenery.  The tree owns them; faces point at vertices
// that live as long as the tree (see WTree::AllocVertices).
#pragma once

#include <cstdint>
#include <vector>

#include "kiln/cmn/heap_alloc.h"
#include "kiln/cmn/vec_ops.h"

class WWorldBundle;

// Names one scenery article: its world bundle, a kind byte (1 = article)
// and the article's index in the bundle.
struct ArticleRef {
  WWorldBundle* bundle = nullptr;
  uint8_t kind = 1;
  uint16_t index = 0;
};

enum WTreeElemKind : uint8_t { kElemObject = 0, kElemFace = 1, kElemEdge = 2 };

// Plan edge function of the directed edge b -> a at p.
inline float WEdgeFunc(const Vec4& b, const Vec4& a, float px, float pz) {
  return (a.x - b.x) * (pz - b.z) - (px - b.x) * (a.z - b.z);
}

// Elements come from the memory layer's cells by their size class and go
// back there when deleted.
class WTreeElem : public UFastObject {
 public:
  explicit WTreeElem(uint8_t kind) : kind(kind) {}
  virtual ~WTreeElem() = default;
  WTreeElem(const WTreeElem&) = delete;
  WTreeElem& operator=(const WTreeElem&) = delete;

  virtual void GetCentre(Vec3* out) const = 0;
  // Plan bounds; the y components of the outputs are left as they are
  // (objects write all three).
  virtual void GetBounds(Vec3* outMin, Vec3* outMax) const = 0;
  virtual bool ContainsPoint(const Vec3& p) const = 0;
  // Plan crossing with the segment seg[0] -> seg[1].
  virtual bool CrossesSegment(const Vec3* seg) const = 0;

  uint8_t kind;
};

class WTreeElem_Edge : public WTreeElem {
 public:
  // Longest plan extent (x or z) one edge element may have.
  static constexpr float kMaxExtent = 100.0f;
  // Longest plan extent of a wall that AppendSplit splits: the side of the
  // largest world (longer or non-finite walls append nothing).
  static constexpr float kMaxWallExtent = 16384.0f;

  // Keeps the endpoints as given; long walls go through AppendSplit.
  WTreeElem_Edge(const Vec4& p0, const Vec4& p1, int16_t value);
  // Appends the wall from p0 to p1 as edges whose plan extent in x and in z
  // is at most kMaxExtent, in order from p0 (one edge when it is short).
  // A wall whose extent is not finite or above kMaxWallExtent appends
  // nothing.
  static void AppendSplit(const Vec4& p0, const Vec4& p1, int16_t value,
                          std::vector<WTreeElem*>* out);
  // The number of edges AppendSplit appends for the wall (0 when it
  // appends nothing).
  static int PieceCount(const Vec4& p0, const Vec4& p1);

  void GetCentre(Vec3* out) const override;
  void GetBounds(Vec3* outMin, Vec3* outMax) const override;
  bool ContainsPoint(const Vec3&) const override { return false; }
  bool CrossesSegment(const Vec3* seg) const override;
  const Vec4* GetEndpoint(int i) const { return i == 0 ? &p0 : &p1; }

  int16_t value;
  Vec4 p0{}, p1{};
};

class WTreeElem_Face : public WTreeElem {
 public:
  WTreeElem_Face(uint16_t surface) : WTreeElem(kElemFace), winding(0), surface(surface) {}

  void GetCentre(Vec3* out) const override;
  void GetBounds(Vec3* outMin, Vec3* outMax) const override;
  bool ContainsPoint(const Vec3& p) const override;
  bool CrossesSegment(const Vec3* seg) const override { return FirstCrossedEdge(seg) >= 0; }

  // Upward normal with y at most 0.9999; (0, 0, 0) for a face without area.
  virtual void GetNormal(Vec3* out) const = 0;
  const Vec4* GetVertex(int i) const { return verts_[static_cast<unsigned>(i) % count_]; }
  const Vec4* const* GetVertices() const { return verts_; }
  int GetVertexCount() const { return static_cast<int>(count_); }
  int FirstCrossedEdge(const Vec3* seg) const;
  int16_t GetShade(int i) const { return shades_[static_cast<unsigned>(i) % count_]; }

  uint8_t winding;
  uint16_t surface;

 protected:
  void Init(int count, const Vec4* const* v, const int16_t* shades);
  const Vec4* verts_[4] = {};
  int16_t shades_[4] = {};
  unsigned count_ = 3;
};

class WTreeElem_Tri : public WTreeElem_Face {
 public:
  WTreeElem_Tri(const Vec4* c0, const Vec4* c1, const Vec4* c2, int16_t s0, int16_t s1,
                int16_t s2, uint16_t surface);
  void GetNormal(Vec3* out) const override;
};

class WTreeElem_Quad : public WTreeElem_Face {
 public:
  WTreeElem_Quad(const Vec4* c0, const Vec4* c1, const Vec4* c2, const Vec4* c3,
                 int16_t s0, int16_t s1, int16_t s2, int16_t s3, uint16_t surface);
  void GetNormal(Vec3* out) const override;
};

// Hit answers of objects.
enum WObjectHit { kHitNone = 0, kHitKnocked = 1, kHitSolid = 2, kHitDriveThru = 3 };

class WTreeElem_Object : public WTreeElem {
 public:
  // boxMin/boxMax: the article's world-space bounding box (the min and max
  // of its eight corners).
  WTreeElem_Object(const ArticleRef& article, const Vec3& boxMin, const Vec3& boxMax,
                   int32_t drivethru, int32_t attribute);

  void GetCentre(Vec3* out) const override;
  void GetBounds(Vec3* outMin, Vec3* outMax) const override;
  bool ContainsPoint(const Vec3& p) const override;
  bool CrossesSegment(const Vec3* seg) const override;

  virtual float GetRadius() const = 0;
  virtual int CollideSegment(const Vec3& p, const Vec3* seg, Vec3* n, Vec3* q) const = 0;
  virtual int CollideSegmentFrom(const Vec3& p, const Vec3* seg, Vec3* n, Vec3* q) const = 0;
  virtual int OnHit(const Vec3& velocity);
  // The answer OnHit would give now, starting nothing: 0 an animation runs
  // already, 1 a hit would knock the object over, 2 solid, 3 drive-through.
  int HitAnswer() const;
  virtual void Hook() {}

  Vec3 boxMin{}, boxMax{};
  int32_t attribute;
  int32_t drivethru;
  ArticleRef article;
};

class WTreeElem_CylinderObject : public WTreeElem_Object {
 public:
  WTreeElem_CylinderObject(const ArticleRef& article, const Vec3& boxMin, const Vec3& boxMax,
                           int32_t drivethru, int32_t attribute, float radius);
  float GetRadius() const override { return radius; }
  int CollideSegment(const Vec3& p, const Vec3* seg, Vec3* n, Vec3* q) const override;
  int CollideSegmentFrom(const Vec3& p, const Vec3* seg, Vec3* n, Vec3* q) const override;

  float radius;

 private:
  int Collide(const Vec3* seg, Vec3* n, Vec3* q, bool from) const;
};

class WTreeElem_BoxObject : public WTreeElem_Object {
 public:
  WTreeElem_BoxObject(const ArticleRef& article, const Vec3& boxMin, const Vec3& boxMax,
                      const Vec3* corners, int32_t drivethru, int32_t attribute);
  float GetRadius() const override { return boundRadius; }
  int CollideSegment(const Vec3& p, const Vec3* seg, Vec3* n, Vec3* q) const override;
  int CollideSegmentFrom(const Vec3& p, const Vec3* seg, Vec3* n, Vec3* q) const override;

  Vec3 corners[4]{};
  float boundRadius;

 private:
  int Collide(const Vec3* p, const Vec3* seg, Vec3* n, Vec3* q) const;
};
