// The sample data's models and the game's layers: every layer the game's
// factories make is named by a render method of some model pack of the
// sample folder (cars, tracks, rooms), in a pass group that a graphics
// option can switch on.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "game/common/render/model_materials.h"
#include "game/common/render/r_custom_layers.h"
#include "kiln/cmn/bytes.h"
#include "support/utility/udata_file.h"
#include "tests/common/temp_dir.h"
#include "tools/lib/car_writer.h"

namespace {

namespace fs = std::filesystem;

// The feature bits the graphics options can set: 1 always, 2 with any car
// chrome, 8 with "HEADLIGHTS".
constexpr uint32_t kReachableFeatures = 1 | 2 | 8;

struct MethodUse {
  std::string pack, method;
};

// Factory number -> the packs and methods whose reachable pass groups name it.
std::map<int32_t, std::vector<MethodUse>> SampleFactories(std::vector<std::string>* unreachable) {
  const testing_support::TempDir tmp("samplelayers");
  std::map<int32_t, std::vector<MethodUse>> uses;
  if (!tools::WriteSampleDataFolder(tmp.str())) return uses;
  for (const fs::directory_entry& f : fs::recursive_directory_iterator(tmp.path())) {
    if (!f.is_regular_file() || f.path().extension() != ".crp") continue;
    std::ifstream in(f.path(), std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    UDataFile pack;
    if (!pack.LoadFromMemory(bytes.data(), bytes.size()) || !pack.Root()) {
      ADD_FAILURE() << f.path() << " does not load";
      continue;
    }
    const UDataEntry* root = pack.Root();
    for (const UDataEntry* e = root->Items(); e && e != root->ItemsEnd(); ++e) {
      if (e->Tag() != kTagRMth || !e->ItemData()) continue;
      ByteReader r(e->ItemData(), e->DataSize());
      char text[17] = {};
      r.bytes(text, 16);
      const std::string name(text);
      const uint32_t groups = r.u32(), layers = r.u32();
      r.u32();
      std::vector<uint32_t> first, count, flags;
      for (uint32_t g = 0; g < groups; ++g) {
        first.push_back(r.u32());
        count.push_back(r.u32());
        flags.push_back(r.u32());
        r.u32();
      }
      std::vector<int32_t> numbers;
      for (uint32_t l = 0; l < layers; ++l) {
        r.u32();
        numbers.push_back(r.i32());
        r.u32();
        r.u32();
      }
      if (!r.ok()) {
        ADD_FAILURE() << f.path() << " " << name << " is cut short";
        continue;
      }
      const std::string packName = f.path().filename().string();
      for (uint32_t g = 0; g < groups; ++g) {
        if (flags[g] != 0 && (flags[g] & kReachableFeatures) == 0) {
          unreachable->push_back(packName + " " + name);
          continue;
        }
        for (uint32_t l = first[g]; l < first[g] + count[g] && l < layers; ++l)
          uses[numbers[l]].push_back({packName, name});
      }
    }
  }
  return uses;
}

TEST(SampleLayers, EveryGameLayerIsDrawnBySomeSampleModel) {
  std::vector<std::string> unreachable;
  const auto uses = SampleFactories(&unreachable);
  ASSERT_FALSE(uses.empty());
  EXPECT_TRUE(unreachable.empty()) << unreachable.front();
  const int32_t kGameLayers[] = {kLayerUVAnimate,         kLayerHeadlightVertex,      kLayerHeadlightVertexOpaque,
                                 kLayerHeadlightUV,       kLayerFullAmbient,          kLayerSetAlpha,
                                 kLayerAmbient,           kLayerUntransformedCoords,  kLayerTransformIndexCoords,
                                 kLayerIndexedColour,     kLayerIndexedUV,            kLayerTransformCoords,
                                 kLayerFalseSort1,        kLayerFalseSort2,           kLayerHeadlightAmbient,
                                 kLayerSpecularTexture,   kLayerSkyMapTexture,        kLayerShadowMapTexture,
                                 kLayerLight,             kLayerSpecular};
  for (int32_t n : kGameLayers) EXPECT_TRUE(uses.count(n)) << "no sample model draws with layer " << n;
  // The chrome and the lamp's light dress the car; the headlights' pool
  // lies on the night stadium.
  auto drawnBy = [&](int32_t n, const std::string& pack) {
    auto it = uses.find(n);
    if (it == uses.end()) return false;
    for (const MethodUse& u : it->second)
      if (u.pack == pack) return true;
    return false;
  };
  for (int32_t n : {kLayerSpecularTexture, kLayerSkyMapTexture, kLayerShadowMapTexture, kLayerSpecular})
    EXPECT_TRUE(drawnBy(n, "refcar.crp")) << n;
  EXPECT_TRUE(drawnBy(kLayerHeadlightUV, "stadium_night.crp"));
}

}  // namespace
