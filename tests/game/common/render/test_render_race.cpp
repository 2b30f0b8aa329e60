// The renderer's per-run reset: a restart clears the last run's skid marks
// and points the race camera at the local car.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "game/common/app/setup_block.h"
#include "game/common/render/gfx_options.h"
#include "game/common/render/race_camera.h"
#include "game/common/render/render_race.h"
#include "game/common/world/article_quadtree.h"
#include "game/common/world/skid_marks.h"
#include "game/common/world/world_bundle.h"
#include "support/utility/udata.h"
#include "support/utility/udata_file.h"
#include "tools/lib/world_writer.h"

namespace {

// One box article under a quadtree that a line bundle covers.
struct MarkedGround {
  // Members are destroyed in reverse order, so the line bundle goes before the tree it was built
  // on, and the tree before its statics.
  CrpWriter w;
  std::vector<uint8_t> bytes;
  UDataFile file;
  WStaticBundle statics;
  ArticleQuadtree tree;
  std::unique_ptr<WLineBundle> line;

  MarkedGround() {
    WorldWriter_AddArticle(w.Root(), WorldWriter_Box(V3(0, 0, 0), V3(256, 1, 256)));
    EXPECT_TRUE(w.Build(&bytes));
    EXPECT_TRUE(file.LoadFromMemory(bytes.data(), bytes.size()));
    const UDataEntry* first = file.Root()->FindChildRange(UDATA_TAGS("Arti"));
    statics.Build(&first, 1);
    tree.Build({{&statics, 0}});
    line = std::make_unique<WLineBundle>(&tree);
    // These options are global, so the destructor resets them for later tests.
    GfxOptions_Get().skidMarks = true;  // effects level 3
    GfxOptions_Get().skidMask = 7;
  }
  ~MarkedGround() { GfxOptions_Reset(); }
  // Counts ring slots holding at least one point over all cells; a cell with no ring adds nothing.
  int MarkedStrips() const {
    int n = 0;
    for (const WLineCell& c : line->lineCells)
      for (int i = 0; c.ring && i < WLineCell::kRingSize; ++i) n += c.ring[i].Count() > 0 ? 1 : 0;
    return n;
  }
};

TEST(RenderRaceRestart, ClearsTheLastRunsSkidMarksAndTargetsTheLocalCar) {
  const GameSetupBlock saved = gGameSetup;
  MarkedGround ground;
  SkidEmitter wheel(200);
  const Vec3 forward{0, 0, 1};
  // Fifty emits, z 10 to 59 in steps of 1, on the ground box.
  for (float z = 10; z < 60; z += 1) wheel.Emit(V3(100, 0.5f, z), 1.0f, 1, forward, 10, 0.5f, 2.0f);
  // Without marks here, the zero count after the restart would prove nothing.
  ASSERT_GT(ground.MarkedStrips(), 0);

  // Car 3 differs from localCar 1, so the camera check passes only if the restart retargets it.
  RaceCamera_SetTarget(0, 3);
  gGameSetup.localCar = 1;
  Render_RaceRestart();
  EXPECT_EQ(ground.MarkedStrips(), 0);
  EXPECT_EQ(wheel.state, SkidEmitter::kIdle);
  EXPECT_EQ(RaceCamera_View().targetCar, 1);
  // The next run's marks are laid afresh.
  wheel.Emit(V3(100, 0.5f, 10), 1.0f, 1, forward, 10, 0.5f, 2.0f);
  wheel.Emit(V3(100, 0.5f, 11), 1.0f, 1, forward, 10, 0.5f, 2.0f);
  // Both emits join one strip, hence 1 and not 2.
  EXPECT_EQ(ground.MarkedStrips(), 1);
  // The ASSERT above can return early, but only before localCar is changed.
  gGameSetup = saved;
}

}  // namespace
