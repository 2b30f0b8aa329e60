// OpenGL renderer of the "gl" driver; see gl_renderer.h.
#include "drivers/gl/gl_renderer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef GL_HAVE_SDL2
#include <SDL.h>
#endif

namespace gl {
namespace {

// Vertices must lie within a million pixels of the page, as for the
// software driver.
constexpr float kVertexLimit = 1048576.0f;
constexpr int32_t kMaxTextureSide = 4096;
// A side of 4096 shifted right 12 times is 1, so twelve levels below the base reach 1x1 even for
// the largest texture.
constexpr int32_t kMaxMipLevels = 12;
// Vertices queued before they are sent: a long mesh goes in parts.
constexpr size_t kMaxQueued = 3 * 16384;

// Fills the low bits with a copy of the high ones, so that the range ends stay exact: 31 becomes
// 248 | 7 = 255, 16 becomes 128 | 4 = 132 and 0 stays 0.
inline uint32_t Expand5(uint32_t v) { return (v << 3) | (v >> 2); }
inline uint32_t Expand6(uint32_t v) { return (v << 2) | (v >> 4); }
// Each part must already be within 0 to 255, or it spills into its neighbour.
inline uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
  return (a << 24) | (r << 16) | (g << 8) | b;
}

// The 0 for an unlisted format makes TAlloc refuse it, so the textures that reach Decode and
// Encode have one of the four listed formats.
int32_t FormatBytes(int32_t format) {
  switch (format) {
    case QUARRY_TEX_ARGB_1555:
    case QUARRY_TEX_RGB_565:
    case QUARRY_TEX_ARGB_4444:
      return 2;
    case QUARRY_TEX_ARGB_8888:
      return 4;
    default:
      return 0;
  }
}

// A texel of a texture format as ARGB (the software driver's expansion).
uint32_t Decode(int32_t format, uint32_t p) {
  switch (format) {
    case QUARRY_TEX_ARGB_1555:
      return Argb((p & 0x8000) ? 255 : 0, Expand5((p >> 10) & 31), Expand5((p >> 5) & 31), Expand5(p & 31));
    case QUARRY_TEX_RGB_565:
      return Argb(255, Expand5((p >> 11) & 31), Expand6((p >> 5) & 63), Expand5(p & 31));
    case QUARRY_TEX_ARGB_4444:
      // Multiplying by 17 repeats the hexadecimal digit: 8 gives 136 (0x88) and 15 gives 255.
      return Argb(((p >> 12) & 15) * 17, ((p >> 8) & 15) * 17, ((p >> 4) & 15) * 17, (p & 15) * 17);
    default:
      return p;
  }
}

// Narrows by dropping low bits, so a texel that went through Decode comes back unchanged. The
// single alpha bit of 1555 is set from 128 upwards. Prepare uses the pair to round a colour key to
// what a texture can hold.
uint32_t Encode(int32_t format, uint32_t c) {
  uint32_t a = c >> 24, r = (c >> 16) & 255, g = (c >> 8) & 255, b = c & 255;
  switch (format) {
    case QUARRY_TEX_ARGB_1555:
      return ((a >= 128) ? 0x8000u : 0) | ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
    case QUARRY_TEX_RGB_565:
      return ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
    case QUARRY_TEX_ARGB_4444:
      return ((a >> 4) << 12) | ((r >> 4) << 8) | ((g >> 4) << 4) | (b >> 4);
    default:
      return c;
  }
}

// Truncates and does not round. Together with From565 it imitates a 16-bit page inside a 32-bit
// one: red 200 becomes 25 and comes back as 206.
inline uint16_t To565(uint32_t argb) {
  return static_cast<uint16_t>((((argb >> 16) & 255) >> 3) << 11 | (((argb >> 8) & 255) >> 2) << 5 |
                               ((argb & 255) >> 3));
}
inline uint32_t From565(uint16_t v) {
  return Argb(255, Expand5((v >> 11) & 31), Expand6((v >> 5) & 63), Expand5(v & 31));
}

GLenum BlendFactor(int32_t f) {
  switch (f) {
    case QBLEND_ZERO: return GL_ZERO;
    case QBLEND_ONE: return GL_ONE;
    case QBLEND_SRCCOLOUR: return GL_SRC_COLOR;
    case QBLEND_INVSRCCOLOUR: return GL_ONE_MINUS_SRC_COLOR;
    case QBLEND_DSTCOLOUR: return GL_DST_COLOR;
    case QBLEND_INVDSTCOLOUR: return GL_ONE_MINUS_DST_COLOR;
    case QBLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case QBLEND_SRCALPHA: return GL_SRC_ALPHA;
    case QBLEND_DSTALPHA: return GL_ONE;  // pages have no alpha: 1
    default: return GL_ZERO;              // 1 - destination alpha
  }
}

// How much nearer (in depth, 0 .. 1) a pass added over a drawn surface
// stands: a few dozen of the last bits of a depth near 1.
constexpr float kAddedPassNearer = 1.0f / (1 << 20);

// The code is the table index, and the mask keeps it inside the table: 11 reads entry 3,
// GL_LEQUAL.
GLenum DepthFunc(int32_t f) {
  static const GLenum funcs[8] = {GL_NEVER,  GL_LESS,   GL_EQUAL,   GL_LEQUAL,
                                  GL_NOTEQUAL, GL_GEQUAL, GL_GREATER, GL_ALWAYS};
  return funcs[f & 7];
}

const char* Env(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? v : nullptr;
}

// One triangle with corners (-1,-1), (3,-1) and (-1,3) covers the whole window and needs no vertex
// data, as the corners come from gl_VertexID. At the bottom edge, p.y = -1, v is 1, the last page
// row; at the top edge v is 0.
const char* kPresentVertex =
    "#version 330 core\n"
    "out vec2 v_uv;\n"
    "void main() {\n"
    "  vec2 p = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);\n"
    // Page row 0 is framebuffer row 0; the window shows it at the top.
    "  v_uv = vec2((p.x + 1.0) * 0.5, (1.0 - p.y) * 0.5);\n"
    "  gl_Position = vec4(p, 0.0, 1.0);\n"
    "}\n";
const char* kPresentFragment =
    "#version 330 core\n"
    "uniform sampler2D u_page;\n"
    "uniform float u_brightness;\n"
    "in vec2 v_uv;\n"
    "out vec4 o_colour;\n"
    "void main() { o_colour = vec4(min(texture(u_page, v_uv).rgb * u_brightness, 1.0), 1.0); }\n";

}  // namespace

// Fills the tables without touching OpenGL, so that Describe works before Init. Init later
// replaces the card name with what the context reports.
Renderer::Renderer() {
  // Room for the display's own mode (Describe): the list is never moved.
  modes_.reserve(32);
  quarry_rules::OfferedModesAndFormats(&modes_, format_flags_, &fmt565_, &fmt8888_, &fmtdepth_);
  card_ = "Corvane OpenGL 3.3 driver";
}

const QuarryDescription* Renderer::Describe() {
#ifdef GL_HAVE_SDL2
  // Under SDL the display's own size is offered after the others, looked
  // up again while no mode is set (the numbers of the modes stay put).
  if (!mode_ && SDL_WasInit(SDL_INIT_VIDEO)) {
    quarry_rules::OfferedModesAndFormats(&modes_, format_flags_, &fmt565_, &fmt8888_, &fmtdepth_);
    SDL_DisplayMode own{};
    if (SDL_GetDesktopDisplayMode(0, &own) == 0) quarry_rules::OwnDisplayMode(&modes_, own.w, own.h);
  }
#endif
  desc_ = QuarryDescription{};
  desc_.id = QUARRY_ID_GL;
  desc_.version = 1;
  desc_.caps = QUARRY_CAP_NODEPTH_MODES;
  desc_.texture_format_count = 7;
  desc_.texture_formats = format_flags_;
  desc_.clut_type_count = 0;
  desc_.clut_types = clut_flags_;
  // Entry 0 is not counted: a mode_ of 0 means that no mode is set, and SetVideoMode accepts
  // numbers from 1 to this count.
  desc_.mode_count = static_cast<int32_t>(modes_.size()) - 1;
  desc_.modes = modes_.data();
  // A fixed figure; the context is not asked for it.
  desc_.texture_memory = 256ll * 1024 * 1024;
  desc_.driver_kind = QUARRY_KIND_HARDWARE;
  std::snprintf(desc_.card, sizeof desc_.card, "%s", card_.c_str());
  return &desc_;
}

// The line that says why the driver cannot run.  It goes out on the
// program's alert output (message kind 2), not as a library error: the
// failed init is the failure the program acts on, and a program told this
// can start again with "soft".
void Renderer::Report(const std::string& why) {
  const std::string text = "quarry_init - gl: " + why + "\n";
  if (services_ && services_->message)
    services_->message(2, text.c_str());
  else
    std::fputs(text.c_str(), stderr);
}

// The window and service pointers are read before the ready_ test, so a repeated call picks up new
// ones while keeping the open context. The vertex layout, scissor test, depth clamp and pixel
// alignment set here are relied on by later draws and not set again per batch, so code that
// changes one of them must put it back.
int32_t Renderer::Init() {
  window_record_ = reinterpret_cast<const QuarryWindow*>(raw_[QS_WINDOW]);
  services_ = reinterpret_cast<const QuarryServices*>(raw_[QS_SERVICES]);
  if (ready_) return 1;
  void* sdl_window = window_record_ ? window_record_->sdl_window : nullptr;
  std::string why;
  if (!context_.Open(sdl_window, &why)) {
    Report(why);
    return 0;
  }
  const Api& g = context_.api();
  g.GenVertexArrays(1, &vao_);
  g.GenBuffers(1, &vbo_);
  g.BindVertexArray(vao_);
  g.BindBuffer(GL_ARRAY_BUFFER, vbo_);
  // The offsets below have to match GVtx: four position floats at 0, the two colours at 16 and 20,
  // the first texture coordinates at 24 and the second at 32. A change to the struct needs the
  // same change here.
  const GLsizei stride = sizeof(GVtx);
  g.EnableVertexAttribArray(kAttrPosition);
  g.VertexAttribPointer(kAttrPosition, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(0));
  // ARGB words in memory are B, G, R, A: GL_BGRA puts them in place.
  g.EnableVertexAttribArray(kAttrDiffuse);
  g.VertexAttribPointer(kAttrDiffuse, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, stride, reinterpret_cast<void*>(16));
  g.EnableVertexAttribArray(kAttrSpecular);
  g.VertexAttribPointer(kAttrSpecular, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, stride, reinterpret_cast<void*>(20));
  g.EnableVertexAttribArray(kAttrUv0);
  g.VertexAttribPointer(kAttrUv0, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(24));
  g.EnableVertexAttribArray(kAttrUv1);
  g.VertexAttribPointer(kAttrUv1, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(32));
  g.GenSamplers(3, samplers_);
  g.ProvokingVertex(GL_FIRST_VERTEX_CONVENTION);  // flat shading takes the first vertex
  g.Enable(GL_DEPTH_CLAMP);                       // depth is not a clip plane
  g.Enable(GL_SCISSOR_TEST);
  g.FrontFace(GL_CCW);
  // Rows are packed without padding, matching buffers in which a row is exactly its width in
  // pixels.
  g.PixelStorei(GL_PACK_ALIGNMENT, 1);
  g.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // New samplers hold OpenGL's defaults, so the first draw must load the stage settings into them.
  samplers_dirty_ = true;
  if (context_.OnScreen()) {
    const char* vsync = Env("QUARRY_GL_VSYNC");
    context_.SetSwapInterval(vsync && vsync[0] == '0' ? 0 : 1);
  }
  card_ = "OpenGL: " + context_.Description();
  if (card_.size() > 63) card_.resize(63);
  ready_ = true;
  return 1;
}

// Pages are stored with 8 bits per channel in either kind of mode. This number decides whether
// pixels are cut to 5-6-5 when they are cleared, read or written.
int32_t Renderer::ModeBits() const { return mode_ ? modes_[mode_].bits : 0; }

// OpenGL ignores deletion of name 0, so this also works when nothing or only a part was created,
// as after a failed SetVideoMode. Zeroing the names keeps a second call from deleting names that
// have been given out again.
void Renderer::FreePages() {
  if (!ready_) return;
  const Api& g = context_.api();
  g.DeleteFramebuffers(2, fbo_);
  g.DeleteTextures(2, colour_);
  if (depth_tex_) g.DeleteTextures(1, &depth_tex_);
  fbo_[0] = fbo_[1] = colour_[0] = colour_[1] = depth_tex_ = 0;
}

// The arguments and the lock are checked before the old pages are touched, so a refusal at that
// stage leaves the current mode as it was. An incomplete framebuffer shows up only later and
// leaves no mode set.
int32_t Renderer::SetVideoMode(int32_t mode, int32_t pages, int32_t depth_kind) {
  if (!ready_ || mode < 1 || mode >= static_cast<int32_t>(modes_.size())) return 0;
  const QuarryMode& m = modes_[mode];
  if (pages < 1 || pages > (depth_kind ? m.pages_depth : m.pages_nodepth)) return 0;
  if (locked_) return 0;
  // The queued vertices were meant for pages that are about to go, so they are dropped and not
  // drawn.
  queue_.clear();
  FreePages();
  const Api& g = context_.api();
  mode_ = mode;
  width_ = m.width;
  height_ = m.height;
  pages_ = pages;
  has_depth_ = depth_kind != 0;
  if (has_depth_) {
    // One depth texture is attached to both framebuffers, so depth values survive a page flip
    // until they are cleared.
    g.GenTextures(1, &depth_tex_);
    g.BindTexture(GL_TEXTURE_2D, depth_tex_);
    g.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    g.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    g.TexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT32F, width_, height_, 0, GL_DEPTH_COMPONENT, GL_FLOAT,
                 nullptr);
  }
  // Two colour pages are made even if one was asked for; TargetPage then stays on the visible one.
  g.GenTextures(2, colour_);
  g.GenFramebuffers(2, fbo_);
  for (int i = 0; i < 2; ++i) {
    g.BindTexture(GL_TEXTURE_2D, colour_[i]);
    // Linear filtering is for Present, which may stretch the page over a window of another size.
    g.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    g.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    g.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    g.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width_, height_, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
    g.BindFramebuffer(GL_FRAMEBUFFER, fbo_[i]);
    g.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour_[i], 0);
    if (depth_tex_) g.FramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, depth_tex_, 0);
    if (g.CheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
      FreePages();
      mode_ = width_ = height_ = pages_ = 0;
      return 0;
    }
    // A new page is black, the depth buffer far.
    g.Disable(GL_SCISSOR_TEST);
    // glClear obeys the write masks, which an earlier draw may have left closed.
    g.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    g.DepthMask(GL_TRUE);
    g.ClearColor(0, 0, 0, 1);
    g.ClearDepth(1.0);
    g.Clear(GL_COLOR_BUFFER_BIT | (depth_tex_ ? GL_DEPTH_BUFFER_BIT : 0));
    g.Enable(GL_SCISSOR_TEST);
  }
  // Page 0 is shown first while the hidden window is selected, so with two pages drawing starts on
  // page 1.
  visible_ = 0;
  window_ = QUARRY_WINDOW_HIDDEN;
  clip_[0] = clip_[1] = 0;
  clip_[2] = width_;
  clip_[3] = height_;
  // Sent last, when size, pages and clip already describe the new mode.
  if (notify_) notify_(QS_MODESWITCH, mode);
  return 1;
}

// Closing the driver closes the GL: the window the context may belong to
// is shut down after this, and the next init opens a new context.
void Renderer::Restore() {
  queue_.clear();
  FreePages();
  // The names can be deleted only while their context is open, so this has to come before
  // context_.Close().
  if (ready_) {
    const Api& g = context_.api();
    for (auto& kv : textures_) g.DeleteTextures(1, &kv.second.id);
    shaders_.Clear(g);
    g.DeleteSamplers(3, samplers_);
    g.DeleteBuffers(1, &vbo_);
    g.DeleteVertexArrays(1, &vao_);
    if (present_program_) g.DeleteProgram(present_program_);
  }
  textures_.clear();
  bound_[0] = bound_[1] = 0;
  samplers_[0] = samplers_[1] = samplers_[2] = vbo_ = vao_ = present_program_ = 0;
  context_.Close();
  ready_ = false;
  mode_ = width_ = height_ = pages_ = 0;
  has_depth_ = false;
  window_ = 0;
  locked_ = false;
}

// --- States -----------------------------------------------------------------

int32_t Renderer::SetState(uint32_t state, quarry_value value) {
  // The low 16 bits name the state. The high 16 bits are a selector, and values other than 0 and 1
  // cause no submit.
  const uint32_t n = state & 0xffff;
  // Any state may change the next draw: what is queued is drawn first.
  if (state >> 16 <= 1 && n != QS_MESH) Submit();
  // KeepState's answer goes straight back to the caller unless the state is one that needs the
  // device.
  const quarry_rules::StateAnswer a = KeepState(state, value);
  if (a == quarry_rules::kStateKept && IsSamplerState(n)) samplers_dirty_ = true;
  if (a != quarry_rules::kStateForDevice) return a;
  if (n == QS_MESH) return DrawMesh(reinterpret_cast<const QuarryMesh*>(value));
  // Here value is a pointer to the caller's record, which receives the page size. Without a mode
  // there is no size to give and the answer is 0.
  auto* rec = reinterpret_cast<QuarrySurfaceSize*>(value);  // QS_SURFACESIZE
  if (!rec || !mode_) return 0;
  rec->width = static_cast<float>(width_);
  rec->height = static_cast<float>(height_);
  return 1;
}

quarry_value Renderer::GetState(uint32_t state) {
  // Reports stage 0; a texture bound to stage 1 is not seen here.
  if (state == QS_TEXTURE) return bound_[0];
  if (state == QS_PIXELFORMAT) {
    if (window_ == QUARRY_WINDOW_DEPTH) return reinterpret_cast<quarry_value>(&fmtdepth_);
    return reinterpret_cast<quarry_value>(ModeBits() == 32 ? &fmt8888_ : &fmt565_);
  }
  return KeptState(state);
}

// --- Windows ----------------------------------------------------------------

int32_t Renderer::SelectWindow(int32_t n) {
  if (!mode_) return 0;
  if (n == QUARRY_WINDOW_VISIBLE || n == QUARRY_WINDOW_HIDDEN || (n == QUARRY_WINDOW_DEPTH && has_depth_)) {
    // Submit picks its page from window_ when it runs, so the queue must go out before the
    // selection changes.
    Submit();
    window_ = n;
    return 1;
  }
  return 0;
}

// Cuts the box to the page; x1 and y1 lie just outside it. On a page 640 wide, -5 to 700 becomes 0
// to 640. An empty or reversed box is stored as it is, and its size is raised to 0 where the
// scissor is set, so nothing gets drawn.
int32_t Renderer::Clip(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  Submit();
  clip_[0] = std::max(0, x0);
  clip_[1] = std::max(0, y0);
  clip_[2] = std::min(width_, x1);
  clip_[3] = std::min(height_, y1);
  return 1;
}

// The depth window can be cleared, read and written but not drawn into.
bool Renderer::Drawable() const {
  return ready_ && mode_ && (window_ == QUARRY_WINDOW_VISIBLE || window_ == QUARRY_WINDOW_HIDDEN);
}

// With two pages and visible_ at 1, the hidden window is page 0 and the visible window page 1.
// With one page both names mean the visible page.
int32_t Renderer::TargetPage() const {
  return window_ == QUARRY_WINDOW_VISIBLE || pages_ < 2 ? visible_ : 1 - visible_;
}

// Clears only inside the clip box, as glClear obeys the scissor. What is queued is drawn first so
// that it cannot appear on top of the cleared area.
int32_t Renderer::ClearWindow() {
  if (!ready_ || !mode_) return 0;
  Submit();
  const Api& g = context_.api();
  const int32_t w = std::max(0, clip_[2] - clip_[0]), h = std::max(0, clip_[3] - clip_[1]);
  if (window_ == QUARRY_WINDOW_DEPTH) {
    // Either framebuffer would do, since they share the depth texture.
    g.BindFramebuffer(GL_FRAMEBUFFER, fbo_[0]);
    g.Scissor(clip_[0], clip_[1], w, h);
    g.DepthMask(GL_TRUE);
    g.ClearDepth(1.0);
    g.Clear(GL_DEPTH_BUFFER_BIT);
    return 1;
  }
  if (!Drawable()) return 0;
  g.BindFramebuffer(GL_FRAMEBUFFER, fbo_[TargetPage()]);
  g.Scissor(clip_[0], clip_[1], w, h);
  g.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  uint32_t c = clearcolour_ | 0xff000000u;
  if (ModeBits() == 16) c = From565(To565(c));  // the page keeps 5-6-5
  g.ClearColor(((c >> 16) & 255) / 255.0f, ((c >> 8) & 255) / 255.0f, (c & 255) / 255.0f, 1.0f);
  g.Clear(GL_COLOR_BUFFER_BIT);
  return 1;
}

// Callers submit first, or the pixels would lack queued drawing. out needs w * h * 4 bytes, or w *
// h * 2 for a colour window in a 16-bit mode.
bool Renderer::ReadTarget(int32_t x, int32_t y, int32_t w, int32_t h, uint8_t* out) {
  const Api& g = context_.api();
  if (window_ == QUARRY_WINDOW_DEPTH) {
    g.BindFramebuffer(GL_FRAMEBUFFER, fbo_[0]);
    g.ReadPixels(x, y, w, h, GL_DEPTH_COMPONENT, GL_FLOAT, out);
    return true;
  }
  if (!Drawable()) return false;
  g.BindFramebuffer(GL_FRAMEBUFFER, fbo_[TargetPage()]);
  if (ModeBits() == 32) {
    g.ReadPixels(x, y, w, h, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, out);
    return true;
  }
  // Read as 32-bit words and narrowed here, so that the truncation is To565's own and does not
  // depend on how the GL would round.
  std::vector<uint32_t> argb(static_cast<size_t>(w) * h);
  g.ReadPixels(x, y, w, h, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, argb.data());
  for (size_t i = 0; i < argb.size(); ++i) {
    const uint16_t v = To565(argb[i]);
    // Copied bytewise because the caller's buffer need not be aligned for 16-bit access.
    std::memcpy(out + 2 * i, &v, 2);
  }
  return true;
}

// Uploads into the textures behind the framebuffers, so clip box, blending and depth test do not
// apply. It leaves a texture bound on the active unit, which does no harm because Prepare binds
// its units anew for each batch.
bool Renderer::WriteTarget(int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* in) {
  const Api& g = context_.api();
  if (window_ == QUARRY_WINDOW_DEPTH) {
    g.BindTexture(GL_TEXTURE_2D, depth_tex_);
    g.TexSubImage2D(GL_TEXTURE_2D, 0, x, y, w, h, GL_DEPTH_COMPONENT, GL_FLOAT, in);
    return true;
  }
  if (!Drawable()) return false;
  g.BindTexture(GL_TEXTURE_2D, colour_[TargetPage()]);
  if (ModeBits() == 32) {
    // Pages are opaque: whatever alpha the words carry is not kept.
    std::vector<uint32_t> argb(static_cast<size_t>(w) * h);
    std::memcpy(argb.data(), in, argb.size() * 4);
    for (uint32_t& p : argb) p |= 0xff000000u;
    g.TexSubImage2D(GL_TEXTURE_2D, 0, x, y, w, h, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, argb.data());
    return true;
  }
  std::vector<uint32_t> argb(static_cast<size_t>(w) * h);
  for (size_t i = 0; i < argb.size(); ++i) {
    uint16_t v;
    std::memcpy(&v, in + 2 * i, 2);
    argb[i] = From565(v);
  }
  g.TexSubImage2D(GL_TEXTURE_2D, 0, x, y, w, h, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, argb.data());
  return true;
}

// Hands out a copy of the whole window, not the page itself. One lock is open at a time, and
// SetVideoMode refuses to run meanwhile, so the buffer still fits the page when Unlock writes it
// back.
QuarryLock* Renderer::Lock() {
  if (!ready_ || !mode_ || locked_) return nullptr;
  Submit();
  const int32_t bpp = window_ == QUARRY_WINDOW_DEPTH ? 4 : ModeBits() / 8;
  lock_buffer_.assign(static_cast<size_t>(width_) * height_ * bpp, 0);
  if (!ReadTarget(0, 0, width_, height_, lock_buffer_.data())) return nullptr;
  lock_ = QuarryLock{};
  lock_.window = window_;
  lock_.width = width_;
  lock_.height = height_;
  lock_.pixels = lock_buffer_.data();
  // In bytes: a page 640 wide has a pitch of 1280 at 16 bits and 2560 at 32.
  lock_.pitch = width_ * bpp;
  lock_.bits = window_ == QUARRY_WINDOW_DEPTH ? 32 : ModeBits();
  lock_.format_kind = window_ == QUARRY_WINDOW_DEPTH ? 0 : (ModeBits() == 32 ? 6 : 4);
  locked_ = true;
  return &lock_;
}

int32_t Renderer::Unlock(QuarryLock* lock) {
  if (!locked_ || lock != &lock_) return 0;
  locked_ = false;
  // The copy goes back whole: the caller may have written anywhere in it.
  const int32_t saved = window_;
  // Another window may have been selected since Lock, so the locked one is put back for the write
  // and the current choice restored afterwards.
  window_ = lock_.window;
  WriteTarget(0, 0, width_, height_, lock_buffer_.data());
  window_ = saved;
  return 1;
}

int32_t Renderer::ReadRect(int32_t x, int32_t y, int32_t w, int32_t h, void* out) {
  // The rectangle must lie wholly on the page; it is refused, not clipped. The sums are made in 64
  // bits, so a large x plus w cannot overflow and slip through.
  if (!ready_ || !mode_ || !out || w <= 0 || h <= 0 || x < 0 || y < 0 ||
      static_cast<int64_t>(x) + w > width_ || static_cast<int64_t>(y) + h > height_)
    return 0;
  Submit();
  return ReadTarget(x, y, w, h, static_cast<uint8_t*>(out)) ? 1 : 0;
}

int32_t Renderer::WriteRect(int32_t x, int32_t y, int32_t w, int32_t h, const void* in) {
  if (!ready_ || !mode_ || !in || w <= 0 || h <= 0 || x < 0 || y < 0 ||
      static_cast<int64_t>(x) + w > width_ || static_cast<int64_t>(y) + h > height_)
    return 0;
  // Earlier drawing has to reach the page first, or it would later land on top of the new pixels.
  Submit();
  return WriteTarget(x, y, w, h, static_cast<const uint8_t*>(in)) ? 1 : 0;
}

int32_t Renderer::Flush() {
  Submit();
  return 1;
}

int32_t Renderer::Sync() {
  Submit();
  // glFinish blocks until the GL is done, whereas Flush only hands the queue over.
  if (ready_) context_.api().Finish();
  return 1;
}

int32_t Renderer::PageFlip() {
  if (!ready_ || !mode_) return 0;
  Submit();
  // With a single page there is nothing to exchange, yet the frame is still shown. While
  // suspended_ is set the pages change places but the window is left alone.
  if (pages_ >= 2) visible_ = 1 - visible_;
  if (!suspended_) Present();
  return 1;
}

void Renderer::Present() {
#ifdef GL_HAVE_SDL2
  // Without a window nothing is shown, though PageFlip has already exchanged the pages.
  if (!window_record_ || !window_record_->sdl_window) return;
  SDL_Window* win = static_cast<SDL_Window*>(window_record_->sdl_window);
  const Api& g = context_.api();
  // Zero or a negative setting counts as normal brightness.
  const float brightness = brightness_ > 0 ? brightness_ : 1.0f;
  if (context_.OnScreen()) {
    // Built at the first frame shown and kept until Restore deletes it.
    if (!present_program_) {
      GLuint vs = g.CreateShader(GL_VERTEX_SHADER), fs = g.CreateShader(GL_FRAGMENT_SHADER);
      g.ShaderSource(vs, 1, &kPresentVertex, nullptr);
      g.ShaderSource(fs, 1, &kPresentFragment, nullptr);
      g.CompileShader(vs);
      g.CompileShader(fs);
      present_program_ = g.CreateProgram();
      g.AttachShader(present_program_, vs);
      g.AttachShader(present_program_, fs);
      g.LinkProgram(present_program_);
      // OpenGL only marks attached shaders for deletion, so the program keeps working and they go
      // when it does.
      g.DeleteShader(vs);
      g.DeleteShader(fs);
      present_brightness_ = g.GetUniformLocation(present_program_, "u_brightness");
    }
    int dw = 0, dh = 0;
    // The size in pixels, which can be larger than the window size on a high-density display.
    SDL_GL_GetDrawableSize(win, &dw, &dh);
    g.BindFramebuffer(GL_FRAMEBUFFER, 0);
    // The last batch may have left any of these on. Prepare sets depth test, blending, culling,
    // colour mask and viewport again for the next batch, but not the scissor test, which is why
    // that one is switched back on after the swap.
    g.Disable(GL_SCISSOR_TEST);
    g.Disable(GL_DEPTH_TEST);
    g.Disable(GL_BLEND);
    g.Disable(GL_CULL_FACE);
    g.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    g.Viewport(0, 0, dw, dh);
    g.UseProgram(present_program_);
    g.Uniform1i(g.GetUniformLocation(present_program_, "u_page"), 0);
    g.Uniform1f(present_brightness_, brightness);
    g.ActiveTexture(GL_TEXTURE0);
    // With no sampler bound, the page texture's own linear filter applies.
    g.BindSampler(0, 0);
    g.BindTexture(GL_TEXTURE_2D, colour_[visible_]);
    g.DrawArrays(GL_TRIANGLES, 0, 3);
    context_.Swap();
    g.Enable(GL_SCISSOR_TEST);
    samplers_dirty_ = true;
    return;
  }
  // A window without OpenGL: the frame goes through its SDL surface,
  // which must not be made by an SDL renderer: that would make a second
  // GL context current on this thread.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  SDL_Surface* target = SDL_GetWindowSurface(win);
  if (!target) return;
  std::vector<uint32_t> argb(static_cast<size_t>(width_) * height_);
  g.BindFramebuffer(GL_FRAMEBUFFER, fbo_[visible_]);
  g.ReadPixels(0, 0, width_, height_, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, argb.data());
  for (uint32_t& p : argb) {
    // The window should show what a 16-bit page would hold, so the extra bits are cut before
    // brightness is applied.
    if (ModeBits() == 16) p = From565(To565(p));
    if (brightness != 1.0f) {
      auto scale = [brightness](uint32_t c) {
        // The added half rounds to the nearest value and the limit stops overflow: 200 at
        // brightness 1.5 gives 300.5 and ends as 255.
        return static_cast<uint32_t>(std::min(255.0f, static_cast<float>(c) * brightness + 0.5f));
      };
      p = Argb(255, scale((p >> 16) & 255), scale((p >> 8) & 255), scale(p & 255));
    }
  }
  // The surface borrows the vector's memory without copying it, so it must be freed before argb
  // goes out of scope.
  SDL_Surface* src = SDL_CreateRGBSurfaceWithFormatFrom(argb.data(), width_, height_, 32, width_ * 4,
                                                        SDL_PIXELFORMAT_ARGB8888);
  if (!src) return;
  SDL_BlitScaled(src, nullptr, target, nullptr);
  SDL_FreeSurface(src);
  SDL_UpdateWindowSurface(win);
#endif
}

// --- Textures ---------------------------------------------------------------

uint32_t Renderer::TAlloc(int32_t w, int32_t h, int32_t format, int32_t, int32_t mip) {
  // 0 means refusal and is never given out as a handle.
  if (!ready_ || w < 1 || h < 1 || w > kMaxTextureSide || h > kMaxTextureSide || FormatBytes(format) == 0)
    return 0;
  Submit();
  const Api& g = context_.api();
  Texture t;
  t.width = w;
  t.height = h;
  t.format = format;
  // The low byte of mip is the number of levels below the base and bits 16 to 23 choose the stage:
  // 0x10003 asks for 3 levels on stage 1. Any selector other than 1 means stage 0.
  t.levels = std::min(mip & 0xff, kMaxMipLevels);
  t.stage = ((mip >> 16) & 0xff) == 1 ? 1 : 0;
  // Levels below 1x1 are still read from the caller's texels, but the GL
  // keeps levels down to 1x1 only.
  int32_t gl_levels = 0;
  while (gl_levels < t.levels && ((w >> (gl_levels + 1)) > 0 || (h >> (gl_levels + 1)) > 0)) ++gl_levels;
  g.GenTextures(1, &t.id);
  g.BindTexture(GL_TEXTURE_2D, t.id);
  g.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
  // An 8x2 texture with five levels asked for has 4x1, 2x1 and 1x1 below its base, so gl_levels is
  // 3. The maximum must name the last level supplied, or the texture is incomplete for mipmapped
  // sampling.
  g.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, gl_levels);
  // A texture is white until TUpdate fills it. The base level is the largest, so one buffer serves
  // the smaller ones too.
  std::vector<uint32_t> white(static_cast<size_t>(w) * h, 0xffffffffu);
  for (int32_t l = 0; l <= t.levels; ++l) {
    const int32_t lw = std::max(1, w >> l), lh = std::max(1, h >> l);
    t.texel_count += static_cast<size_t>(lw) * lh;
    if (l <= gl_levels)
      g.TexImage2D(GL_TEXTURE_2D, l, GL_RGBA8, lw, lh, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, white.data());
  }
  const uint32_t handle = next_handle_++;
  // When the counter wraps to 0 it restarts above the small handles, because SetTexture gives 0, 1
  // and 2 meanings of their own.
  if (next_handle_ == 0) next_handle_ = QUARRY_SMALL_HANDLES + 1;
  textures_[handle] = t;
  return handle;
}

int32_t Renderer::TFree(uint32_t handle) {
  auto it = textures_.find(handle);
  if (it == textures_.end()) return 0;
  // Queued triangles may still use this texture, so they are drawn before it is deleted.
  Submit();
  for (uint32_t& b : bound_)
    if (b == handle) b = 0;
  context_.api().DeleteTextures(1, &it->second.id);
  textures_.erase(it);
  return 1;
}

// The handle counter runs on, so a handle from before the reset is not given to the next texture.
int32_t Renderer::TReset() {
  Submit();
  for (auto& kv : textures_) context_.api().DeleteTextures(1, &kv.second.id);
  textures_.clear();
  bound_[0] = bound_[1] = 0;
  return 1;
}

// texels must hold the levels one after another, largest first and without padding. A 4x4 texture
// of a 16-bit format with two levels below the base takes 32 + 8 + 2 = 42 bytes. The last
// argument, a palette, is ignored.
int32_t Renderer::TUpdate(uint32_t handle, const void* texels, const void*) {
  auto it = textures_.find(handle);
  if (it == textures_.end() || !texels) return 0;
  Submit();
  const Texture& t = it->second;
  const Api& g = context_.api();
  const uint8_t* src = static_cast<const uint8_t*>(texels);
  const int32_t bytes = FormatBytes(t.format);
  g.BindTexture(GL_TEXTURE_2D, t.id);
  std::vector<uint32_t> level;
  for (int32_t l = 0; l <= t.levels; ++l) {
    const int32_t lw = std::max(1, t.width >> l), lh = std::max(1, t.height >> l);
    level.resize(static_cast<size_t>(lw) * lh);
    for (size_t i = 0; i < level.size(); ++i) {
      uint32_t p = 0;
      // Builds the texel from its bytes, lowest first: 0x34, 0x12 gives 0x1234. This puts no
      // alignment demand on the caller's data.
      for (int32_t b = 0; b < bytes; ++b) p |= static_cast<uint32_t>(src[i * bytes + b]) << (8 * b);
      level[i] = Decode(t.format, p);
    }
    // Moves on even for levels that are not uploaded. The test below matches the gl_levels rule in
    // TAlloc: a level whose sides have both shifted to 0 does not exist in the GL texture.
    src += level.size() * bytes;
    if ((t.width >> l) > 0 || (t.height >> l) > 0 || l == 0)
      g.TexSubImage2D(GL_TEXTURE_2D, l, 0, 0, lw, lh, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, level.data());
  }
  return 1;
}

int32_t Renderer::SetTexture(uint32_t handle) {
  // Small numbers unbind: 0 both stages, 1 stage 0 and 2 stage 1.
  if (handle == 0 || handle == 1 || handle == 2) {
    Submit();
    if (handle == 0)
      bound_[0] = bound_[1] = 0;
    else
      bound_[handle - 1] = 0;
    return 1;
  }
  auto it = textures_.find(handle);
  if (it == textures_.end()) return 0;
  // The stage was fixed at TAlloc, so the caller does not name it here. Binding the same texture
  // again keeps the batch together.
  if (bound_[it->second.stage] != handle) Submit();
  bound_[it->second.stage] = handle;
  return 1;
}

// --- Drawing ----------------------------------------------------------------

GVtx Renderer::Read(const void* p, int32_t stride) {
  // Starts zeroed, so a short vertex gets 0 for its second texture coordinates. The first 32 bytes
  // reach up to and including the first pair, and copying them avoids any alignment demand on the
  // caller's data.
  GVtx v{};
  std::memcpy(&v, p, 32);
  if (stride >= QUARRY_VERTEX2_STRIDE) std::memcpy(&v.u2, static_cast<const uint8_t*>(p) + 32, 8);
  return v;
}

void Renderer::ApplySamplers() {
  const Api& g = context_.api();
  for (int s = 0; s < 3; ++s) {
    // Three samplers serve two stages: stage 1 has its own, while stage 0 feeds both its normal
    // sampler and the key sampler. The key sampler does not filter within a level, since a blended
    // texel would no longer equal the key colour.
    const StageState& st = stage_[s == 1 ? 1 : 0];
    const bool key = s == kUnitKey;
    const bool linear = !key && st.filter != 0;
    GLenum min;
    if (st.mipfilter == 0)
      min = linear ? GL_LINEAR : GL_NEAREST;
    else if (st.mipfilter == 1 || key)
      min = linear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    else
      min = linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
    g.SamplerParameteri(samplers_[s], GL_TEXTURE_MIN_FILTER, static_cast<GLint>(min));
    g.SamplerParameteri(samplers_[s], GL_TEXTURE_MAG_FILTER, linear ? GL_LINEAR : GL_NEAREST);
    // Either the wrap setting of the axis or the common tile setting makes the texture repeat.
    g.SamplerParameteri(samplers_[s], GL_TEXTURE_WRAP_S, st.wrapu || st.tile ? GL_REPEAT : GL_CLAMP_TO_EDGE);
    g.SamplerParameteri(samplers_[s], GL_TEXTURE_WRAP_T, st.wrapv || st.tile ? GL_REPEAT : GL_CLAMP_TO_EDGE);
    g.SamplerParameterf(samplers_[s], GL_TEXTURE_LOD_BIAS, st.mipbias);
  }
  samplers_dirty_ = false;
}

// Translates the current states into GL state for one batch. Submit is its caller and has checked
// Drawable, so a page exists. False means that no shader program could be had and the batch is
// dropped.
bool Renderer::Prepare(bool points) {
  const Api& g = context_.api();
  const Texture* tex[2] = {nullptr, nullptr};
  for (int s = 0; s < 2; ++s) {
    auto it = bound_[s] ? textures_.find(bound_[s]) : textures_.end();
    tex[s] = it == textures_.end() ? nullptr : &it->second;
  }
  // Stage 1 takes part only when stage2_ is set as well.
  const bool use0 = stage_[0].op != QOP_OFF, use1 = stage2_ && stage_[1].op != QOP_OFF;
  ShaderKey key;
  key.op[0] = static_cast<uint8_t>(use0 ? stage_[0].op : QOP_OFF);
  key.op[1] = static_cast<uint8_t>(use1 ? stage_[1].op : QOP_OFF);
  // A texture counts only while its stage is in use, so that states which draw alike share one
  // program.
  key.texture[0] = use0 && tex[0];
  key.texture[1] = use1 && tex[1];
  key.colourkey = transparency_ == QTRANS_COLOURKEY && key.texture[0];
  key.flat = shade_ == 2;
  key.specular = specular_ != 0;
  key.fog = static_cast<uint8_t>(fogon_ ? fogformula_ : 0);
  key.alphatest = alpharef_ > 0;
  std::string why;
  const Program* p = shaders_.Get(g, key, &why);
  if (!p) {
    // The same failure would come back with each batch, so it is reported once.
    if (!reported_ && services_ && services_->message) {
      services_->message(2, ("quarry_draw - gl: " + why + "\n").c_str());
      reported_ = true;
    }
    return false;
  }
  g.UseProgram(p->id);
  g.Uniform2f(p->size, static_cast<float>(width_), static_cast<float>(height_));
  const bool depth = depthmode_ != 0 && has_depth_;
  // A pass added over a surface already drawn (a light, a reflection) meets
  // that surface's depth drawn through another program, which may differ in
  // its last bits: "less or equal" then fails in stripes across the
  // surface.  Such a pass stands a few steps of depth nearer.
  const bool added = transparency_ == QTRANS_ALPHA && dstblend_ == QBLEND_ONE && depthfunc_ == QCMP_LESSEQUAL;
  g.Uniform1f(p->bias, depth ? depthbias_ - (added ? kAddedPassNearer : 0.0f) : 0.0f);
  if (key.colourkey) {
    // The key is rounded the way the texture's own texels were: with RGB 565 a red of 250 becomes
    // 255. Without this a key given in full precision might match no texel.
    const uint32_t k = Decode(tex[0]->format, Encode(tex[0]->format, stage_[0].colourkey));
    g.Uniform3f(p->key, static_cast<float>((k >> 16) & 255), static_cast<float>((k >> 8) & 255),
                static_cast<float>(k & 255));
  }
  if (key.alphatest) g.Uniform1f(p->alpharef, static_cast<float>(alpharef_));
  if (key.fog) {
    g.Uniform3f(p->fogcolour, ((fogcolour_ >> 16) & 255) / 255.0f, ((fogcolour_ >> 8) & 255) / 255.0f,
                (fogcolour_ & 255) / 255.0f);
    g.Uniform3f(p->fogrange, fogstart_, fogend_, fogdensity_);
  }
  // Sampler settings change far less often than batches are sent, hence the flag.
  if (samplers_dirty_) ApplySamplers();
  for (int s = 0; s < 2; ++s) {
    g.ActiveTexture(GL_TEXTURE0 + s);
    g.BindSampler(s, samplers_[s]);
    g.BindTexture(GL_TEXTURE_2D, key.texture[s] ? tex[s]->id : 0);
  }
  // The base texture is bound a second time on its own unit, because a unit has one sampler and
  // the key test needs unfiltered texels beside the filtered ones.
  g.ActiveTexture(GL_TEXTURE0 + kUnitKey);
  g.BindSampler(kUnitKey, samplers_[kUnitKey]);
  g.BindTexture(GL_TEXTURE_2D, key.colourkey ? tex[0]->id : 0);

  g.BindFramebuffer(GL_FRAMEBUFFER, fbo_[TargetPage()]);
  g.Viewport(0, 0, width_, height_);
  g.Scissor(clip_[0], clip_[1], std::max(0, clip_[2] - clip_[0]), std::max(0, clip_[3] - clip_[1]));
  // Alpha is not written, so pages keep the opaque value they were cleared with.
  g.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
  if (depth) {
    g.Enable(GL_DEPTH_TEST);
    g.DepthFunc(DepthFunc(depthfunc_));
    g.DepthMask(depthwrite_ ? GL_TRUE : GL_FALSE);
  } else {
    g.Disable(GL_DEPTH_TEST);
  }
  // Source times one plus destination times zero is a plain copy, for which blending can stay off.
  const bool blend = transparency_ == QTRANS_ALPHA && !(srcblend_ == QBLEND_ONE && dstblend_ == QBLEND_ZERO);
  if (blend) {
    g.Enable(GL_BLEND);
    g.BlendFunc(BlendFactor(srcblend_), BlendFactor(dstblend_));
  } else {
    g.Disable(GL_BLEND);
  }
  // Screen winding with y down is the GL's with y up: "counter-clockwise"
  // triangles have a negative area here and are the GL's clockwise ones.
  if (points || cull_ == QCULL_NONE) {
    g.Disable(GL_CULL_FACE);
  } else {
    g.Enable(GL_CULL_FACE);
    g.CullFace(cull_ == QCULL_CCW ? GL_BACK : GL_FRONT);
  }
  return true;
}

// The one place where queued vertices are drawn. A batch has one kind, points or triangles, and
// one set of states, read only now; code that changes a state, binding or target therefore calls
// this beforehand. The queue is emptied even if nothing could be drawn, so a failing batch is not
// tried again.
void Renderer::Submit() {
  if (queue_.empty()) return;
  if (Drawable() && Prepare(queue_points_)) {
    const Api& g = context_.api();
    g.BindVertexArray(vao_);
    g.BindBuffer(GL_ARRAY_BUFFER, vbo_);
    // Gives the buffer new storage for each batch, so that the GL need not wait for draws still
    // reading the old data.
    g.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(queue_.size() * sizeof(GVtx)), queue_.data(),
                 GL_STREAM_DRAW);
    g.DrawArrays(queue_points_ ? GL_POINTS : GL_TRIANGLES, 0, static_cast<GLsizei>(queue_.size()));
  }
  queue_.clear();
}

void Renderer::Triangle(const GVtx& a, const GVtx& b, const GVtx& c) {
  if (!Drawable()) return;
  // Written as a negated "less than" so that NaN is refused along with coordinates that are too
  // large.
  for (const GVtx* p : {&a, &b, &c})
    if (!(std::fabs(p->x) < kVertexLimit && std::fabs(p->y) < kVertexLimit)) return;
  // Twice the signed area. Zero means that the corners lie on one line and cover nothing; huge or
  // broken input gives infinity or NaN, and the triangle is dropped too.
  const float area = (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
  if (!(area != 0) || !std::isfinite(area)) return;
  // The queue holds one kind at a time, so waiting points go out before the first triangle. A full
  // queue is sent here as well, which splits long meshes.
  if (queue_points_ || queue_.size() >= kMaxQueued) {
    Submit();
    queue_points_ = false;
  }
  // Start from the top-most (then left-most) vertex, keeping the winding,
  // so that a triangle covers and colours the same pixels whatever order
  // it was given in (the GL's arithmetic follows the vertex order).  Flat
  // colours are the first given vertex's, so they are copied first.
  GVtx v[3] = {a, b, c};
  if (shade_ == 2)
    for (GVtx& p : v) {
      p.diffuse = a.diffuse;
      p.specular = a.specular;
    }
  int first = 0;
  for (int i = 1; i < 3; ++i)
    if (v[i].y < v[first].y || (v[i].y == v[first].y && v[i].x < v[first].x)) first = i;
  // The corners are rotated, not sorted: if b is top-most the order is b, c, a, which winds the
  // same way as a, b, c.
  for (int i = 0; i < 3; ++i) queue_.push_back(v[(first + i) % 3]);
}

void Renderer::Point(const GVtx& a) {
  if (!Drawable() || !std::isfinite(a.x) || !std::isfinite(a.y)) return;
  if (!(std::fabs(a.x) < kVertexLimit && std::fabs(a.y) < kVertexLimit)) return;
  // Snaps to the centre of the pixel that holds the point: (10.7, 3.2) is drawn at (10.5, 3.5).
  // The centre avoids doubt about which pixel is covered.
  const float x = std::floor(a.x), y = std::floor(a.y);
  // Points outside the clip box would be cut by the scissor anyway; leaving them out keeps the
  // queue short.
  if (x < clip_[0] || x >= clip_[2] || y < clip_[1] || y >= clip_[3]) return;
  if (!queue_points_ || queue_.size() >= kMaxQueued) {
    Submit();
    queue_points_ = true;
  }
  GVtx p = a;
  p.x = x + 0.5f;
  p.y = y + 0.5f;
  queue_.push_back(p);
}

// The software driver's line: steps of one pixel along the longer axis
// from a, the end point left out, attributes linear in the step.
void Renderer::Line(const GVtx& a, const GVtx& b) {
  if (!Drawable()) return;
  const float dx = b.x - a.x, dy = b.y - a.y;
  const float len = std::max(std::fabs(dx), std::fabs(dy));
  // Bounds the work of one line: on a 640x480 page anything of 4480 pixels or longer is dropped. A
  // line of zero length and one with NaN coordinates are dropped too.
  if (!(len > 0) || !(len < 4.0f * static_cast<float>(width_ + height_)) || !std::isfinite(a.x + a.y)) return;
  // From (0,0) to (5,2) the length is 5, giving five points with x from 0 to 4 and y from 0 to
  // 1.6; (5,2) itself is left to a following line.
  const int32_t steps = static_cast<int32_t>(std::ceil(len));
  const bool gouraud = shade_ != 2;
  // With flat shading both ends take the colours of a, so the mixing below leaves them constant.
  const uint32_t db = gouraud ? b.diffuse : a.diffuse, sb = gouraud ? b.specular : a.specular;
  for (int32_t i = 0; i < steps; ++i) {
    const float t = static_cast<float>(i) / static_cast<float>(steps);
    auto lerp = [t](float p, float q) { return p + (q - p) * t; };
    auto mix = [&](uint32_t p, uint32_t q) {
      uint32_t out = 0;
      // Mixes the four 8-bit channels one by one, so that no carry runs from one into the next.
      for (int sh = 0; sh < 32; sh += 8) {
        const float v = lerp(static_cast<float>((p >> sh) & 255), static_cast<float>((q >> sh) & 255));
        out |= static_cast<uint32_t>(std::min(255.0f, std::max(0.0f, v + 0.5f))) << sh;
      }
      return out;
    };
    GVtx v{};
    v.x = a.x + dx * t;
    v.y = a.y + dy * t;
    v.z = lerp(a.z, b.z);
    v.rhw = lerp(a.rhw, b.rhw);
    v.diffuse = mix(a.diffuse, db);
    v.specular = mix(a.specular, sb);
    v.u = lerp(a.u, b.u);
    v.v = lerp(a.v, b.v);
    v.u2 = lerp(a.u2, b.u2);
    v.v2 = lerp(a.v2, b.v2);
    // Each step passes through Point, which snaps it to its pixel and applies the clip box.
    Point(v);
  }
}

// The answer tells whether the arguments were usable, not whether anything was drawn: a triangle
// dropped for its shape still gives 1.
int32_t Renderer::DrawTri(const void* a, const void* b, const void* c) {
  if (!a || !b || !c) return 0;
  const int32_t s = Stride();
  Triangle(Read(a, s), Read(b, s), Read(c, s));
  Submit();
  return 1;
}

int32_t Renderer::DrawQuad(const void* a, const void* b, const void* c, const void* d) {
  if (!a || !b || !c || !d) return 0;
  const int32_t s = Stride();
  const GVtx va = Read(a, s), vb = Read(b, s), vc = Read(c, s), vd = Read(d, s);
  // Split along the diagonal from a to c. Both halves start at a, so under flat shading the whole
  // quad takes the colours of a.
  Triangle(va, vb, vc);
  Triangle(va, vc, vd);
  Submit();
  return 1;
}

int32_t Renderer::DrawLine(const void* a, const void* b) {
  if (!a || !b) return 0;
  const int32_t s = Stride();
  Line(Read(a, s), Read(b, s));
  Submit();
  return 1;
}

int32_t Renderer::DrawPoint(const void* a) {
  if (!a) return 0;
  Point(Read(a, Stride()));
  Submit();
  return 1;
}

int32_t Renderer::DrawTriMesh(int32_t count, const void* verts, const uint32_t* idx) {
  if (count < 0 || !verts) return 0;
  // The walkers in quarry_rules decide which vertices belong together. This class supplies a
  // reader for the vertices and a receiver that ends in Triangle or Line. The receiver may already
  // send full batches on the way, and the Submit afterwards sends the rest.
  quarry_rules::WalkTriList(count, VertexAt(verts, Stride(), idx), TriangleTo());
  Submit();
  return 1;
}

int32_t Renderer::DrawTriStrip(int32_t count, const void* verts, const uint32_t* idx) {
  if (count < 0 || !verts) return 0;
  quarry_rules::WalkTriStrip(count, VertexAt(verts, Stride(), idx), TriangleTo());
  Submit();
  return 1;
}

int32_t Renderer::DrawTriFan(int32_t count, const void* verts, const uint32_t* idx) {
  if (count < 0 || !verts) return 0;
  quarry_rules::WalkTriFan(count, VertexAt(verts, Stride(), idx), TriangleTo());
  Submit();
  return 1;
}

int32_t Renderer::DrawQuadMesh(int32_t count, const void* verts, const uint32_t* idx) {
  if (count < 0 || !verts) return 0;
  quarry_rules::WalkQuadList(count, VertexAt(verts, Stride(), idx), TriangleTo());
  Submit();
  return 1;
}

int32_t Renderer::DrawLineMesh(int32_t count, const void* verts, const uint32_t* idx) {
  if (count < 0 || !verts) return 0;
  quarry_rules::WalkLineList(count, VertexAt(verts, Stride(), idx), LineTo());
  Submit();
  return 1;
}

int32_t Renderer::DrawLineStrip(int32_t count, const void* verts, const uint32_t* idx) {
  if (count < 0 || !verts) return 0;
  quarry_rules::WalkLineStrip(count, VertexAt(verts, Stride(), idx), LineTo());
  Submit();
  return 1;
}

int32_t Renderer::DrawPointMesh(int32_t count, const void* verts, const uint32_t* idx) {
  if (count < 0 || !verts) return 0;
  const auto at = VertexAt(verts, Stride(), idx);
  // The counter is 64 bits wide, matching the positions the reader takes.
  for (int64_t k = 0; k < count; ++k) Point(at(k));
  Submit();
  return 1;
}

int32_t Renderer::DrawMesh(const QuarryMesh* mesh) {
  if (!mesh || !mesh->vertices) return 0;
  // SetState leaves QS_MESH out of its own submit, so earlier drawing is sent here before the mesh
  // is walked.
  Submit();
  const auto read = [](const void* p, int32_t s) { return Read(p, s); };
  // The walker's refusal becomes the answer 0, which SetState passes on to the program.
  if (!quarry_rules::WalkMesh(*mesh, read, TriangleTo(), LineTo())) return 0;
  Submit();
  return 1;
}

}  // namespace gl
