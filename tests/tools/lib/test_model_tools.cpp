#include "tools/lib/model_tools.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/common/temp_dir.h"
#include "tools/lib/car_writer.h"
#include "tools/lib/save_bytes.h"

TEST(KilntoolModel, ListsTheReferenceCar) {
  testing_support::TempDir dir;
  const std::string path = (dir / "refcar.crp").string();
  ASSERT_TRUE(TOOLS_savebytes(path, tools::ReferenceCarModelPack()));
  FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  char* argv[] = {const_cast<char*>(path.c_str())};
  EXPECT_EQ(KILNTOOL_model(1, argv, out), 0);
  std::rewind(out);
  std::string text;
  char buf[256];
  while (std::fgets(buf, sizeof buf, out)) text += buf;
  std::fclose(out);
  EXPECT_NE(text.find("method \"body\": 4 groups, 21 layers, 8 constants"), std::string::npos) << text;
  EXPECT_NE(text.find("material 1: method \"body\", variant 0, 0 constants, textures \"strp\""), std::string::npos);
  EXPECT_NE(text.find("LOD 7: 5 articles, 5 pieces"), std::string::npos);
  EXPECT_NE(text.find("contact points 16, window points 4"), std::string::npos);
  const std::vector<uint8_t> pack = tools::ReferenceCarModelPack();
  EXPECT_EQ(MODEL_fuzz(pack.data(), pack.size()), 1);
}
