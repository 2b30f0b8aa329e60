// Software rasterizer; see soft_raster.h.
//
// Conventions: pixel centres lie at (x + 0.5, y + 0.5); a pixel belongs to a
// triangle when its centre is inside, or on a top or left edge (the top-left
// rule).  Attributes are interpolated perspective-correct through rhw; z is
// interpolated linearly in screen space.  Colour arithmetic is on 8-bit
// channels, products rounded (a * b / 255 to the nearest).
#include "drivers/soft/soft_raster.h"
#include "drivers/soft/soft_fill.h"
#include "drivers/soft/soft_texel.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <emmintrin.h>
#include <fcntl.h>
#include <unistd.h>

#ifdef SOFT_HAVE_SDL2
#include <SDL.h>
#endif

namespace soft {
namespace {

inline int32_t Mul255(int32_t a, int32_t b) {
  int32_t x = a * b + 128;
  return (x + (x >> 8)) >> 8;
}
inline int32_t Clamp255(int32_t v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }
inline int32_t Expand5(uint32_t v) { return static_cast<int32_t>((v << 3) | (v >> 2)); }
inline int32_t Expand6(uint32_t v) { return static_cast<int32_t>((v << 2) | (v >> 4)); }
inline int32_t Expand4(uint32_t v) { return static_cast<int32_t>(v * 17); }

inline uint32_t Argb(int32_t a, int32_t r, int32_t g, int32_t b) {
  return (static_cast<uint32_t>(a) << 24) | (static_cast<uint32_t>(r) << 16) |
         (static_cast<uint32_t>(g) << 8) | static_cast<uint32_t>(b);
}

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

uint32_t Decode(int32_t format, uint32_t p) {
  switch (format) {
    case QUARRY_TEX_ARGB_1555:
      return Argb((p & 0x8000) ? 255 : 0, Expand5((p >> 10) & 31), Expand5((p >> 5) & 31),
                  Expand5(p & 31));
    case QUARRY_TEX_RGB_565:
      return Argb(255, Expand5((p >> 11) & 31), Expand6((p >> 5) & 63), Expand5(p & 31));
    case QUARRY_TEX_ARGB_4444:
      return Argb(Expand4((p >> 12) & 15), Expand4((p >> 8) & 15), Expand4((p >> 4) & 15),
                  Expand4(p & 15));
    default:
      return p;
  }
}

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

// Page pixels.
inline uint32_t PageRead(const uint16_t* p) {
  uint32_t v = *p;
  return Argb(255, Expand5((v >> 11) & 31), Expand6((v >> 5) & 63), Expand5(v & 31));
}
inline uint32_t PageRead(const uint32_t* p) { return *p | 0xff000000u; }
inline void PageWrite(uint16_t* p, int32_t r, int32_t g, int32_t b) {
  *p = static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}
inline void PageWrite(uint32_t* p, int32_t r, int32_t g, int32_t b) {
  *p = Argb(255, r, g, b);
}

// Mixes two ARGB words, weight w of b in 0..256, two channels at a time.
inline uint32_t Lerp(uint32_t a, uint32_t b, uint32_t w) {
  const uint32_t iw = 256 - w;
  const uint32_t rb = (((a & 0xff00ffu) * iw + (b & 0xff00ffu) * w) >> 8) & 0xff00ffu;
  const uint32_t ag = (((a >> 8) & 0xff00ffu) * iw + ((b >> 8) & 0xff00ffu) * w) & 0xff00ff00u;
  return rb | ag;
}

inline uint32_t Sample(const Texture& t, int32_t level, float u, float v, bool bilinear, bool wu,
                bool wv) {
  const int32_t w = t.lw[level], h = t.lh[level];
  const uint32_t* tx = t.texels.data() + t.offset[level];
  // Coordinates far outside any texture (or not numbers) are pinned first.
  const float fu = u * w, fv = v * h;
  if (!(std::fabs(fu) < 1e8f && std::fabs(fv) < 1e8f)) return tx[0];
  if (!bilinear) {
    const int32_t ix = Wrap(FloorInt(fu), w, wu), iy = Wrap(FloorInt(fv), h, wv);
    return tx[iy * w + ix];
  }
  const float fx = fu - 0.5f, fy = fv - 0.5f;
  const int32_t x0 = FloorInt(fx), y0 = FloorInt(fy);
  const uint32_t ax = static_cast<uint32_t>((fx - static_cast<float>(x0)) * 256.0f);
  const uint32_t ay = static_cast<uint32_t>((fy - static_cast<float>(y0)) * 256.0f);
  const int32_t xa = Wrap(x0, w, wu), xb = Wrap(x0 + 1, w, wu);
  const int32_t ya = Wrap(y0, h, wv) * w, yb = Wrap(y0 + 1, h, wv) * w;
  return Lerp(Lerp(tx[ya + xa], tx[ya + xb], ax), Lerp(tx[yb + xa], tx[yb + xb], ax), ay);
}

// Combines texture colour t with current colour c by a stage operation.
inline uint32_t Combine(int32_t op, uint32_t t, uint32_t c, uint32_t diffuse) {
  if (op == QOP_OFF || op == QOP_CURRENT) return c;
  if (op == QOP_TEXTURE) return t;
  int32_t ta = t >> 24, ca = c >> 24;
  if (op == QOP_MODULATE)
    return Argb(Mul255(ta, ca), Mul255((t >> 16) & 255, (c >> 16) & 255),
                Mul255((t >> 8) & 255, (c >> 8) & 255), Mul255(t & 255, c & 255));
  int32_t out[3];
  for (int i = 0; i < 3; ++i) {
    int s = 16 - 8 * i;
    int32_t tc = (t >> s) & 255, cc = (c >> s) & 255;
    int32_t v;
    switch (op) {
      case QOP_ADD: v = tc + cc; break;
      case QOP_MODULATE2X: v = 2 * Mul255(tc, cc); break;
      case QOP_ADDSIGNED: v = tc + cc - 128; break;
      case QOP_BLENDTEXTUREALPHA: v = Mul255(tc, ta) + Mul255(cc, 255 - ta); break;
      case QOP_BLENDDIFFUSEALPHA: {
        int32_t da = diffuse >> 24;
        v = Mul255(tc, da) + Mul255(cc, 255 - da);
        break;
      }
      default: v = Mul255(tc, cc); break;
    }
    out[i] = Clamp255(v);
  }
  return Argb(Mul255(ta, ca), out[0], out[1], out[2]);
}

inline int32_t BlendFactor(int32_t f, int32_t channel_src, int32_t channel_dst, int32_t src_alpha) {
  switch (f) {
    case QBLEND_ZERO: return 0;
    case QBLEND_ONE: return 255;
    case QBLEND_SRCCOLOUR: return channel_src;
    case QBLEND_INVSRCCOLOUR: return 255 - channel_src;
    case QBLEND_DSTCOLOUR: return channel_dst;
    case QBLEND_INVDSTCOLOUR: return 255 - channel_dst;
    case QBLEND_INVSRCALPHA: return 255 - src_alpha;
    case QBLEND_SRCALPHA: return src_alpha;
    case QBLEND_DSTALPHA: return 255;
    default: return 0;  // QBLEND_INVDSTALPHA
  }
}

// Blends colour r, g, b with alpha a over the page pixel p by the two
// factors, each product rounded and the sum pinned.
template <typename Pixel>
inline void BlendOver(const Pixel* p, int32_t sf, int32_t df, int32_t a, int32_t* r, int32_t* g, int32_t* b) {
  const uint32_t dst = PageRead(p);
  const int32_t dc[3] = {static_cast<int32_t>((dst >> 16) & 255), static_cast<int32_t>((dst >> 8) & 255),
                         static_cast<int32_t>(dst & 255)};
  int32_t* sc[3] = {r, g, b};
  for (int i = 0; i < 3; ++i) {
    const int32_t fs = BlendFactor(sf, *sc[i], dc[i], a);
    const int32_t fd = BlendFactor(df, *sc[i], dc[i], a);
    *sc[i] = Clamp255(Mul255(*sc[i], fs) + Mul255(dc[i], fd));
  }
}

const char* Env(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? v : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------

Raster::Raster() {
  // Room for the display's own mode (Describe): the list is never moved.
  modes_.reserve(32);
  quarry_rules::OfferedModesAndFormats(&modes_, format_flags_, &fmt565_, &fmt8888_, &fmtdepth_);
}

Raster::~Raster() { Land(); }

// "QUARRY_SOFT_THREADS": the drawing threads (unset, 0 or not a number: one
// per processor; at most 64).  "QUARRY_SOFT_REFERENCE=1": every triangle
// through the general span loop.  Both are read when a mode is set.
void Raster::Configure() {
  int64_t threads = 0;
  if (const char* t = Env("QUARRY_SOFT_THREADS")) {
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(t, &end, 10);
    if (errno == 0 && end && *end == 0 && v > 0) threads = v;
  }
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  threads = std::min<int64_t>(threads, 64);
  if (threads <= 1)
    pool_.reset();
  else if (!pool_ || pool_->Threads() != threads)
    pool_ = std::make_unique<Pool>(static_cast<int32_t>(threads - 1));
  const char* ref = Env("QUARRY_SOFT_REFERENCE");
  reference_ = ref && std::strcmp(ref, "0") != 0;
}

const QuarryDescription* Raster::Describe() {
#ifdef SOFT_HAVE_SDL2
  // Under SDL the display's own size is offered after the others, looked
  // up again while no mode is set (the numbers of the modes stay put).
  if (!mode_ && SDL_WasInit(SDL_INIT_VIDEO)) {
    quarry_rules::OfferedModesAndFormats(&modes_, format_flags_, &fmt565_, &fmt8888_, &fmtdepth_);
    SDL_DisplayMode own{};
    if (SDL_GetDesktopDisplayMode(0, &own) == 0) quarry_rules::OwnDisplayMode(&modes_, own.w, own.h);
  }
#endif
  desc_ = QuarryDescription{};
  desc_.id = QUARRY_ID_SOFT;
  desc_.version = 1;
  desc_.caps = QUARRY_CAP_NODEPTH_MODES;
  desc_.texture_format_count = 7;
  desc_.texture_formats = format_flags_;
  desc_.clut_type_count = 0;
  desc_.clut_types = clut_flags_;
  desc_.mode_count = static_cast<int32_t>(modes_.size()) - 1;
  desc_.modes = modes_.data();
  desc_.driver_value = 0;
  const char* kind = Env("QUARRY_SOFT_KIND");
  if (kind && std::strcmp(kind, "DX7") == 0) std::memcpy(desc_.kind_tag, "DX7", 4);
  desc_.chip_kind = 0;
  desc_.texture_memory = 64ll * 1024 * 1024;
  desc_.driver_kind = QUARRY_KIND_SOFTWARE;
  std::snprintf(desc_.card, sizeof desc_.card, "Corvane software rasterizer");
  return &desc_;
}

int32_t Raster::Init() {
  window_record_ = reinterpret_cast<const QuarryWindow*>(raw_[QS_WINDOW]);
  services_ = reinterpret_cast<const QuarryServices*>(raw_[QS_SERVICES]);
  // Each opening numbers its saved frames from 1 again: the library may
  // stay loaded (and this raster with it) from one opening to the next.
  frame_ = 0;
  saved_ = 0;
  return 1;
}

int32_t Raster::ModeBits() const { return mode_ ? modes_[mode_].bits : 0; }

int32_t Raster::SetVideoMode(int32_t mode, int32_t pages, int32_t depth_kind) {
  Flush();  // the batch draws on the pages as they are
  Dirty();
  if (mode < 1 || mode >= static_cast<int32_t>(modes_.size())) return 0;
  const QuarryMode& m = modes_[mode];
  if (pages < 1 || pages > (depth_kind ? m.pages_depth : m.pages_nodepth)) return 0;
  if (locked_) return 0;
  Configure();
  mode_ = mode;
  width_ = m.width;
  height_ = m.height;
  pages_ = pages;
  const int32_t bpp = m.bits / 8;
  for (Surface& s : page_) {
    s.bpp = bpp;
    s.bytes.assign(static_cast<size_t>(width_) * height_ * bpp, 0);
  }
  visible_ = 0;
  saved_ = 0;
  if (depth_kind)
    depth_.assign(static_cast<size_t>(width_) * height_, 1.0f);
  else
    depth_.clear();
  window_ = QUARRY_WINDOW_HIDDEN;
  clip_[0] = clip_[1] = 0;
  clip_[2] = width_;
  clip_[3] = height_;
  if (notify_) notify_(QS_MODESWITCH, mode);
  return 1;
}

void Raster::Restore() {
  Flush();
  Dirty();
  mode_ = width_ = height_ = pages_ = 0;
  for (Surface& s : page_) s.bytes.clear();
  depth_.clear();
  window_ = 0;
  locked_ = false;
}

// --- States -----------------------------------------------------------------

int32_t Raster::SetState(uint32_t state, quarry_value value) {
  Dirty();
  const quarry_rules::StateAnswer a = KeepState(state, value);
  if (a != quarry_rules::kStateForDevice) return a;
  if ((state & 0xffff) == QS_MESH) return DrawMesh(reinterpret_cast<const QuarryMesh*>(value));
  auto* rec = reinterpret_cast<QuarrySurfaceSize*>(value);  // QS_SURFACESIZE
  if (!rec || !mode_) return 0;
  rec->width = static_cast<float>(width_);
  rec->height = static_cast<float>(height_);
  return 1;
}

quarry_value Raster::GetState(uint32_t state) {
  if (state == QS_TEXTURE) return bound_[0];
  if (state == QS_PIXELFORMAT) {
    if (window_ == QUARRY_WINDOW_DEPTH) return reinterpret_cast<quarry_value>(&fmtdepth_);
    return reinterpret_cast<quarry_value>(ModeBits() == 32 ? &fmt8888_ : &fmt565_);
  }
  return KeptState(state);
}

// --- Windows ----------------------------------------------------------------

int32_t Raster::SelectWindow(int32_t n) {
  if (!mode_) return 0;
  // The batch's draws keep their own targets.
  if (n == QUARRY_WINDOW_VISIBLE || n == QUARRY_WINDOW_HIDDEN ||
      (n == QUARRY_WINDOW_DEPTH && !depth_.empty())) {
    window_ = n;
    return 1;
  }
  return 0;
}

int32_t Raster::Clip(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  Dirty();  // the batch's draws keep their own rectangles
  // Every edge is pinned to the page; a rectangle with its far edge before
  // its near one (or wholly off the page) clips everything away.
  auto pin = [](int32_t v, int32_t hi) { return v < 0 ? 0 : (v > hi ? hi : v); };
  clip_[0] = pin(x0, width_);
  clip_[1] = pin(y0, height_);
  clip_[2] = std::max(clip_[0], pin(x1, width_));
  clip_[3] = std::max(clip_[1], pin(y1, height_));
  return 1;
}

bool Raster::DrawTarget(uint8_t** pixels, int32_t* pitch) const {
  if (!mode_ || (window_ != QUARRY_WINDOW_VISIBLE && window_ != QUARRY_WINDOW_HIDDEN)) return false;
  int32_t index = window_ == QUARRY_WINDOW_VISIBLE || pages_ < 2 ? visible_ : 1 - visible_;
  const Surface& s = page_[index];
  *pixels = const_cast<uint8_t*>(s.bytes.data());
  *pitch = width_ * s.bpp;
  return true;
}

int32_t Raster::ClearWindow() {
  if (!mode_) return 0;
  ClearSetup c{};
  c.x0 = clip_[0];
  c.x1 = clip_[2];
  c.y0 = clip_[1];
  c.y1 = clip_[3];
  if (window_ == QUARRY_WINDOW_DEPTH) {
    c.base = reinterpret_cast<uint8_t*>(depth_.data());
    c.pitch = static_cast<int64_t>(width_) * 4;
    c.bytes = 4;
    const float one = 1.0f;
    std::memcpy(&c.word, &one, 4);
  } else {
    int32_t pitch;
    if (!DrawTarget(&c.base, &pitch)) return 0;
    c.pitch = pitch;
    const int32_t r = (clearcolour_ >> 16) & 255, g = (clearcolour_ >> 8) & 255, b = clearcolour_ & 255;
    if (ModeBits() == 16) {
      uint16_t v;
      PageWrite(&v, r, g, b);
      c.word = v;
      c.bytes = 2;
    } else {
      c.word = Argb(255, r, g, b);
      c.bytes = 4;
    }
  }
  if (c.x1 <= c.x0 || c.y1 <= c.y0) return 1;
  // The clear joins the batch in its place among the triangles; with
  // drawing threads each band of rows fills its own part of it.
  if (clears_.size() >= kDrawsMax) Flush();
  const int32_t index = static_cast<int32_t>(clears_.size());
  clears_.push_back(c);
  if (pool_) {
    Pending p{};
    p.clear = index;
    pending_.push_back(p);
    if (pending_.size() >= kBatchMax) EndTriangles();
    return 1;
  }
  batch_.push_back(ClearEntry(index));
  batch_pixels_ += static_cast<int64_t>(c.x1 - c.x0) * (c.y1 - c.y0);
  if (batch_.size() >= kBatchMax) EndTriangles();
  return 1;
}

Raster::TriSetup Raster::ClearEntry(int32_t index) const {
  const ClearSetup& c = clears_[index];
  TriSetup t;
  t.clear = index;
  t.px0 = c.x0;
  t.px1 = c.x1 - 1;
  t.py0 = c.y0;
  t.py1 = c.y1 - 1;
  t.opaque = false;
  t.draw = 0;
  return t;
}

// Rows row0..row1 (within its rectangle) of a clear; rows as wide as the
// page are one run.
void Raster::ClearRows(const ClearSetup& c, int64_t row0, int64_t row1) {
  row0 = std::max<int64_t>(row0, c.y0);
  row1 = std::min<int64_t>(row1, c.y1 - 1);
  if (row1 < row0) return;
  const size_t width = static_cast<size_t>(c.x1 - c.x0);
  size_t runs = static_cast<size_t>(row1 - row0 + 1), run = width;
  if (static_cast<int64_t>(width) * c.bytes == c.pitch) {
    run *= runs;
    runs = 1;
  }
  uint8_t* row = c.base + row0 * c.pitch + static_cast<int64_t>(c.x0) * c.bytes;
  for (size_t k = 0; k < runs; ++k, row += c.pitch) {
    if (c.bytes == 2)
      Fill16(reinterpret_cast<uint16_t*>(row), run, static_cast<uint16_t>(c.word));
    else
      Fill32(reinterpret_cast<uint32_t*>(row), run, c.word);
  }
}

QuarryLock* Raster::Lock() {
  if (!mode_ || locked_) return nullptr;
  Flush();
  lock_ = QuarryLock{};
  lock_.window = window_;
  lock_.width = width_;
  lock_.height = height_;
  if (window_ == QUARRY_WINDOW_DEPTH) {
    lock_.pixels = depth_.data();
    lock_.pitch = width_ * 4;
    lock_.bits = 32;
    lock_.format_kind = 0;
  } else {
    uint8_t* px;
    int32_t pitch;
    if (!DrawTarget(&px, &pitch)) return nullptr;
    lock_.pixels = px;
    lock_.pitch = pitch;
    lock_.bits = ModeBits();
    lock_.format_kind = ModeBits() == 32 ? 6 : 4;
  }
  locked_ = true;
  return &lock_;
}

int32_t Raster::Unlock(QuarryLock* lock) {
  if (!locked_ || lock != &lock_) return 0;
  Flush();  // anything drawn while the page was locked
  locked_ = false;
  return 1;
}

bool Raster::RectInside(int32_t x, int32_t y, int32_t w, int32_t h) const {
  return mode_ && w > 0 && h > 0 && x >= 0 && y >= 0 &&
         static_cast<int64_t>(x) + w <= width_ && static_cast<int64_t>(y) + h <= height_;
}

int32_t Raster::ReadRect(int32_t x, int32_t y, int32_t w, int32_t h, void* out) {
  if (!out || !RectInside(x, y, w, h)) return 0;
  Flush();
  const uint8_t* src;
  int32_t pitch, bpp;
  if (window_ == QUARRY_WINDOW_DEPTH) {
    src = reinterpret_cast<const uint8_t*>(depth_.data());
    pitch = width_ * 4;
    bpp = 4;
  } else {
    uint8_t* px;
    if (!DrawTarget(&px, &pitch)) return 0;
    src = px;
    bpp = ModeBits() / 8;
  }
  uint8_t* dst = static_cast<uint8_t*>(out);
  for (int32_t row = 0; row < h; ++row)
    std::memcpy(dst + static_cast<size_t>(row) * w * bpp,
                src + static_cast<size_t>(y + row) * pitch + static_cast<size_t>(x) * bpp,
                static_cast<size_t>(w) * bpp);
  return 1;
}

int32_t Raster::WriteRect(int32_t x, int32_t y, int32_t w, int32_t h, const void* in) {
  if (!in || !RectInside(x, y, w, h)) return 0;
  Flush();
  uint8_t* dst;
  int32_t pitch, bpp;
  if (window_ == QUARRY_WINDOW_DEPTH) {
    dst = reinterpret_cast<uint8_t*>(depth_.data());
    pitch = width_ * 4;
    bpp = 4;
  } else {
    if (!DrawTarget(&dst, &pitch)) return 0;
    bpp = ModeBits() / 8;
  }
  const uint8_t* src = static_cast<const uint8_t*>(in);
  for (int32_t row = 0; row < h; ++row)
    std::memcpy(dst + static_cast<size_t>(y + row) * pitch + static_cast<size_t>(x) * bpp,
                src + static_cast<size_t>(row) * w * bpp, static_cast<size_t>(w) * bpp);
  return 1;
}

void Raster::VisibleArgb(std::vector<uint32_t>* out, int32_t* w, int32_t* h) const {
  if (pool_) pool_->Wait();  // a frame still being drawn
  *w = width_;
  *h = height_;
  out->assign(static_cast<size_t>(width_) * height_, 0);
  if (!mode_) return;
  const Surface& s = page_[visible_];
  for (size_t i = 0; i < out->size(); ++i) {
    if (s.bpp == 2)
      (*out)[i] = PageRead(reinterpret_cast<const uint16_t*>(s.bytes.data()) + i);
    else
      (*out)[i] = PageRead(reinterpret_cast<const uint32_t*>(s.bytes.data()) + i);
  }
}

void Raster::ShownArgb(std::vector<uint32_t>* out, int32_t* w, int32_t* h) const {
  VisibleArgb(out, w, h);
  if (brightness_ == 1.0f || !(brightness_ > 0)) return;
  const float k = std::min(brightness_, 255.0f);  // any larger factor is white
  for (uint32_t& p : *out) {
    int32_t r = Clamp255(static_cast<int32_t>(((p >> 16) & 255) * k + 0.5f));
    int32_t g = Clamp255(static_cast<int32_t>(((p >> 8) & 255) * k + 0.5f));
    int32_t b = Clamp255(static_cast<int32_t>((p & 255) * k + 0.5f));
    p = Argb(255, r, g, b);
  }
}

int32_t Raster::PageFlip() {
  if (!mode_) return 0;
  // A frame that is neither shown nor saved is drawn by the workers while
  // the caller goes on to the next one; every later call that reads or
  // changes what it draws with (the pages, the depth buffer, a texture)
  // waits for it first.
  const bool shown = !suspended_ && HasWindow();
  Flush(!shown && !SavesFrame());
  if (pages_ >= 2) visible_ = 1 - visible_;
  if (shown) Present();
  SaveFrame();
  return 1;
}

bool Raster::HasWindow() const {
#ifdef SOFT_HAVE_SDL2
  return window_record_ && window_record_->sdl_window;
#else
  return false;
#endif
}

void Raster::Present() {
#ifdef SOFT_HAVE_SDL2
  if (!HasWindow()) return;
  SDL_Window* win = static_cast<SDL_Window*>(window_record_->sdl_window);
  SDL_Surface* target = SDL_GetWindowSurface(win);
  if (!target) return;
  std::vector<uint32_t> argb;
  int32_t w, h;
  ShownArgb(&argb, &w, &h);
  SDL_Surface* src = SDL_CreateRGBSurfaceWithFormatFrom(argb.data(), w, h, 32, w * 4,
                                                        SDL_PIXELFORMAT_ARGB8888);
  if (!src) return;
  SDL_BlitScaled(src, nullptr, target, nullptr);
  SDL_FreeSurface(src);
  SDL_UpdateWindowSurface(win);
#endif
}

// With "QUARRY_SOFT_FRAMES" naming a folder, every flipped frame is written
// there as "frame_NNNNNN.ppm" (binary PPM), as the window shows it (the
// brightness state applied).  Only names of that form are
// written, and at most "QUARRY_SOFT_FRAMES_MAX" frames after each mode set
// (default 1000; a value that is not a whole number from 0 up keeps the
// default), so a long run cannot fill the disk.
bool Raster::SavesFrame() const {
  if (!Env("QUARRY_SOFT_FRAMES")) return false;
  int64_t limit = 1000;
  if (const char* m = Env("QUARRY_SOFT_FRAMES_MAX")) {
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(m, &end, 10);
    if (errno == 0 && end && *end == 0 && v >= 0) limit = v;
  }
  return saved_ < limit;
}

// Temporary names a frame dump tries: "<frame>.tmp", "<frame>.tmp1" ...
constexpr int kFrameTemporaryNames = 100;

void Raster::SaveFrame() {
  ++frame_;
  if (!SavesFrame()) return;
  const char* dir = Env("QUARRY_SOFT_FRAMES");
  ++saved_;
  std::vector<uint32_t> argb;
  int32_t w, h;
  ShownArgb(&argb, &w, &h);
  char name[64];
  std::snprintf(name, sizeof name, "/frame_%06d.ppm", frame_);
  const std::string path = std::string(dir) + name;
  // The temporary file is made new: nothing planted at its name (a link to
  // a file elsewhere) is opened or written through.
  std::string temp;
  int fd = -1;
  for (int i = 0; i < kFrameTemporaryNames && fd < 0; ++i) {
    temp = path + ".tmp" + (i ? std::to_string(i) : std::string());
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return;
  }
  if (fd < 0) return;
  FILE* f = ::fdopen(fd, "wb");
  if (!f) {
    ::close(fd);
    ::unlink(temp.c_str());
    return;
  }
  std::fprintf(f, "P6\n%d %d\n255\n", w, h);
  std::vector<uint8_t> row(static_cast<size_t>(w) * 3);
  bool ok = true;
  for (int32_t y = 0; y < h && ok; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      uint32_t p = argb[static_cast<size_t>(y) * w + x];
      row[x * 3] = (p >> 16) & 255;
      row[x * 3 + 1] = (p >> 8) & 255;
      row[x * 3 + 2] = p & 255;
    }
    ok = std::fwrite(row.data(), 1, row.size(), f) == row.size();
  }
  ok = std::fclose(f) == 0 && ok;
  if (ok)
    std::rename(temp.c_str(), path.c_str());
  else
    std::remove(temp.c_str());
}

// --- Textures ---------------------------------------------------------------

uint32_t Raster::TAlloc(int32_t w, int32_t h, int32_t format, int32_t, int32_t mip) {
  Dirty();
  if (w < 1 || h < 1 || w > 4096 || h > 4096 || FormatBytes(format) == 0) return 0;
  Texture t;
  t.width = w;
  t.height = h;
  t.format = format;
  t.levels = std::min(mip & 0xff, 12);
  t.stage = ((mip >> 16) & 0xff) == 1 ? 1 : 0;
  size_t total = 0;
  for (int32_t l = 0; l <= t.levels; ++l) {
    int32_t lw = std::max(1, w >> l), lh = std::max(1, h >> l);
    t.offset.push_back(total);
    t.lw.push_back(lw);
    t.lh.push_back(lh);
    total += static_cast<size_t>(lw) * lh;
  }
  t.texels.assign(total, 0xffffffffu);
  t.source_bytes = total * FormatBytes(format);
  uint32_t handle = next_handle_++;
  if (next_handle_ == 0) next_handle_ = QUARRY_SMALL_HANDLES + 1;
  textures_[handle] = std::move(t);
  return handle;
}

int32_t Raster::TFree(uint32_t handle) {
  Flush();  // the batch's draws may read it
  Dirty();
  auto it = textures_.find(handle);
  if (it == textures_.end()) return 0;
  for (uint32_t& b : bound_)
    if (b == handle) b = 0;
  textures_.erase(it);
  return 1;
}

int32_t Raster::TReset() {
  Flush();
  Dirty();
  textures_.clear();
  bound_[0] = bound_[1] = 0;
  return 1;
}

int32_t Raster::TUpdate(uint32_t handle, const void* texels, const void*) {
  auto it = textures_.find(handle);
  if (it == textures_.end() || !texels) return 0;
  Flush();  // the batch's draws read the texels as they were
  Dirty();  // a bound texture's opacity picks the draw's loops
  Texture& t = it->second;
  const uint8_t* src = static_cast<const uint8_t*>(texels);
  const int32_t bytes = FormatBytes(t.format);
  for (size_t i = 0; i < t.texels.size(); ++i) {
    uint32_t p = 0;
    for (int32_t b = 0; b < bytes; ++b) p |= static_cast<uint32_t>(src[i * bytes + b]) << (8 * b);
    t.texels[i] = Decode(t.format, p);
  }
  uint32_t alpha = 0xff000000u;
  for (uint32_t texel : t.texels) alpha &= texel;
  t.opaque = alpha == 0xff000000u;
  return 1;
}

int32_t Raster::SetTexture(uint32_t handle) {
  Dirty();
  if (handle == 0) {
    bound_[0] = bound_[1] = 0;
    return 1;
  }
  if (handle == 1 || handle == 2) {
    bound_[handle - 1] = 0;
    return 1;
  }
  auto it = textures_.find(handle);
  if (it == textures_.end()) return 0;
  bound_[it->second.stage] = handle;
  return 1;
}

// --- Drawing ----------------------------------------------------------------

Vtx Raster::Read(const void* p, int32_t stride) const {
  Vtx v{};
  std::memcpy(&v, p, 32);
  if (stride >= QUARRY_VERTEX2_STRIDE) std::memcpy(&v.u2, static_cast<const uint8_t*>(p) + 32, 8);
  return v;
}

void Raster::PrepareDraw() {
  DrawSetup& d = ds_;
  uint8_t* pixels = nullptr;
  int32_t pitch = 0;
  DrawTarget(&pixels, &pitch);
  if (pixels != d.pixels || pitch != d.pitch) {
    d.pixels = pixels;
    d.pitch = pitch;
    recorded_ = false;
  }
  if (!dirty_) return;
  dirty_ = false;
  recorded_ = false;
  std::memcpy(d.clip, clip_, sizeof d.clip);
  d.alpharef = alpharef_;
  d.depthwrite = depthwrite_;
  d.depthfunc = depthfunc_;
  d.depthbias = depthbias_;
  d.srcblend = srcblend_;
  d.dstblend = dstblend_;
  d.fogformula = fogformula_;
  d.fogcolour = fogcolour_;
  d.fogstart = fogstart_;
  d.fogend = fogend_;
  d.fogdensity = fogdensity_;
  d.stage[0] = stage_[0];
  d.stage[1] = stage_[1];
  for (int s = 0; s < 2; ++s) {
    auto it = bound_[s] ? textures_.find(bound_[s]) : textures_.end();
    d.tex[s] = it == textures_.end() ? nullptr : &it->second;
  }
  d.use_stage[0] = stage_[0].op != QOP_OFF;
  d.use_stage[1] = stage2_ && stage_[1].op != QOP_OFF;
  d.gouraud = shade_ != 2;
  d.specular = specular_ != 0;
  d.fog = fogon_ != 0;
  d.depth = depthmode_ != 0 && !depth_.empty();
  d.blend = transparency_ == QTRANS_ALPHA && !(srcblend_ == QBLEND_ONE && dstblend_ == QBLEND_ZERO);
  d.colourkey = transparency_ == QTRANS_COLOURKEY && d.tex[0] && d.use_stage[0];
  d.key_rgb = 0;
  if (d.colourkey)
    d.key_rgb = Decode(d.tex[0]->format, Encode(d.tex[0]->format, stage_[0].colourkey)) & 0xffffff;
  // Alpha 255 blends to the colour itself when the source factor is then
  // one and the destination's zero; the alpha test passes it up to 255.
  const bool src_one = srcblend_ == QBLEND_ONE || srcblend_ == QBLEND_SRCALPHA || srcblend_ == QBLEND_DSTALPHA;
  const bool dst_zero =
      dstblend_ == QBLEND_ZERO || dstblend_ == QBLEND_INVSRCALPHA || dstblend_ == QBLEND_INVDSTALPHA;
  d.opaque = (!d.blend || (src_one && dst_zero)) && alpharef_ <= 255 && (d.blend || alpharef_ > 0);
  for (int s = 0; s < 2; ++s)
    if (d.use_stage[s] && d.tex[s] && !d.tex[s]->opaque) d.opaque = false;
  const uint32_t kind = Kind(false);
  const bool sixteen = ModeBits() == 16;
  d.spans = sixteen ? Choose<uint16_t>(kind) : Choose<uint32_t>(kind);
  d.opaque_spans = d.spans;
  if (d.opaque) {
    const uint32_t opaque_kind = Kind(true);
    d.opaque_spans = sixteen ? Choose<uint16_t>(opaque_kind) : Choose<uint32_t>(opaque_kind);
  }
  d.line = sixteen ? ChooseLine<uint16_t>(kind) : ChooseLine<uint32_t>(kind);
}

template <typename Pixel>
void Raster::Plot(const DrawSetup& d, int32_t x, int32_t y, float z, float rhw, const float* attr,
                  const int32_t* lod, const float* lodfrac) {
  // Interpolated colours can be far out of range (or not numbers) near a
  // vertex with a tiny rhw: pin them before converting.
  auto channel = [](float f) {
    return f >= 0.0f ? (f < 255.0f ? static_cast<int32_t>(f + 0.5f) : 255) : 0;
  };
  const uint32_t diffuse = Argb(channel(attr[3]), channel(attr[0]), channel(attr[1]), channel(attr[2]));
  uint32_t cur = diffuse;
  for (int s = 0; s < 2; ++s) {
    if (!d.use_stage[s]) continue;
    const StageState& st = d.stage[s];
    const float u = s == 0 ? attr[7] : attr[9], v = s == 0 ? attr[8] : attr[10];
    uint32_t t = 0xffffffffu;
    if (!d.tex[s] && (st.op == QOP_MODULATE || st.op == QOP_CURRENT)) continue;  // white texel
    if (const Texture* tex = d.tex[s]) {
      const bool wu = st.wrapu || st.tile, wv = st.wrapv || st.tile;
      const int32_t level = lod[s];
      if (s == 0 && d.colourkey) {
        uint32_t nearest = Sample(*tex, level, u, v, false, wu, wv);
        if ((nearest & 0xffffff) == d.key_rgb) return;
      }
      t = Sample(*tex, level, u, v, st.filter != 0, wu, wv);
      if (st.mipfilter >= 2 && level < tex->levels && lodfrac[s] > 0) {
        uint32_t t2 = Sample(*tex, level + 1, u, v, st.filter != 0, wu, wv);
        int32_t wgt = static_cast<int32_t>(lodfrac[s] * 256.0f);
        uint32_t mix = 0;
        for (int sh = 0; sh < 32; sh += 8) {
          int32_t a = (t >> sh) & 255, b = (t2 >> sh) & 255;
          mix |= static_cast<uint32_t>((a * (256 - wgt) + b * wgt + 128) >> 8) << sh;
        }
        t = mix;
      }
    }
    cur = Combine(st.op, t, cur, diffuse);
  }
  int32_t a = cur >> 24, r = (cur >> 16) & 255, g = (cur >> 8) & 255, b = cur & 255;
  if (d.alpharef > 0 && a < d.alpharef) return;

  if (d.depth) {
    float* zp = &depth_[static_cast<size_t>(y) * width_ + x];
    const float zb = z + d.depthbias;
    if (!DepthPass(d.depthfunc, zb, *zp)) return;
    if (d.depthwrite) *zp = zb;
  }
  if (d.specular) {
    r = Clamp255(r + channel(attr[4]));
    g = Clamp255(g + channel(attr[5]));
    b = Clamp255(b + channel(attr[6]));
  }
  if (d.fog) {
    float f;
    if (d.fogformula == QFOG_LINEAR) {
      f = d.fogend != d.fogstart ? (d.fogend - z) / (d.fogend - d.fogstart) : 1.0f;
    } else {
      float w = rhw != 0 ? 1.0f / rhw : 0.0f;
      float e = d.fogdensity * w;
      f = std::exp(d.fogformula == QFOG_EXP ? -e : -(e * e));
    }
    f = f > 0 ? (f < 1 ? f : 1) : 0;  // not-a-number fogs fully
    int32_t fi = static_cast<int32_t>(f * 255.0f + 0.5f);
    int32_t fr = (d.fogcolour >> 16) & 255, fg = (d.fogcolour >> 8) & 255, fb = d.fogcolour & 255;
    r = Mul255(r, fi) + Mul255(fr, 255 - fi);
    g = Mul255(g, fi) + Mul255(fg, 255 - fi);
    b = Mul255(b, fi) + Mul255(fb, 255 - fi);
  }
  Pixel* p = reinterpret_cast<Pixel*>(d.pixels + static_cast<size_t>(y) * d.pitch) + x;
  if (d.blend) BlendOver(p, d.srcblend, d.dstblend, a, &r, &g, &b);
  PageWrite(p, r, g, b);
}

bool Raster::SetupTriangle(const DrawSetup& d, const Vtx* v[3], uint32_t flat_diffuse,
                           uint32_t flat_specular, TriSetup* t) const {
  constexpr int32_t kSub = 8;  // sub-pixel bits
  constexpr int64_t kOne = 1 << kSub;
  const float x0 = v[0]->x, y0 = v[0]->y;
  const float e1x = v[1]->x - x0, e1y = v[1]->y - y0, e2x = v[2]->x - x0, e2y = v[2]->y - y0;
  const float det = e1x * e2y - e2x * e1y;
  if (!(det > 0)) return false;

  int64_t X[3], Y[3];
  for (int i = 0; i < 3; ++i) {
    X[i] = std::llround(static_cast<double>(v[i]->x) * kOne);
    Y[i] = std::llround(static_cast<double>(v[i]->y) * kOne);
  }
  int64_t minX = std::min({X[0], X[1], X[2]}), maxX = std::max({X[0], X[1], X[2]});
  int64_t minY = std::min({Y[0], Y[1], Y[2]}), maxY = std::max({Y[0], Y[1], Y[2]});
  t->px0 = std::max<int64_t>(d.clip[0], minX >> kSub);
  t->px1 = std::min<int64_t>(d.clip[2] - 1, (maxX + kOne - 1) >> kSub);
  t->py0 = std::max<int64_t>(d.clip[1], minY >> kSub);
  t->py1 = std::min<int64_t>(d.clip[3] - 1, (maxY + kOne - 1) >> kSub);
  if (t->px0 > t->px1 || t->py0 > t->py1) return false;
  t->x0 = x0;
  t->y0 = y0;

  // Edge functions E(p) = dx * (py - ay) - dy * (px - ax) for edges a->b,
  // positive inside.  Top edge: dy == 0, dx > 0; left edge: dy < 0.
  for (int i = 0; i < 3; ++i) {
    int j = (i + 1) % 3;
    int64_t dx = X[j] - X[i], dy = Y[j] - Y[i];
    t->A[i] = -dy;
    t->B[i] = dx;
    bool topleft = (dy == 0 && dx > 0) || dy < 0;
    t->C[i] = -t->A[i] * X[i] - t->B[i] * Y[i] - (topleft ? 0 : 1);
  }

  // Attribute planes: a(x, y) = a0 + dadx (x - x0) + dady (y - y0), over
  // values multiplied by rhw.
  const bool gouraud = d.gouraud;
  const float q[3] = {v[0]->rhw, v[1]->rhw, v[2]->rhw};
  auto plane = [&](const float f[3], float* o0, float* ox, float* oy) {
    const float d1 = f[1] - f[0], d2 = f[2] - f[0];
    *o0 = f[0];
    *ox = (d1 * e2y - d2 * e1y) / det;
    *oy = (d2 * e1x - d1 * e2x) / det;
  };
  plane(q, &t->qa0, &t->qax, &t->qay);
  {
    float z[3] = {v[0]->z, v[1]->z, v[2]->z};
    plane(z, &t->za0, &t->zax, &t->zay);
  }
  for (int k = 0; k < kAttrs; ++k) {
    float f[3];
    for (int i = 0; i < 3; ++i) {
      const Vtx& p = *v[i];
      uint32_t dif = gouraud ? p.diffuse : flat_diffuse;
      uint32_t spe = gouraud ? p.specular : flat_specular;
      float val;
      switch (k) {
        case 0: val = static_cast<float>((dif >> 16) & 255); break;
        case 1: val = static_cast<float>((dif >> 8) & 255); break;
        case 2: val = static_cast<float>(dif & 255); break;
        case 3: val = static_cast<float>(dif >> 24); break;
        case 4: val = static_cast<float>((spe >> 16) & 255); break;
        case 5: val = static_cast<float>((spe >> 8) & 255); break;
        case 6: val = static_cast<float>(spe & 255); break;
        case 7: val = p.u; break;
        case 8: val = p.v; break;
        case 9: val = p.u2; break;
        default: val = p.v2; break;
      }
      f[i] = val * p.rhw;
    }
    plane(f, &t->a0[k], &t->ax[k], &t->ay[k]);
  }

  // Mip level per triangle, from the ratio of texel area to pixel area.
  for (int s = 0; s < 2; ++s) {
    t->lod[s] = 0;
    t->lodfrac[s] = 0;
    const Texture* tx = d.tex[s];
    if (!d.use_stage[s] || !tx || tx->levels == 0 || d.stage[s].mipfilter == 0) continue;
    const float u0 = s ? v[0]->u2 : v[0]->u, w0 = s ? v[0]->v2 : v[0]->v;
    const float du1 = (s ? v[1]->u2 : v[1]->u) - u0, dv1 = (s ? v[1]->v2 : v[1]->v) - w0;
    const float du2 = (s ? v[2]->u2 : v[2]->u) - u0, dv2 = (s ? v[2]->v2 : v[2]->v) - w0;
    const float texArea = std::fabs(du1 * dv2 - du2 * dv1) * tx->width * tx->height;
    float l = texArea > 0 ? 0.5f * std::log2(texArea / det) : 0.0f;
    l += d.stage[s].mipbias;
    l = l > 0 ? (l < 32.0f ? l : 32.0f) : 0.0f;  // a huge or NaN bias pins
    if (d.stage[s].mipfilter == 1) {
      t->lod[s] = std::min(tx->levels, static_cast<int32_t>(std::floor(l + 0.5f)));
    } else {
      t->lod[s] = std::min(tx->levels, static_cast<int32_t>(std::floor(l)));
      t->lodfrac[s] = t->lod[s] < tx->levels ? l - std::floor(l) : 0.0f;
    }
  }

  // Only the attributes this draw uses are interpolated; flat colours are
  // constants.  Without perspective (equal rhw) w is one constant.
  t->na = 0;
  const bool tex0 = d.use_stage[0] && d.tex[0], tex1 = d.use_stage[1] && d.tex[1];
  bool level = true;  // every interpolated attribute is the same everywhere
  for (int k = 0; k < kAttrs; ++k) {
    bool use = (k < 4) || (k < 7 && d.specular) || ((k == 7 || k == 8) && tex0) ||
               ((k == 9 || k == 10) && tex1);
    if (!use) {
      t->attr[k] = 0;
      continue;
    }
    // Flat colours are constants, and so is a shaded channel with the same
    // value at the three corners: interpolated in perspective it is that
    // value at every pixel (only the planes' roundings could move it).
    static const int shift[7] = {16, 8, 0, 24, 16, 8, 0};
    if (!gouraud && k < 7) {
      uint32_t c = k < 4 ? flat_diffuse : flat_specular;
      t->attr[k] = static_cast<float>((c >> shift[k]) & 255);
      continue;
    }
    if (k < 7) {
      auto at = [&](int i) { return ((k < 4 ? v[i]->diffuse : v[i]->specular) >> shift[k]) & 255; };
      if (at(0) == at(1) && at(1) == at(2)) {
        t->attr[k] = static_cast<float>(at(0));
        continue;
      }
    }
    t->attr[k] = 0;
    t->act[t->na++] = k;
    level = level && t->ax[k] == 0 && t->ay[k] == 0;
  }
  t->affine = q[0] == q[1] && q[1] == q[2];
  t->q0 = q[0];
  t->wconst = q[0] != 0 ? 1.0f / q[0] : 0.0f;
  // One colour over the whole triangle (for the fill kind): no perspective
  // and planes that do not change, so every pixel computes the same values.
  t->level = t->affine && level && std::isfinite(t->x0) && std::isfinite(t->y0);
  // The alpha is 255 at every pixel when it is the constant 255 (flat, or
  // shaded with 255 at each corner, in perspective or not; an interpolated
  // attribute's constant is 0).
  t->opaque = d.opaque && t->attr[3] == 255.0f;
  return true;
}

template <typename Pixel>
void Raster::Spans(const DrawSetup& d, const TriSetup& t, int64_t row0, int64_t row1) {
  constexpr int64_t kSub = 8, kOne = 1 << kSub;
  const int64_t py0 = std::max(t.py0, row0), py1 = std::min(t.py1, row1);
  const int64_t px0 = t.px0, px1 = t.px1;
  float attr[kAttrs], val[kAttrs];
  std::memcpy(attr, t.attr, sizeof attr);
  const int na = t.na;
  for (int64_t py = py0; py <= py1; ++py) {
    const int64_t sy = (py << kSub) + kOne / 2;
    const int64_t sx0 = (px0 << kSub) + kOne / 2;
    // The span of this row: for each edge, E(x) = e + A * step * (x - px0) >= 0.
    int64_t lo = px0, hi = px1;
    for (int i = 0; i < 3 && lo <= hi; ++i) {
      const int64_t e = t.A[i] * sx0 + t.B[i] * sy + t.C[i];
      const int64_t a = t.A[i] * kOne;
      if (a > 0) {
        if (e < 0) lo = std::max(lo, px0 + (-e + a - 1) / a);
      } else if (a < 0) {
        if (e < 0)
          hi = lo - 1;
        else
          hi = std::min(hi, px0 + e / -a);
      } else if (e < 0) {
        hi = lo - 1;
      }
    }
    if (lo > hi) continue;
    const float fy = static_cast<float>(py) + 0.5f - t.y0;
    const float fx = static_cast<float>(lo) + 0.5f - t.x0;
    float qq = t.qa0 + t.qax * fx + t.qay * fy;
    float z = t.za0 + t.zax * fx + t.zay * fy;
    for (int j = 0; j < na; ++j) {
      const int k = t.act[j];
      val[k] = t.a0[k] + t.ax[k] * fx + t.ay[k] * fy;
    }
    for (int64_t px = lo; px <= hi; ++px) {
      const float w = t.affine ? t.wconst : (qq != 0 ? 1.0f / qq : 0.0f);
      for (int j = 0; j < na; ++j) {
        const int k = t.act[j];
        attr[k] = val[k] * w;
        val[k] += t.ax[k];
      }
      Plot<Pixel>(d, static_cast<int32_t>(px), static_cast<int32_t>(py), z, t.affine ? t.q0 : qq, attr, t.lod,
                  t.lodfrac);
      qq += t.qax;
      z += t.zax;
    }
  }
}

void Raster::Triangle(const Vtx& a, const Vtx& b, const Vtx& c) {
  if (!mode_ || (window_ != QUARRY_WINDOW_VISIBLE && window_ != QUARRY_WINDOW_HIDDEN)) return;
  // Vertices must lie within a million pixels of the page (the program
  // clips long before that); the edge functions then fit in 64 bits.
  constexpr float kLimit = 1048576.0f;
  for (const Vtx* p : {&a, &b, &c})
    if (!(std::fabs(p->x) < kLimit && std::fabs(p->y) < kLimit)) return;
  const float area = (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
  if (!(area != 0) || !std::isfinite(area)) return;
  if (cull_ == QCULL_CCW && area < 0) return;
  if (cull_ == QCULL_CW && area > 0) return;
  const Vtx* v[3] = {&a, &b, &c};
  if (area < 0) std::swap(v[1], v[2]);
  // Start from the top-most (then left-most) vertex, keeping the winding,
  // so one triangle sets up the same whatever order it was given in.
  int first = 0;
  for (int i = 1; i < 3; ++i)
    if (v[i]->y < v[first]->y || (v[i]->y == v[first]->y && v[i]->x < v[first]->x)) first = i;
  const Vtx* r[3] = {v[first], v[(first + 1) % 3], v[(first + 2) % 3]};
  const uint32_t draw = CurrentDraw();
  if (pool_) {
    // Set up when the batch is drawn, on the drawing threads.
    pending_.push_back(Pending{{*r[0], *r[1], *r[2]}, a.diffuse, a.specular, draw});
    if (pending_.size() >= kBatchMax) EndTriangles();
    return;
  }
  TriSetup t;
  if (!SetupTriangle(draws_[draw], r, a.diffuse, a.specular, &t)) return;
  t.draw = draw;
  batch_.push_back(t);
  batch_pixels_ += (t.px1 - t.px0 + 1) * (t.py1 - t.py0 + 1);
  if (batch_.size() >= kBatchMax) EndTriangles();
}

uint32_t Raster::CurrentDraw() {
  if (recorded_) return static_cast<uint32_t>(draws_.size() - 1);
  if (draws_.size() >= kDrawsMax) Flush();  // a frame of very many state changes
  draws_.push_back(ds_);
  recorded_ = true;
  return static_cast<uint32_t>(draws_.size() - 1);
}

// Sets up the pending triangles into the batch, in order, leaving out those
// with nothing to draw; a long list in chunks on the drawing threads.
void Raster::SetUpPending() {
  const size_t base = batch_.size(), n = pending_.size();
  batch_.resize(base + n);
  made_.resize(n);
  auto setup = [this, base](size_t i0, size_t i1) {
    for (size_t i = i0; i < i1; ++i) {
      const Pending& p = pending_[i];
      TriSetup& t = batch_[base + i];
      if (p.clear >= 0 || p.line >= 0) {
        t = p.clear >= 0 ? ClearEntry(p.clear) : LineEntry(p.line, p.draw);
        made_[i] = t.py0 <= t.py1 && t.px0 <= t.px1;  // a line wholly off the page draws nothing
        continue;
      }
      const Vtx* r[3] = {&p.v[0], &p.v[1], &p.v[2]};
      made_[i] = SetupTriangle(draws_[p.draw], r, p.diffuse, p.specular, &t);
      t.draw = p.draw;
    }
  };
  constexpr size_t kChunk = 16;  // triangles
  if (!pool_ || n < 2 * kChunk) {
    setup(0, n);
  } else {
    pool_->Run(static_cast<int32_t>((n + kChunk - 1) / kChunk), [&](int32_t c) {
      const size_t i0 = static_cast<size_t>(c) * kChunk;
      setup(i0, std::min(n, i0 + kChunk));
    });
  }
  size_t out = base;
  for (size_t i = 0; i < n; ++i) {
    if (!made_[i]) continue;
    if (out != base + i) batch_[out] = batch_[base + i];
    const TriSetup& t = batch_[out++];
    batch_pixels_ += (t.px1 - t.px0 + 1) * (t.py1 - t.py0 + 1);
  }
  batch_.resize(out);
  pending_.clear();
}

template <typename Pixel>
Raster::SpanFn Raster::Choose(uint32_t kind) {
  switch (kind) {
#define SOFT_KIND(k)                                 \
  case (k): return &Raster::FastSpans<Pixel, (k)>; \
  case (k) | Raster::kExtra: return &Raster::FastSpans<Pixel, (k) | Raster::kExtra>;
    SOFT_FAST_KINDS(SOFT_KIND)
#undef SOFT_KIND
    default: return &Raster::Spans<Pixel>;
  }
}

// Lines and points: a fast kind without the extra states or the stages
// has its own pixel loop; every other kind goes through the general Plot.
template <typename Pixel>
Raster::LineFn Raster::ChooseLine(uint32_t kind) {
  constexpr uint32_t kLineKind = kFast | kTex | kBilinear | kDepth | kBlend | kFill;
  switch (kind) {
#define SOFT_KIND(k)                                  \
  case (k):                                           \
    if constexpr (((k) & ~kLineKind) == 0)            \
      return &Raster::LinePixels<Pixel, (k)>;         \
    else                                              \
      return &Raster::LinePixels<Pixel, 0>;
    SOFT_FAST_KINDS(SOFT_KIND)
#undef SOFT_KIND
    default: return &Raster::LinePixels<Pixel, 0>;
  }
}

uint32_t Raster::Kind(bool opaque) const {
  const DrawSetup& d = ds_;
  if (reference_) return 0;
  // What every fast kind fixes: a first stage that modulates, no second
  // stage (or one that adds nothing) and no mip blending, except the
  // kStages kinds (stages with textures); specular, fog, colour key and
  // alpha test take the kinds with kExtra.
  auto blank = [&](int s) {
    return !d.use_stage[s] || (!d.tex[s] && (stage_[s].op == QOP_MODULATE || stage_[s].op == QOP_CURRENT));
  };
  // A second stage is fast when it has a texture, and only after a
  // textured first stage.
  bool stages = false;
  if (!blank(1)) {
    if (!d.tex[1]) return 0;
    stages = true;
  }
  uint32_t k = kFast;
  if (d.specular || d.fog || d.colourkey || (alpharef_ > 0 && !opaque)) k |= kExtra;
  if (!blank(0)) {
    if (!d.tex[0]) return 0;
    if (stage_[0].op != QOP_MODULATE || stage_[0].mipfilter >= 2) stages = true;
    k |= kTex;
    if (stage_[0].filter) k |= kBilinear;
  } else if (stages) {
    return 0;
  }
  if (stages) k |= kStages;
  if (d.depth) k |= kDepth;
  if (d.blend && !opaque) k |= kBlend;
  if (k == kFast) k |= kFill;
  return k;
}

void Raster::BeginTriangles() { PrepareDraw(); }

// A drawing call's triangles join the batch of the calls before it (with
// drawing threads, to be set up when it is drawn); the batch is drawn once
// full, or at Flush.
void Raster::EndTriangles() {
  if (pending_.size() < kBatchMax && batch_.size() < kBatchMax) return;
  if (!pending_.empty()) SetUpPending();
  DrawBatch();
}

void Raster::Flush(bool post) {
  if (!pending_.empty()) SetUpPending();
  DrawBatch(post);
  draws_.clear();
  clears_.clear();
  lines_.clear();
  recorded_ = false;
}

// Draws the batch: alone when it is small or there is one thread, else in
// bands of rows shared among the workers.  Each band draws every triangle
// that reaches it in the batch's order, each under its own draw's states,
// over its own rows only, so the picture is the same whatever the number
// of threads.
void Raster::DrawBatch(bool post) {
  Land();  // a batch posted before draws first
  if (batch_.empty()) return;
  constexpr int64_t kAlone = 4096;  // bounding-box pixels drawn without the workers
  if (!pool_ || batch_pixels_ < kAlone) {
    for (const TriSetup& t : batch_) DrawEntry(draws_, clears_, lines_, t, t.py0, t.py1);
  } else {
    // Bands of 8 rows, or about 64 bands on a taller page: a triangle's
    // loop starts again in each band it reaches.
    const int64_t rows = std::max<int64_t>(8, (height_ / 64) & ~int64_t{7});
    const int64_t bands = (static_cast<int64_t>(height_) + rows - 1) / rows;
    if (bins_.size() < static_cast<size_t>(bands)) bins_.resize(static_cast<size_t>(bands));
    for (int64_t b = 0; b < bands; ++b) bins_[b].clear();
    // Each band lists the triangles that reach it, in drawing order.
    for (size_t i = 0; i < batch_.size(); ++i) {
      const TriSetup& t = batch_[i];
      const int64_t b0 = std::max<int64_t>(0, t.py0 / rows), b1 = std::min<int64_t>(bands - 1, t.py1 / rows);
      for (int64_t b = b0; b <= b1; ++b) bins_[b].push_back(static_cast<uint32_t>(i));
    }
    if (post) {
      // The batch is handed over whole (the caller goes on with the
      // emptied vectors of the one posted before).
      std::swap(flight_.draws, draws_);
      std::swap(flight_.clears, clears_);
      std::swap(flight_.lines, lines_);
      std::swap(flight_.batch, batch_);
      std::swap(flight_.bins, bins_);
      draws_.clear();
      clears_.clear();
      lines_.clear();
      pool_->Post(static_cast<int32_t>(bands), [this, rows](int32_t band) {
        const int64_t r0 = band * rows, r1 = r0 + rows - 1;
        for (uint32_t i : flight_.bins[band])
          DrawEntry(flight_.draws, flight_.clears, flight_.lines, flight_.batch[i], r0, r1);
      });
    } else {
      pool_->Run(static_cast<int32_t>(bands), [this, rows](int32_t band) {
        const int64_t r0 = band * rows, r1 = r0 + rows - 1;
        for (uint32_t i : bins_[band]) DrawEntry(draws_, clears_, lines_, batch_[i], r0, r1);
      });
    }
  }
  batch_.clear();
  batch_pixels_ = 0;
}

void Raster::DrawEntry(const std::vector<DrawSetup>& draws, const std::vector<ClearSetup>& clears,
                       const std::vector<LineSetup>& lines, const TriSetup& t, int64_t row0, int64_t row1) {
  if (t.clear >= 0) {
    ClearRows(clears[t.clear], row0, row1);
    return;
  }
  const DrawSetup& d = draws[t.draw];
  if (t.line >= 0) {
    (this->*d.line)(d, lines[t.line], row0, row1);
    return;
  }
  (this->*(t.opaque ? d.opaque_spans : d.spans))(d, t, row0, row1);
}

void Raster::Land() {
  if (pool_) pool_->Wait();
}

template <typename Pixel, uint32_t K>
void Raster::LinePixels(const DrawSetup& d, const LineSetup& s, int64_t row0, int64_t row1) {
  constexpr int kZ = kAttrs, kW = kAttrs + 1;  // z and rhw after the attributes
  const int32_t lod[2] = {0, 0};
  const float lodfrac[2] = {0, 0};
  // The pixel of step i; false: off the clip rectangle.  The start and the
  // change lie well inside the range of a 32-bit whole number (see Line).
  auto at = [&](int32_t i, float* t, int32_t* x, int32_t* y) {
    *t = s.point ? 0.0f : static_cast<float>(i) / s.fsteps;
    *x = s.point ? FloorInt(s.x) : FloorInt(s.x + s.dx * *t);
    *y = s.point ? FloorInt(s.y) : FloorInt(s.y + s.dy * *t);
    return *x >= d.clip[0] && *x < d.clip[2] && *y >= d.clip[1] && *y < d.clip[3] && *y >= row0 && *y <= row1;
  };
  auto attr_at = [&](int k, float t) { return s.point ? s.p[k] : s.p[k] + s.d[k] * t; };
  if constexpr (K == 0) {
    for (int32_t i = 0; i < s.steps; ++i) {
      float t;
      int32_t x, y;
      if (!at(i, &t, &x, &y)) continue;
      float attr[kAttrs + 2];
      for (int k = 0; k < kAttrs + 2; ++k) attr[k] = attr_at(k, t);
      Plot<Pixel>(d, x, y, attr[kZ], attr[kW], attr, lod, lodfrac);
    }
  } else {
    // Plot's arithmetic for a fast kind (one texture level modulated, the
    // depth test and blending as the kind says), step by step.
    constexpr bool kT = (K & kTex) != 0, kD = (K & kDepth) != 0, kB = (K & kBlend) != 0;
    auto channel = [](float f) {
      return f >= 0.0f ? (f < 255.0f ? static_cast<int32_t>(f + 0.5f) : 255) : 0;
    };
    auto diffuse_at = [&](float t) {
      return Argb(channel(attr_at(3, t)), channel(attr_at(0, t)), channel(attr_at(1, t)), channel(attr_at(2, t)));
    };
    // A colour that does not change (p + 0 * t is p) is converted once, and
    // without a texture or blending so is the word written.
    const bool one_colour = s.point || (s.d[0] == 0 && s.d[1] == 0 && s.d[2] == 0 && s.d[3] == 0);
    const uint32_t diffuse0 = diffuse_at(0.0f);
    const bool one_word = !kT && !kB && one_colour;
    Pixel word{};
    if (one_word) PageWrite(&word, (diffuse0 >> 16) & 255, (diffuse0 >> 8) & 255, diffuse0 & 255);
    const StageState& st = d.stage[0];
    const bool wu = st.wrapu || st.tile, wv = st.wrapv || st.tile;
    const Texture* tex = d.tex[0];
    for (int32_t i = 0; i < s.steps; ++i) {
      float t;
      int32_t x, y;
      if (!at(i, &t, &x, &y)) continue;
      if constexpr (kD) {
        float* zp = &depth_[static_cast<size_t>(y) * width_ + x];
        const float zb = attr_at(kZ, t) + d.depthbias;
        if (!DepthPass(d.depthfunc, zb, *zp)) continue;
        if (d.depthwrite) *zp = zb;
      }
      Pixel* p = reinterpret_cast<Pixel*>(d.pixels + static_cast<size_t>(y) * d.pitch) + x;
      if (one_word) {
        *p = word;
        continue;
      }
      const uint32_t diffuse = one_colour ? diffuse0 : diffuse_at(t);
      uint32_t cur = diffuse;
      if constexpr (kT) {
        const uint32_t t0 = Sample(*tex, 0, attr_at(7, t), attr_at(8, t), (K & kBilinear) != 0, wu, wv);
        cur = Combine(QOP_MODULATE, t0, cur, diffuse);
      }
      int32_t r = (cur >> 16) & 255, g = (cur >> 8) & 255, b = cur & 255;
      if constexpr (kB) BlendOver(p, d.srcblend, d.dstblend, static_cast<int32_t>(cur >> 24), &r, &g, &b);
      PageWrite(p, r, g, b);
    }
  }
}

void Raster::Line(const Vtx& a, const Vtx& b) {
  if (!mode_ || (window_ != QUARRY_WINDOW_VISIBLE && window_ != QUARRY_WINDOW_HIDDEN)) return;
  const float dx = b.x - a.x, dy = b.y - a.y;
  const float len = std::max(std::fabs(dx), std::fabs(dy));
  constexpr float kLimit = 1048576.0f;  // as for triangles
  if (!(len > 0) || !(len < 4.0f * (width_ + height_)) || !(std::fabs(a.x) < kLimit) ||
      !(std::fabs(a.y) < kLimit))
    return;
  PrepareDraw();
  LineSetup s;
  s.x = a.x;
  s.y = a.y;
  s.dx = dx;
  s.dy = dy;
  s.steps = static_cast<int32_t>(std::ceil(len));
  s.fsteps = static_cast<float>(s.steps);
  s.point = false;
  // Each attribute (then z and rhw) goes from p at a to q at b as
  // p + (q - p) * t.
  const uint32_t da = ds_.gouraud ? b.diffuse : a.diffuse;
  const uint32_t sa = ds_.gouraud ? b.specular : a.specular;
  auto channel = [](uint32_t c, int shift) { return static_cast<float>((c >> shift) & 255); };
  const float p[kAttrs + 2] = {channel(a.diffuse, 16), channel(a.diffuse, 8), channel(a.diffuse, 0),
                               channel(a.diffuse, 24), channel(a.specular, 16), channel(a.specular, 8),
                               channel(a.specular, 0), a.u, a.v, a.u2, a.v2, a.z, a.rhw};
  const float q[kAttrs + 2] = {channel(da, 16), channel(da, 8), channel(da, 0), channel(da, 24),
                               channel(sa, 16), channel(sa, 8), channel(sa, 0),
                               b.u, b.v, b.u2, b.v2, b.z, b.rhw};
  for (int k = 0; k < kAttrs + 2; ++k) {
    s.p[k] = p[k];
    s.d[k] = q[k] - p[k];
  }
  AddLine(s);
}

void Raster::Point(const Vtx& a) {
  if (!mode_ || (window_ != QUARRY_WINDOW_VISIBLE && window_ != QUARRY_WINDOW_HIDDEN)) return;
  if (!(std::fabs(a.x) < 1048576.0f) || !(std::fabs(a.y) < 1048576.0f)) return;
  const int32_t x = FloorInt(a.x), y = FloorInt(a.y);
  if (x < clip_[0] || x >= clip_[2] || y < clip_[1] || y >= clip_[3]) return;
  PrepareDraw();
  LineSetup s;
  s.x = a.x;
  s.y = a.y;
  s.dx = s.dy = 0;
  s.steps = 1;
  s.fsteps = 1;
  s.point = true;
  const float p[kAttrs + 2] = {static_cast<float>((a.diffuse >> 16) & 255), static_cast<float>((a.diffuse >> 8) & 255),
                               static_cast<float>(a.diffuse & 255), static_cast<float>(a.diffuse >> 24),
                               static_cast<float>((a.specular >> 16) & 255), static_cast<float>((a.specular >> 8) & 255),
                               static_cast<float>(a.specular & 255), a.u, a.v, a.u2, a.v2, a.z, a.rhw};
  for (int k = 0; k < kAttrs + 2; ++k) {
    s.p[k] = p[k];
    s.d[k] = 0;
  }
  AddLine(s);
}

// A line or point joins the batch in its place, under its own copy of the
// states; each band draws the pixels on its rows.
void Raster::AddLine(const LineSetup& s) {
  if (lines_.size() >= kDrawsMax) Flush();
  const uint32_t draw = CurrentDraw();
  const int32_t index = static_cast<int32_t>(lines_.size());
  lines_.push_back(s);
  if (pool_) {
    Pending p{};
    p.line = index;
    p.draw = draw;
    pending_.push_back(p);
    if (pending_.size() >= kBatchMax) EndTriangles();
    return;
  }
  const TriSetup t = LineEntry(index, draw);
  if (t.py0 > t.py1 || t.px0 > t.px1) return;  // wholly off the page
  batch_.push_back(t);
  batch_pixels_ += (t.px1 - t.px0 + 1) * (t.py1 - t.py0 + 1);
  if (batch_.size() >= kBatchMax) EndTriangles();
}

Raster::TriSetup Raster::LineEntry(int32_t index, uint32_t draw) const {
  const LineSetup& s = lines_[index];
  // The bounds of its first and last pixels, as LinePixels places them
  // (a pixel's row and column each move one way along the line).
  auto at = [&](int32_t i, float from, float change) {
    const float t = s.point ? 0.0f : static_cast<float>(i) / s.fsteps;
    return s.point ? FloorInt(from) : FloorInt(from + change * t);
  };
  const int32_t last = s.steps - 1;
  const int32_t x0 = at(0, s.x, s.dx), x1 = at(last, s.x, s.dx), y0 = at(0, s.y, s.dy), y1 = at(last, s.y, s.dy);
  TriSetup t;
  t.line = index;
  t.draw = draw;
  t.px0 = std::max(0, std::min(x0, x1));
  t.px1 = std::min(width_ - 1, std::max(x0, x1));
  t.py0 = std::max(0, std::min(y0, y1));
  t.py1 = std::min(height_ - 1, std::max(y0, y1));
  t.opaque = false;
  return t;
}

int32_t Raster::DrawTri(const void* a, const void* b, const void* c) {
  if (!a || !b || !c) return 0;
  Batch batch(this);
  const int32_t s = Stride();
  Triangle(Read(a, s), Read(b, s), Read(c, s));
  return 1;
}

int32_t Raster::DrawQuad(const void* a, const void* b, const void* c, const void* d) {
  if (!a || !b || !c || !d) return 0;
  Batch batch(this);
  const int32_t s = Stride();
  const Vtx va = Read(a, s), vb = Read(b, s), vc = Read(c, s), vd = Read(d, s);
  Triangle(va, vb, vc);
  Triangle(va, vc, vd);
  return 1;
}

int32_t Raster::DrawLine(const void* a, const void* b) {
  if (!a || !b) return 0;
  const int32_t s = Stride();
  Line(Read(a, s), Read(b, s));
  return 1;
}

int32_t Raster::DrawPoint(const void* a) {
  if (!a) return 0;
  Point(Read(a, Stride()));
  return 1;
}

int32_t Raster::DrawTriMesh(int32_t count, const void* verts, const uint32_t* idx) {
  if (count < 0 || !verts) return 0;
  Batch batch(this);
  const int32_t s = Stride();
  quarry_rules::WalkTriList(count, VertexAt(verts, s, idx), TriangleTo());
  return 1;
}

int32_t Raster::DrawTriStrip(int32_t count, const void* verts, const uint32_t* idx) {
  if (count < 0 || !verts) return 0;
  Batch batch(this);
  quarry_rules::WalkTriStrip(count, VertexAt(verts, Stride(), idx), TriangleTo());
  return 1;
}

int32_t Raster::DrawTriFan(int32_t count, const void* verts, const uint32_t* idx) {
  if (count < 0 || !verts) return 0;
  Batch batch(this);
  quarry_rules::WalkTriFan(count, VertexAt(verts, Stride(), idx), TriangleTo());
  return 1;
}

int32_t Raster::DrawQuadMesh(int32_t count, const void* verts, const uint32_t* idx) {
  if (count < 0 || !verts) return 0;
  Batch batch(this);
  quarry_rules::WalkQuadList(count, VertexAt(verts, Stride(), idx), TriangleTo());
  return 1;
}

int32_t Raster::DrawLineMesh(int32_t count, const void* verts, const uint32_t* idx) {
  if (count < 0 || !verts) return 0;
  quarry_rules::WalkLineList(count, VertexAt(verts, Stride(), idx), LineTo());
  return 1;
}

int32_t Raster::DrawLineStrip(int32_t count, const void* verts, const uint32_t* idx) {
  if (count < 0 || !verts) return 0;
  quarry_rules::WalkLineStrip(count, VertexAt(verts, Stride(), idx), LineTo());
  return 1;
}

int32_t Raster::DrawPointMesh(int32_t count, const void* verts, const uint32_t* idx) {
  if (count < 0 || !verts) return 0;
  const auto at = VertexAt(verts, Stride(), idx);
  for (int64_t k = 0; k < count; ++k) Point(at(k));
  return 1;
}

int32_t Raster::DrawMesh(const QuarryMesh* mesh) {
  if (!mesh || !mesh->vertices) return 0;
  Batch batch(this);
  const auto read = [this](const void* p, int32_t s) { return Read(p, s); };
  return quarry_rules::WalkMesh(*mesh, read, TriangleTo(), LineTo()) ? 1 : 0;
}

}  // namespace soft
