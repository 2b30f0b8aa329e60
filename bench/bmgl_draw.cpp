// Textured triangles through the 3D library (standard material: transform,
// outcodes, stream copies, projection, driver call) against the same
// projected triangles sent straight to drawtrimesh, on the software driver.
// The "x_drawtrimesh" counter is material time / direct time, both measured
// in this run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "kiln/pc/quarry.h"
#include "kiln/pc/quarry_display.h"
#include "library/bmgl2/include/camera.h"
#include "library/bmgl2/include/material.h"
#include "library/bmgl2/include/rendercontrol.h"
#include "library/bmgl2/include/renderstate.h"

namespace {

// Display given to the camera: it reports a fixed 640 by 480 and neither presents nor clears
// anything.
class BenchDisplay : public DisplayDevice {
 public:
  BenchDisplay() : DisplayDevice(nullptr) {}
  void Flip() override {}
  void Clear() override {}
  void GetSize(float* w, float* h) override {
    *w = 640;
    *h = 480;
  }
};

// Owns what the draws use. The display comes first because the camera is built with its address,
// and the three vectors must not grow or move once the material's slots point into them.
struct Scene {
  BenchDisplay display;
  std::unique_ptr<RenderControl> rc;
  std::unique_ptr<RenderState> state;
  std::unique_ptr<Camera> camera;
  std::unique_ptr<BMGL::Material> material;
  std::vector<float> points, uvs;
  std::vector<uint32_t> colours;
};

constexpr int kVertices = 252;  // 84 triangles: one full draw

// Builds the scene on the first call and returns the same one afterwards, because the benchmark
// library may call the benchmark function several times. It is never deleted, so the raw pointers
// handed out below stay valid until the process ends.
Scene* Open() {
  static Scene* s = nullptr;
  if (s) return s;
  if (!QUARRY_selectdll("!soft") || !QUARRY_open(1)) {
    std::fprintf(stderr, "soft driver not found beside the benchmark\n");
    std::exit(1);
  }
  QuarryEntries* q = &QUARRY_entries();
  q->setvideomode(2, 2, QUARRY_DEPTH_SHALLOW);
  q->window(QUARRY_WINDOW_HIDDEN);
  std::vector<uint32_t> texels(64 * 64);
  // The OR holds alpha at 255 even when the product passes 24 bits: i = 4095 gives 0x102f4cfb,
  // stored as 0xff2f4cfb.
  for (size_t i = 0; i < texels.size(); ++i) texels[i] = 0xff000000u | static_cast<uint32_t>(i * 0x010305u);
  uint32_t t = q->talloc(64, 64, QUARRY_TEX_ARGB_8888, 0, 0);
  q->tupdate(t, texels.data(), nullptr);
  q->settexture(t);
  s = new Scene();
  s->rc = std::make_unique<RenderControl>();
  RenderControl::SetCurrent(s->rc.get());
  s->state = std::make_unique<RenderState>();
  RenderState::SetCurrent(s->state.get());
  s->rc->ConfigureForMode(2);
  s->rc->ResetModeStates();
  s->camera = std::make_unique<Camera>(&s->display);
  s->camera->SetViewport(640, 480, 0, 0, 1, 100);
  s->camera->SetPerspective(90, 4.0f / 3.0f, 1, 100);
  s->camera->Begin();
  s->material = std::make_unique<BMGL::Material>();
  uint32_t seed = 12345;
  // A fixed seed gives the same triangles in each run. The shift drops the low 8 bits, which
  // repeat quickly in a generator of this kind, and the rest gives 10000 steps from 0 up to but
  // not including range.
  auto rnd = [&seed](float range) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % 10000 / 10000.0f * range;
  };
  for (int i = 0; i < kVertices / 3; ++i) {
    // Corners stay within x -8 to 8.4 and y -6 to 6.4, at distances 10 to 30. At distance 10 a
    // 90-degree view at 4:3 reaches at least 10 units sideways and 7.5 up or down, so the
    // triangles fit inside it.
    const float x = rnd(16) - 8, y = rnd(12) - 6, z = -(10 + rnd(20));
    const float tri[3][2] = {{0, 0}, {0.4f, 0}, {0, 0.4f}};
    for (const auto& c : tri) {
      s->points.insert(s->points.end(), {x + c[0], y + c[1], z, 0});
      // Scales the 0.4 edge to a full texture width: 0.4 * 2.5 = 1.
      s->uvs.insert(s->uvs.end(), {c[0] * 2.5f, c[1] * 2.5f});
      s->colours.push_back(0xffc0c0c0u);
    }
  }
  // The slots take raw pointers, so they are set only after the last push_back, which could have
  // moved the data.
  BMGL::StreamSlot* slots = s->material->Slots();
  slots[0].data = s->points.data();
  slots[1].data = s->colours.data();
  slots[2].data = s->uvs.data();
  return s;
}

void BM_MaterialTriangles(benchmark::State& state) {
  Scene* s = Open();
  QuarryEntries* q = &QUARRY_entries();
  // The direct baseline: the material's own projected vertices and list.
  s->material->DrawArrays(3, kVertices);
  // The draw above left its projected vertices in the render control's buffer, 32 bytes each. They
  // are copied, 252 * 32 = 8064 bytes, so the direct calls don't depend on that buffer.
  std::vector<unsigned char> projected(s->rc->mVertexBuffer, s->rc->mVertexBuffer + kVertices * 32);
  std::vector<uint32_t> list(kVertices);
  std::memcpy(list.data(), s->rc->mIndices, list.size() * 4);
  const int tris = s->rc->mPrimitiveCount;
  const int reps = 200;
  auto t0 = std::chrono::steady_clock::now();
  // No driver state is set here, so the direct calls run with whatever texture and modes the
  // material draw left.
  for (int i = 0; i < reps; ++i) q->drawtrimesh(tris, projected.data(), list.data());
  const double direct =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / reps;
  int64_t draws = 0;
  auto m0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    s->material->DrawArrays(3, kVertices);
    ++draws;
  }
  const double mat = std::chrono::duration<double>(std::chrono::steady_clock::now() - m0).count() /
                     static_cast<double>(draws ? draws : 1);
  state.SetItemsProcessed(draws * tris);
  state.counters["x_drawtrimesh"] = direct > 0 ? mat / direct : 0.0;
}

}  // namespace

BENCHMARK(BM_MaterialTriangles);
BENCHMARK_MAIN();
