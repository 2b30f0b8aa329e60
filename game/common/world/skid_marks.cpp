/*
 * Lays pairs of vertices along the path of a sliding wheel and recycles the strips that hold them.
 * Emit takes one contact, settles the cell, surface and state, and passes it to Extend, which
 * writes a cross-section and asks AllocStrip for another strip when the current one cannot go on.
 * FadeTick lowers the alpha of fading strips until they are free again. The current bundle and the
 * list of emitters are shared globals. Emitters hold plain indices into the bundle's cells, so
 * clearing the marks or destroying the bundle resets them.
 */
#include "game/common/world/skid_marks.h"

#include <algorithm>
#include <cmath>

#include "game/common/render/gfx_options.h"
#include "game/common/render/r_drawable.h"
#include "game/common/world/article_quadtree.h"

namespace {
WLineBundle* gLine = nullptr;
// EnsureRing sizes the strips by this and Extend uses it as their limit, so it must not change
// while rings exist.
int gStripVertices = 0;
std::vector<SkidEmitter*> gEmitters;

constexpr uint32_t kColoursOn[16] = {0xFF000000, 0xFF000000, 0xFF000000, 0xFF785C27,
                                     0xFF000000, 0xFF4E330D, 0xB6595959, 0xFF000000,
                                     0x96B3B3B3, 0x96B3B3B3, 0xFF000000, 0xFF000000,
                                     0x00000000, 0x00000000, 0x00000000, 0x00000000};
constexpr uint32_t kColoursOff[16] = {0xFF000000, 0xFF303030, 0xFF303030, 0xFF785C27,
                                      0xFF303030, 0xFF4E330D, 0xFF595959, 0xFF303030,
                                      0xFFB3B3B3, 0xFFB3B3B3, 0xFF303030, 0xFF303030,
                                      0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000};

// The graphics options' decimation mask (15 at effects levels 0 and 1, 7 at
// 2 and 3).
int DecimationMask() { return GfxOptions_Get().skidMask; }
}  // namespace

bool SkidMarks_On() { return GfxOptions_Get().skidMarks; }
WLineBundle* WLineBundle_Current() { return gLine; }
int WLineBundle_StripVertices() { return gStripVertices; }
// The mask wraps the index into the 16 entries: 18 reads entry 2.
uint32_t SkidMarks_Colour(int i, bool on) { return (on ? kColoursOn : kColoursOff)[i & 15]; }

// ---- cells ----

void WLineCell::Init(const Vec3& c, const Vec3& mn, const Vec3& mx, QuadNode* n) {
  centre = c;
  boxMin = mn;
  boxMax = mx;
  // A height of 0 stands for "not set yet"; Extend replaces it with the height of a mark.
  sphereCentre = V3(c.x, 0, c.z);
  // The radius is half the diagonal of a square cell, worked out from its x extent alone: a half
  // width of 50 gives about 70.7.
  const float h = mx.x - c.x;
  sphereRadius = std::sqrt(2.0f * h * h);
  node = n;
  ring.reset();
  freeCount = kRingSize;
  fadingCount = 0;
  ringBase = 0;
  cursor = 0;
}

void WLineCell::EnsureRing() {
  if (ring) return;
  ring = std::make_unique<WLineStrip[]>(kRingSize);
  for (int k = 0; k < kRingSize; ++k) {
    ring[k].vertices.assign(static_cast<size_t>(gStripVertices), Vec4{});
    ring[k].colours.assign(static_cast<size_t>(gStripVertices), 0);
  }
}

// Returns the index of a strip that is emptied, set to the given kind and tagged with its owner.
// The search starts at the cursor, which stays on the strip handed out last, so strips are taken
// in ring order.
int WLineCell::AllocStrip(uint32_t kind, const SkidEmitter* owner) {
  EnsureRing();
  auto next = [&](int i) { return i + 1 >= kRingSize ? ringBase : i + 1; };
  if (freeCount == 0) {
    // With nothing free, the first fading or lasting strip after the cursor is given up at once,
    // even if its mark is still visible. The walk leaves out the cursor's own strip, the newest
    // one.
    for (int i = next(cursor); i != cursor; i = next(i)) {
      const uint32_t s = ring[i].State();
      if (s == kStripFading || s == kStripLasting) {
        ring[i].SetState(kStripFree);
        ++freeCount;
        break;
      }
    }
  }
  // With one free strip or none, up to two lasting strips start to fade, so that later ticks can
  // free them.
  if (freeCount < 2) {
    int turned = 0;
    for (int i = next(cursor); i != cursor && turned < 2; i = next(i))
      if (ring[i].State() == kStripLasting) {
        ring[i].SetState(kStripFading);
        ++fadingCount;
        ++turned;
      }
  }
  int i = cursor;
  for (int tries = 0; tries <= kRingSize && ring[i].State() != kStripFree; ++tries) i = next(i);
  cursor = i;
  // FadeTick passes over a cell whose fadingCount is 0, so a strip that starts out fading has to
  // be counted here.
  if (kind == kStripFading) ++fadingCount;
  ring[i].SetState(kind);
  ring[i].SetCount(0);
  ring[i].owner = owner;
  --freeCount;
  return cursor;
}

// ---- the bundle ----

WLineBundle::WLineBundle(ArticleQuadtree* tree) : WWorldBundle(kBundleKindLine), quadtree(tree) {
  gLine = this;
  gStripVertices = tree->CellSize(0) >= 1200.0f ? 12 : 192;
  int L = 0;
  while (L < QuadNode::kMaxLevel && tree->CellSize(L) >= 100.0f) ++L;
  // The loop stops at the first level whose cells are under 100, so the level before it is wanted:
  // sizes 400, 200, 100, 50 stop at L = 3 and give level 2. The max covers a tree whose level 0 is
  // already too small.
  lineLevel = std::max(L - 1, 0);
  if (tree->Root()) WalkCells(tree->Root(), true);
  articles.assign(lineCells.size(), BundleArticle{0x400000u, nullptr});
  // CellOf does a binary search by node address and depends on this order. Emitters store
  // positions in the vector, so it must not be reordered once marks exist.
  std::sort(lineCells.begin(), lineCells.end(),
            [](const WLineCell& a, const WLineCell& b) { return std::less<>()(a.node, b.node); });
  drawable = std::make_unique<RDrawLineBundle>(this);
}

WLineBundle::~WLineBundle() {
  // Emitters keep indices into these cells: they start afresh.
  for (SkidEmitter* e : gEmitters) e->Reset();
  // If a newer bundle has taken over the globals, they are left to it.
  if (gLine == this) {
    gLine = nullptr;
    gStripVertices = 0;
  }
}

// Descends only through nodes that have all four children. A node with fewer becomes a cell
// itself, even above the line level, so the area of its absent children is still covered.
void WLineBundle::WalkCells(QuadNode* n, bool fill) {
  int kids = 0;
  if (n->interior)
    for (auto& c : n->children) kids += c ? 1 : 0;
  if (n->Level() < lineLevel && kids == 4) {
    for (auto& c : n->children) WalkCells(c.get(), fill);
    return;
  }
  WLineCell cell;
  Vec3 mn, mx;
  quadtree->GetBox(n, &mn, &mx);
  cell.Init(quadtree->GetCentre(n), mn, mx, n);
  if (fill) lineCells.push_back(std::move(cell));
}

int WLineBundle::CellOf(const QuadNode* node) const {
  auto it = std::lower_bound(lineCells.begin(), lineCells.end(), node,
                             [](const WLineCell& c, const QuadNode* n) { return std::less<>()(c.node, n); });
  if (it == lineCells.end() || it->node != node) return -1;
  return static_cast<int>(it - lineCells.begin());
}

// The box is a small cube, 0.2 units wide, about the cell's centre and not the cell's extent. An
// index past the end gives a cube about the origin.
void WLineBundle::GetBounds(uint32_t i, Vec3* mn, Vec3* mx) const {
  const Vec3 c = i < lineCells.size() ? lineCells[i].centre : V3(0, 0, 0);
  *mn = c - V3(0.1f, 0.1f, 0.1f);
  *mx = c + V3(0.1f, 0.1f, 0.1f);
}

void WLineBundle::GetBoundingSphere(Vec3* centre, float* radius, uint32_t i) const {
  if (i >= lineCells.size()) return WWorldBundle::GetBoundingSphere(centre, radius, i);
  *centre = lineCells[i].sphereCentre;
  *radius = lineCells[i].sphereRadius;
}

int WLineBundle::DrawCell(uint32_t index) const {
  if (index >= lineCells.size() || !lineCells[index].ring) return 0;
  int n = 0;
  for (int k = 0; k < WLineCell::kRingSize; ++k) {
    const WLineStrip& s = lineCells[index].ring[k];
    if (s.State() != kStripFree && s.Count() > 2) ++n;
  }
  return n;
}

void WLineBundle_ClearAll() {
  if (gLine)
    for (WLineCell& c : gLine->lineCells) c.Init(c.centre, c.boxMin, c.boxMax, c.node);
  for (SkidEmitter* e : gEmitters) e->Reset();
}

// Each call takes 4 off the alpha of the vertices in fading strips. An alpha of 10 goes to 6, 2
// and 0 in three calls; the strip is freed by the next call, which finds nothing left to change.
void WLineBundle_FadeTick() {
  if (!gLine) return;
  for (WLineCell& c : gLine->lineCells) {
    if (!c.ring || c.fadingCount <= 0) continue;
    int handled = 0;
    for (int k = c.ringBase; k < WLineCell::kRingSize && handled < c.fadingCount; ++k) {
      WLineStrip& s = c.ring[k];
      if (s.State() != kStripFading) continue;
      ++handled;
      bool changed = false;
      for (int v = 0; v < s.Count(); ++v) {
        uint32_t& col = s.colours[static_cast<size_t>(v)];
        const uint32_t a = col >> 24;
        if (a == 0) continue;
        // Subtracting 4 from an alpha under 4 would wrap round to a high value, so small alphas go
        // straight to 0.
        col = a < 5 ? 0 : col - 0x04000000u;
        changed = true;
      }
      if (!changed) {
        s.SetState(kStripFree);
        --c.fadingCount;
        ++c.freeCount;
        // The total has just dropped, so handled must drop with it. With two fading strips and the
        // first one freed, 0 < 1 goes on to the second, where 1 < 1 would end the loop early.
        --handled;
      }
    }
  }
}

// ---- emitters ----

SkidEmitter::SkidEmitter(float tyreWidthMm)
    : halfWidth(tyreWidthMm * 0.0005f * (SkidMarks_On() ? 1.5f : 0.9f)) {
  // The list holds bare pointers; the destructor takes this one out again, and copying is deleted
  // so that no unlisted emitter can exist.
  gEmitters.push_back(this);
}

SkidEmitter::~SkidEmitter() { gEmitters.erase(std::find(gEmitters.begin(), gEmitters.end(), this)); }

void SkidEmitter::Reset() {
  cellIndex = stripIndex = -1;
  surface = 0;
  stripKind = -1;
  updateCount = 0;
  colourIndex = 0;
  state = kIdle;
}

// The kind is chosen from the whole word but the colour from its low four bits: 22 takes colour 6
// and still lasts.
void SkidEmitter::TakeSurface(int s) {
  surface = s;
  stripKind = s == 6 ? kStripFading : kStripLasting;
  colourIndex = s & 15;
}

void SkidEmitter::Emit(const Vec3& p, float strength, int s, const Vec3& d, float, float t,
                       float g) {
  WLineBundle* line = gLine;
  if (!SkidMarks_On() || !line) return;
  // At or below the threshold the mark ends. The indices are kept, and the idle state makes the
  // next strong contact start a new strip.
  if (strength <= t) {
    state = kIdle;
    return;
  }
  const float intensity = (strength - t) * g;
  ++updateCount;
  if (cellIndex == -1) {
    const int cell = line->CellOf(line->quadtree->FindCellForPoint(p, line->lineLevel));
    if (cell < 0) {  // outside the track's root cell: no mark
      state = kIdle;
      return;
    }
    TakeSurface(s);
    cellIndex = cell;
    stripIndex = line->lineCells[static_cast<size_t>(cell)].AllocStrip(static_cast<uint32_t>(stripKind), this);
    state = kNewStrip;
  } else if (stripIndex == -1 || state == kIdle) {
    // The strip comes from the last cell used; Extend changes the cell if the point lies outside
    // that cell's box.
    TakeSurface(s);
    stripIndex = line->lineCells[static_cast<size_t>(cellIndex)].AllocStrip(static_cast<uint32_t>(stripKind), this);
    state = kNewStrip;
  } else if (s != surface) {
    TakeSurface(s);
    state = kSurfaceChanged;
  }
  // Extend tells a new strip, a continued one and a surface change apart by the state, so
  // kContinuing may be set only after it returns.
  Extend(p, d, intensity);
  if (cellIndex >= 0) state = kContinuing;
}

void SkidEmitter::Extend(const Vec3& p, const Vec3& d, float intensity) {
  WLineBundle* line = gLine;
  const int V = gStripVertices;
  const bool decimate = (updateCount & DecimationMask()) != 0;
  // Half the tyre width in metres, times the factor in force when the emitter was built: 200 mm
  // with marks on gives 0.15.
  const float w = halfWidth;
  // The two points lie on either side of the contact, at right angles to d in the ground plane.
  // The width is right only if d has unit length there.
  const Vec4 first{p.x - w * d.z, p.y, p.z + w * d.x, 0};
  const Vec4 second{p.x + w * d.z, p.y, p.z - w * d.x, 0};
  uint32_t c;
  if (SkidMarks_On()) {
    const uint32_t e = SkidMarks_Colour(colourIndex, true);
    const uint32_t k = static_cast<uint32_t>(std::lround(intensity * 255.0f));
    // Intensity scales the table's alpha and leaves its colour alone: 0.5 gives k = 128, and an
    // alpha of 0xB6 (182) becomes 182 * 128 / 256 = 91.
    c = (e & 0xFFFFFF) | ((((e >> 24) * k) >> 8) & 0xFF) << 24;
  } else {
    c = SkidMarks_Colour(colourIndex, false);
  }
  WLineCell* cell = &line->lineCells[static_cast<size_t>(cellIndex)];
  WLineStrip* strip = stripIndex >= 0 ? &cell->ring[stripIndex] : nullptr;
  bool havePrev = false;
  Vec4 prev0{}, prev1{};
  // The last pair may be carried on only if the strip still belongs to this emitter, since the
  // ring may have given it to another wheel.
  if ((state == kContinuing || state == kSurfaceChanged) && strip && strip->owner == this) {
    const int n = strip->Count();
    if (n >= 2) {
      havePrev = true;
      prev0 = strip->vertices[static_cast<size_t>(n - 2)];
      prev1 = strip->vertices[static_cast<size_t>(n - 1)];
      if (state == kSurfaceChanged && V - n >= 2) {
        // On a surface change the old strip gets one more step with the top alpha bit cleared
        // (0xFF becomes 0x7F). The new strip starts from the same previous pair, so the two
        // overlap there and blend.
        const uint32_t cc = strip->colours[static_cast<size_t>(n - 2)] & 0x7FFFFFFFu;
        strip->vertices[static_cast<size_t>(n)] = first;
        strip->vertices[static_cast<size_t>(n + 1)] = second;
        strip->colours[static_cast<size_t>(n)] = cc;
        strip->colours[static_cast<size_t>(n + 1)] = cc;
        strip->SetCount(n + 2);
      }
    }
  }
  bool needNew = state == kSurfaceChanged;
  if (p.x < cell->boxMin.x || p.x > cell->boxMax.x || p.z < cell->boxMin.z || p.z > cell->boxMax.z) {
    const int idx = line->CellOf(line->quadtree->FindCellForPoint(p, line->lineLevel));
    if (idx < 0) {  // left the track's root cell: the mark ends here
      state = kIdle;
      // Emit sets the state to kContinuing on return, so it is the index of -1 that makes the next
      // contact take a new strip.
      stripIndex = -1;
      return;
    }
    cellIndex = idx;
    cell = &line->lineCells[static_cast<size_t>(idx)];
    // The new cell may have no ring yet, and the ring is indexed below before AllocStrip gets a
    // chance to make it.
    cell->EnsureRing();
    needNew = true;
  }
  strip = stripIndex >= 0 ? &cell->ring[stripIndex] : nullptr;
  // The strip may have faded out or changed hands since the last contact, or lack room for another
  // pair.
  if (!strip || strip->State() == kStripFree || strip->owner != this || V - strip->Count() < 2)
    needNew = true;
  if (needNew) {
    stripIndex = cell->AllocStrip(static_cast<uint32_t>(stripKind), this);
    strip = &cell->ring[stripIndex];
    if (havePrev) {
      // Starting with the previous pair closes the gap between the old strip and the new one.
      const uint32_t pc = state == kSurfaceChanged ? (c & 0x7FFFFFFFu) : c;
      strip->vertices[0] = prev0;
      strip->vertices[1] = prev1;
      strip->colours[0] = pc;
      strip->colours[1] = pc;
      strip->SetCount(2);
    }
  }
  if (cell->sphereCentre.y > -0.001f && cell->sphereCentre.y < 0.001f) cell->sphereCentre.y = p.y;
  // Between kept cross-sections the last pair is overwritten, so the end follows the wheel without
  // using up vertices. With a mask of 7, updates 9 to 15 move the same pair and update 16 adds
  // one. The first pair is never dropped.
  if (decimate && strip->Count() >= 4) strip->SetCount(strip->Count() - 2);
  const int n = strip->Count();
  if (n + 2 > V) return;
  // The first pair of a fresh mark gets alpha 0, so the mark fades in over its first step.
  const uint32_t cv = (n == 0 && state != kSurfaceChanged) ? (c & 0xFFFFFFu) : c;
  strip->vertices[static_cast<size_t>(n)] = first;
  strip->vertices[static_cast<size_t>(n + 1)] = second;
  strip->colours[static_cast<size_t>(n)] = cv;
  strip->colours[static_cast<size_t>(n + 1)] = cv;
  strip->SetCount(n + 2);
}
