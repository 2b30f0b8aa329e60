// Vertex batches of the render context: stream copies, dropping, clipping,
// projection, index lists and driver calls, and the depth sort.
//
// Every buffer is fixed.  Clipped output that would run past the vertex
// buffer or the index list is drawn in parts: what is built so far is drawn
// and the appended area is reused.
#include <algorithm>
#include <cstring>

#include "kiln/pc/quarry.h"
#include "library/bmgl2/include/clipper.h"
#include "library/bmgl2/include/depthsort.h"
#include "library/bmgl2/include/rendercontrol.h"
#include "library/bmgl2/include/texture.h"

namespace {

// Turns vertex records and per-primitive clip codes into driver draws. A draw call makes one
// short-lived Batch, whose Run admits the colour and UV streams, copies them into the records,
// then projects, clips and indexes before drawing. The records stay in the render control between
// passes, so a later pass can add a stream without projecting again. The strip remap tables and
// the kind of the last draw are kept in file globals for the same reason, so passes over one set
// of vertices depend on their order. The depth sort reorders finished triangle indices just before
// they are drawn.
constexpr int kMax = RenderControl::kMaxVertices;

// Strip remap tables per vertex size and driver kind, and where their copies
// end (the first record free for clipper output).
int32_t g_remap[2][2][kMax];
int32_t g_copyEnd[2][2];
// Whether the last draw was a non-indexed all-inside draw (redrawn as such).
bool g_lastNonIndexed = false;

// One triangle during the depth sort: its smallest corner z and its three indices, narrowed to 16
// bits for both index widths.
struct SortKey {
  float key;
  uint16_t i[3];
};
SortKey g_keys[1512];
uint64_t g_sortedBatches = 0;

struct Streams {
  const uint32_t* d;
  const uint32_t* s;
  const float* uv;
  const float* uv2;
};

// Working state of a single Run; the counters and bound_ start at zero and are not reset for a
// second one. prim_ is 1 for a strip, 2 for lines, 3 for triangles and 4 for quads.
class Batch {
 public:
  Batch(RenderControl& rc, int size, int prim, bool two, int op0, int op1)
      : rc_(rc), size_(size), prim_(prim), two_(two), op0_(op0), op1_(op1) {
    dx7_ = (rc.mFlags & RC_DX7) != 0;
    ortho_ = (rc.mFlags & RC_ORTHOGRAPHIC) != 0;
    pending_ = (rc.mFlags & RC_PROJECTPENDING) != 0;
    allin_ = (rc.mFlags & RC_ALLINSIDE) != 0;
    n_ = rc.mVertexCount > static_cast<uint32_t>(kMax) ? kMax : static_cast<int>(rc.mVertexCount);
    // Counted in indices, not bytes: DX7 lists take 2 bytes an index and the others 4. maxv_ below
    // is likewise in records, so 40-byte records leave less room for clipped output than 32-byte
    // ones.
    cap_ = dx7_ ? RenderControl::kIndexBytes / 2 : RenderControl::kIndexBytes / 4;
    maxv_ = RenderControl::kBufferBytes / size;
    if (size == 32) {
      clipper_ = ortho_ ? ClipTriangle32 : ClipTriangle32Perspective;
    } else {
      clipper_ = ortho_ ? ClipTriangle40 : ClipTriangle40Perspective;
    }
    remap_ = g_remap[size == 40][dx7_];
    copyEnd_ = &g_copyEnd[size == 40][dx7_];
  }

  void Run(Streams st, const int pos[4]) {
    // 1. Admission.
    const void* streams[4] = {st.d, st.s, st.uv, st.uv2};
    // A stream gets in when its position is above the fill position already reached, which it then
    // raises. With the fill position at 2, a stream at 2 is dropped, while one at 3 is taken and
    // leaves 3 behind.
    for (int k = 0; k < 4; ++k) {
      if (streams[k] == nullptr) continue;
      if (pos[k] > rc_.mFillPosition[k]) {
        rc_.mFillPosition[k] = pos[k];
      } else {
        streams[k] = nullptr;
        if (two_ && k == 2) rc_.mUV1 = nullptr;
        if (two_ && k == 3) rc_.mUV2 = nullptr;
      }
    }
    // 2. Validity: written by a layer, or copied now (only when its bit is clear).
    static constexpr uint32_t kBits[4] = {RC_OWNDIFFUSE, RC_OWNSPECULAR, RC_OWNUV1, RC_OWNUV2};
    // A stream whose own bit is set is already in the records, so it counts as valid but is not
    // copied over. valid_ later tells the clipper which attributes to carry into new vertices.
    for (int k = 0; k < 4; ++k) {
      if (rc_.mFlags & kBits[k]) streams[k] = nullptr;
      copy_[k] = streams[k];
      valid_[k] = (rc_.mFlags & kBits[k]) != 0 || streams[k] != nullptr;
    }
    if (size_ == 32) valid_[3] = false;
    const bool any = valid_[0] || valid_[1] || valid_[2] || valid_[3];
    // Too few vertices for one primitive: nothing is drawn, yet End must still run so that the
    // pass flags do not leak into the next call.
    if (n_ < MinVertices()) {
      End();
      return;
    }
    // 3. Copy streams.
    CopyStreams();
    // 4. Nothing to do: draw the previous index list again.
    if (!any && !pending_) {
      Draw(g_lastNonIndexed);
      End();
      return;
    }
    built_ = true;
    nidx_ = 0;
    next_ = n_;
    if (allin_) {
      AllInside();
    } else {
      PerPrimitive();
    }
    End();
  }

 private:
  int MinVertices() const { return prim_ == 1 ? 3 : prim_ == 2 ? 2 : prim_ == 3 ? 3 : 4; }
  int Group() const { return prim_ == 2 ? 2 : prim_ == 4 ? 4 : 3; }
  int Primitives() const {
    switch (prim_) {
      case 1: return n_ - 2;
      case 2: return n_ / 2;
      case 3: return n_ / 3;
      default: return n_ / 4;
    }
  }
  unsigned char* Rec(int i) { return rc_.mVertexBuffer + static_cast<long>(i) * size_; }

  // Record layout: 16 bytes of position, diffuse at 16, specular at 20, the first UV pair at 24
  // and, in 40-byte records, the second pair at 32. Streams without a copy pointer leave their
  // bytes as they were.
  void CopyInto(int dst, int src) {
    unsigned char* r = Rec(dst);
    if (copy_[0]) std::memcpy(r + 16, &static_cast<const uint32_t*>(copy_[0])[src], 4);
    if (copy_[1]) std::memcpy(r + 20, &static_cast<const uint32_t*>(copy_[1])[src], 4);
    if (copy_[2]) std::memcpy(r + 24, &static_cast<const float*>(copy_[2])[2 * src], 8);
    if (copy_[3] && size_ == 40)
      std::memcpy(r + 32, &static_cast<const float*>(copy_[3])[2 * src], 8);
  }

  void CopyStreams() {
    if (!copy_[0] && !copy_[1] && !copy_[2] && !copy_[3]) return;
    if (prim_ == 1 || allin_) {
      for (int i = 0; i < n_; ++i) {
        CopyInto(i, i);
        // A later pass also fills the projected copy the remap table names.
        if (prim_ == 1 && !pending_ && !allin_ && remap_[i] != i && remap_[i] >= n_ &&
            remap_[i] < maxv_)
          CopyInto(remap_[i], i);
      }
      return;
    }
    const int g = Group();
    for (int k = 0; k < Primitives(); ++k) {
      // A nonzero andcode means the primitive is dropped, so its vertices are not read by this
      // draw. Strips cannot skip like this, since neighbouring triangles share vertices.
      if (rc_.mPrimCodes[k].andcode != 0) continue;
      for (int j = 0; j < g; ++j) CopyInto(g * k + j, g * k + j);
    }
  }

  // Works in place and multiplies by the fourth float instead of dividing. That float is not
  // written back, so it survives, but x, y and z are replaced: a second call on the same record
  // would scale them again. Callers therefore test pending_ or pass fresh clipper output.
  void Project(unsigned char* r) {
    float v[4];
    std::memcpy(v, r, sizeof v);
    const float w = v[3];
    v[0] = v[0] * rc_.mScaleX * w + rc_.mCentreX;
    v[1] = v[1] * rc_.mScaleY * w + rc_.mCentreY;
    v[2] = (v[2] * rc_.mDepthScale + rc_.mDepthOffset) * w + rc_.mDepthBias;
    std::memcpy(r, v, 12);
  }

  void Put(uint32_t i) {
    if (dx7_) {
      const uint16_t s = static_cast<uint16_t>(i);
      std::memcpy(rc_.mIndices + 2 * nidx_, &s, 2);
    } else {
      std::memcpy(rc_.mIndices + 4 * nidx_, &i, 4);
    }
    ++nidx_;
  }
  // Room for k more indices and v more records, drawing what is built when
  // there is not.
  void Room(int k, int v) {
    // A partial draw empties the index list and moves the append position back to base_, so the
    // records below it, which later primitives still index, are kept. Callers must read next_
    // after this call, because it may have moved.
    if (nidx_ + k <= cap_ && next_ + v <= maxv_) return;
    Draw(false);
    nidx_ = 0;
    next_ = base_;
  }
  void Tri(uint32_t a, uint32_t b, uint32_t c) {
    Room(3, 0);
    Put(a);
    Put(b);
    Put(c);
  }

  // Clips a triangle of draw records and appends its fan (or, for lines,
  // the first two vertices and one line).
  void Clip(int i0, int i1, int i2, uint32_t planes) {
    void* out = nullptr;
    uint32_t count = 0;
    clipper_(i0, i1, i2, static_cast<int>(planes & OC_CLIPMASK), rc_.mClipExtent,
             rc_.mVertexBuffer, valid_[0], valid_[1], valid_[2], valid_[3], rc_.mNear, rc_.mFar,
             &out, &count);
    if (count < 3) return;
    const unsigned char* src = static_cast<const unsigned char*>(out);
    if (prim_ == 2) {
      Room(2, 2);
      const int f = next_;
      for (int j = 0; j < 2; ++j) {
        std::memcpy(Rec(next_), src + j * size_, size_);
        // The records clipped from are never projected: project the output.
        Project(Rec(next_++));
      }
      Put(f);
      Put(f + 1);
      return;
    }
    // A polygon of n corners makes n - 2 triangles around its first corner. With 5 corners that is
    // 9 indices and 5 records: (f, f+1, f+2), (f, f+2, f+3), (f, f+3, f+4). Room is asked for the
    // whole fan at once so that a partial draw cannot split it from its records.
    Room(3 * (static_cast<int>(count) - 2), static_cast<int>(count));
    const int f = next_;
    for (uint32_t j = 0; j < count; ++j) {
      std::memcpy(Rec(next_), src + j * size_, size_);
      Project(Rec(next_++));
    }
    for (uint32_t j = 0; j + 2 < count; ++j) {
      Put(f);
      Put(f + j + 1);
      Put(f + j + 2);
    }
  }

  // No clip codes are read here. DX7 strips, lines and triangles go out without indices; quads are
  // split into two triangles on both paths, so quad 1 becomes (4,5,6) and (4,6,7).
  void AllInside() {
    if (pending_)
      for (int i = 0; i < n_; ++i) Project(Rec(i));
    base_ = next_ = n_;
    const bool nonindexed = dx7_ ? prim_ != 4 : false;
    if (prim_ == 4) {
      for (int k = 0; k < n_ / 4; ++k) {
        Tri(4 * k, 4 * k + 1, 4 * k + 2);
        Tri(4 * k, 4 * k + 2, 4 * k + 3);
      }
    } else if (!nonindexed) {
      // Leftover vertices of an incomplete primitive are not indexed: 8 vertices of a triangle
      // list give 6 indices. A strip uses every vertex, as Draw sends it as a strip.
      const int used = prim_ == 1 ? n_ : Primitives() * Group();
      for (int i = 0; i < used; ++i) Put(i);
    }
    Draw(nonindexed);
  }

  void PerPrimitive() {
    base_ = next_ = n_;
    if (prim_ == 1) {
      Strip();
    } else {
      const int g = Group();
      for (int k = 0; k < Primitives(); ++k) {
        const PrimCode& pc = rc_.mPrimCodes[k];
        if (pc.andcode != 0) continue;
        const int v = g * k;
        // Fully inside. Lists share no vertices between primitives, so projecting in place
        // disturbs no neighbour. Crossing primitives keep their unprojected originals, which a
        // later pass clips again with its new attributes.
        if (pc.orcode == 0) {
          if (pending_)
            for (int j = 0; j < g; ++j) Project(Rec(v + j));
          if (prim_ == 2) {
            Room(2, 0);
            Put(v);
            Put(v + 1);
          } else if (prim_ == 3) {
            Tri(v, v + 1, v + 2);
          } else {
            Tri(v, v + 1, v + 2);
            Tri(v, v + 2, v + 3);
          }
        } else if (prim_ == 2) {
          // A line goes through the triangle clipper with its first vertex repeated as the third
          // corner; Clip then takes the first two output records.
          Clip(v, v + 1, v, pc.orcode);
        } else if (prim_ == 3) {
          Clip(v, v + 1, v + 2, pc.orcode);
        } else {
          // Both halves are given the quad's combined orcode, so one half may be tested against
          // planes that only the other crosses.
          Clip(v, v + 1, v + 2, pc.orcode);
          Clip(v, v + 2, v + 3, pc.orcode);
        }
      }
    }
    Draw(false);
  }

  // Strip vertices are shared by up to three triangles, some of which may be inside while others
  // cross a plane. The first pass settles which record each vertex is drawn from, and later passes
  // read that from remap_.
  void Strip() {
    const int tris = n_ - 2;
    auto kind = [&](int k) {  // 0 dropped, 1 inside, 2 crossing
      const PrimCode& pc = rc_.mPrimCodes[k];
      if (pc.andcode != 0) return 0;
      return pc.orcode == 0 ? 1 : 2;
    };
    if (pending_) {
      int copy = n_ + 1;
      for (int v = 0; v < n_; ++v) {
        bool in = false, cross = false;
        // Vertex v belongs to triangles v-2, v-1 and v, cut off at the strip's ends. If triangle 0
        // is inside and triangle 2 crosses, vertex 2 needs two forms: a projected copy for drawing
        // and the unprojected original for clipping.
        for (int k = v - 2; k <= v; ++k) {
          if (k < 0 || k >= tris) continue;
          const int c = kind(k);
          in |= c == 1;
          cross |= c == 2;
        }
        remap_[v] = v;
        if (!in) continue;
        if (!cross) {
          Project(Rec(v));
        } else {
          std::memcpy(Rec(copy), Rec(v), size_);
          Project(Rec(copy));
          remap_[v] = copy++;
        }
      }
      *copyEnd_ = copy;
    }
    // Clipper output starts after the projected copies; otherwise it would overwrite records that
    // inside triangles index, in this pass or a later one.
    base_ = next_ = std::max(n_, *copyEnd_);
    for (int k = 0; k < tris; ++k) {
      const int c = kind(k);
      if (c == 1) {
        // Odd strip triangles have the opposite winding, so their corners are listed backwards:
        // triangle 1 is drawn as 3, 2, 1. The clipped case does the same, but with raw indices,
        // since clipping needs the unprojected records.
        if (k & 1) {
          Tri(remap_[k + 2], remap_[k + 1], remap_[k]);
        } else {
          Tri(remap_[k], remap_[k + 1], remap_[k + 2]);
        }
      } else if (c == 2) {
        if (k & 1) {
          Clip(k + 2, k + 1, k, rc_.mPrimCodes[k].orcode);
        } else {
          Clip(k, k + 1, k + 2, rc_.mPrimCodes[k].orcode);
        }
      }
    }
  }

  // Runs its body once per Batch even when Room causes several draws. Texture mode and stage ops
  // are compared with the values kept in the render control, and states are set just where they
  // differ.
  void Bind() {
    if (bound_) return;
    bound_ = true;
    TextureManager* tm = TextureManager::Current();
    if (!two_) {
      if (tm) tm->SetTextures(rc_.mTexture, nullptr);
      if (rc_.mTextureMode != 0) {
        rc_.mTextureMode = -1;
        rc_.SetModeStates(0);
      }
      return;
    }
    if (tm) tm->SetTextures(rc_.mTexture1, rc_.mTexture2);
    if (rc_.mTextureMode != 1) {
      QUARRY_setstate(42, 1);
      rc_.mTextureMode = 1;
    }
    if (op0_ != rc_.mStage0Op) {
      QUARRY_setstate(41, op0_);
      rc_.mStage0Op = op0_;
    }
    if (op1_ != rc_.mStage1Op) {
      QUARRY_setstate(0x10000 + 41, op1_);
      rc_.mStage1Op = op1_;
    }
  }

  void Draw(bool nonindexed) {
    g_lastNonIndexed = nonindexed;
    QuarryEntries& q = QUARRY_entries();
    if (nonindexed) {
      // DX7 all-inside strips, lines and triangles: the draw's own vertices.
      if (n_ <= 0) return;
      Bind();
      rc_.mBuiltVertexCount = static_cast<int16_t>(n_);
      rc_.mBuiltIndexCount = 0;
      rc_.mMesh.primitive_type = prim_ == 1 ? QUARRY_MESH_TRISTRIP
                                 : prim_ == 2 ? QUARRY_MESH_LINELIST
                                              : QUARRY_MESH_TRILIST;
      rc_.mMesh.vertex_format = size_ == 32 ? QUARRY_FVF_VERTEX : QUARRY_FVF_VERTEX2;
      rc_.mMesh.vertices = rc_.mVertexBuffer;
      rc_.mMesh.vertex_count = static_cast<uint16_t>(rc_.mVertexCount);
      rc_.mMesh.indices = nullptr;
      rc_.mMesh.index_count = 0;
      QUARRY_setstate(435, reinterpret_cast<quarry_value>(&rc_.mMesh));
      return;
    }
    // Stores the counts so that a later pass can redraw with them. In a redraw nidx_ and next_ are
    // still 0, and storing those would lose the previous list.
    if (built_) {
      if (dx7_) {
        rc_.mBuiltVertexCount = static_cast<int16_t>(next_);
        rc_.mBuiltIndexCount = static_cast<uint16_t>(nidx_);
      } else {
        rc_.mPrimitiveCount = prim_ == 2 ? nidx_ / 2 : nidx_ / 3;
      }
    }
    const bool strip_all_in = prim_ == 1 && allin_;
    if (dx7_) {
      if (rc_.mBuiltIndexCount == 0) return;
    } else if (rc_.mPrimitiveCount == 0 && !(strip_all_in && n_ >= 3)) {
      return;
    }
    // Bind has to come before the sort: DepthSort takes the record size from mTextureMode, which
    // Bind sets to 1 for two-texture draws.
    Bind();
    if ((prim_ == 3 || prim_ == 4) && rc_.mSortRequest) rc_.DepthSort();
    if (dx7_) {
      rc_.mMesh.primitive_type = prim_ == 2 ? QUARRY_MESH_LINELIST : QUARRY_MESH_TRILIST;
      rc_.mMesh.vertex_format = size_ == 32 ? QUARRY_FVF_VERTEX : QUARRY_FVF_VERTEX2;
      rc_.mMesh.vertices = rc_.mVertexBuffer;
      rc_.mMesh.vertex_count = static_cast<uint16_t>(rc_.mBuiltVertexCount);
      rc_.mMesh.indices = reinterpret_cast<const uint16_t*>(rc_.mIndices);
      rc_.mMesh.index_count = rc_.mBuiltIndexCount;
      QUARRY_setstate(435, reinterpret_cast<quarry_value>(&rc_.mMesh));
      return;
    }
    const uint32_t* idx = reinterpret_cast<const uint32_t*>(rc_.mIndices);
    if (strip_all_in) {
      // The count comes from the vertices, not from mPrimitiveCount: 5 strip indices store 5 / 3 =
      // 1 there, but the strip has 3 triangles.
      if (q.drawtristrip) q.drawtristrip(n_ - 2, rc_.mVertexBuffer, idx);
    } else if (prim_ == 2) {
      if (q.drawlinemesh) q.drawlinemesh(rc_.mPrimitiveCount, rc_.mVertexBuffer, idx);
    } else if (q.drawtrimesh) {
      q.drawtrimesh(rc_.mPrimitiveCount, rc_.mVertexBuffer, idx);
    }
  }

  // Clears the one-pass flags, so the next pass neither projects the same records twice nor takes
  // old layer streams for new ones.
  void End() {
    rc_.mFlags &= ~(RC_PROJECTPENDING | RC_OWNDIFFUSE | RC_OWNSPECULAR | RC_OWNUV1 | RC_OWNUV2);
  }

  RenderControl& rc_;
  int size_, prim_;
  bool two_;
  int op0_, op1_;
  bool dx7_ = false, ortho_ = false, pending_ = false, allin_ = false;
  int n_ = 0, cap_ = 0, maxv_ = 0;
  int nidx_ = 0, next_ = 0, base_ = 0;
  bool bound_ = false;
  bool built_ = false;  // this call builds the index list (else redraws the last)
  const void* copy_[4] = {};
  int valid_[4] = {};
  TriangleClipper clipper_;
  int32_t* remap_;
  int32_t* copyEnd_;
};

void one(RenderControl& rc, int size, int prim, const uint32_t* d, const uint32_t* s,
         const float* uv, int dpos, int spos, int uvpos) {
  Batch b(rc, size, prim, false, 0, 0);
  // The fourth stream is null and is skipped before its position is looked at, so the -1 has no
  // effect.
  const int pos[4] = {dpos, spos, uvpos, -1};
  b.Run(Streams{d, s, uv, nullptr}, pos);
}

void two(RenderControl& rc, int prim, const uint32_t* d, const uint32_t* s, int op0, int op1,
         int dpos, int spos, int uv1pos, int uv2pos) {
  Batch b(rc, 40, prim, true, op0, op1);
  const int pos[4] = {dpos, spos, uv1pos, uv2pos};
  b.Run(Streams{d, s, static_cast<const float*>(rc.mUV1), static_cast<const float*>(rc.mUV2)},
        pos);
}

}  // namespace

void RenderControl::DrawStrip(const uint32_t* d, const uint32_t* s, const float* uv, int dpos,
                              int spos, int uvpos) {
  one(*this, 32, 1, d, s, uv, dpos, spos, uvpos);
}
void RenderControl::DrawLines(const uint32_t* d, const uint32_t* s, const float* uv, int dpos,
                              int spos, int uvpos) {
  one(*this, 32, 2, d, s, uv, dpos, spos, uvpos);
}
void RenderControl::DrawTriangles(const uint32_t* d, const uint32_t* s, const float* uv, int dpos,
                                  int spos, int uvpos) {
  one(*this, 32, 3, d, s, uv, dpos, spos, uvpos);
}
void RenderControl::DrawQuads(const uint32_t* d, const uint32_t* s, const float* uv, int dpos,
                              int spos, int uvpos) {
  one(*this, 32, 4, d, s, uv, dpos, spos, uvpos);
}
void RenderControl::DrawStrip2(const uint32_t* d, const uint32_t* s, int op0, int op1, int dpos,
                               int spos, int uv1pos, int uv2pos) {
  two(*this, 1, d, s, op0, op1, dpos, spos, uv1pos, uv2pos);
}
void RenderControl::DrawTriangles2(const uint32_t* d, const uint32_t* s, int op0, int op1,
                                   int dpos, int spos, int uv1pos, int uv2pos) {
  two(*this, 3, d, s, op0, op1, dpos, spos, uv1pos, uv2pos);
}
void RenderControl::DrawQuads2(const uint32_t* d, const uint32_t* s, int op0, int op1, int dpos,
                               int spos, int uv1pos, int uv2pos) {
  two(*this, 4, d, s, op0, op1, dpos, spos, uv1pos, uv2pos);
}

uint64_t RenderControl_SortedBatches() { return g_sortedBatches; }

void RenderControl::DepthSort() {
  const bool dx7 = (mFlags & RC_DX7) != 0;
  const int size = mTextureMode == 0 ? 32 : 40;
  int tris = dx7 ? mBuiltIndexCount / 3 : mPrimitiveCount;
  const int cap = dx7 ? kIndexBytes / 2 / 3 : kIndexBytes / 4 / 3;
  if (tris > cap) tris = cap;
  if (tris <= 0) {
    mSortRequest = 0;
    return;
  }
  auto get = [&](int i) -> uint32_t {
    if (dx7) {
      uint16_t s;
      std::memcpy(&s, mIndices + 2 * i, 2);
      return s;
    }
    uint32_t w;
    std::memcpy(&w, mIndices + 4 * i, 4);
    return w;
  };
  const int maxv = kBufferBytes / size;
  for (int t = 0; t < tris; ++t) {
    SortKey& k = g_keys[t];
    k.key = 1.0e9f;
    for (int j = 0; j < 3; ++j) {
      const uint32_t v = get(3 * t + j);
      k.i[j] = static_cast<uint16_t>(v);
      // An index past the buffer is not read for its z; a triangle with no readable corner keeps
      // the key 1e9.
      if (static_cast<int>(v) >= maxv) continue;
      float z;
      std::memcpy(&z, mVertexBuffer + static_cast<long>(v) * size + 8, 4);
      if (z < k.key) k.key = z;
    }
  }
  std::sort(g_keys, g_keys + tris, [](const SortKey& a, const SortKey& b) { return a.key < b.key; });
  ++g_sortedBatches;
  for (int t = 0; t < tris; ++t) {
    for (int j = 0; j < 3; ++j) {
      if (dx7) {
        std::memcpy(mIndices + 2 * (3 * t + j), &g_keys[t].i[j], 2);
      } else {
        const uint32_t w = g_keys[t].i[j];
        std::memcpy(mIndices + 4 * (3 * t + j), &w, 4);
      }
    }
  }
  mSortRequest = 0;
}
