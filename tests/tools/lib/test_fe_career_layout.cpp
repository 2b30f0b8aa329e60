// The career's sample data: every career movie decodes as frames of its own
// flat colour, the colours tell the movies apart, and fecheck finds a
// template for every control of the career pages.
#include "tools/lib/fe_career_layout.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tests/common/run_program.h"
#include "tests/common/temp_dir.h"
#include "tools/lib/fe_art.h"
#include "tools/lib/fe_controls.h"
#include "tools/lib/fe_menus.h"
#include "tools/lib/mad_writer.h"

namespace {

// Decodes each movie and compares it with a flat frame rebuilt from the movie's colour pair, so
// both the encoding and the choice of colour are checked.
TEST(FECareerSample, MoviesAreFlatFramesOfTheirOwnColour) {
  std::set<uint32_t> pairs;
  for (const std::string& name : tools::FECareer_MovieNames()) {
    SCOPED_TRACE(name);
    tools::MadFrames frames;
    ASSERT_TRUE(tools::MadDecode(tools::FECareer_Movie(name), &frames));
    EXPECT_EQ(frames.width, tools::kFECareerMovieWidth);
    EXPECT_EQ(frames.height, tools::kFECareerMovieHeight);
    ASSERT_EQ(frames.frames.size(), size_t(tools::kFECareerMovieFrames));
    const uint32_t pair = tools::FECareer_MoviePair(name);
    for (const auto& f : frames.frames)
      EXPECT_EQ(f, tools::MadFlatFrame(tools::kFECareerMovieWidth, tools::kFECareerMovieHeight, pair));
    pairs.insert(pair);
  }
  // The set drops duplicates, so equal sizes mean that no two movies share a colour pair.
  EXPECT_EQ(pairs.size(), tools::FECareer_MovieNames().size());
}

// Writes the layouts, controls, menus, career pages and fonts into one folder, since fecheck
// resolves templates and fonts across all of them. A template or font it cannot find makes it exit
// with 1.
TEST(FECareerSample, FecheckFindsEveryCareerTemplate) {
  testing_support::TempDir tmp{"career"};
  ASSERT_TRUE(tools::FeLayoutWriter_WriteSampleFiles(tmp.str()));
  ASSERT_TRUE(tools::FEControls_WriteSampleFiles(tmp.str()));
  ASSERT_TRUE(tools::FEMenus_WriteSampleFiles(tmp.str()));
  ASSERT_TRUE(tools::FECareer_WriteSampleFiles(tmp.str()));
  ASSERT_TRUE(tools::FEArt_WriteSampleFiles(tmp.str() + "/art/"));  // the fonts the templates name
  std::string out;
  ASSERT_EQ(testing_support::run_program("fecheck", "'" + tmp.str() + "'", &out), 0) << out;
  for (const tools::FeSampleLayout& l : tools::FECareer_Layouts()) {
    std::string lower = l.file;
    // The cast matters because tolower is undefined for negative char values other than EOF.
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_NE(out.find("layout " + lower + "\n"), std::string::npos) << l.file;
  }
  // The first string spans several lines, so it also fixes the order of the template's parts: the
  // rectangle, then the shape.
  for (const char* line : {"control template VLX5.MOVIECIRCLE\n  part stencilshape1 RECT\n  part stencilshape2 SHAPE\n",
                           "  control ID_OPENING at 112,60 to 528,372 state 0\n",
                           "  control ID_CREDITSCIRCLE at 192,80 to 448,336 state 0\n"})
    EXPECT_NE(out.find(line), std::string::npos) << line << "\nin:\n" << out;
  EXPECT_EQ(out.find("no template"), std::string::npos) << out;
  EXPECT_EQ(out.find("Warning"), std::string::npos) << out;
}

}  // namespace
