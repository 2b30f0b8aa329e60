// The drawable faces of the world bundles: what the view culling hands
// visible articles to, and what the render buckets draw them through.
//
// Every drawable face keeps one visibility byte per article of its world
// bundle: the culler sets an article's byte when it submits it, so an
// article is submitted at most once per view, and RDrawableBundle_ClearAll-
// Visibility clears every face's bytes after each main and mirror view.
// Faces are on one global list, newest first.
//
// Faces by bundle: static and mid-ground article bundles get an
// RDrawArticleBundle, which files each piece of the article's level of
// detail into the bucket its piece flags name and each effect into the
// second pass; instance, scene and anim bundles get an
// RDrawAnimArticleBundle, which files the whole article and draws its
// pieces under its (animated) placement; the skid-mark bundle gets an
// RDrawLineBundle, which draws one cell of marks per entry.
//
// Article model data ("Base", "pr", "ef" items of the article):
//   "Base": flags word at 0, LOD count at 12, LOD entries of 12 bytes from
//     100 {has pieces, has effects, -, -, first chunk, end chunk (exclusive),
//     vertex chunk, far distance}; near to far.
//   "pr" (piece): word 0 primitive type (low half) and flags (bit 16
//     transparent, 17 sorted with priority, 18 transparent while the
//     transparent effects are on, 20 cut-out), word 1 material (low half)
//     and priority (high half), words 2-4 the piece's centre; the item's
//     value is the vertex count of its draw.
//   "ef" (effect): word 0 kind (2 light flare, 3 particle emitter, 4 track
//     lamp), its payload from byte 8.  An emitter is touched in the particle
//     systems under DrawableEmitter_Key each time its article's effects are
//     drawn (while the particle budget is not 0); an animated article's
//     emitters are movable: placed by the article's matrix, restarted when
//     the article starts.  Untouched for 100 particle steps, a system goes.
//
// Bucket keys: the squared distance rounded to an integer in the low 32
// bits; a prioritised piece's priority in the high 32 (RenderBuckets_Key),
// so every piece of priority 1 draws before every piece of priority 2
// whatever the distances.  A LOD is used when its far distance squared is
// greater than the key's distance.
#pragma once

#include <cstdint>
#include <vector>

#include "game/common/render/geom_chunks.h"
#include "game/common/render/render_buckets.h"
#include "kiln/cmn/vec_ops.h"

class GameRenderView;
class MaterialSet;
class UDataEntry;
class WWorldBundle;
class WArticleBundle;
class WLineBundle;
struct AnimMatrix;

// One LOD entry of an article's "Base" record.
struct DrawableLOD {
  uint8_t hasPieces = 0, hasEffects = 0;
  uint16_t first = 0, end = 0, vertexChunk = 0, far = 0;
};

// The first LOD whose far distance squared is greater than `distanceSq`;
// false when none is (or the record is missing or short: the count is
// bounded by the record's size).
bool DrawableLOD_Choose(const UDataEntry* article, float distanceSq, DrawableLOD* out);
// The flag word of an article's quadtree entries from its "Base" flags.
uint32_t DrawableFlags_FromBase(uint32_t baseFlags);
// The particle systems' key of an emitter effect: the world bundle's serial
// in the high 32 bits, the article index and the effect's place among the
// article's items in 16 bits each, so the systems step (and draw from the
// renderer's random generator) in the same order on every run.
uint64_t DrawableEmitter_Key(uint32_t bundleSerial, uint32_t article, uint32_t effect);
// A squared distance as a bucket key's distance: rounded, 0 .. 0xFFFFFFFF.
uint32_t DrawableKey_Distance(float distanceSq);

class RDrawableBundle : public RBucketDrawable {
 public:
  explicit RDrawableBundle(WWorldBundle* bundle);
  ~RDrawableBundle() override;
  RDrawableBundle(const RDrawableBundle&) = delete;
  RDrawableBundle& operator=(const RDrawableBundle&) = delete;

  // A visible article with its squared distance from the camera (the
  // culler has set its visibility byte).  Records it and files it.
  void Submit(uint32_t index, float distanceSq);
  void DrawBucketEntry(int32_t index, void* entry) override;
  void DrawSecondPass(int32_t index, void* entry) override { (void)index, (void)entry; }
  // The article's bounding sphere, from the world bundle.
  void GetBounds(uint32_t index, Vec3* centre, float* radius) const;
  // Flag bits for the article's quadtree entries.
  virtual uint32_t GetFlags(uint32_t index) const;
  // Clears the visibility bytes and the submissions of this view.
  void ClearVisibility();

  WWorldBundle* bundle;
  std::vector<uint8_t> drawnThisFrame;  // visibility bytes, one per article
  std::vector<uint32_t> submitted;      // articles submitted this view, in order
  RDrawableBundle* next = nullptr;      // global list, newest first

 protected:
  // Files a submitted article.  The default: one entry for the whole
  // article (flag 1, key = the distance) in the transparent bucket.
  virtual void SubmitArticle(uint32_t index, float distanceSq);
};

class RDrawArticleBundle : public RDrawableBundle {
 public:
  explicit RDrawArticleBundle(WWorldBundle* bundle);
  void DrawBucketEntry(int32_t index, void* entry) override;
  void DrawSecondPass(int32_t index, void* entry) override;
  uint32_t GetFlags(uint32_t index) const override;

 protected:
  void SubmitArticle(uint32_t index, float distanceSq) override;
  // The article's chunk cursors (null past the end).
  GeomChunkSet* Chunks(uint32_t index);
  std::vector<GeomChunkSet> chunks_;
};

class RDrawAnimArticleBundle : public RDrawArticleBundle {
 public:
  explicit RDrawAnimArticleBundle(WWorldBundle* bundle);
  void DrawBucketEntry(int32_t index, void* entry) override;
  void DrawSecondPass(int32_t, void*) override {}

  // The pieces (and light flares) of a geometry under a matrix, blending
  // the vertex frames of `vertexSource` when it is given (n ticks a frame).
  void DrawPieces(const RBucketEntry& entry, const AnimMatrix& matrix, const UDataEntry* geometry,
                  const UDataEntry* vertexSource, uint32_t colour, int32_t ticksPerFrame);
  // The particle emitters of a geometry under a matrix.
  void DrawEffects(const RBucketEntry& entry, const AnimMatrix& matrix, const UDataEntry* geometry,
                   bool start);

 protected:
  // The whole article as one entry (the default filing).
  void SubmitArticle(uint32_t index, float distanceSq) override {
    RDrawableBundle::SubmitArticle(index, distanceSq);
  }
};

// Draws one cell of skid marks per entry: every strip of the cell's ring
// that is not free and has more than two vertices, both of its ends within
// 100 units of the eye in the ground plane, with depth writing off, the
// common pool's "SKDP" texture while marks are on, and a small depth bias.
class RDrawLineBundle : public RDrawableBundle {
 public:
  explicit RDrawLineBundle(WLineBundle* bundle);
  void DrawBucketEntry(int32_t index, void* entry) override;
  uint32_t GetFlags(uint32_t) const override { return 14; }
};
// Strips drawn since the last call (tests), then cleared.
int32_t RDrawLineBundle_TakeStripsDrawn();

// Zeroes the visibility bytes of every face (after each main and mirror view).
void RDrawableBundle_ClearAllVisibility();
// The faces alive (newest first).
RDrawableBundle* RDrawableBundle_First();

// Where the faces file their entries: the current view's buckets and eye.
struct RDrawableTarget {
  RenderBuckets* buckets = nullptr;
  Vec3 eye{};
};
// The render context's buckets and its current view's camera position, or
// the override; false when there is neither.
bool RDrawable_Target(RDrawableTarget* out);
// Tests file into their own buckets from their own eye (null: the context).
void RDrawable_OverrideTarget(const RDrawableTarget* target);
