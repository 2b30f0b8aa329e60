// The object lighting layers (light and specular) over one full draw of 252
// vertices: 84 triangles whose corners share 64 source vertices through an
// index layer, against the same 252 vertices run in step (each its own
// source).  Counters, both measured in this run against the in-step draw:
// "x_in_step" = indexed time / in-step time (below 1: each shared source is
// lit once), "x_half_culled" = in-step time with every other triangle
// culled / in-step time (about 0.5: culled triangles are not lit).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "game/common/render/r3d_lighting.h"
#include "game/common/render/r3d_object.h"
#include "game/common/render/r3d_object_layers.h"
#include "library/bmgl2/include/camera.h"
#include "library/bmgl2/include/material.h"
#include "library/bmgl2/include/rendercontrol.h"

namespace {

// Times the light and specular layers by drawing one material chain in two forms, indexed and in
// step. Open builds a single Scene on first use, and Make turns its arrays into two Draws, each a
// linked chain of layers plus the slots that feed them. Seconds gives the mean time of the in-step
// draw, whole and half culled, while the benchmark loop times the indexed one. Both forms share
// the scene's lighting and render control, so the counters compare like with like.
constexpr int kVertices = 252, kSources = 64;

// Does no work of its own: Apply hands control straight to the next layer, so the layer only
// claims a data slot of 16-byte records, four floats each.
class Stream : public BMGL::Layer {
 public:
  Stream(int32_t type, int32_t id) : Layer(type, id) {}
  Layer* Apply(BMGL::StreamSlot*, BMGL::StreamSlot*) override { return next; }
  bool UsesData() override { return true; }
  bool UsesData2() override { return false; }
  int32_t GetDataSize() override { return 16; }
};

// Stands for the transform: every other triangle culled when asked.
class Transform : public Stream {
 public:
  explicit Transform(bool indexed) : Stream(indexed ? 32777 : 1, 9) {}
  Layer* Apply(BMGL::StreamSlot*, BMGL::StreamSlot*) override {
    RenderControl* rc = RenderControl::Current();
    // Every code is written on each draw, zeros included, because the codes sit in the shared
    // render control and would otherwise keep the culled run's values. With halfCulled set,
    // triangles 1, 3, 5 up to 83 are culled, 42 of 84.
    for (int p = 0; p < kVertices / 3; ++p) rc->mPrimCodes[p].andcode = halfCulled && (p & 1) ? uint32_t(OC_NEAR) : 0u;
    return next;
  }
  bool halfCulled = false;
};

// The slots hold bare pointers into the Scene's arrays, so those arrays must outlive the Draw and
// must not grow once it is made.
struct Draw {
  std::unique_ptr<BMGL::EmptyMaterial> material;
  Transform* transform = nullptr;
  std::vector<BMGL::StreamSlot> slots;
};

struct Scene {
  RenderControl rc;
  std::unique_ptr<Camera> camera;
  R3DLighting lighting;
  std::vector<float> sourceNormals, stepNormals;
  std::vector<uint8_t> index;
  float data[3] = {1.0f, 1.0f, 0.0f};
  Draw indexed, inStep;
};

Draw Make(Scene* s, bool indexed) {
  Draw d;
  d.material = std::make_unique<BMGL::EmptyMaterial>();
  auto* normals = new Stream(1, 6);
  auto* positions = new Stream(1, 7);
  d.transform = new Transform(indexed);
  d.material->AddLayer(normals);
  d.material->AddLayer(positions);
  d.material->AddLayer(d.transform);
  BMGL::Layer* light = BMGL::Layer::Create(kLayerLight, 0, 32);
  BMGL::Layer* specular = BMGL::Layer::Create(kLayerSpecular, 0, 32);
  d.material->AddLayer(light);
  d.material->AddLayer(specular);
  d.material->LinkLayers();
  std::vector<float>& n = indexed ? s->sourceNormals : s->stepNormals;
  d.slots.assign(16, BMGL::StreamSlot{0, nullptr});
  d.slots[size_t(normals->mDataIndex)] = {uint32_t(n.size() * 4), n.data()};
  // Positions reuse the normals' array, so each vertex lies on the unit sphere at the tip of its
  // own normal.
  d.slots[size_t(positions->mDataIndex)] = {uint32_t(n.size() * 4), n.data()};
  d.slots[size_t(d.transform->mDataIndex)] = {uint32_t(kVertices), indexed ? s->index.data() : nullptr};
  d.slots[size_t(light->mDataIndex)] = {12, s->data};
  d.slots[size_t(specular->mDataIndex)] = {4, s->data};
  return d;
}

// The benchmark library may call the benchmark function several times, so the scene is built once
// and kept for the life of the process.
Scene* Open() {
  static Scene* s = nullptr;
  if (s) return s;
  s = new Scene();
  R3DObjectLayers_Register();
  RenderControl::SetCurrent(&s->rc);
  s->camera = std::make_unique<Camera>(nullptr);
  s->camera->Model().Modify()->SetTranslation(0, -4, 1);
  s->lighting.base[0] = EnvColour{1, 0.2f, 0.2f, 0.2f};
  s->lighting.lit[0] = EnvColour{1, 1, 0.9f, 0.8f};
  s->lighting.specular = EnvColour{1, 1, 1, 1};
  s->lighting.specularLevel[2] = EnvColour{1, 1, 1, 1};
  s->lighting.specularEnable = 1;
  R3DLighting_SetCurrent(&s->lighting);
  for (int k = 0; k < kSources; ++k) {
    // Each normal has unit length: 0.6 squared plus 0.8 squared is 1, whatever the angle.
    const float a = float(k) / kSources * 6.2831853f;
    s->sourceNormals.insert(s->sourceNormals.end(), {std::cos(a) * 0.6f, 0.8f, std::sin(a) * 0.6f, 0});
  }
  for (int i = 0; i < kVertices; ++i) {
    // Spreads neighbouring corners over the sources: i = 0, 1, 2, 3 give 0, 7, 14, 22, and i = 10
    // gives 73 % 64 = 9. The index is a byte, so kSources may not exceed 256.
    const uint8_t k = uint8_t((i * 7 + i / 3) % kSources);
    s->index.push_back(k);
    s->stepNormals.insert(s->stepNormals.end(), s->sourceNormals.begin() + 4 * k, s->sourceNormals.begin() + 4 * k + 4);
  }
  // Make stores the arrays' addresses, so it has to come after both loops have filled them.
  s->indexed = Make(s, true);
  s->inStep = Make(s, false);
  return s;
}

double Seconds(Draw& d, int reps) {
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < reps; ++i) d.material->Draw(d.slots.data(), 3, kVertices);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / reps;
}

void BM_LightAndSpecularLayers(benchmark::State& state) {
  Scene* s = Open();
  const int reps = 2000;
  const double step = Seconds(s->inStep, reps);
  s->inStep.transform->halfCulled = true;
  const double culled = Seconds(s->inStep, reps);
  // Cleared again because the scene outlives this call, and the next call's in-step time must
  // start unculled.
  s->inStep.transform->halfCulled = false;
  int64_t draws = 0;
  auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    s->indexed.material->Draw(s->indexed.slots.data(), 3, kVertices);
    ++draws;
  }
  const double indexed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / double(draws ? draws : 1);
  state.SetItemsProcessed(draws * kVertices);
  state.counters["x_in_step"] = step > 0 ? indexed / step : 0.0;
  state.counters["x_half_culled"] = step > 0 ? culled / step : 0.0;
}

}  // namespace

BENCHMARK(BM_LightAndSpecularLayers);
BENCHMARK_MAIN();
