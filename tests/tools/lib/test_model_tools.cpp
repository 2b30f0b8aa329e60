/*
 * Checks the model listing twice on the same generated car pack: once by calling the command
 * function with a temporary stream, once by running the built program and looking at its exit
 * status and output. Both tests first save the pack to a temporary folder, because the command
 * takes a path and not bytes.
 */
#include "tools/lib/model_tools.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/common/run_program.h"
#include "tests/common/temp_dir.h"
#include "tools/lib/car_writer.h"
#include "tools/lib/save_bytes.h"

TEST(KilntoolModel, ListsTheReferenceCar) {
  testing_support::TempDir dir;
  const std::string path = (dir / "refcar.crp").string();
  ASSERT_TRUE(TOOLS_savebytes(path, tools::ReferenceCarModelPack()));
  FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  // The arguments begin at the file, with no program or command name before it, hence the count of
  // 1.
  char* argv[] = {const_cast<char*>(path.c_str())};
  EXPECT_EQ(KILNTOOL_model(1, argv, out), 0);
  // The listing was written through this same stream, so reading has to start again from its
  // beginning.
  std::rewind(out);
  std::string text;
  char buf[256];
  while (std::fgets(buf, sizeof buf, out)) text += buf;
  std::fclose(out);
  EXPECT_NE(text.find("method \"body\": 4 groups, 23 layers, 10 constants"), std::string::npos) << text;
  EXPECT_NE(text.find("material 1: method \"body\", variant 0, 0 constants, textures \"strp\""), std::string::npos);
  EXPECT_NE(text.find("LOD 7: 5 articles, 5 pieces"), std::string::npos);
  EXPECT_NE(text.find("contact points 16, window points 4"), std::string::npos);
  const std::vector<uint8_t> pack = tools::ReferenceCarModelPack();
  EXPECT_EQ(MODEL_fuzz(pack.data(), pack.size()), 1);
}

// The program on a sample car lists it without a report and exits 0; a pack
// that does not load as a model exits 1.
TEST(KilntoolModel, TheProgramLoadsASampleCarAndFailsOnABadOne) {
  testing_support::TempDir dir;
  const std::string good = (dir / "refcar.crp").string(), bad = (dir / "bad.crp").string();
  ASSERT_TRUE(TOOLS_savebytes(good, tools::ReferenceCarModelPack()));
  std::vector<uint8_t> cut = tools::ReferenceCarModelPack();
  // The first half keeps the pack's opening bytes, so the failure comes from missing data and not
  // from a missing file.
  cut.resize(cut.size() / 2);
  ASSERT_TRUE(TOOLS_savebytes(bad, cut));
  std::string out;
  // The single quotes keep a path with spaces together as one shell argument.
  EXPECT_EQ(testing_support::run_program("kilntool", "model '" + good + "'", &out), 0) << out;
  EXPECT_EQ(out.find("OUT OF MEMORY"), std::string::npos) << out;
  EXPECT_EQ(out.find("kilntool:"), std::string::npos) << out;
  EXPECT_NE(out.find("LOD 7: 5 articles, 5 pieces"), std::string::npos) << out;
  EXPECT_NE(testing_support::run_program("kilntool", "model '" + bad + "'", &out), 0) << out;
}
