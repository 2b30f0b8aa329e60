// The sample data folder: its files, and a race set-up read from its
// "fe.txt" that makes the cars from its data.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "game/common/app/callback_list.h"
#include "game/common/app/setup_block.h"
#include "game/common/app/setup_keys.h"
#include "game/common/app/setup_text.h"
#include "game/common/sim/car_data.h"
#include "game/common/sim/car_objects.h"
#include "game/common/sim/car_specs.h"
#include "tests/common/error_capture.h"
#include "tests/common/temp_dir.h"
#include "kiln/pc/datapath.h"
#include "tools/lib/car_writer.h"

namespace fs = std::filesystem;

TEST(CarWriter, SampleFolderRunsARaceSetUp) {
  const testing_support::TempDir tmp("sample");
  const fs::path dir = tmp.path();
  ASSERT_TRUE(tools::WriteSampleDataFolder(dir.string()));
  EXPECT_EQ(fs::file_size(dir / "sim" / "refcar.sim"), kCarSpecsFileSize);
  EXPECT_EQ(fs::file_size(dir / "ai" / "refcar.ais"), kAISpecsFileSize);
  EXPECT_EQ(fs::file_size(dir / "lists" / "vlx5.prt") % kCarPartRecordSize, 0u);
  // The frontend's lists beside the parts table: five cars, four tracks,
  // nine personalities.
  EXPECT_EQ(fs::file_size(dir / "lists" / "vlx5.car"), 5 * 1648u);
  EXPECT_EQ(fs::file_size(dir / "lists" / "vlx5.trk"), 4 * 1192u);
  EXPECT_EQ(fs::file_size(dir / "lists" / "vlx5.per"), 9 * 44u);
  EXPECT_TRUE(fs::exists(dir / "tracks" / "stadium.crp"));
  EXPECT_TRUE(fs::exists(dir / "tracks" / "autobahn.crp"));
  EXPECT_TRUE(fs::exists(dir / "cars" / "refcar.crp"));
  // install.txt: 60 lines of a 3-character tag and a folder prefix.
  std::ifstream install(dir / "install.txt");
  std::string line;
  int lines = 0;
  std::string sim;
  while (std::getline(install, line)) {
    if (lines == kCarDataSim) sim = line.substr(3);
    ++lines;
  }
  EXPECT_EQ(lines, 60);
  EXPECT_EQ(sim, "sim/");

  GameSetup_Init();
  GameSetup_ClearBlock();
  DataPaths_SetRoots((dir.string() + "/").c_str(), "");
  const char* argv[] = {"corvane"};
  FEDataStream stream = GameSetup_BuildStream(1, argv);
  ASSERT_GT(GameSetup_ApplyStream(stream.words.data(), stream.words.size()), 0);
  EXPECT_EQ(gGameSetup.numCars, 2);
  EXPECT_STREQ(gGameSetup.trackName, "stadium");
  EXPECT_EQ(gGameSetup.cars[0].carClass, 1);
  EXPECT_EQ(gGameSetup.cars[1].carClass, 2);
  EXPECT_EQ(gGameSetup.cars[0].rideHeight, 100 << 16);
  EXPECT_EQ(gGameSetup.cars[1].frontTirePressure, 30 << 16);
  EXPECT_STREQ(gGameSetup.cars[0].fileName, "refcar.crp");

  // The folder as the installation folder, the prefixes as install.txt has
  // them.
  DataPaths_SetRoots((dir.string() + "/").c_str(), "");
  CarData_SetFolder(kCarDataSim, "sim/");
  CarData_SetFolder(kCarDataAI, "ai/");
  CarData_SetFolder(kCarDataCars, "cars/");
  CallbackList* sc32 = CallbackList_Create("Sc32", 20);
  CallbackList* sc64 = CallbackList_Create("Sc64", 10);
  testing_support::clear_errors();
  ASSERT_TRUE(Car_CreateAll(sc32, sc64));
  EXPECT_TRUE(testing_support::errors().empty());
  EXPECT_EQ(Car_Count(), 2);
  EXPECT_NEAR(Car_Get(0)->specs->rideHeight, 0.1f, 1e-6);
  EXPECT_EQ(sc32->count, 12);
  Car_DestroyAll(sc32, sc64);
  CallbackList_Destroy(sc32);
  CallbackList_Destroy(sc64);
  CarData_ClearFolders();
  DataPaths_Shutdown();
  GameSetup_Shutdown();
}

// The reference car's body shows its painted page the same way on every
// face, and so that its texts read from left to right: seen from outside,
// each face's page runs with u growing to the left of its v in model
// space, which the game's view mirrors back (a face whose u grows to the
// right showed the driver's name as "reklaW").
TEST(CarWriter, TheBodysPageReadsTheSameWayOnEveryFace) {
  const std::vector<tools::BodyCorner> corners = tools::CarWriter_BodyCorners();
  ASSERT_EQ(corners.size(), 24u);
  for (size_t f = 0; f < 6; ++f) {
    SCOPED_TRACE(f);
    const tools::BodyCorner* c = &corners[f * 4];
    float centre[3] = {}, face[3] = {};
    for (int k = 0; k < 3; ++k) {
      for (size_t i = 0; i < 24; ++i) centre[k] += corners[i].at[k] / 24.0f;
      for (int i = 0; i < 4; ++i) face[k] += c[i].at[k] / 4.0f;
    }
    float outward[3], du[3], dv[3];
    for (int k = 0; k < 3; ++k) {
      outward[k] = face[k] - centre[k];
      // Where u and v grow across the face: corners 0 -> 1 and 1 -> 2.
      du[k] = (c[1].at[k] - c[0].at[k]) * (c[1].u - c[0].u);
      dv[k] = (c[2].at[k] - c[1].at[k]) * (c[2].v - c[1].v);
    }
    EXPECT_EQ(c[0].v, c[1].v);  // the first edge is a row of the page
    EXPECT_EQ(c[1].u, c[2].u);  // the second a column
    const float cross[3] = {du[1] * dv[2] - du[2] * dv[1], du[2] * dv[0] - du[0] * dv[2], du[0] * dv[1] - du[1] * dv[0]};
    EXPECT_LT(cross[0] * outward[0] + cross[1] * outward[1] + cross[2] * outward[2], 0.0f);
    // v grows up every side face (the roof's and floor's are the page's
    // too, their up along the car).
    if (f < 4) {
      EXPECT_GT(dv[1], 0.0f);
    }
  }
}
