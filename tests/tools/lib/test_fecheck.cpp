// fecheck on the sample data folder: the templates with their parts and
// states, the sample layout's controls, a layout that names an id no
// template has, and what the game would warn about or draw blank.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "frontend/fert/window.h"
#include "kiln/cmn/error.h"
#include "kiln/cmn/filesys.h"
#include "kiln/pc/datapath.h"
#include "tests/common/layout_damage.h"
#include "tests/common/run_program.h"
#include "tests/common/temp_dir.h"
#include "tools/lib/car_writer.h"
#include "tools/lib/fe_art.h"
#include "tools/lib/fe_controls.h"
#include "tools/lib/fe_layout_writer.h"
#include "tools/lib/save_bytes.h"

namespace {

class FeCheck : public ::testing::Test {
 protected:
  int Run(std::string* out) { return testing_support::run_program("fecheck", "'" + tmp_.str() + "'", out); }
  // The sample pages, their common controls and the fonts they name.
  bool WriteSamplePages() {
    return tools::FeLayoutWriter_WriteSampleFiles(tmp_.str()) && tools::FEControls_WriteSampleFiles(tmp_.str()) &&
           tools::FEArt_WriteSampleFiles(tmp_.str() + "/art/");
  }
  testing_support::TempDir tmp_{"fecheck"};
};

// Files of a folder with the extension.
int Count(const std::string& dir, const char* extension) {
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().extension() == extension) ++n;
  return n;
}

TEST_F(FeCheck, ListsTheSampleTemplatesAndLayout) {
  // The sample pages are drawn with the common controls.
  ASSERT_TRUE(WriteSamplePages());
  std::string out;
  ASSERT_EQ(Run(&out), 0) << out;
  const std::string counts = "templates in fe/templates/: " +
                             std::to_string(Count(tmp_.str() + "/fe/templates", ".ctr")) + " control, " +
                             std::to_string(Count(tmp_.str() + "/fe/templates", ".scr")) +
                             " screen; layouts in fe/layouts/: " +
                             std::to_string(Count(tmp_.str() + "/fe/layouts", ".lay")) + "\n";
  EXPECT_NE(out.find(counts), std::string::npos) << counts << "\nin:\n" << out;
  for (const char* line : {
           "control template VLX5.Button\n  part bg RECT\n  part hi RECT\n  part caption TEXT\n  part data DATA\n"
           "  state normal: bg caption\n  state hover: bg hi caption\n",
           "control template VLX5.Control\n",
           "control template VLX5.InputBox\n",
           "screen template SCREEN.Plain\n  part data DATA\n",
           "control template VLX5.CASHPANEL\n  part bg RECT\n  state normal: bg\n  state hidden:",
           "layout bottombar.lay\n  background (unnamed)\n"
           "  control ID_BACKBUTTON at 10,445 to 110,475 state 0\n"
           "  control ID_OPTIONSBUTTON at 115,445 to 215,475 state 0\n"
           "  control ID_PLAYGAMEBUTTON at 530,445 to 630,475 state 0\n"
           "  control ID_EXITBUTTON at 425,445 to 525,475 state 0\n"
           "  control ID_CASHBKGD at 225,445 to 315,475 state 0\n"
           "  control ID_ACCOUNTTHINGY at 320,445 to 410,475 state 0\n",
           "layout sample.lay\n",
           "  control ID_BUTTON_A at 100,100 to 220,140 state 0\n"
           "  control ID_BUTTON_B at 160,120 to 280,160 state 0\n"
           "  control ID_BUTTON_C at 220,140 to 340,180 state 0\n"
           "  control ID_NAME at 100,300 to 300,330 state 0\n"
           "  control ID_SPACER at 400,300 to 450,350 state 0\n",
       })
    EXPECT_NE(out.find(line), std::string::npos) << line << "\nin:\n" << out;
  EXPECT_EQ(out.find("no template"), std::string::npos) << out;
  EXPECT_EQ(out.find("Warning"), std::string::npos) << out;
}

TEST_F(FeCheck, TheControlsScreenNamesOnlyTemplatesItHas) {
  ASSERT_TRUE(WriteSamplePages());
  std::string out;
  ASSERT_EQ(Run(&out), 0) << out;
  for (const char* line : {
           "layout controls.lay\n",
           "  control ID_SETPLUS at 328,50 to 352,74 state 0\n",
           "  control ID_SLIDER at 160,130 to 408,146 state 0\n",
           "  control ID_TABS at 20,236 to 250,260 state 0\n",
           "  control ID_BACKDROP at 0,0 to 640,480 state 0\n",
           "layout ctltabs.lay\n  background (unnamed)\n  control ID_TAB1 at 0,0 to 100,24 state 2\n",
           "control template VLX5.HorizontalSlider\n  part decrement_button RECT\n  part track RECT\n",
       })
    EXPECT_NE(out.find(line), std::string::npos) << line << "\nin:\n" << out;
  EXPECT_EQ(out.find("no template"), std::string::npos) << out;
  EXPECT_EQ(out.find("Warning"), std::string::npos) << out;
}

TEST_F(FeCheck, ListsIdsNoTemplateHas) {
  ASSERT_TRUE(tools::FeLayoutWriter_WriteSampleFiles(tmp_.str()));
  tools::FeLayout l = tools::FeLayoutWriter_SampleLayout();
  l.screen.id = "SCREEN.Gone";
  l.controls.push_back({"Extra", "VLX5.Gone", "ID_EXTRA", "", {}});
  const std::string text = tools::FeLayoutWriter_Layout(l);
  ASSERT_TRUE(TOOLS_savebytes(tmp_.str() + "/fe/layouts/broken.lay", std::vector<uint8_t>(text.begin(), text.end())));
  std::string out;
  EXPECT_EQ(Run(&out), 1) << out;
  EXPECT_NE(out.find("layout broken.lay\n"), std::string::npos) << out;
  EXPECT_NE(out.find("  no template: SCREEN.Gone (section screen)\n  no template: VLX5.Gone (section Extra)\n"),
            std::string::npos)
      << out;
}

// The whole sample data set checks clean, and nothing is reported on the
// way (the templates are read through the file system, started first).
TEST_F(FeCheck, TheWholeSampleIsClean) {
  ASSERT_TRUE(tools::WriteSampleDataFolder(tmp_.str()));
  std::string out;
  EXPECT_EQ(Run(&out), 0) << out;
  for (const char* word : {"FILE_", "Warning", "fecheck:", "not loaded", "no part", "no template", "reported:"})
    EXPECT_EQ(out.find(word), std::string::npos) << word << "\nin:\n" << out;
}

// What the game would warn about (and draw without): exit status 1 and the
// line that says what.
TEST_F(FeCheck, WhatTheGameWouldWarnAboutExitsOne) {
  const std::string huge = "[control]\n" + std::string(size_t(1) << 20, '#') + "\n";
  std::string noise(4096, '\0');
  std::mt19937 draw(82);
  for (char& c : noise) c = char(draw());
  const struct {
    const char* name;
    const char* file;  // written (or, with `from`, changed) under the folder
    const char* from;
    std::string text;
    const char* printed;
  } cases[] = {
      {"font missing", "fe/templates/listbox.ctr", "univers10b.ffn", "nosuch.ffn",
       "font not loaded: \"art/nosuch.ffn\" (part label)"},
      {"font not a font", "fe/templates/listbox.ctr", "univers10b.ffn", "legal.fsh",
       "font not loaded: \"art/legal.fsh\" (part label)"},
      {"list without its box", "fe/templates/listbox.ctr", "backrect", "boxrect",
       "no part backrect, which a VLX5.ListBox needs"},
      {"layout over the cap", "fe/layouts/huge.lay", nullptr, huge,
       "huge.lay is 1048587 bytes, over 1048576: left out"},
      {"template over the cap", "fe/templates/huge.ctr", nullptr, huge,
       "huge.ctr is 1048587 bytes, over 1048576: left out"},
      // The game leaves the page out (a page it cannot go to, or start from).
      {"layout of random bytes", "fe/layouts/noise.lay", nullptr, noise, "noise.lay is damaged (byte "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(tmp_.path());
    ASSERT_TRUE(WriteSamplePages());
    const std::string path = tmp_.str() + "/" + c.file;
    std::string text = c.text;
    if (c.from) {
      std::ifstream in(path);
      text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      size_t at = text.find(c.from);
      ASSERT_NE(at, std::string::npos);
      for (; at != std::string::npos; at = text.find(c.from, at + 1)) text.replace(at, strlen(c.from), c.text);
    }
    ASSERT_TRUE(TOOLS_savebytes(path, std::vector<uint8_t>(text.begin(), text.end())));
    std::string out;
    EXPECT_EQ(Run(&out), 1) << out;
    EXPECT_NE(out.find(c.printed), std::string::npos) << c.printed << "\nin:\n" << out;
  }
}

TEST_F(FeCheck, RefusesABadCommandLine) {
  std::string out;
  EXPECT_EQ(testing_support::run_program("fecheck", "", &out), 2);
  EXPECT_NE(out.find("usage: fecheck DIR"), std::string::npos);
}

// A damaged page the game leaves out (its start page: the game says so and
// exits 1) is refused here too, with the line that says what.
TEST_F(FeCheck, ADamagedOrUnreadablePageExitsOne) {
  std::vector<uint8_t> noise(256);
  std::mt19937 draw(90);
  for (uint8_t& c : noise) c = uint8_t(draw());
  const struct {
    const char* name;
    std::vector<uint8_t> tail;  // written over the layout from byte 400; empty: a folder instead
    const char* printed;
  } cases[] = {
      {"three NUL bytes at byte 400", {0, 0, 0}, "gamesetup.lay is damaged (byte 400, 0x00, is not text): left out"},
      {"random bytes after a real first part", noise, "gamesetup.lay is damaged (byte "},
      {"a folder in its place", {}, "gamesetup.lay cannot be read (a folder, or a file that cannot be opened)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(tmp_.path());
    ASSERT_TRUE(WriteSamplePages());
    const std::string path = tmp_.str() + "/fe/layouts/gamesetup.lay";
    if (c.tail.empty()) {
      std::filesystem::remove(path);
      std::filesystem::create_directory(path);
    } else {
      std::ifstream in(path, std::ios::binary);
      std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      ASSERT_GE(bytes.size(), 400 + c.tail.size());
      std::copy(c.tail.begin(), c.tail.end(), bytes.begin() + 400);
      ASSERT_TRUE(TOOLS_savebytes(path, bytes));
    }
    std::string out;
    EXPECT_EQ(Run(&out), 1) << out;
    EXPECT_NE(out.find(c.printed), std::string::npos) << c.printed << "\nin:\n" << out;
    EXPECT_EQ(out.find("layout gamesetup.lay\n"), std::string::npos) << "the page is listed as if whole\n" << out;
  }
}

// The game and fecheck judge every damaged page alike: a page the game
// leaves out or tells the player is damaged is a page fecheck fails on, and
// a page the game shows whole (a byte-order mark first, read as nothing)
// fecheck passes.  The game's verdict comes from its layout loader (the
// layout cache as a frontend run builds it), the tool's from its exit status.
TEST_F(FeCheck, TheGameAndTheToolJudgeEveryDamagedPageAlike) {
  using testing_support::LayoutVerdict;
  const char* const kVerdicts[] = {"shown whole", "shown, the player told what it lost", "left out, the player told"};
  const char* const pages[] = {"gamesetup", "bottombar", "second", "trackrecords"};
  ASSERT_TRUE(WriteSamplePages());
  const std::string root = tmp_.str() + "/";
  for (const char* page : pages) {
    const std::string path = root + tools::kFeSampleLayoutDir + page + ".lay";
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> original((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(original.size(), 500u) << page;
    for (const auto& kind : testing_support::LayoutDamageKinds()) {
      SCOPED_TRACE(std::string(page) + ", " + kind.name);
      ASSERT_TRUE(TOOLS_savebytes(path, kind.damage(original)));
      // The game's loader, as a frontend run starts it over this folder.
      LayoutVerdict game = testing_support::kLayoutWhole;
      std::string lost;
      {
        if (!FILESYS_ready()) FILESYS_init(0, 0, 0);
        DataPaths_SetRoots(root.c_str(), "");
        const uint64_t warnings = KILN_warningcount();
        FERT_Start(tools::kFeSampleTemplateDir, "art/");
        LayoutCache_SetDirectory(tools::kFeSampleLayoutDir);
        LayoutCache_Build();
        const std::string key = std::string(tools::kFeSampleLayoutDir) + page + ".lay";
        if (!LayoutCache_Find(key)) game = testing_support::kLayoutLeftOut;
        else if (const std::string* d = LayoutCache_Damage(key)) game = testing_support::kLayoutToldDamaged, lost = *d;
        // Whatever it judges, it warns of it.
        EXPECT_EQ(KILN_warningcount() > warnings, game != testing_support::kLayoutWhole);
        LayoutCache_Free();
        FERT_Stop();
        DataPaths_Shutdown();
      }
      std::string out;
      const int tool = Run(&out);
      std::printf("%-13s %-44s game: %-38s fecheck: exit %d\n", page, kind.name, kVerdicts[game], tool);
      EXPECT_EQ(game, kind.verdict) << kVerdicts[game] << " " << lost;
      EXPECT_EQ(tool, game == testing_support::kLayoutWhole ? 0 : 1) << out;
      if (game == testing_support::kLayoutToldDamaged) {
        EXPECT_NE(out.find(std::string(page) + ".lay is damaged: it " + lost), std::string::npos) << out;
        // Told as what it is.
        if (kind.told) {
          EXPECT_NE(lost.find(kind.told), std::string::npos) << lost;
        }
      }
      // A control's section read first (the screen's header not read) names
      // a template the folder has: not listed as one it lacks.
      if (std::string(kind.name) == "its first header indented") {
        EXPECT_EQ(out.find("no template:"), std::string::npos) << out;
        EXPECT_NE(out.find("  no screen: the first section read, "), std::string::npos) << out;
      }
    }
    ASSERT_TRUE(TOOLS_savebytes(path, original));
  }
}

}  // namespace
