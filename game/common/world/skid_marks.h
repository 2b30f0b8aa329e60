// Skid marks: strips of quads laid along a sliding wheel's path, tinted by
// the surface, that fade when the pool of strips runs short.
//
// The WLineBundle divides the track into the cells of one level of the
// article quadtree (the line level: the deepest level whose cells are at
// least 100 units wide) and counts each cell as one of its articles, so the
// culler hands a visible cell to its drawable face.  Each cell keeps a ring
// of 20 strips, made when the first mark falls into it.  Every wheel owns a
// SkidEmitter that extends its strip, or takes a new one from the ring of the
// cell under the wheel.  Strips of surface word 6 fade at once; others last
// until the ring runs short.  A contact outside the quadtree's root makes no
// mark.  Clearing every mark also resets every emitter, so none keeps an
// index into a freed ring.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "game/common/world/world_bundle.h"

class ArticleQuadtree;
struct QuadNode;
class SkidEmitter;

enum SkidStripState : uint32_t { kStripFree = 1, kStripFading = 4, kStripLasting = 8 };

struct WLineStrip {
  uint32_t flags = kStripFree;  // bits 0-3 state, bits 4-13 vertex count
  std::vector<Vec4> vertices;   // V
  std::vector<uint32_t> colours;
  const SkidEmitter* owner = nullptr;

  uint32_t State() const { return flags & 0xF; }
  int Count() const { return static_cast<int>((flags >> 4) & 0x3FF); }
  void SetState(uint32_t s) { flags = (flags & ~0xFu) | s; }
  void SetCount(int n) { flags = (flags & ~0x3FF0u) | (static_cast<uint32_t>(n) << 4); }
};

struct WLineCell {
  static constexpr int kRingSize = 20;
  Vec3 centre{}, boxMin{}, boxMax{};
  Vec3 sphereCentre{};
  float sphereRadius = 0;
  QuadNode* node = nullptr;
  std::unique_ptr<WLineStrip[]> ring;
  int freeCount = kRingSize, fadingCount = 0, ringBase = 0, cursor = 0;

  void Init(const Vec3& c, const Vec3& mn, const Vec3& mx, QuadNode* n);
  void EnsureRing();
  int AllocStrip(uint32_t kind, const SkidEmitter* owner);
};

class WLineBundle : public WWorldBundle {
 public:
  explicit WLineBundle(ArticleQuadtree* tree);
  ~WLineBundle() override;
  uint32_t Build(const UDataEntry**, uint32_t) override { return 0; }
  void GetBounds(uint32_t i, Vec3* mn, Vec3* mx) const override;
  void GetBoundingSphere(Vec3* centre, float* radius, uint32_t i) const override;
  // The strips of the cell that would be drawn (not free, more than two
  // vertices); the headless build draws nothing.
  int DrawCell(uint32_t index) const;
  // The cell record of a quadtree node, or -1.
  int CellOf(const QuadNode* node) const;

  std::vector<WLineCell> lineCells;
  int lineLevel = 0;
  ArticleQuadtree* quadtree;

 private:
  void WalkCells(QuadNode* n, bool fill);
};

class SkidEmitter {
 public:
  enum State { kContinuing = 0, kNewStrip = 1, kIdle = 2, kSurfaceChanged = 3 };
  explicit SkidEmitter(float tyreWidthMm);
  ~SkidEmitter();
  SkidEmitter(const SkidEmitter&) = delete;
  SkidEmitter& operator=(const SkidEmitter&) = delete;

  void Reset();
  void Emit(const Vec3& p, float strength, int surface, const Vec3& direction, float speed,
            float threshold, float gain);

  float halfWidth;
  int cellIndex = -1, stripIndex = -1, surface = 0, stripKind = -1, updateCount = 0;
  int colourIndex = 0;
  int state = kIdle;

 private:
  void TakeSurface(int s);
  void Extend(const Vec3& p, const Vec3& d, float intensity);
};

// Marks are made while the graphics options have them on (effects levels
// 2 and 3, GfxSetup_ApplyOptions); the options' decimation mask thins the
// cross-sections of a mark.
bool SkidMarks_On();
WLineBundle* WLineBundle_Current();
// Vertices per strip: 12 on large tracks (level-0 cell of 1200 or more),
// else 192; 0 while no line bundle exists.
int WLineBundle_StripVertices();
void WLineBundle_ClearAll();
void WLineBundle_FadeTick();
// The colour of a mark on a surface's colour index (marks on or off).
uint32_t SkidMarks_Colour(int colourIndex, bool on);
