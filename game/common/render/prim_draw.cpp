// STAND-IN primitive drawing; see prim_draw.h.
#include "game/common/render/prim_draw.h"

namespace {
std::vector<PrimRecord> gDrawn;
// A bound on what is kept, so an editing loop without a reader stays small.
constexpr size_t kMaxKept = 65536;

void Keep(const PrimRecord& r) {
  if (gDrawn.size() < kMaxKept) gDrawn.push_back(r);
}
}  // namespace

void Prim_DrawLine(const Vec3& p0, uint32_t c0, const Vec3& p1, uint32_t) {
  Keep(PrimRecord{2, {p0, p1, {}, {}}, c0});
}

void Prim_DrawQuad(const Vec3* p, uint32_t colour) { Keep(PrimRecord{4, {p[0], p[1], p[2], p[3]}, colour}); }

void Prim_DrawTriangle(const Vec3* p, uint32_t colour) {
  Keep(PrimRecord{3, {p[0], p[1], p[2], {}}, colour});
}

std::vector<PrimRecord> Prim_TakeDrawn() {
  std::vector<PrimRecord> out;
  out.swap(gDrawn);
  return out;
}
