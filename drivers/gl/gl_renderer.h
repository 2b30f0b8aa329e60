// Renderer behind the "gl" rendering driver: the same states, pages,
// textures and draw calls as the software driver, drawn by OpenGL 3.3 core.
//
// Pages are colour textures in framebuffer objects (8-8-8-8 whatever the
// mode's depth; 16-bit modes are 5-6-5 where pixels cross the boundary:
// lock, readrect, writerect), with one 32-bit float depth texture shared by
// both pages.  Row 0 of a page is row 0 of its framebuffer, so read-back
// needs no flip; presenting flips.  Lock and readrect copy through the CPU.
//
// Where the pictures may differ from the software driver's:
// - edges: GL's rasterization rule decides pixels whose centre lies exactly
//   on an edge (the software driver takes top and left edges);
// - mip levels are chosen per pixel from the texture-coordinate slopes, not
//   once per triangle;
// - bilinear weights and colour products may round one step apart;
// - blending on 16-bit pages reads the destination at 8 bits per channel;
// - depth (z plus bias) is clamped to 0..1 instead of being compared as it
//   stands, and rhw of 0 or less counts as 1;
// - a pass added over what is drawn ("less or equal", destination factor
//   one) is tested 2^-20 nearer, so it meets a surface whose depth another
//   program placed a last bit apart.
// Lines and points are placed on the CPU by the software driver's rules
// and drawn as one-pixel points, so they agree exactly.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "drivers/common/quarry_rules.h"
#include "drivers/gl/gl_context.h"
#include "drivers/gl/gl_shaders.h"
#include "drivers/include/quarry_driver.h"

namespace gl {

struct Texture {
  GLuint id = 0;
  int32_t width = 0, height = 0, format = 0, levels = 0, stage = 0;
  size_t texel_count = 0;  // texels over every level that tupdate reads
};

using quarry_rules::StageState;

// One vertex as the GL reads it: the QuarryVertex2 layout.
struct GVtx {
  float x, y, z, rhw;
  uint32_t diffuse, specular;
  float u, v, u2, v2;
};

class Renderer : private quarry_rules::RenderStates {
 public:
  Renderer();

  const QuarryDescription* Describe();
  int32_t Init();
  int32_t SetVideoMode(int32_t mode, int32_t pages, int32_t depth_kind);
  void Restore();

  int32_t SetState(uint32_t state, quarry_value value);
  quarry_value GetState(uint32_t state);

  int32_t SelectWindow(int32_t n);
  int32_t Clip(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
  int32_t ClearWindow();
  QuarryLock* Lock();
  int32_t Unlock(QuarryLock* lock);
  int32_t ReadRect(int32_t x, int32_t y, int32_t w, int32_t h, void* out);
  int32_t WriteRect(int32_t x, int32_t y, int32_t w, int32_t h, const void* in);
  int32_t PageFlip();
  int32_t Flush();
  int32_t Sync();

  uint32_t TAlloc(int32_t w, int32_t h, int32_t format, int32_t clut, int32_t mip);
  int32_t TFree(uint32_t handle);
  int32_t TReset();
  int32_t TUpdate(uint32_t handle, const void* texels, const void* clut);
  int32_t SetTexture(uint32_t handle);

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

 private:
  int32_t Stride() const { return stage2_ ? QUARRY_VERTEX2_STRIDE : QUARRY_VERTEX_STRIDE; }
  static GVtx Read(const void* p, int32_t stride);
  // The vertex walks' reader and sinks (quarry_rules.h).
  static auto VertexAt(const void* verts, int32_t stride, const uint32_t* idx) {
    return [=](int64_t k) { return Read(quarry_rules::MeshVertex(verts, stride, idx, k), stride); };
  }
  auto TriangleTo() {
    return [this](const GVtx& a, const GVtx& b, const GVtx& c) { Triangle(a, b, c); };
  }
  auto LineTo() {
    return [this](const GVtx& a, const GVtx& b) { Line(a, b); };
  }
  int32_t ModeBits() const;
  bool Drawable() const;
  int32_t TargetPage() const;
  void Report(const std::string& why);

  // Queues a triangle or a line (as points); Submit draws the queue.
  void Triangle(const GVtx& a, const GVtx& b, const GVtx& c);
  void Line(const GVtx& a, const GVtx& b);
  void Point(const GVtx& a);
  void Submit();
  bool Prepare(bool points);
  void ApplySamplers();

  // Reads the target (page or depth) rectangle in its lock format.
  bool ReadTarget(int32_t x, int32_t y, int32_t w, int32_t h, uint8_t* out);
  bool WriteTarget(int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* in);
  void Present();
  void FreePages();

  Context context_;
  ShaderCache shaders_;
  bool ready_ = false;
  std::string card_;

  QuarryDescription desc_{};
  std::vector<QuarryMode> modes_;
  uint32_t format_flags_[8]{};
  uint32_t clut_flags_[1]{};
  QuarryPixelFormat fmt565_{}, fmt8888_{}, fmtdepth_{};

  int32_t mode_ = 0, width_ = 0, height_ = 0, pages_ = 0;
  bool has_depth_ = false;
  GLuint colour_[2]{}, fbo_[2]{}, depth_tex_ = 0;
  GLuint vao_ = 0, vbo_ = 0, samplers_[3]{};
  GLuint present_program_ = 0;
  GLint present_brightness_ = -1;
  int32_t visible_ = 0, window_ = 0;
  int32_t clip_[4]{};
  QuarryLock lock_{};
  bool locked_ = false;
  std::vector<uint8_t> lock_buffer_;

  std::unordered_map<uint32_t, Texture> textures_;
  uint32_t next_handle_ = QUARRY_SMALL_HANDLES + 1;
  uint32_t bound_[2]{};

  // The decoded states are RenderStates' fields.
  bool samplers_dirty_ = true;
  const QuarryWindow* window_record_ = nullptr;
  const QuarryServices* services_ = nullptr;
  bool reported_ = false;

  std::vector<GVtx> queue_;
  bool queue_points_ = false;
};

}  // namespace gl
