// drivercheck: opens the display through the rendering-driver binding and
// draws a spinning, textured, fogged cube (through the 3D library's standard
// material and a camera) under a blended quad for a number
// of frames.  With --window the frames are shown in an SDL2 window (on a
// desktop or under xvfb-run); otherwise it runs headless.  With --out the
// last frame is read back through the driver and saved as a binary PPM.
// --driver names the driver ("soft" by default, "gl" for OpenGL).
//
//   drivercheck [--driver NAME] [--frames N] [--mode WxHxD] [--window] [--out FILE]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#ifdef KILN_HAVE_SDL2
#include <SDL.h>
#endif

#include "kiln/cmn/mem.h"
#include "kiln/cmn/window.h"
#include "kiln/cmn/window_backend.h"
#include "kiln/pc/headless.h"
#include "kiln/pc/quarry.h"
#include "kiln/pc/quarry_display.h"
#include "kiln/cmn/print.h"
#include "kiln/cmn/synctask.h"
#include "library/bmgl2/include/camera.h"
#include "library/bmgl2/include/display.h"
#include "library/bmgl2/include/material.h"
#include "tools/lib/tool_help.h"

namespace {

struct Options {
  std::string driver = "soft";
  int frames = 60;
  int width = 640, height = 480, depth = 32;
  bool window = false;
  std::string out;
};

int Usage() {
  std::fprintf(stderr,
               "usage: drivercheck [--driver NAME] [--frames N] [--mode WxHxD] [--window] [--out FILE]\n");
  return 2;
}

// A 64x64 5-6-5 checkerboard with one mip level below it.
std::vector<uint16_t> Checker() {
  std::vector<uint16_t> t;
  for (int level = 0; level < 2; ++level) {
    int n = 64 >> level;
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x) {
        bool odd = ((x * 8 / n) ^ (y * 8 / n)) & 1;
        t.push_back(odd ? 0xffe0 /* yellow */ : 0x001f /* blue */);
      }
  }
  return t;
}

bool SavePpm(const std::string& path, const std::vector<uint32_t>& argb, int w, int h) {
  std::string temp = path + ".tmp";
  FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f) return false;
  std::fprintf(f, "P6\n%d %d\n255\n", w, h);
  bool ok = true;
  for (size_t i = 0; i < argb.size() && ok; ++i) {
    unsigned char rgb[3] = {static_cast<unsigned char>(argb[i] >> 16),
                            static_cast<unsigned char>(argb[i] >> 8), static_cast<unsigned char>(argb[i])};
    ok = std::fwrite(rgb, 1, 3, f) == 3;
  }
  ok = std::fclose(f) == 0 && ok;
  if (ok) ok = std::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) std::remove(temp.c_str());
  return ok;
}

// The cube through the standard material and a camera: 24 vertices as six
// quads, each face tinted, with UVs for the bound driver texture.
void DrawCube(BMGL::Material& mat, float angle) {
  static const float corner[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                                     {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
  static const int face[6][4] = {{0, 1, 2, 3}, {5, 4, 7, 6}, {4, 0, 3, 7},
                                 {1, 5, 6, 2}, {3, 2, 6, 7}, {4, 5, 1, 0}};
  static const uint32_t tint[6] = {0xffffffffu, 0xffffc0c0u, 0xffc0ffc0u,
                                   0xffc0c0ffu, 0xffffffc0u, 0xffc0ffffu};
  static const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  const float ca = std::cos(angle), sa = std::sin(angle), cb = std::cos(angle * 0.7f),
              sb = std::sin(angle * 0.7f);
  float cam[8][3];
  for (int i = 0; i < 8; ++i) {
    const float* p = corner[i];
    float x = p[0] * ca + p[2] * sa, z = -p[0] * sa + p[2] * ca;
    float y = p[1] * cb - z * sb;
    z = p[1] * sb + z * cb;
    // The camera looks down -z: the cube sits 4 units in front of it.
    cam[i][0] = x;
    cam[i][1] = y;
    cam[i][2] = -(z + 4.0f);
  }
  static float points[24][4];
  static uint32_t colours[24];
  static float uvs[24][2];
  for (int f = 0; f < 6; ++f) {
    for (int k = 0; k < 4; ++k) {
      const int v = 4 * f + k;
      std::memcpy(points[v], cam[face[f][k]], 3 * sizeof(float));
      points[v][3] = 0.0f;
      colours[v] = tint[f];
      uvs[v][0] = uv[k][0];
      uvs[v][1] = uv[k][1];
    }
  }
  mat.Slots()[0].data = points;
  mat.Slots()[1].data = colours;
  mat.Slots()[2].data = uvs;
  mat.Slots()[3].data = nullptr;  // the driver texture stays bound
  mat.DrawArrays(4, 24);
}

}  // namespace

int main(int argc, char** argv) {
  if (Tool_Help(argc, argv, "usage: drivercheck [--driver NAME] [--frames N] [--mode WxHxD] [--window] [--out FILE]\n")) return 0;
  if (!Tool_KnownOptions(argc, argv, 1, "drivercheck",
                         "usage: drivercheck [--driver NAME] [--frames N] [--mode WxHxD] [--window] [--out FILE]\n",
                         {{"--driver", true}, {"--frames", true}, {"--mode", true}, {"--window", false}, {"--out", true}}))
    return 2;
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (a == "--driver") {
      const char* v = next();
      if (!v) return Usage();
      o.driver = v;
    } else if (a == "--frames") {
      const char* v = next();
      if (!v || (o.frames = std::atoi(v)) < 1) return Usage();
    } else if (a == "--mode") {
      const char* v = next();
      // WxHxD whole: sizes 1..8192, a depth of 8, 15, 16, 24 or 32 bits.
      int used = 0;
      if (!v || std::sscanf(v, "%dx%dx%d%n", &o.width, &o.height, &o.depth, &used) != 3 ||
          v[used] != '\0' || o.width < 1 || o.width > 8192 || o.height < 1 || o.height > 8192 ||
          (o.depth != 8 && o.depth != 15 && o.depth != 16 && o.depth != 24 && o.depth != 32)) {
        std::fprintf(stderr, "drivercheck: cannot read the mode \"%s\" (WxHxD)\n", v ? v : "");
        return Usage();
      }
    } else if (a == "--window") {
      o.window = true;
    } else if (a == "--out") {
      const char* v = next();
      if (!v) return Usage();
      o.out = v;
    } else {
      return Usage();
    }
  }

  // The display's fonts convert their atlas through the library's work memory.
  MEM_initdefault();
  GRAPH_setbackend(o.window ? GRAPH_defaultbackend() : HEADLESS_window());
  DisplayDevice_SetDriver(("!" + o.driver).c_str(), 0);
  BMGL_installdisplay();
  RenderSystem system;
  WindowedDisplay display(&system);
  if (!display.Open()) {
    std::fprintf(stderr, "drivercheck: the display could not be opened with driver \"%s\"%s\n",
                 o.driver.c_str(), o.driver == "soft" ? "" : "; --driver soft draws without it");
    return 1;
  }
  int32_t mode = QUARRY_findmode(o.width, o.height, o.depth, 2, QUARRY_DEPTH_SHALLOW);
  if (mode && mode != display.GetMode() && !display.SetMode(mode)) {
    std::fprintf(stderr, "drivercheck: mode %dx%dx%d refused\n", o.width, o.height, o.depth);
    return 1;
  }
  const int w = QUARRY_displaywidth(), h = QUARRY_displayheight();
  QuarryEntries& q = QUARRY_entries();

  std::vector<uint16_t> texels = Checker();
  uint32_t tex = q.talloc(64, 64, QUARRY_TEX_RGB_565, 0, 1);
  if (!tex || !q.tupdate(tex, texels.data(), nullptr)) {
    std::fprintf(stderr, "drivercheck: texture upload failed\n");
    return 1;
  }
  const uint32_t fog = 0xff607080u;
  display.SetClearColour(fog);
  BMGL::Material material;
  Camera camera(&display);
  camera.SetViewport(static_cast<float>(w), static_cast<float>(h), 0, 0, 1, 10);
  // A vertical half angle whose scale is half the height on both axes.
  camera.SetPerspective(2.0f * std::atan(static_cast<float>(w) / h) * 57.29578f,
                        static_cast<float>(w) / h, 1, 10);
  bool quit = false;
  for (int frame = 0; frame < o.frames && !quit; ++frame) {
#ifdef KILN_HAVE_SDL2
    if (o.window) {
      SDL_Event e;
      // Escape or the window's close button ends the check.
      while (SDL_PollEvent(&e)) {
        if (e.type == SDL_QUIT) quit = true;
        if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE) quit = true;
        if (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_ESCAPE) quit = true;
      }
    }
#endif
    display.BeginFrame();
    display.Clear();
    display.ClearDepth();
    // The cube: textured, Gouraud-tinted, fogged with depth.
    QUARRY_setstate(QS_CULL, QCULL_NONE);
    QUARRY_setstate(QS_TRANSPARENCY, QTRANS_OPAQUE);
    QUARRY_setstate(QS_MIPFILTER, 1);
    QUARRY_setstatef(QS_MIPBIAS, 0.0f);  // the stage cache's default is 0.25
    QUARRY_setstate(QS_FOGCOLOUR, fog);
    QUARRY_setstatef(QS_FOGSTART, 0.70f);
    QUARRY_setstatef(QS_FOGEND, 0.95f);
    QUARRY_setstate(QS_FOGMODE, QFOG_LINEAR);
    q.settexture(tex);
    camera.Begin();
    DrawCube(material, frame * 0.05f + 0.6f);
    camera.End();
    // A half-transparent red quad in front of it, without fog or texture.
    QUARRY_setstate(QS_FOGMODE, QFOG_OFF);
    QUARRY_setstate(QS_TRANSPARENCY, QTRANS_ALPHA);
    QUARRY_setstate(QS_BLENDMODE, QBMODE_NORMAL);
    q.settexture(0);
    const float x0 = w * 0.1f, y0 = h * 0.6f, x1 = w * 0.45f, y1 = h * 0.9f;
    QuarryVertex quad[4] = {{x0, y0, 0.05f, 1, 0x80ff2020u, 0, 0, 0}, {x1, y0, 0.05f, 1, 0x80ff2020u, 0, 1, 0},
                            {x1, y1, 0.05f, 1, 0x80ff2020u, 0, 1, 1}, {x0, y1, 0.05f, 1, 0x80ff2020u, 0, 0, 1}};
    q.drawquad(&quad[0], &quad[1], &quad[2], &quad[3]);
    q.flushwindow();
    display.Flip();
  }

  int rc = 0;
  if (!o.out.empty()) {
    // Read the frame on show back through the driver.
    q.window(QUARRY_WINDOW_VISIBLE);
    auto* fmt = reinterpret_cast<const QuarryPixelFormat*>(QUARRY_getstate(QS_PIXELFORMAT));
    const int bpp = fmt && fmt->kind == 6 ? 4 : 2;
    std::vector<uint8_t> raw(static_cast<size_t>(w) * h * bpp);
    std::vector<uint32_t> argb(static_cast<size_t>(w) * h);
    if (!q.readrect(0, 0, w, h, raw.data())) {
      std::fprintf(stderr, "drivercheck: read-back failed\n");
      rc = 1;
    } else {
      for (size_t i = 0; i < argb.size(); ++i) {
        if (bpp == 4) {
          std::memcpy(&argb[i], &raw[i * 4], 4);
        } else {
          uint32_t p = raw[i * 2] | (raw[i * 2 + 1] << 8);
          uint32_t r = (p >> 11) & 31, g = (p >> 5) & 63, b = p & 31;
          argb[i] = 0xff000000u | ((r << 3 | r >> 2) << 16) | ((g << 2 | g >> 4) << 8) | (b << 3 | b >> 2);
        }
      }
      if (!SavePpm(o.out, argb, w, h)) {
        std::fprintf(stderr, "drivercheck: could not write \"%s\"\n", o.out.c_str());
        rc = 1;
      }
    }
    q.window(QUARRY_WINDOW_HIDDEN);
  }
  q.settexture(0);
  q.tfree(tex);
  return rc;
}
