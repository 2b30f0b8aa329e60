// The whole program's race on the autobahn under the sky the sample folder
// gives it (tracks/Sky/autobahn.*, as the sampledata tool writes them: a
// file in the old version-8 layout, two cloud layers mixed over the dome, a
// lake's water dome, no sky under the roof), headless on the recording
// driver with the computer driving the first car round to the far side of
// the loop.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "game/common/app/controls.h"
#include "game/common/app/race_session.h"
#include "game/common/hud/hud_manager.h"
#include "game/common/render/sky_levels.h"
#include "game/common/render/sky_manager.h"
#include "tests/common/sample_race_run.h"
#include "tools/lib/sky_writer.h"
#include "tools/lib/trackgen.h"

namespace {

// What one race tick saw of the sky.
struct SkyTick {
  int32_t node = -1;
  float blend = -1;
  int32_t version = -1;
  int32_t multiTiles = -1, waterTiles = -1, domeTiles = -1;  // tiles drawn by the last view, -1: no such level
  bool multiTwoPasses = false;
};
std::vector<SkyTick> gTicks;

uint64_t Script(int32_t poll, ControlState frames[2]) {
  frames[0] = ControlState{};
  frames[1] = ControlState{};
  // The rear view is put away (its key, pressed on every other poll until
  // it goes), so the sky's levels last drawn are the main view's.
  if (HudManager_IsRearViewShown()) return gRace.tick > kCountdownOverTick && poll % 2 == 0 ? Controls_InterfaceBit(520) : 0;
  SkyManager* sky = SkyManager_Get();
  if (sky && gRace.tick > kCountdownOverTick) {
    SkyTick t;
    t.node = Sky_CurrentNode();
    t.blend = sky->BlendValue();
    t.version = sky->Config().I(0);
    for (int32_t k = 0; k < sky->LevelCount(); ++k) {
      const auto* dome = dynamic_cast<const SkyLevel_Dome*>(sky->Level(k));
      if (!dome) continue;
      if (dome->Multi()) {
        t.multiTiles = dome->TilesDrawn();
        t.multiTwoPasses = dome->Passes() == 2;
      } else if (dome->Flags() & kSkyModeWater) {
        t.waterTiles = dome->TilesDrawn();
      } else {
        t.domeTiles = dome->TilesDrawn();
      }
    }
    gTicks.push_back(t);
    if (std::abs(t.node - 150) <= 4) return kActionExit;
  }
  return gRace.tick > kCountdownOverTick + 90 * 64 ? kActionExit : 0;
}

// The old file is read and upgraded: its blend track (0 at the start, 1 at
// node 150) mixes the cloud layers' states along the loop and its hidden-sky
// track leaves the dome, the clouds and the lake undrawn while the camera is
// under the roof; in the open all three are drawn.
TEST(AutobahnSkyRace, AnOldSkyFileIsUpgradedItsCloudsMixAndTheRoofHidesTheSky) {
  gTicks.clear();
  int32_t fileVersion = -1;
  testing_support::SampleRace race;
  race.tag = "autosky";
  race.words = {"FE=0", "LOCKSIM=1", "CAR[0].AIDRIVE=1", "DRIVER=record"};
  race.feLines = "TRACK_NAME = autobahn\n";
  race.script = &Script;
  race.before = [&](const std::string& dir) {
    if (!tools::SkyWriter_WriteSampleAutobahnFiles(dir + "/tracks", "autobahn")) return false;
    std::ifstream in(dir + "/tracks/Sky/autobahn.bin", std::ios::binary);
    const std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (b.size() >= 4) fileVersion = b[0] | b[1] << 8 | b[2] << 16 | b[3] << 24;
    return true;
  };
  std::string printed;
  ASSERT_EQ(testing_support::RunSampleRace(race, &printed), 0) << printed;
  ASSERT_FALSE(gTicks.empty()) << printed;
  EXPECT_EQ(fileVersion, 8);
  ASSERT_LE(std::abs(gTicks.back().node - 150), 4) << "the car never reached the loop's far side";

  // (Each rule's first breach is reported.)
  int32_t roofed = 0, open = 0, mixed = 0;
  bool upgraded = true, blendOk = true, hiddenOk = true, shownOk = true;
  for (const SkyTick& t : gTicks) {
    SCOPED_TRACE(testing::Message() << "node " << t.node);
    if (upgraded && t.version != kSkyVersion) {
      upgraded = false;
      ADD_FAILURE() << "version " << t.version;
    }
    ASSERT_TRUE(t.multiTwoPasses);
    ASSERT_GE(t.waterTiles, 0);
    // The blend rises linearly from node 0 to node 150.
    if (t.node >= 5 && t.node <= 150) {
      if (blendOk && std::fabs(t.blend - t.node / 150.0f) > 0.02f) {
        blendOk = false;
        ADD_FAILURE() << "blend " << t.blend;
      }
      mixed += t.blend > 0.2f && t.blend < 0.8f;
    }
    if (t.node > TrackGenModel::kRoofFirstNode + 1 && t.node < TrackGenModel::kRoofEndNode - 1) {
      ++roofed;
      if (hiddenOk && t.domeTiles + t.multiTiles + t.waterTiles != 0) {
        hiddenOk = false;
        ADD_FAILURE() << "sky drawn under the roof: " << t.domeTiles << " " << t.multiTiles << " " << t.waterTiles;
      }
    } else if (t.node > TrackGenModel::kRoofEndNode + 1) {
      ++open;
      if (shownOk && (t.domeTiles <= 0 || t.multiTiles <= 0 || t.waterTiles <= 0)) {
        shownOk = false;
        ADD_FAILURE() << "sky not drawn in the open: " << t.domeTiles << " " << t.multiTiles << " " << t.waterTiles;
      }
    }
  }
  EXPECT_GT(roofed, 10);
  EXPECT_GT(open, 10);
  EXPECT_GT(mixed, 10);
}

}  // namespace
