// The sample data folder: its files, and a race set-up read from its
// "fe.txt" that makes the cars from its data.
#include <gtest/gtest.h>

#include <algorithm>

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

// The reference car's body shows its painted page upright and unmirrored
// on every face to a viewer outside: the page's first row (v = 0) along
// the face's upper edge and its first column (u = 0) along its left edge.
// Model space is left-handed (x, y up, z); each face's viewer-up and
// viewer-right are written out here: the sides upright, the roof read
// from behind (its top at -z, as the chase camera sees it), the floor
// from below with the same top.  The old body showed the driver's name
// upside down on every face.
TEST(CarWriter, TheBodysPageReadsUprightOnEveryFace) {
  const std::vector<tools::BodyCorner> corners = tools::CarWriter_BodyCorners();
  ASSERT_EQ(corners.size(), 24u);
  struct View {
    float up[3], right[3];
  };
  // Faces in the pack's order: front (+z), back (-z), +x, -x, roof, floor.
  const View views[6] = {{{0, 1, 0}, {-1, 0, 0}}, {{0, 1, 0}, {1, 0, 0}},  {{0, 1, 0}, {0, 0, 1}},
                         {{0, 1, 0}, {0, 0, -1}}, {{0, 0, -1}, {-1, 0, 0}}, {{0, 0, -1}, {1, 0, 0}}};
  const float outward[6][3] = {{0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
  auto dot = [](const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
  for (size_t f = 0; f < 6; ++f) {
    SCOPED_TRACE(f);
    const tools::BodyCorner* c = &corners[f * 4];
    // The four corners lie on the face the table names.
    const float plane = dot(c[0].at, outward[f]);
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(dot(c[i].at, outward[f]), plane);
    float top = -1e9f, bottom = 1e9f, left = 1e9f, right = -1e9f;
    for (int i = 0; i < 4; ++i) {
      top = std::max(top, dot(c[i].at, views[f].up));
      bottom = std::min(bottom, dot(c[i].at, views[f].up));
      right = std::max(right, dot(c[i].at, views[f].right));
      left = std::min(left, dot(c[i].at, views[f].right));
    }
    for (int i = 0; i < 4; ++i) {
      SCOPED_TRACE(i);
      const float h = dot(c[i].at, views[f].up), x = dot(c[i].at, views[f].right);
      EXPECT_FLOAT_EQ(c[i].v, h == top ? 0.0f : 1.0f);
      EXPECT_FLOAT_EQ(c[i].u, x == left ? 0.0f : 1.0f);
      EXPECT_TRUE(h == top || h == bottom);
      EXPECT_TRUE(x == left || x == right);
    }
  }
}
