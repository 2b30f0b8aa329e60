// Object lighting layers: levels, the pass skip without a texture, the
// light layer's colours.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "game/common/render/r3d_lighting.h"
#include "game/common/render/r3d_object.h"
#include "game/common/render/r3d_object_layers.h"
#include "library/bmgl2/include/rendercontrol.h"

TEST(ObjectLayers, LevelThresholds) {
  struct Case {
    float value;
    int32_t level;
  };
  const Case cases[] = {{-1.0f, 0}, {0.0f, 0}, {0.049f, 0}, {0.05f, 1}, {0.5f, 1}, {0.949f, 1}, {0.95f, 2}, {3.0f, 2}};
  for (const Case& c : cases) EXPECT_EQ(R3DObjectLayer_Level(c.value), c.level) << c.value;
}

TEST(ObjectLayers, ATextureLayerWithoutATextureSkipsItsPassOrItself) {
  BMGL::Layer::ResetFactories();
  R3DObjectLayers_Register();
  R3DObjectLayers_Register();  // once only: the list does not grow
  auto chain = [](int32_t argument, int32_t id) {
    auto m = std::make_unique<BMGL::EmptyMaterial>();
    m->AddLayer(BMGL::Layer::Create(kLayerSkyMapTexture, id, argument));
    m->AddLayer(BMGL::Layer::Create(5, 0, argument));  // a hold layer
    m->AddLayer(BMGL::Layer::Create(0, 0, argument));  // the pass's draw layer
    m->AddLayer(BMGL::Layer::Create(5, 1, argument));  // the next pass
    m->LinkLayers();
    return m;
  };
  RenderControl rc;
  RenderControl::SetCurrent(&rc);
  BMGL::StreamSlot slots[8] = {};
  float level = 1.0f;
  for (auto& s : slots) s.data = &level;
  auto one = chain(32, 3);
  BMGL::Layer* first = one->mFirst;
  EXPECT_EQ(first->Apply(slots, slots), first->next->next->next);  // after the draw layer
  auto two = chain(40, 15);
  EXPECT_EQ(two->mFirst->Apply(slots, slots), two->mFirst->next);  // only itself
  auto three = chain(40, 14);
  EXPECT_EQ(three->mFirst->Apply(slots, slots), three->mFirst->next->next->next);
  RenderControl::SetCurrent(nullptr);
  BMGL::Layer::ResetFactories();
}

TEST(ObjectLayers, LightLayerBaseColourAndColourIndexBound) {
  BMGL::Layer::ResetFactories();
  R3DObjectLayers_Register();
  std::unique_ptr<BMGL::Layer> light(BMGL::Layer::Create(kLayerLight, 0, 32));
  ASSERT_NE(light, nullptr);
  RenderControl rc;
  RenderControl::SetCurrent(&rc);
  rc.mVertexCount = 2;
  // Draw with no object current: nothing is written.
  struct {
    float intensity, diffuse;
    int32_t index;
  } data{1.0f, 0.0f, 5};  // an index past the table reads colour 0
  // The material hands each layer its own slot: here the second.
  BMGL::StreamSlot slots[3] = {{0, nullptr}, {12, &data}, {0, nullptr}};
  light->mDataIndex = 1;
  BMGL::StreamSlot* own = &slots[1];
  light->Apply(own, own);
  EXPECT_EQ(rc.mFlags & 0x10u, 0u);
  R3DLighting l;
  l.base[0] = EnvColour{0.5f, 1.0f, 0.5f, 0.25f};
  l.base[1] = EnvColour{1, 1, 1, 1};
  R3DLighting_SetCurrent(&l);
  light->Apply(own, own);
  EXPECT_NE(rc.mFlags & 0x10u, 0u);
  uint32_t argb[2];
  std::memcpy(&argb[0], rc.mVertexBuffer + 16, 4);
  std::memcpy(&argb[1], rc.mVertexBuffer + 32 + 16, 4);
  // 0.5 x 255 = 127.5 rounds to even 128; 0.25 x 255 = 63.75 to 64.
  EXPECT_EQ(argb[0], 0x80FF8040u);
  EXPECT_EQ(argb[1], argb[0]);
  data.intensity = 0.5f;
  data.index = 1;
  light->Apply(own, own);
  std::memcpy(&argb[0], rc.mVertexBuffer + 16, 4);
  EXPECT_EQ(argb[0], 0xFF808080u);
  R3DLighting_SetCurrent(nullptr);
  RenderControl::SetCurrent(nullptr);
  BMGL::Layer::ResetFactories();
}
