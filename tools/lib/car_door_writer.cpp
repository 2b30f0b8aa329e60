#include "tools/lib/car_door_writer.h"

#include <cmath>

#include "tools/lib/model_writer.h"

namespace tools {

namespace {

// The door animations: kind 6 turns by file 6 (the left door), kind 7 by
// file 7 about the mirrored axis (the right door).
constexpr uint8_t kLeftDoorKind = 6, kRightDoorKind = 7;
// The slab's inner face, and how far the trims stand off the faces they
// lie on.
constexpr float kInner = 0.008f, kGlassOff = 0.004f, kRecessOff = 0.003f;
constexpr float kOpeningOff = 0.004f, kSeatOff = 0.006f;

struct Quad {
  float p[4][3];
  float n[3];
  uint32_t colour = 0xFFFFFFFFu;
  float uv[4][2] = {{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}};
};

// Where a point of a body side falls on the painted page: u runs with z,
// v with y (the side shows the page upright).
struct SideMap {
  float u0 = 0, du = 0, v0 = 0, dv = 0;
  float U(float z) const { return u0 + du * z; }
  float V(float y) const { return v0 + dv * y; }
};

// The side is the face (four corners running) whose corners all stand at x.
SideMap SideOf(const std::vector<BodyCorner>& corners, float x) {
  std::vector<const BodyCorner*> face;
  for (size_t f = 0; f + 4 <= corners.size() && face.empty(); f += 4)
    if (corners[f].at[0] == x && corners[f + 1].at[0] == x && corners[f + 2].at[0] == x && corners[f + 3].at[0] == x)
      for (size_t i = f; i < f + 4; ++i) face.push_back(&corners[i]);
  SideMap m;
  if (face.empty()) return m;
  for (const BodyCorner* a : face)
    for (const BodyCorner* b : face) {
      if (a->at[1] == b->at[1] && a->at[2] != b->at[2]) {
        m.du = (b->u - a->u) / (b->at[2] - a->at[2]);
        m.u0 = a->u - m.du * a->at[2];
      }
      if (a->at[2] == b->at[2] && a->at[1] != b->at[1]) {
        m.dv = (b->v - a->v) / (b->at[1] - a->at[1]);
        m.v0 = a->v - m.dv * a->at[1];
      }
    }
  return m;
}

// A quad across the side at x, from (y0, z0) to (y1, z1), facing `out`
// (+1 towards +x).
Quad SideQuad(float x, float y0, float z0, float y1, float z1, float out, uint32_t colour) {
  Quad q;
  const float pts[4][3] = {{x, y0, z0}, {x, y0, z1}, {x, y1, z1}, {x, y1, z0}};
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 3; ++k) q.p[i][k] = pts[i][k];
  q.n[0] = out, q.n[1] = 0, q.n[2] = 0;
  q.colour = colour;
  return q;
}

// One article of quads in LOD `lod`: kind `kind` (0 still), placed by a
// 'tr' translation `at` (its vertices about that point), drawn with
// material `material`.
// With a vertex-animation channel, `frames` are the quads' places in
// frames 1, 2, ... (chunks 'vt' + lod + 16 x frame).
// `geometrySwitch` >= 0: the article shows only while that switch holds
// `switchValue`.
void AddArticle(CrpNode& root, const std::vector<Quad>& quads, uint8_t kind, const float at[3], uint16_t lod,
                const ModelPieceDesc& body, uint16_t material, uint8_t channel = 0,
                const std::vector<std::vector<Quad>>& frames = {}, int32_t geometrySwitch = -1,
                uint8_t switchValue = 1) {
  const uint32_t count = static_cast<uint32_t>(quads.size() * 4);
  ModelArticleDesc a;
  if (geometrySwitch >= 0) {
    a.switchNumber = static_cast<uint8_t>(geometrySwitch);
    a.switchValue = switchValue;
  }
  a.pieceFlags = 0x20;
  a.animKind = kind;
  a.channel = channel;
  a.lods = {{1, 0, 0, 1, lod, 1000}};
  for (size_t f = 0; f <= frames.size(); ++f) {
    a.vertexChunks.push_back({static_cast<uint16_t>(lod + 16 * f), {}});
    for (const Quad& q : f == 0 ? quads : frames[f - 1])
      for (const auto& p : q.p) a.vertexChunks.back().vertices.insert(a.vertexChunks.back().vertices.end(),
                                                                      {p[0], p[1], p[2], 1.0f});
  }
  ModelArticleDesc::Piece piece;
  piece.index = 0;
  piece.vertexCount = count;
  // The body piece's streams, over this article's chunks: positions and
  // normals (kinds 0 and 1) the whole chunk, colours (3) and texture
  // coordinates (2) a vertex's.
  piece.desc = body;
  piece.desc.material = material;
  for (ModelStreamRef& s : piece.desc.streams) {
    s.index = lod;
    s.offset = 0;
    if (s.kind <= 1) s.size = static_cast<uint16_t>(count * 16);
  }
  a.pieces.push_back(piece);
  CrpNode& art = ModelWriter_AddArticle(root, a);
  CrpItem& nm = art.AddItem(UDATA_TAGS("nm"), lod);
  CrpItem& df = art.AddItem(UDATA_TAGS("df"), lod);
  CrpItem& uv = art.AddItem(UDATA_TAGS("uv"), lod);
  for (const Quad& q : quads)
    for (int i = 0; i < 4; ++i) {
      for (float f : q.n) nm.data.f32(f);
      nm.data.f32(0.0f);
      df.data.u32(q.colour);
      uv.data.f32(q.uv[i][0]);
      uv.data.f32(q.uv[i][1]);
    }
  nm.value = df.value = uv.value = count;
  ByteWriter& tr = art.AddItem(UDATA_TAGS("tr"), lod).data;
  for (int i = 0; i < 16; ++i) tr.f32(i < 12 ? (i % 5 == 0 ? 1.0f : 0.0f) : (i == 15 ? 1.0f : at[i - 12]));
}

// The door and doorway of the side at x = side * half width (side +1 or
// -1).  The door's pieces stand about its hinge: local x out from the
// body side, y as the body's, z back from the door's front edge.
void AddSide(CrpNode& root, const std::vector<BodyCorner>& corners, float side, float halfWidth, uint16_t lod,
             const ModelPieceDesc& body, uint16_t trim) {
  const float sx = side * halfWidth;
  const SideMap map = SideOf(corners, sx);
  const float L = kCarDoorLength, y0 = kCarDoorBottom, y1 = kCarDoorTop;
  const float xo = side * kCarDoorProud, xi = side * kInner;
  const float hinge[3] = {sx, 0.0f, kCarDoorFront};
  // The painted slab: its outer face shows the page where the body side
  // under it does; its edges take the page at their place on the side.
  std::vector<Quad> slab;
  auto mapped = [&](Quad q) {
    for (int i = 0; i < 4; ++i) {
      q.uv[i][0] = map.U(kCarDoorFront + q.p[i][2]);
      q.uv[i][1] = map.V(q.p[i][1]);
    }
    slab.push_back(q);
  };
  mapped(SideQuad(xo, y0, 0.0f, y1, L, side, 0xFFFFFFFFu));
  auto edge = [&](const float a[3], const float b[3], const float c[3], const float d[3], float nx, float ny,
                  float nz) {
    Quad q;
    const float* pts[4] = {a, b, c, d};
    for (int i = 0; i < 4; ++i)
      for (int k = 0; k < 3; ++k) q.p[i][k] = pts[i][k];
    q.n[0] = nx, q.n[1] = ny, q.n[2] = nz;
    mapped(q);
  };
  {
    const float a[3] = {xi, y0, L}, b[3] = {xo, y0, L}, c[3] = {xo, y1, L}, d[3] = {xi, y1, L};
    edge(a, b, c, d, 0, 0, 1);  // the rear edge
  }
  {
    const float a[3] = {xi, y0, 0}, b[3] = {xo, y0, 0}, c[3] = {xo, y1, 0}, d[3] = {xi, y1, 0};
    edge(a, b, c, d, 0, 0, -1);  // the hinge edge
  }
  {
    const float a[3] = {xi, y1, 0}, b[3] = {xo, y1, 0}, c[3] = {xo, y1, L}, d[3] = {xi, y1, L};
    edge(a, b, c, d, 0, 1, 0);  // the top
  }
  {
    const float a[3] = {xi, y0, 0}, b[3] = {xo, y0, 0}, c[3] = {xo, y0, L}, d[3] = {xi, y0, L};
    edge(a, b, c, d, 0, -1, 0);  // the bottom
  }
  const uint8_t kind = side > 0 ? kLeftDoorKind : kRightDoorKind;
  AddArticle(root, slab, kind, hinge, lod, body, body.material);

  // The trims: outside the window, the handle's recess and the handle;
  // inside the trim panel and the window's inside.
  const float w0 = 0.1f, w1 = L - 0.1f;
  std::vector<Quad> trims = {
      SideQuad(xo + side * kGlassOff, kCarDoorWindowBottom, w0, kCarDoorWindowTop, w1, side, kCarDoorGlass),
      SideQuad(xo + side * kRecessOff, kCarDoorHandleBottom - 0.02f, kCarDoorHandleFrom - 0.03f,
               kCarDoorHandleTop + 0.02f, kCarDoorHandleTo + 0.03f, side, kCarDoorRecess),
      SideQuad(xo + side * kCarDoorHandleProud, kCarDoorHandleBottom, kCarDoorHandleFrom, kCarDoorHandleTop, kCarDoorHandleTo,
               side, kCarDoorHandle),
      SideQuad(xi, y0, 0.0f, y1, L, -side, kCarDoorTrim),
      SideQuad(xi - side * kGlassOff, kCarDoorWindowBottom, w0, kCarDoorWindowTop, w1, -side, kCarDoorGlass),
  };
  AddArticle(root, trims, kind, hinge, lod, body, trim);

  // The doorway, still: the dark opening a seam larger than the door, and
  // in it a seat back leaning back and its cushion.
  const float s = kCarDoorSeam, f = kCarDoorFront;
  std::vector<Quad> doorway = {SideQuad(kOpeningOff * side, y0 - s, f - s, y1 + s, f + L + s, side, kCarDoorOpening)};
  Quad back = SideQuad(kSeatOff * side, 0.56f, f + 0.62f, 1.1f, f + 0.86f, side, kCarDoorSeat);
  back.p[2][2] += 0.16f;  // the top leans back
  back.p[3][2] += 0.16f;
  doorway.push_back(back);
  doorway.push_back(SideQuad(kSeatOff * side, 0.5f, f + 0.2f, 0.62f, f + 0.84f, side, kCarDoorSeat));
  const float still[3] = {sx, 0.0f, 0.0f};
  AddArticle(root, doorway, 0, still, lod, body, trim);
}

// Where a point of the roof falls on the painted page: u runs with x, v
// with z.
struct RoofMap {
  float top = 0, u0 = 0, du = 0, v0 = 0, dv = 0;
  float U(float x) const { return u0 + du * x; }
  float V(float z) const { return v0 + dv * z; }
};
RoofMap RoofOf(const std::vector<BodyCorner>& corners) {
  RoofMap m;
  for (const BodyCorner& c : corners) m.top = std::fmax(m.top, c.at[1]);
  for (size_t f = 0; f + 4 <= corners.size(); f += 4) {
    bool roof = true;
    for (size_t i = f; i < f + 4; ++i) roof = roof && corners[i].at[1] == m.top;
    if (!roof) continue;
    for (size_t i = f; i < f + 4; ++i)
      for (size_t j = f; j < f + 4; ++j) {
        const BodyCorner &a = corners[i], &b = corners[j];
        if (a.at[2] == b.at[2] && a.at[0] != b.at[0]) {
          m.du = (b.u - a.u) / (b.at[0] - a.at[0]);
          m.u0 = a.u - m.du * a.at[0];
        }
        if (a.at[0] == b.at[0] && a.at[2] != b.at[2]) {
          m.dv = (b.v - a.v) / (b.at[2] - a.at[2]);
          m.v0 = a.v - m.dv * a.at[2];
        }
      }
    break;
  }
  return m;
}
// A level quad at height y over x0..x1 and z0..z1, facing up (or down).
Quad LevelQuad(float x0, float x1, float y, float z0, float z1, bool up, uint32_t colour) {
  Quad q;
  const float pts[4][3] = {{x0, y, z1}, {x1, y, z1}, {x1, y, z0}, {x0, y, z0}};
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 3; ++k) q.p[up ? i : 3 - i][k] = pts[i][k];
  q.n[0] = 0, q.n[1] = up ? 1.0f : -1.0f, q.n[2] = 0;
  q.colour = colour;
  return q;
}
// A lid of animation kind `kind` lying on the roof, hinged across it at
// z = hinge and reaching kCarLidLength towards `dir` (-1 the front, +1 the
// rear): its top painted where the roof under it is, its underside dark.
void AddLid(CrpNode& root, const RoofMap& roof, uint8_t kind, float hinge, float dir, uint16_t lod,
            const ModelPieceDesc& body, uint16_t trim) {
  const float w = kCarLidHalfWidth, z0 = std::fmin(0.0f, dir * kCarLidLength),
              z1 = std::fmax(0.0f, dir * kCarLidLength);
  const float at[3] = {0.0f, roof.top - kCarLidSunk, hinge};
  Quad top = LevelQuad(-w, w, 0.0f, z0, z1, true, 0xFFFFFFFFu);
  for (int i = 0; i < 4; ++i) {
    top.uv[i][0] = roof.U(top.p[i][0]);
    top.uv[i][1] = roof.V(hinge + top.p[i][2]);
  }
  AddArticle(root, {top}, kind, at, lod, body, body.material);
  AddArticle(root, {LevelQuad(-w, w, -0.004f, z0, z1, false, kCarLidUnder)}, kind, at, lod, body, trim);
}
}  // namespace

void CarDoorWriter_AddLids(CrpNode& root, const std::vector<BodyCorner>& corners, uint16_t lod,
                           const ModelPieceDesc& body, uint16_t trim) {
  const RoofMap roof = RoofOf(corners);
  AddLid(root, roof, kCarHoodFile, -kCarLidHinge, -1.0f, lod, body, trim);
  AddLid(root, roof, kCarTrunkFile, kCarLidHinge, 1.0f, lod, body, trim);
}

void CarDoorWriter_AddSpoiler(CrpNode& root, const std::vector<BodyCorner>& corners, uint16_t lod,
                              const ModelPieceDesc& body, uint16_t wing, uint16_t trim, int32_t geometrySwitch) {
  const RoofMap roof = RoofOf(corners);
  const float w = kCarSpoilerHalfWidth, z0 = kCarSpoilerFront, z1 = kCarSpoilerBack;
  const float ua = roof.U(-w), ub = roof.U(w);
  std::vector<std::vector<Quad>> tops, under;
  for (size_t f = 0; f < 3; ++f) {
    const float y = roof.top + kCarSpoilerLift[f], back = kCarSpoilerBackBy[f];
    // The front edge raised: the top faces up and back.
    auto tilted = [&](Quad q) {
      for (auto& p : q.p)
        if (p[2] < z1 + back) p[1] += kCarSpoilerTilt[f];
      const float len = std::sqrt((z1 - z0) * (z1 - z0) + kCarSpoilerTilt[f] * kCarSpoilerTilt[f]);
      q.n[2] = q.n[1] * kCarSpoilerTilt[f] / len;
      q.n[1] = q.n[1] * (z1 - z0) / len;
      return q;
    };
    Quad t = tilted(LevelQuad(-w, w, y, z0 + back, z1 + back, true, 0xFFFFFFFFu));
    // Read from behind: the page's first column at the model's +x end
    // (the car's left), its top row along the raised front edge.
    for (int i = 0; i < 4; ++i) {
      t.uv[i][0] = ub != ua ? (ub - roof.U(t.p[i][0])) / (ub - ua) : 0.0f;
      t.uv[i][1] = (t.p[i][2] - back - z0) / (z1 - z0);
    }
    tops.push_back({t});
    std::vector<Quad> rest = {tilted(LevelQuad(-w, w, y - 0.004f, z0 + back, z1 + back, false, kCarLidUnder))};
    // Two struts from the deck's end up to the wing's middle, facing back.
    for (float x : {-kCarSpoilerStrut, kCarSpoilerStrut}) {
      Quad s;
      const float zb = z1 - 0.05f, zs = (z0 + z1) * 0.5f + back;
      const float pts[4][3] = {{x + 0.04f, roof.top, zb}, {x - 0.04f, roof.top, zb}, {x - 0.04f, y, zs},
                               {x + 0.04f, y, zs}};
      for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 3; ++k) s.p[i][k] = pts[i][k];
      s.n[0] = 0, s.n[1] = 0, s.n[2] = 1;
      s.colour = kCarDoorHandle;
      rest.push_back(s);
    }
    under.push_back(rest);
  }
  const float at[3] = {0, 0, 0};
  AddArticle(root, tops[0], 0, at, lod, body, wing, kCarSpoilerChannel, {tops.begin() + 1, tops.end()},
             geometrySwitch);
  AddArticle(root, under[0], 0, at, lod, body, trim, kCarSpoilerChannel, {under.begin() + 1, under.end()},
             geometrySwitch);
}

void CarDoorWriter_AddPopUpLights(CrpNode& root, const std::vector<BodyCorner>& corners, uint16_t lod,
                                  const ModelPieceDesc& body, uint16_t trim) {
  const RoofMap roof = RoofOf(corners);
  const float w = kCarPopUpHalfWidth, L = kCarPopUpLength, t = kCarPopUpDepth;
  for (float xc : {-kCarPopUpX, kCarPopUpX}) {
    // About the hinge: the pod reaches forward (-z) from it and down.
    const float at[3] = {xc, roof.top - kCarLidSunk, kCarPopUpHinge};
    Quad top = LevelQuad(-w, w, 0.0f, -L, 0.0f, true, 0xFFFFFFFFu);
    for (int i = 0; i < 4; ++i) {
      top.uv[i][0] = roof.U(xc + top.p[i][0]);
      top.uv[i][1] = roof.V(kCarPopUpHinge + top.p[i][2]);
    }
    AddArticle(root, {top}, kCarPopUpFile, at, lod, body, body.material);
    // The lens is the pod's underside: turned up, it faces forward.
    Quad lens = LevelQuad(-w, w, -t, -L, 0.0f, false, kCarPopUpLens);
    Quad end;
    const float e[4][3] = {{w, -t, -L}, {-w, -t, -L}, {-w, 0.0f, -L}, {w, 0.0f, -L}};
    for (int i = 0; i < 4; ++i)
      for (int k = 0; k < 3; ++k) end.p[i][k] = e[i][k];
    end.n[0] = 0, end.n[1] = 0, end.n[2] = -1;
    end.colour = kCarLidUnder;
    AddArticle(root,
               {lens, end, SideQuad(w, -t, -L, 0.0f, 0.0f, 1.0f, kCarLidUnder),
                SideQuad(-w, -t, -L, 0.0f, 0.0f, -1.0f, kCarLidUnder)},
               kCarPopUpFile, at, lod, body, trim);
  }
}

namespace {

struct P3 {
  float x = 0, y = 0, z = 0;
};
P3 operator+(P3 a, P3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
P3 operator-(P3 a, P3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
P3 operator*(P3 a, float k) { return {a.x * k, a.y * k, a.z * k}; }
P3 Cross(P3 a, P3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float Dot(P3 a, P3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
P3 Unit(P3 a) {
  const float l = std::sqrt(Dot(a, a));
  return l > 0 ? a * (1.0f / l) : a;
}
P3 Mix(P3 a, P3 b, float t) { return a + (b - a) * t; }
constexpr float kTau = 6.2831853f;

// A quad of four corners in turn, facing away from `inside`.
Quad Face(const P3 c[4], P3 inside, uint32_t colour) {
  P3 n = Cross(c[1] - c[0], c[2] - c[1]);
  const P3 mid = (c[0] + c[1] + c[2] + c[3]) * 0.25f;
  const bool flip = Dot(n, mid - inside) < 0;
  if (flip) n = n * -1.0f;
  n = Unit(n);
  Quad q;
  for (int i = 0; i < 4; ++i) {
    const P3& p = c[flip ? 3 - i : i];
    q.p[i][0] = p.x, q.p[i][1] = p.y, q.p[i][2] = p.z;
  }
  q.n[0] = n.x, q.n[1] = n.y, q.n[2] = n.z;
  q.colour = colour;
  return q;
}

// The six faces of a box of eight corners (bit 0 of the index one side of
// its first axis, bit 1 of its second, bit 2 of its third).
void AddBox(std::vector<Quad>& out, const P3 c[8], uint32_t colour) {
  static const int kFaces[6][4] = {{0, 2, 6, 4}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 5, 7, 6}};
  P3 centre;
  for (int i = 0; i < 8; ++i) centre = centre + c[i] * 0.125f;
  for (const auto& f : kFaces) {
    const P3 q[4] = {c[f[0]], c[f[1]], c[f[2]], c[f[3]]};
    out.push_back(Face(q, centre, colour));
  }
}
// A box about `at`, half sizes `h`, turned about x, then y, then z (radians)
// around `pivot`.
void AddTurnedBox(std::vector<Quad>& out, P3 at, P3 h, P3 pivot, P3 turn, uint32_t colour) {
  P3 c[8];
  for (int i = 0; i < 8; ++i) {
    P3 p = at + P3{i & 1 ? h.x : -h.x, i & 2 ? h.y : -h.y, i & 4 ? h.z : -h.z} - pivot;
    p = {p.x, p.y * std::cos(turn.x) - p.z * std::sin(turn.x), p.y * std::sin(turn.x) + p.z * std::cos(turn.x)};
    p = {p.x * std::cos(turn.y) + p.z * std::sin(turn.y), p.y, -p.x * std::sin(turn.y) + p.z * std::cos(turn.y)};
    p = {p.x * std::cos(turn.z) - p.y * std::sin(turn.z), p.x * std::sin(turn.z) + p.y * std::cos(turn.z), p.z};
    c[i] = p + pivot;
  }
  AddBox(out, c, colour);
}
// A limb from `a` to `b`, `r` either side of its line.
void AddLimb(std::vector<Quad>& out, P3 a, P3 b, float r, uint32_t colour) {
  const P3 d = Unit(b - a);
  P3 u = Cross(d, P3{0, 1, 0});
  if (Dot(u, u) < 1e-6f) u = Cross(d, P3{1, 0, 0});
  u = Unit(u);
  const P3 v = Cross(d, u);
  P3 c[8];
  for (int i = 0; i < 8; ++i) c[i] = (i & 4 ? b : a) + u * (i & 1 ? r : -r) + v * (i & 2 ? r : -r);
  AddBox(out, c, colour);
}

// A point on the steering wheel's rim (wheel x, y about its hub) with the
// wheel turned `turns` the way model file 5 turns it (about z).
P3 OnWheel(float x, float y, float turns) {
  const float a = turns * kTau;
  return P3{kCarWheelAt[0], kCarWheelAt[1], kCarWheelAt[2] + 0.03f} +
         P3{x * std::cos(a) - y * std::sin(a), x * std::sin(a) + y * std::cos(a), 0};
}
// The wheel's turn at hand position i (the hands' channel sits at
// 23 x the wheel's turn + 4.5).
float HandTurns(float i) { return (i - 4.5f) / 23.0f; }

// One article of `frames` (frame 0 first) as AddArticle takes them.
void AddAnimated(CrpNode& root, const std::vector<std::vector<Quad>>& frames, const float at[3], uint16_t lod,
                 const ModelPieceDesc& body, uint16_t material, uint8_t channel, int32_t geometrySwitch,
                 uint8_t switchValue) {
  AddArticle(root, frames[0], 0, at, lod, body, material, channel, {frames.begin() + 1, frames.end()},
             geometrySwitch, switchValue);
}

}  // namespace

void CarDoorWriter_AddOpenTop(CrpNode& root, const std::vector<BodyCorner>& corners, uint16_t lod,
                              const ModelPieceDesc& body, uint16_t trim, int32_t geometrySwitch) {
  const RoofMap roof = RoofOf(corners);
  const float top = roof.top, o = kCarLidHalfWidth, c = kCarLidHinge, zero[3] = {0, 0, 0};
  float half = 0;
  for (const BodyCorner& b : corners) half = std::fmax(half, std::fabs(b.at[0]));
  // The deck round the cockpit and the lids: painted as the roof was.
  std::vector<Quad> deck = {LevelQuad(o, half, top, -2.25f, 2.25f, true, 0xFFFFFFFFu),
                            LevelQuad(-half, -o, top, -2.25f, 2.25f, true, 0xFFFFFFFFu),
                            LevelQuad(-o, o, top, -2.25f, -2.2f, true, 0xFFFFFFFFu),
                            LevelQuad(-o, o, top, 2.2f, 2.25f, true, 0xFFFFFFFFu)};
  for (Quad& q : deck)
    for (int i = 0; i < 4; ++i) {
      q.uv[i][0] = roof.U(q.p[i][0]);
      q.uv[i][1] = roof.V(q.p[i][2]);
    }
  AddArticle(root, deck, 0, zero, lod, body, body.material, 0, {}, geometrySwitch, 1);
  // The cockpit between the lids: its floor and walls, the windscreen,
  // the gear lever and the steering wheel (model file 5).
  std::vector<Quad> tub;
  const P3 inside{0, top + 1.0f, 0};
  const float fl = kCarCockpitFloor;
  const P3 floor[4] = {{-o, fl, -c}, {o, fl, -c}, {o, fl, c}, {-o, fl, c}};
  tub.push_back(Face(floor, inside, kCarCockpitFloorColour));
  const P3 walls[4][4] = {{{-o, fl, -c}, {o, fl, -c}, {o, top, -c}, {-o, top, -c}},
                          {{-o, fl, c}, {o, fl, c}, {o, top, c}, {-o, top, c}},
                          {{o, fl, -c}, {o, fl, c}, {o, top, c}, {o, top, -c}},
                          {{-o, fl, -c}, {-o, fl, c}, {-o, top, c}, {-o, top, -c}}};
  for (const auto& w : walls) tub.push_back(Face(w, P3{0, (fl + top) * 0.5f, 0}, kCarCockpitWall));
  const P3 screen[4] = {{-o, top, -c + 0.05f}, {o, top, -c + 0.05f}, {o, kCarSoftTopHeight, kCarSoftTopFront},
                        {-o, kCarSoftTopHeight, kCarSoftTopFront}};
  tub.push_back(Face(screen, P3{0, top, 0}, kCarWindscreen));
  AddLimb(tub, P3{kCarLeverAt[0], fl, kCarLeverAt[2]}, P3{kCarLeverAt[0], kCarLeverAt[1], kCarLeverAt[2]}, 0.015f,
          kCarCockpitFloorColour);
  AddArticle(root, tub, 0, zero, lod, body, trim, 0, {}, geometrySwitch, 1);
  const float r = kCarWheelRadius;
  Quad rim = LevelQuad(-r, r, 0, -r, r, true, kCarWheelRim);
  Quad mark = LevelQuad(-0.03f, 0.03f, 0, r - 0.05f, r, true, kCarWheelMark);
  // Upright, facing the driver (+z).
  for (Quad* q : {&rim, &mark}) {
    for (auto& p : q->p) {
      const float y = p[2];
      p[2] = 0.004f * (q == &mark);
      p[1] = -y;
    }
    q->n[0] = 0, q->n[1] = 0, q->n[2] = 1;
  }
  AddArticle(root, {rim, mark}, 5, kCarWheelAt, lod, body, trim, 0, {}, geometrySwitch, 1);
  // The folding top (channel 1): up over the cockpit in frame 0, half
  // folded, then stowed behind the cockpit.
  struct Fold {
    float y, front, back, pillar;
  };
  const Fold folds[3] = {{kCarSoftTopHeight, kCarSoftTopFront, 0.55f, 0.2f},
                         {1.58f, -0.3f, 0.8f, 0.5f},
                         {top + kCarSoftTopStowed, 0.85f, 1.2f, 0.85f}};
  std::vector<std::vector<Quad>> frames;
  const P3 in{0, top, 0};
  for (const Fold& f : folds) {
    const float end = std::fmin(c - 0.05f, f.back + (f.y - top) * 1.3f);
    const P3 lid[4] = {{-o, f.y, f.front}, {o, f.y, f.front}, {o, f.y, f.back}, {-o, f.y, f.back}};
    const P3 rear[4] = {{-o, f.y, f.back}, {o, f.y, f.back}, {o, top, end}, {-o, top, end}};
    std::vector<Quad> q = {Face(lid, in, kCarSoftTop), Face(rear, in, kCarSoftTop)};
    for (float x : {-o, o}) {
      const P3 side[4] = {{x, top, f.pillar}, {x, top, end}, {x, f.y, f.back}, {x, f.y, f.pillar}};
      q.push_back(Face(side, P3{0, f.y, f.pillar}, kCarSoftTop));
    }
    frames.push_back(q);
  }
  AddAnimated(root, frames, zero, lod, body, trim, kCarSoftTopChannel, geometrySwitch, 1);
}

void CarDoorWriter_AddDriver(CrpNode& root, uint16_t lod, const ModelPieceDesc& body, uint16_t trim,
                             int32_t suitSwitch, uint8_t suit, uint32_t suitColour, uint32_t helmetColour) {
  const float zero[3] = {0, 0, 0};
  const float x = kCarDriverX, fl = kCarCockpitFloor;
  const P3 neck{x, kCarDriverNeck, 0.32f};
  // The body, still.
  std::vector<Quad> torso;
  AddTurnedBox(torso, P3{x, (fl + 0.1f + neck.y) * 0.5f, 0.33f}, P3{0.19f, (neck.y - fl - 0.1f) * 0.5f, 0.1f}, neck,
               P3{}, suitColour);
  AddArticle(root, torso, 0, zero, lod, body, trim, 0, {}, suitSwitch, suit);
  // The head (channel 6): frames 0-4 lean from one side to the other,
  // 5 nods forward, 6 and 7 turn to look back.
  std::vector<std::vector<Quad>> head;
  const float lean = 0.17f;
  const P3 turns[8] = {{0, 0, -2 * lean}, {0, 0, -lean}, {}, {0, 0, lean}, {0, 0, 2 * lean},
                       {-0.35f, 0, 0},    {0, 0.8f, 0},  {0, 1.7f, 0}};
  for (const P3& t : turns) {
    std::vector<Quad> q;
    AddTurnedBox(q, neck + P3{0, 0.14f, 0}, P3{0.11f, 0.125f, 0.12f}, neck, t, helmetColour);
    // The visor across the face (-z).
    AddTurnedBox(q, neck + P3{0, 0.16f, -0.12f}, P3{0.085f, 0.035f, 0.006f}, neck, t, kCarVisor);
    head.push_back(q);
  }
  AddAnimated(root, head, zero, lod, body, trim, kCarHeadChannel, suitSwitch, suit);
  // The arms: each from its shoulder to its glove.
  auto arm = [&](P3 shoulder, P3 hand) {
    std::vector<Quad> q;
    AddLimb(q, shoulder, hand, 0.05f, suitColour);
    AddTurnedBox(q, hand, P3{0.045f, 0.045f, 0.045f}, hand, P3{}, kCarGlove);
    return q;
  };
  const P3 left{x + 0.17f, neck.y - 0.05f, 0.3f}, right{x - 0.17f, neck.y - 0.05f, 0.3f};
  // The left hand on the wheel (channel 5): frame i where the hands sit at i.
  std::vector<std::vector<Quad>> hands;
  for (int i = 0; i < 10; ++i) hands.push_back(arm(left, OnWheel(0.15f, 0.08f, HandTurns(float(i)))));
  AddAnimated(root, hands, zero, lod, body, trim, kCarHandsChannel, suitSwitch, suit);
  // The right arm (channel 4): 0-9 on the wheel, 10-15 down to the gear
  // lever, 16-19 up to the siren's switch.
  std::vector<std::vector<Quad>> reach;
  const P3 grip = OnWheel(-0.15f, 0.08f, 0), lever{kCarLeverAt[0], kCarLeverAt[1] + 0.03f, kCarLeverAt[2]};
  for (int i = 0; i < 20; ++i) {
    P3 hand = OnWheel(-0.15f, 0.08f, HandTurns(float(std::min(i, 9))));
    if (i >= 10 && i <= 15) hand = Mix(grip, lever, float(i - 10) / 5.0f);
    if (i >= 16) hand = Mix(grip, P3{kCarSirenSwitchAt[0], kCarSirenSwitchAt[1], kCarSirenSwitchAt[2]},
                            float(i - 15) / 4.0f);
    reach.push_back(arm(right, hand));
  }
  AddAnimated(root, reach, zero, lod, body, trim, kCarArmChannel, suitSwitch, suit);
}

std::vector<BodyCorner> CarDoorWriter_SidesIn(const std::vector<BodyCorner>& box) {
  float halfWidth = 0;
  for (const BodyCorner& c : box) halfWidth = std::fmax(halfWidth, std::fabs(c.at[0]));
  std::vector<BodyCorner> out = box;
  for (BodyCorner& c : out)
    if (std::fabs(c.at[0]) == halfWidth) c.at[0] = std::copysign(halfWidth - kCarDoorDepth, c.at[0]);
  return out;
}

void CarDoorWriter_AddDoors(CrpNode& root, const std::vector<BodyCorner>& corners, uint16_t lod,
                            const ModelPieceDesc& body, uint16_t trim) {
  float halfWidth = 0;
  for (const BodyCorner& c : corners) halfWidth = std::fmax(halfWidth, std::fabs(c.at[0]));
  // The front is the model's -z end, so the car's left is +x: the left
  // door, hinged at the front, swings out on a positive turn of file 6.
  AddSide(root, corners, 1.0f, halfWidth, lod, body, trim);
  AddSide(root, corners, -1.0f, halfWidth, lod, body, trim);
}

}  // namespace tools
