// The frontend rooms' scene packs: each loads as scenery (its part switches
// on) whose levels of detail span the boxes written into it.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "game/common/app/setup_block.h"
#include "game/common/render/gfx_options.h"
#include "game/common/render/r3d_car.h"
#include "game/common/sim/car.h"
#include "tests/common/error_capture.h"
#include "tools/lib/fe_rooms_writer.h"

TEST(FeRoomsWriter, EachScenePackLoadsWithTheExtentOfItsBoxes) {
  GfxOptions_Get().frontendMode = 1;
  for (const std::string& name : tools::FeRoomsWriter_ModelNames()) {
    SCOPED_TRACE(name);
    testing_support::clear_errors();
    const std::vector<tools::RoomBox> boxes = tools::FeRoomsWriter_Boxes(name);
    ASSERT_FALSE(boxes.empty());
    const std::vector<uint8_t> pack = tools::FeRoomsWriter_Pack(boxes);
    ASSERT_FALSE(pack.empty());
    // The extent by hand: the union of the boxes and the model's origin
    // (a level's bounds start there).
    float lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    for (const tools::RoomBox& b : boxes)
      for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], b.lo[k]), hi[k] = std::max(hi[k], b.hi[k]);
    Car_tObj car{};
    GameSetupCar setup{};
    car.setup = &setup;
    // As the frontend's scenery: no switch set by the set-up record.
    std::fill(std::begin(setup.geomConfig), std::end(setup.geomConfig), -1);
    R3DCar model(&car, R3DCar::kFiles, R3DCarState::kLights, 3);
    model.SetPartSwitches(true);  // scenery: every box stands on a part switch
    ASSERT_TRUE(model.LoadFromMemory(pack.data(), pack.size()));
    EXPECT_EQ(model.LodCount(), R3DCar::kLods);
    model.BuildLevelsOfDetail();
    model.UpdateBounds();
    EXPECT_NEAR(car.halfExtent.x, (hi[0] - lo[0]) / 2, 1e-4f);
    EXPECT_NEAR(car.halfExtent.y, (hi[1] - lo[1]) / 2, 1e-4f);
    EXPECT_NEAR(car.halfExtent.z, (hi[2] - lo[2]) / 2, 1e-4f);
    EXPECT_TRUE(testing_support::errors().empty());
  }
  EXPECT_TRUE(tools::FeRoomsWriter_Boxes("dealer2d").empty());
  GfxOptions_Reset();
}
