// The rules every rendering driver applies the same way, whatever draws the
// pixels: which render states it accepts (ranges, stage 0 or 1) and their
// defaults, and how the list, strip, fan and mesh entries walk their
// vertices into triangles, lines and points.  Header-only: each driver
// compiles its own copy into its shared object.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "drivers/include/quarry_driver.h"

namespace quarry_rules {

// The per-stage texture states.
struct StageState {
  int32_t filter = 1;     // 0 point, 1 bilinear
  int32_t mipfilter = 0;  // 0 top level, 1 nearest, 2/3 blend
  int32_t wrapu = 0, wrapv = 0, tile = 0;
  int32_t op = QOP_MODULATE;
  float mipbias = 0.0f;
  uint32_t colourkey = 0;
};

// What KeepState made of a state.
enum StateAnswer : int32_t {
  kStateRefused = 0,   // unknown, out of range, or a stage-0 state for stage 1
  kStateKept = 1,      // decoded into the fields below and remembered
  kStateForDevice = 2  // QS_SURFACESIZE and QS_MESH: the driver answers
};

// The decoded render states of a driver (a base of its device class, so the
// drawing code reads the fields by name).
class RenderStates {
 protected:
  RenderStates() { stage_[1].op = QOP_OFF; }  // the second stage starts off

  StateAnswer KeepState(uint32_t state, quarry_value value) {
    const uint32_t stage = state >= QS_STAGE1 ? 1 : 0;
    const uint32_t n = state & 0xffff;
    if (state >> 16 > 1) return kStateRefused;
    const int32_t iv = static_cast<int32_t>(value);
    StageState& st = stage_[stage];
    const auto in = [&](int32_t lo, int32_t hi) { return iv >= lo && iv <= hi; };
    // Stage states first; the rest are stage 0 only.
    switch (n) {
      case QS_DITHER: break;
      case QS_FILTER: if (!in(0, 1)) return kStateRefused; st.filter = iv; break;
      case QS_MIPBIAS: st.mipbias = QUARRY_BITSFLOAT(value); break;
      case QS_MIPFILTER: if (!in(0, 3)) return kStateRefused; st.mipfilter = iv; break;
      case QS_COLOURKEY: st.colourkey = static_cast<uint32_t>(value); break;
      case QS_TILE: if (!in(0, 1)) return kStateRefused; st.tile = iv; break;
      case QS_WRAPU: if (!in(0, 1)) return kStateRefused; st.wrapu = iv; break;
      case QS_WRAPV: if (!in(0, 1)) return kStateRefused; st.wrapv = iv; break;
      case QS_STAGEOP: if (!in(0, 8)) return kStateRefused; st.op = iv; break;
      default: {
        if (stage) return kStateRefused;
        switch (n) {
          case QS_CULL: if (!in(0, 2)) return kStateRefused; cull_ = iv; break;
          case QS_CLEARCOLOUR: clearcolour_ = static_cast<uint32_t>(value); break;
          case QS_DEPTHMODE: if (!in(0, 2)) return kStateRefused; depthmode_ = iv; break;
          case QS_SHADE: if (!in(1, 2)) return kStateRefused; shade_ = iv; break;
          case QS_SPECULAR: if (!in(0, 1)) return kStateRefused; specular_ = iv; break;
          case QS_TRANSPARENCY: if (!in(0, 2)) return kStateRefused; transparency_ = iv; break;
          case QS_FOGDENSITY: fogdensity_ = QUARRY_BITSFLOAT(value); break;
          case QS_FOGCOLOUR: fogcolour_ = static_cast<uint32_t>(value); break;
          case QS_WINDOWED: case QS_SERVICES: case QS_WINDOW: case QS_VERSION: case QS_EDGEAA:
          case QS_COMPAT: case QS_LODSCALE: case QS_FONTCOLOUR: case QS_FONTMODE: case QS_READBACK:
            break;
          case QS_FOGMODE:
            if (!in(0, 4)) return kStateRefused;
            fogon_ = iv != QFOG_OFF;
            if (iv >= QFOG_LINEAR) fogformula_ = iv;
            break;
          case QS_FOGSTART: fogstart_ = QUARRY_BITSFLOAT(value); break;
          case QS_FOGEND: fogend_ = QUARRY_BITSFLOAT(value); break;
          case QS_DEPTHBIAS: depthbias_ = static_cast<float>(iv) / 32768.0f; break;
          case QS_ALPHAREF: if (!in(0, 255)) return kStateRefused; alpharef_ = iv; break;
          case QS_POLL: return kStateRefused;     // no polling needed
          case QS_OVERLAY: return kStateRefused;  // no movie overlay on this platform
          case QS_NOTIFY: notify_ = reinterpret_cast<QuarryNotifyFunc>(value); break;
          case QS_DEPTHFUNC: if (!in(0, 7)) return kStateRefused; depthfunc_ = iv; break;
          case QS_STAGE2: if (!in(0, 1)) return kStateRefused; stage2_ = iv; break;
          case QS_BRIGHTNESS: brightness_ = QUARRY_BITSFLOAT(value); break;
          case QS_BLENDMODE: {
            static const int32_t presets[4][2] = {{QBLEND_SRCALPHA, QBLEND_INVSRCALPHA},
                                                  {QBLEND_SRCALPHA, QBLEND_ONE},
                                                  {QBLEND_ZERO, QBLEND_INVSRCCOLOUR},
                                                  {QBLEND_DSTCOLOUR, QBLEND_ZERO}};
            if (iv == -1) {
              srcblend_ = QBLEND_SRCALPHA;
              dstblend_ = QBLEND_INVSRCALPHA;
            } else if (in(0, 3)) {
              srcblend_ = presets[iv][0];
              dstblend_ = presets[iv][1];
            } else {
              return kStateRefused;
            }
            break;
          }
          case QS_DEPTHWRITE: if (!in(0, 1)) return kStateRefused; depthwrite_ = iv; break;
          case QS_SUSPEND: if (!in(0, 1)) return kStateRefused; suspended_ = iv; break;
          case QS_SRCBLEND: if (!in(0, 9)) return kStateRefused; srcblend_ = iv; break;
          case QS_DSTBLEND: if (!in(0, 9)) return kStateRefused; dstblend_ = iv; break;
          case QS_SURFACESIZE: case QS_MESH: return kStateForDevice;
          default: return kStateRefused;
        }
      }
    }
    raw_[state] = value;
    return kStateKept;
  }

  // The value last kept for the state, else its default (0 for most).
  quarry_value KeptState(uint32_t state) const {
    auto it = raw_.find(state);
    if (it != raw_.end()) return it->second;
    switch (state) {
      case QS_CULL: return QCULL_CCW;
      case QS_DEPTHMODE: return 1;
      case QS_SHADE: return 1;
      case QS_FILTER: case QS_FILTER | QS_STAGE1: return 1;
      case QS_TRANSPARENCY: return QTRANS_ALPHA;
      case QS_FOGCOLOUR: return static_cast<quarry_value>(0xffffffffu);
      case QS_FOGEND: return QUARRY_FLOATBITS(0.99998474f);
      case QS_DEPTHFUNC: return QCMP_LESSEQUAL;
      case QS_STAGEOP: return QOP_MODULATE;
      case QS_DEPTHWRITE: return 1;
      case QS_BRIGHTNESS: case QS_LODSCALE: return QUARRY_FLOATBITS(1.0f);
      case QS_SRCBLEND: return QBLEND_SRCALPHA;
      case QS_DSTBLEND: return QBLEND_INVSRCALPHA;
      default: return 0;
    }
  }

  // The stage states a texture sampler is made from.
  static bool IsSamplerState(uint32_t n) {
    return n == QS_FILTER || n == QS_MIPBIAS || n == QS_MIPFILTER || n == QS_TILE || n == QS_WRAPU ||
           n == QS_WRAPV;
  }

  std::unordered_map<uint32_t, quarry_value> raw_;
  int32_t cull_ = QCULL_CCW, shade_ = 1, depthmode_ = 1, depthwrite_ = 1, depthfunc_ = QCMP_LESSEQUAL;
  int32_t transparency_ = QTRANS_ALPHA, alpharef_ = 0, specular_ = 0, stage2_ = 0;
  int32_t srcblend_ = QBLEND_SRCALPHA, dstblend_ = QBLEND_INVSRCALPHA;
  int32_t fogon_ = 0, fogformula_ = QFOG_LINEAR, suspended_ = 0;
  uint32_t clearcolour_ = 0, fogcolour_ = 0xffffffffu;
  float fogdensity_ = 0, fogstart_ = 0, fogend_ = 0.99998474f, brightness_ = 1.0f;
  float depthbias_ = 0;
  StageState stage_[2];
  QuarryNotifyFunc notify_ = nullptr;
};

// ---- what a device offers ----

// The largest display size a device takes as its own (OwnDisplayMode).
constexpr int32_t kOwnModeMaxWidth = 7680, kOwnModeMaxHeight = 4320;

// Appends width x height at 16 and at 32 bits.
inline void AppendMode(std::vector<QuarryMode>* modes, int32_t width, int32_t height) {
  for (int32_t bits : {16, 32}) {
    QuarryMode q{};
    q.width = width;
    q.height = height;
    q.bits = bits;
    q.usable = 1;
    q.pages_nodepth = 3;
    q.pages_depth = 3;
    modes->push_back(q);
  }
}

// The display's own size (as the window system reports it) added after
// the offered modes when none of them has it and it lies within
// 320 x 200 .. kOwnModeMaxWidth x kOwnModeMaxHeight; false if not added.
// The modes before it keep their numbers.
inline bool OwnDisplayMode(std::vector<QuarryMode>* modes, int32_t width, int32_t height) {
  if (width < 320 || height < 200 || width > kOwnModeMaxWidth || height > kOwnModeMaxHeight) return false;
  for (size_t i = 1; i < modes->size(); ++i)
    if ((*modes)[i].width == width && (*modes)[i].height == height) return false;
  AppendMode(modes, width, height);
  return true;
}

// The display modes (entry 0 is not a mode), texture formats and pixel
// formats (16-bit 565, 32-bit 8888, 32-bit depth) both drivers offer: the
// 4:3 sizes (modes 1 to 10, 16 then 32 bits each), then the wide 1280x720
// and 1920x1080 (modes 11 to 14).
inline void OfferedModesAndFormats(std::vector<QuarryMode>* modes, uint32_t formatFlags[8],
                                   QuarryPixelFormat* fmt565, QuarryPixelFormat* fmt8888,
                                   QuarryPixelFormat* fmtdepth) {
  const int32_t sizes[][2] = {{640, 480}, {800, 600}, {1024, 768}, {1280, 1024}, {1600, 1200},
                              {1280, 720}, {1920, 1080}};
  modes->assign(1, QuarryMode{});
  for (const auto& m : sizes) AppendMode(modes, m[0], m[1]);
  formatFlags[QUARRY_TEX_ARGB_1555] = QUARRY_FORMAT_OFFERED;
  formatFlags[QUARRY_TEX_RGB_565] = QUARRY_FORMAT_OFFERED | QUARRY_FORMAT_NOALPHA;
  formatFlags[QUARRY_TEX_ARGB_8888] = QUARRY_FORMAT_OFFERED | QUARRY_FORMAT_PREFERRED;
  formatFlags[QUARRY_TEX_ARGB_4444] = QUARRY_FORMAT_OFFERED;
  *fmt565 = QuarryPixelFormat{sizeof(QuarryPixelFormat), 16, 4, 0xf800, 0x07e0, 0x001f, 0};
  *fmt8888 = QuarryPixelFormat{sizeof(QuarryPixelFormat), 32, 6, 0xff0000, 0xff00, 0xff, 0};
  *fmtdepth = QuarryPixelFormat{sizeof(QuarryPixelFormat), 32, 0, 0, 0, 0, 0};
}

// ---- vertex walks ----
// `at(k)` reads vertex k of the entry (through its index list when there
// is one); `tri(a, b, c)` and `line(a, b)` take the primitives in order.

// Vertex k of an entry's vertex records: through the index list when there
// is one.
inline const uint8_t* MeshVertex(const void* verts, int32_t stride, const uint32_t* idx, int64_t k) {
  const uint32_t i = idx ? idx[k] : static_cast<uint32_t>(k);
  return static_cast<const uint8_t*>(verts) + static_cast<size_t>(i) * stride;
}

template <typename At, typename Tri>
void WalkTriList(int64_t count, At at, Tri tri) {
  for (int64_t k = 0; k < count; ++k) tri(at(3 * k), at(3 * k + 1), at(3 * k + 2));
}

// Every odd triangle swaps its first two corners, so all keep one winding.
template <typename At, typename Tri>
void WalkTriStrip(int64_t count, At at, Tri tri) {
  for (int64_t k = 0; k < count; ++k) {
    const auto a = at(k), b = at(k + 1), c = at(k + 2);
    if (k & 1)
      tri(b, a, c);
    else
      tri(a, b, c);
  }
}

template <typename At, typename Tri>
void WalkTriFan(int64_t count, At at, Tri tri) {
  const auto hub = at(0);
  for (int64_t k = 0; k < count; ++k) tri(hub, at(k + 1), at(k + 2));
}

// A quad a b c d is the triangles a b c and a c d.
template <typename At, typename Tri>
void WalkQuadList(int64_t count, At at, Tri tri) {
  for (int64_t k = 0; k < count; ++k) {
    const auto a = at(4 * k), b = at(4 * k + 1), c = at(4 * k + 2), d = at(4 * k + 3);
    tri(a, b, c);
    tri(a, c, d);
  }
}

template <typename At, typename Line>
void WalkLineList(int64_t count, At at, Line line) {
  for (int64_t k = 0; k < count; ++k) line(at(2 * k), at(2 * k + 1));
}

template <typename At, typename Line>
void WalkLineStrip(int64_t count, At at, Line line) {
  for (int64_t k = 0; k < count; ++k) line(at(k), at(k + 1));
}

// A QuarryMesh: `read(p, stride)` reads the vertex record at p.  An index
// past the vertices reads vertex 0.  False for an unknown primitive type.
template <typename Read, typename Tri, typename Line>
bool WalkMesh(const QuarryMesh& mesh, Read read, Tri tri, Line line) {
  const int32_t s = mesh.vertex_format == QUARRY_FVF_VERTEX2 ? QUARRY_VERTEX2_STRIDE : QUARRY_VERTEX_STRIDE;
  const int32_t n = mesh.indices ? mesh.index_count : mesh.vertex_count;
  const auto at = [&](int64_t k) {
    uint32_t i = mesh.indices ? mesh.indices[k] : static_cast<uint32_t>(k);
    if (i >= mesh.vertex_count) i = 0;
    return read(static_cast<const uint8_t*>(mesh.vertices) + static_cast<size_t>(i) * s, s);
  };
  switch (mesh.primitive_type) {
    case QUARRY_MESH_LINELIST: WalkLineList(n / 2, at, line); return true;
    case QUARRY_MESH_TRILIST: WalkTriList(n / 3, at, tri); return true;
    case QUARRY_MESH_TRISTRIP: WalkTriStrip(n > 2 ? n - 2 : 0, at, tri); return true;
    default: return false;
  }
}

}  // namespace quarry_rules
