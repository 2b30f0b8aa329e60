// Software rasterizer behind the "soft" rendering driver: pages, depth
// buffer, textures, driver states and the triangle, line and point
// pipelines.  The C entry points in soft_driver.cpp forward to one Raster.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "drivers/common/quarry_rules.h"
#include "drivers/include/quarry_driver.h"
#include "drivers/soft/soft_pool.h"

namespace soft {

struct Texture {
  int32_t width = 0, height = 0, format = 0, levels = 0, stage = 0;
  std::vector<uint32_t> texels;          // every level, ARGB
  std::vector<size_t> offset;            // start of each level
  std::vector<int32_t> lw, lh;           // size of each level
  size_t source_bytes = 0;               // bytes tupdate reads
  bool opaque = true;                    // every texel's alpha is 255 (kept at every update)
};

using quarry_rules::StageState;

// The depth comparison of a pixel at z against the stored depth (the usual
// "less or equal" first).
inline bool DepthPass(int32_t func, float z, float stored) {
  if (func == QCMP_LESSEQUAL) return z <= stored;
  switch (func) {
    case QCMP_NEVER: return false;
    case QCMP_LESS: return z < stored;
    case QCMP_EQUAL: return z == stored;
    case QCMP_NOTEQUAL: return z != stored;
    case QCMP_GREATEREQUAL: return z >= stored;
    case QCMP_GREATER: return z > stored;
    default: return true;
  }
}

// One vertex read from the caller's records.
struct Vtx {
  float x, y, z, rhw;
  uint32_t diffuse, specular;
  float u, v, u2, v2;
};

class Raster : private quarry_rules::RenderStates {
 public:
  Raster();
  ~Raster();

  // Kinds of span loop: kFast fixes, at compile time, one texture stage
  // (or none) modulated without mip blending; the other bits say what it
  // does (kDepth: the depth test, kBlend: alpha blending, their functions
  // read per draw), and without kExtra there is no specular, fog, alpha
  // test or colour key (with it they are read per draw).  kStages adds,
  // read per draw, any operation of the first stage, mip blending on it,
  // and a second stage with its texture (its own operation, filter and mip
  // blending).  Kind 0 is the general loop (the reference every kind must
  // match pixel for pixel).
  static constexpr uint32_t kFast = 1, kTex = 2, kBilinear = 4, kDepth = 8, kBlend = 16, kFill = 32,
                            kExtra = 64, kStages = 128;
  static constexpr int kAttrs = 11;
  struct DrawSetup;
  struct TriSetup;
  struct LineSetup;
  using SpanFn = void (Raster::*)(const DrawSetup&, const TriSetup&, int64_t, int64_t);
  // The pixels of a line or point on rows row0..row1.
  using LineFn = void (Raster::*)(const DrawSetup&, const LineSetup&, int64_t, int64_t);
  // A drawing call's states as the set-up and the span loops read them,
  // decoded again after a change.  A batch keeps a copy for each run of
  // calls under the same states, and each triangle names its copy, so one
  // batch holds calls under many states and draws them in their order.
  struct DrawSetup {
    const Texture* tex[2];
    bool use_stage[2];
    bool gouraud, specular, fog, depth, blend, colourkey;
    // A diffuse alpha of 255 gives 255 after the stages (their textures
    // are opaque), and alpha 255 passes the alpha test and blends to the
    // colour itself.
    bool opaque;
    uint32_t key_rgb;
    uint8_t* pixels;
    int32_t pitch;
    int32_t clip[4];
    int32_t alpharef, depthwrite, depthfunc, srcblend, dstblend, fogformula;
    uint32_t fogcolour;
    float fogstart, fogend, fogdensity, depthbias;
    StageState stage[2];
    SpanFn spans;         // the kind's loop
    SpanFn opaque_spans;  // for triangles marked opaque
    LineFn line;          // lines and points
  };
  // A triangle set up once: edge functions, bounds, attribute planes.
  struct TriSetup {
    int64_t A[3], B[3], C[3];
    int64_t px0, px1, py0, py1;
    float x0, y0;
    float a0[kAttrs], ax[kAttrs], ay[kAttrs];
    float qa0, qax, qay, za0, zax, zay;
    float attr[kAttrs];  // the constant attributes
    int act[kAttrs];     // the interpolated ones
    int na;
    bool affine, level;
    float q0, wconst;
    int32_t lod[2];
    float lodfrac[2];
    // Its alpha is 255 at every pixel and the draw's stages keep it so
    // (DrawSetup::opaque): it takes the draw's opaque loop.
    bool opaque;
    uint32_t draw;  // its states: the batch's draws_[draw]
    // Instead of a triangle: a clear (the batch's clears_[clear]), or a
    // line or point (lines_[line]) under draws_[draw].
    int32_t clear = -1, line = -1;
  };
  // A line (or a point) set up once: its start, its change to the end and,
  // for each attribute (then z and rhw), its value at the start and its
  // change.  Pixel i of n lies at start + change * (i / n); a point is one
  // pixel with its attributes as they stand.
  struct LineSetup {
    float x, y, dx, dy, fsteps;
    int32_t steps;
    bool point;
    float p[kAttrs + 2], d[kAttrs + 2];
  };
  template <typename Pixel>
  void Spans(const DrawSetup& d, const TriSetup& t, int64_t row0, int64_t row1);
  // The loops of the fast kinds (soft_span.h).
  template <typename Pixel, uint32_t K>
  void FastSpans(const DrawSetup& d, const TriSetup& t, int64_t row0, int64_t row1);

  // --- Description and modes ---
  const QuarryDescription* Describe();
  int32_t SetVideoMode(int32_t mode, int32_t pages, int32_t depth_kind);
  void Restore();
  bool HasMode() const { return mode_ != 0; }

  // --- States ---
  int32_t SetState(uint32_t state, quarry_value value);
  quarry_value GetState(uint32_t state);

  // --- Windows ---
  int32_t SelectWindow(int32_t n);
  int32_t Clip(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
  int32_t ClearWindow();
  QuarryLock* Lock();
  int32_t Unlock(QuarryLock* lock);
  int32_t ReadRect(int32_t x, int32_t y, int32_t w, int32_t h, void* out);
  int32_t WriteRect(int32_t x, int32_t y, int32_t w, int32_t h, const void* in);
  int32_t PageFlip();

  // --- Textures ---
  uint32_t TAlloc(int32_t w, int32_t h, int32_t format, int32_t clut, int32_t mip);
  int32_t TFree(uint32_t handle);
  int32_t TReset();
  int32_t TUpdate(uint32_t handle, const void* texels, const void* clut);
  int32_t SetTexture(uint32_t handle);

  // --- Drawing (vertex records of the current stride) ---
  int32_t DrawTri(const void* a, const void* b, const void* c);
  int32_t DrawQuad(const void* a, const void* b, const void* c, const void* d);
  int32_t DrawLine(const void* a, const void* b);
  int32_t DrawPoint(const void* a);
  int32_t DrawTriMesh(int32_t count, const void* verts, const uint32_t* idx);
  int32_t DrawTriStrip(int32_t count, const void* verts, const uint32_t* idx);
  int32_t DrawTriFan(int32_t count, const void* verts, const uint32_t* idx);
  int32_t DrawQuadMesh(int32_t count, const void* verts, const uint32_t* idx);
  int32_t DrawLineMesh(int32_t count, const void* verts, const uint32_t* idx);
  int32_t DrawLineStrip(int32_t count, const void* verts, const uint32_t* idx);
  int32_t DrawPointMesh(int32_t count, const void* verts, const uint32_t* idx);
  int32_t DrawMesh(const QuarryMesh* mesh);

  // Opened on a window record with a services table.
  int32_t Init();

  // The visible page as 32-bit ARGB, as drawn.
  void VisibleArgb(std::vector<uint32_t>* out, int32_t* w, int32_t* h) const;
  // What the window shows: the visible page scaled by the brightness state
  // (the window and the frame dump both take this).
  void ShownArgb(std::vector<uint32_t>* out, int32_t* w, int32_t* h) const;

 private:
  struct Surface {
    std::vector<uint8_t> bytes;
    int32_t bpp = 0;  // bytes per pixel
  };

  int32_t Stride() const { return stage2_ ? QUARRY_VERTEX2_STRIDE : QUARRY_VERTEX_STRIDE; }
  Vtx Read(const void* p, int32_t stride) const;
  // The vertex walks' reader and sinks (quarry_rules.h).
  auto VertexAt(const void* verts, int32_t stride, const uint32_t* idx) const {
    return [=, this](int64_t k) { return Read(quarry_rules::MeshVertex(verts, stride, idx, k), stride); };
  }
  auto TriangleTo() {
    return [this](const Vtx& a, const Vtx& b, const Vtx& c) { Triangle(a, b, c); };
  }
  auto LineTo() {
    return [this](const Vtx& a, const Vtx& b) { Line(a, b); };
  }
  const Vtx* At(const void* verts, int32_t stride, uint32_t index);
  bool DrawTarget(uint8_t** pixels, int32_t* pitch) const;
  void Triangle(const Vtx& a, const Vtx& b, const Vtx& c);
  void Line(const Vtx& a, const Vtx& b);
  void Point(const Vtx& a);
  bool SetupTriangle(const DrawSetup& d, const Vtx* v[3], uint32_t flat_diffuse, uint32_t flat_specular,
                     TriSetup* t) const;
  template <typename Pixel>
  void Plot(const DrawSetup& d, int32_t x, int32_t y, float z, float rhw, const float* attr, const int32_t* lod,
            const float* lodfrac);
  template <typename Pixel>
  static SpanFn Choose(uint32_t kind);
  template <typename Pixel>
  static LineFn ChooseLine(uint32_t kind);
  // The pixels of a line or point: kind 0 through the general Plot, the
  // others with the states of their kind fixed and what is the same at
  // every pixel worked out once.
  template <typename Pixel, uint32_t K>
  void LinePixels(const DrawSetup& d, const LineSetup& s, int64_t row0, int64_t row1);
  // The draw's kind of span loop; with `opaque`, the kind for triangles
  // whose alpha is 255 everywhere (no blend, no alpha test).
  uint32_t Kind(bool opaque) const;
  // A frame's triangles are set up into one batch, each with its draw's
  // states (draws_), across state, texture, clip and window changes, and
  // drawn in bands of rows on the drawing threads when the batch is full
  // or at Flush: before a clear, a line or point, a read or write of the
  // page, a lock or unlock, the flip, a mode change and a change to the
  // texels or the life of a texture.  Batch brackets one drawing call.
  void BeginTriangles();
  void EndTriangles();
  // With post, a batch drawn in bands is posted to the workers and the
  // call returns (Land waits for it; every draw of the page lands first).
  void Flush(bool post = false);
  void DrawBatch(bool post = false);
  void Land();
  // The index in draws_ of the states as they stand (copied there first
  // if they changed since).
  uint32_t CurrentDraw();
  struct Batch {
    explicit Batch(Raster* r) : r_(r) { r_->BeginTriangles(); }
    ~Batch() { r_->EndTriangles(); }
    Raster* r_;
  };
  void Configure();  // threads and reference loop from the environment
  void Present();
  bool HasWindow() const;   // an SDL window to show the frames in
  bool SavesFrame() const;  // the next flipped frame goes to "QUARRY_SOFT_FRAMES"
  void SaveFrame();
  int32_t ModeBits() const;
  // The rectangle lies wholly on the page (sums in 64 bits).
  bool RectInside(int32_t x, int32_t y, int32_t w, int32_t h) const;

  QuarryDescription desc_{};
  std::vector<QuarryMode> modes_;
  uint32_t format_flags_[8]{};
  uint32_t clut_flags_[1]{};
  QuarryPixelFormat fmt565_{}, fmt8888_{}, fmtdepth_{};

  int32_t mode_ = 0, width_ = 0, height_ = 0, pages_ = 0;
  Surface page_[2];
  int32_t visible_ = 0;  // index of the visible page
  std::vector<float> depth_;
  int32_t window_ = 0;
  int32_t clip_[4]{};
  QuarryLock lock_{};
  bool locked_ = false;

  std::unordered_map<uint32_t, Texture> textures_;
  uint32_t next_handle_ = QUARRY_SMALL_HANDLES + 1;
  uint32_t bound_[2]{};

  // The decoded states are RenderStates' fields.
  const QuarryWindow* window_record_ = nullptr;
  const QuarryServices* services_ = nullptr;
  int32_t frame_ = 0;
  int64_t saved_ = 0;  // frames written to "QUARRY_SOFT_FRAMES"

  // The states as they stand, decoded for drawing.
  DrawSetup ds_{};
  // Decodes the states for drawing and picks the span and pixel loops,
  // again only after a state, texture, clip, window or mode change
  // (`dirty_`); the draw target is looked up every time.
  void PrepareDraw();
  void Dirty() { dirty_ = true; }
  bool dirty_ = true;
  // ds_ as it stands is draws_.back() (else it is copied there before the
  // next triangle).
  bool recorded_ = false;
  std::vector<DrawSetup> draws_;

  static constexpr size_t kBatchMax = 16384;  // triangles
  static constexpr size_t kDrawsMax = 16384;  // copies of the states
  // With drawing threads a batch's triangles wait here, their vertices in
  // set-up order with the colours of the vertex the call gave first (for
  // flat shading) and their states, and are set up together when the
  // batch is drawn (SetUpPending).
  struct Pending {
    Vtx v[3];
    uint32_t diffuse, specular;
    uint32_t draw;
    int32_t clear = -1, line = -1;  // a clear or a line instead of a triangle (as in TriSetup)
  };
  std::vector<Pending> pending_;
  std::vector<uint8_t> made_;  // per pending triangle: set up with pixels to draw
  void SetUpPending();
  std::vector<TriSetup> batch_;
  // A clear of a window: rows y0..y1 - 1, columns x0..x1 - 1 of the page
  // (or depth buffer) at base, each pixel set to the bytes of word.
  struct ClearSetup {
    uint8_t* base;
    int64_t pitch;
    int32_t x0, x1, y0, y1, bytes;
    uint32_t word;
  };
  std::vector<ClearSetup> clears_;  // the batch's clears
  std::vector<LineSetup> lines_;    // the batch's lines and points
  TriSetup ClearEntry(int32_t index) const;
  // A line's entry: its rows, from the first and last of its pixels.
  TriSetup LineEntry(int32_t index, uint32_t draw) const;
  // Adds a line or point under the states as they stand to the batch.
  void AddLine(const LineSetup& s);
  static void ClearRows(const ClearSetup& c, int64_t row0, int64_t row1);
  // One entry of a batch over rows row0..row1: a clear or a triangle.
  void DrawEntry(const std::vector<DrawSetup>& draws, const std::vector<ClearSetup>& clears,
                 const std::vector<LineSetup>& lines, const TriSetup& t, int64_t row0, int64_t row1);
  // The batch posted at a flip (its vectors swapped out of the ones
  // above), read by the workers until Land.
  struct Flight {
    std::vector<DrawSetup> draws;
    std::vector<ClearSetup> clears;
    std::vector<LineSetup> lines;
    std::vector<TriSetup> batch;
    std::vector<std::vector<uint32_t>> bins;
  };
  Flight flight_;
  int64_t batch_pixels_ = 0;
  std::vector<std::vector<uint32_t>> bins_;  // per band of rows: batch indices
  bool reference_ = false;        // "QUARRY_SOFT_REFERENCE": only the general loop
  std::unique_ptr<Pool> pool_;    // null with one thread
};

// The kinds that have a compiled fast span loop (each also with kExtra):
// one list for the instantiations and for the choice between them, in two
// halves (one texture stage modulated; the stages read per draw) so that
// their instantiations compile apart.
#define SOFT_FAST_KINDS_ONE_STAGE(X)                                                \
  X(Raster::kFast | Raster::kFill)                                                  \
  X(Raster::kFast | Raster::kDepth)                                                 \
  X(Raster::kFast | Raster::kBlend)                                                 \
  X(Raster::kFast | Raster::kDepth | Raster::kBlend)                                \
  X(Raster::kFast | Raster::kTex)                                                   \
  X(Raster::kFast | Raster::kTex | Raster::kDepth)                                  \
  X(Raster::kFast | Raster::kTex | Raster::kBlend)                                  \
  X(Raster::kFast | Raster::kTex | Raster::kDepth | Raster::kBlend)                 \
  X(Raster::kFast | Raster::kTex | Raster::kBilinear)                               \
  X(Raster::kFast | Raster::kTex | Raster::kBilinear | Raster::kDepth)              \
  X(Raster::kFast | Raster::kTex | Raster::kBilinear | Raster::kBlend)              \
  X(Raster::kFast | Raster::kTex | Raster::kBilinear | Raster::kDepth | Raster::kBlend)
#define SOFT_FAST_KINDS_STAGES(X)                                                                       \
  X(Raster::kFast | Raster::kTex | Raster::kStages)                                                     \
  X(Raster::kFast | Raster::kTex | Raster::kDepth | Raster::kStages)                                    \
  X(Raster::kFast | Raster::kTex | Raster::kBlend | Raster::kStages)                                    \
  X(Raster::kFast | Raster::kTex | Raster::kDepth | Raster::kBlend | Raster::kStages)                   \
  X(Raster::kFast | Raster::kTex | Raster::kBilinear | Raster::kStages)                                 \
  X(Raster::kFast | Raster::kTex | Raster::kBilinear | Raster::kDepth | Raster::kStages)                \
  X(Raster::kFast | Raster::kTex | Raster::kBilinear | Raster::kBlend | Raster::kStages)                \
  X(Raster::kFast | Raster::kTex | Raster::kBilinear | Raster::kDepth | Raster::kBlend | Raster::kStages)
#define SOFT_FAST_KINDS(X) SOFT_FAST_KINDS_ONE_STAGE(X) SOFT_FAST_KINDS_STAGES(X)

}  // namespace soft
