// The sample data's HUD: every text id the HUD asks for is in the sample
// text table (in each of its languages), and the sample layout's trays,
// as the gauges make them with the sample fonts, lie on the display and
// apart from each other at 640x480 and at the wide modes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "game/common/hud/hud_gauge_dial.h"
#include "game/common/hud/hud_overlay_factory.h"
#include "game/common/hud/hud_text_ids.h"
#include "kiln/cmn/loc.h"
#include "tests/game/common/hud/hud_gauge_fixture.h"
#include "tools/lib/hud_art.h"
#include "tools/lib/hud_gauge_writer.h"
#include "tools/lib/hud_writer.h"
#include "tools/lib/list_writer.h"

namespace gauge_test {
namespace {

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The numbers the HUD's sources name as text ids: the values of their
// kText.../kHudText... constants and any id of the panels' range written
// as a bare number.
std::set<int32_t> IdsInHudSources() {
  std::set<int32_t> ids;
  const std::regex named(R"(\bk(?:Hud)?Text(\w*)\s*=\s*(\d+))"), bare(R"(\b(18[0-9]{3})\b)");
  for (const auto& e : std::filesystem::directory_iterator(std::string(CORVANE_SOURCE_DIR) + "/game/common/hud")) {
    std::ifstream in(e.path());
    std::string line;
    while (std::getline(in, line)) {
      line = line.substr(0, line.find("//"));
      for (std::sregex_iterator m(line.begin(), line.end(), named), end; m != end; ++m)
        if ((*m)[1].str().rfind("Align", 0) != 0) ids.insert(std::stoi((*m)[2].str()));
      for (std::sregex_iterator m(line.begin(), line.end(), bare), end; m != end; ++m) ids.insert(std::stoi((*m)[1].str()));
    }
  }
  return ids;
}

TEST(HudSampleText, TheSampleTableHoldsEveryIdTheHudAsksFor) {
  const std::vector<int32_t> asked = HudText_Ids();
  // The list is the sources' own: every id they name is on it.
  for (const int32_t id : IdsInHudSources())
    EXPECT_TRUE(std::binary_search(asked.begin(), asked.end(), id)) << "id " << id << " is not in HudText_Ids()";
  // The issue's missing labels are among them.
  for (const int32_t id : {10, 11, 17, 18, 19, 20, 21, 22, 23, 24, 18144, 18145, 18146, 18182, 18193})
    EXPECT_TRUE(std::binary_search(asked.begin(), asked.end(), id)) << id;

  testing_support::TempDir dir("hudloc");
  ASSERT_TRUE(HudWriter_WriteText(dir.str() + "/hud.loc"));
  std::vector<uint8_t> bytes = ReadFile(dir.str() + "/hud.loc");
  LocStringBank bank;
  ASSERT_TRUE(LOC_open(&bank, bytes.data(), bytes.size()));
  const int32_t languages = LOC_getstate(&bank, LOC_STATE_LANGUAGES);
  ASSERT_GE(languages, 2);
  for (int32_t lang = 0; lang < languages; ++lang) {
    LOC_setstate(&bank, LOC_STATE_LANGUAGE, lang);
    for (const int32_t id : asked) {
      const char* s = LOC_getstring(&bank, id);
      EXPECT_TRUE(s && *s) << "language " << lang << " has no text " << id;
    }
    // The Escape question of every race of the menus (a race run alone is
    // a network game of one player) does not speak of a network race.
    const std::string quit = LOC_getstring(&bank, kTextNetQuit) ? LOC_getstring(&bank, kTextNetQuit) : "";
    for (const char* word : {"network", "reseau"}) EXPECT_EQ(quit.find(word), std::string::npos) << quit;
  }
}

// The menus hand the race the chosen car's gauge words: every sample car's
// dial and needle styles are images of the sample sheets, and its dials
// count as the sample faces are drawn.
TEST(HudSampleDials, EverySampleCarsDialsAreImagesOfTheSampleSheets) {
  testing_support::TempDir dir("huddials");
  ASSERT_TRUE(HudGaugeWriter_WriteFolder(dir.str()));
  ASSERT_TRUE(HudArt_WriteSheets(dir.str()));
  auto imageIn = [&](const char* sheet, int32_t index) {
    const std::vector<uint8_t> bytes = ReadFile(dir.str() + "/" + sheet + ".fsh");
    HudSheetImage img;
    const bool ok = HudSheet_Inspect(bytes.data(), bytes.size(), index, false, &img);
    testing_support::clear_errors();
    return ok;
  };
  int16_t art[18];
  HudArt_CarGaugeWords(art);
  for (const CarListEntry& car : tools::ListWriter_SampleCars()) {
    const int16_t* g = car.gauges;
    for (const char* sheet : {"speedK", "speedKN"}) EXPECT_TRUE(imageIn(sheet, g[0])) << car.modelCode << " " << sheet;
    for (const char* sheet : {"speedM", "speedMN"}) EXPECT_TRUE(imageIn(sheet, g[6])) << car.modelCode << " " << sheet;
    for (const char* sheet : {"tach", "tachN"}) EXPECT_TRUE(imageIn(sheet, g[12])) << car.modelCode << " " << sheet;
    for (const char* sheet : {"needle", "needle2"}) EXPECT_TRUE(imageIn(sheet, g[14])) << car.modelCode << " " << sheet;
    EXPECT_TRUE(std::equal(g, g + 18, art)) << car.modelCode << ": dials unlike the faces drawn";
  }
  // The faces are drawn for the angles the words give.
  const std::string lines = HudArt_DialSetupLines();
  EXPECT_NE(lines.find("TACHTOTALUNITS = " + std::to_string(art[13])), std::string::npos) << lines;
  EXPECT_NE(lines.find("SPEEDOSTARTANGLE = " + std::to_string(art[3])), std::string::npos) << lines;
}

// Every figure of the sample faces (the rev counter, km/h, mph; day and
// night) stands on the face and at least two pixels clear of the next one:
// three-figure speeds close together ran into each other.
TEST(HudSampleDials, EveryFacesFiguresStandApart) {
  for (const bool night : {false, true})
    for (const HudDialFace& face : HudArt_SampleFaces(night)) {
      SCOPED_TRACE(face.label);
      const std::vector<HudDialFigure> figures = HudArt_DialFigures(face);
      ASSERT_GE(figures.size(), 5u);
      for (size_t i = 0; i < figures.size(); ++i) {
        const HudDialFigure& a = figures[i];
        EXPECT_GE(a.x, 0) << a.text;
        EXPECT_LE(a.x + a.w, face.size) << a.text;
        for (size_t j = i + 1; j < figures.size(); ++j) {
          const HudDialFigure& b = figures[j];
          constexpr int32_t kGap = 2;
          const bool apart = a.x + a.w + kGap <= b.x || b.x + b.w + kGap <= a.x || a.y + a.h + kGap <= b.y ||
                             b.y + b.h + kGap <= a.y;
          EXPECT_TRUE(apart) << a.text << " at " << a.x << "," << a.y << " and " << b.text << " at " << b.x << ","
                             << b.y;
        }
      }
    }
}

// ---- trays ----

int32_t gW = 640, gH = 480;
void Size(int32_t* w, int32_t* h) { *w = gW, *h = gH; }

struct TrayRect {
  const char* name;
  int32_t x, y, w, h;
};

class HudSampleLayout : public GaugeTest {
 protected:
  void SetUp() override {
    GaugeTest::SetUp();
    ASSERT_TRUE(HudWriter_WriteText((tmp_ / "hud" / "hud.loc").string()));
    ASSERT_TRUE(HudGaugeWriter_WriteTypefaceFonts((tmp_ / "hud").string()));
    ASSERT_TRUE(HudArt_WriteSheets((tmp_ / "hud").string()));
    HudOverlayEnv env;
    env.frames = Frames;
    env.displaySize = Size;
    env.replay = Replay;
    env.spaceDown = NoSpace;
    HudOverlay_SetEnv(env);
    // A full field: the opponent list at its tallest.
    for (int i = kCars; i < 8; ++i) gCarLists.racers[i] = gCarLists.racers[i % kCars];
    gCarLists.racerCount = 8;
  }
  void TearDown() override {
    gW = 640, gH = 480;
    GaugeTest::TearDown();
  }
  // The gauges' trays at the display size, in the sample layout (the
  // default files, "Config 1", adapted to the display on first use).
  std::vector<TrayRect> Trays(int32_t w, int32_t h) {
    gW = w, gH = h;
    while (HudLayout_References() > 0) HudLayout_Release();
    HudLayout_Acquire("", 0, w, h);
    HudLayout_ShowHud();
    struct Made {
      const char* name;
      HudOverlayClass cls;
    };
    const Made made[] = {{"gear", HudOverlayClass::Gear},          {"speed", HudOverlayClass::Speed},
                         {"time", HudOverlayClass::Time},          {"split times", HudOverlayClass::MultiTime},
                         {"damage rows", HudOverlayClass::TextDamage}, {"positions", HudOverlayClass::Position},
                         {"damage picture", HudOverlayClass::GraphicDamage},
                         {"speedometer", HudOverlayClass::Speedometer}, {"tach", HudOverlayClass::Tach},
                         {"digital tach", HudOverlayClass::TachDigital}, {"map", HudOverlayClass::TrackMap},
                         {"leader", HudOverlayClass::Leader},      {"mirror", HudOverlayClass::Rearview}};
    std::vector<TrayRect> out;
    for (const Made& m : made) {
      std::unique_ptr<HOverlay> o(HudOverlayFactory_Create(m.cls, HudOverlayArgs{}));
      auto* tray = dynamic_cast<HTray*>(o.get());
      if (!tray) {
        ADD_FAILURE() << m.name << " is not a tray";
        continue;
      }
      tray->ApplyLayout();
      TrayRect r{m.name, 0, 0, 0, 0};
      tray->GetHomePos(&r.x, &r.y);
      tray->GetSize(&r.w, &r.h);
      out.push_back(r);
    }
    return out;
  }
};

// Relative luminance of an RGB colour (sRGB), and the contrast of two.
double Luminance(uint32_t rgb) {
  double l = 0;
  const double weight[3] = {0.2126, 0.7152, 0.0722};
  for (int k = 0; k < 3; ++k) {
    const double c = double((rgb >> (16 - 8 * k)) & 255) / 255.0;
    l += weight[k] * (c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
  }
  return l;
}
// `top` (ARGB) over the opaque `under`.
uint32_t Over(uint32_t top, uint32_t under) {
  const uint32_t a = top >> 24;
  uint32_t out = 0;
  for (int s = 0; s < 24; s += 8)
    out |= ((((top >> s) & 255) * a + ((under >> s) & 255) * (255 - a)) / 255) << s;
  return out;
}

// Every sample layout starts with figures that read on its panels: the
// display colour over the panel (itself over a black scene) at 4.5 : 1 or
// more.
TEST_F(HudSampleLayout, EveryLayoutsFiguresStandOutFromItsPanels) {
  Open();
  const HudFiles files = HudWriter_Templates();
  ASSERT_FALSE(files.pairs.empty());
  for (const HudRecordPair& p : files.pairs) {
    HudLayout_SetDispCols(p.options.words[8]);
    const uint32_t panel = Over(p.layout.colour, 0), figure = Over(HudLayout_GetDispColour(), panel);
    const double a = Luminance(figure), b = Luminance(panel);
    EXPECT_GE((std::max(a, b) + 0.05) / (std::min(a, b) + 0.05), 4.5)
        << p.layout.name << ": " << std::hex << figure << " on " << panel;
  }
}

TEST_F(HudSampleLayout, TraysLieOnTheDisplayApartFromEachOther) {
  Open();
  const std::pair<int32_t, int32_t> modes[] = {{640, 480}, {800, 600}, {1024, 768}, {854, 480}, {1280, 720}, {1920, 1080}};
  for (const auto& [w, h] : modes) {
    const std::vector<TrayRect> trays = Trays(w, h);
    ASSERT_EQ(trays.size(), 13u);
    for (const TrayRect& r : trays) {
      EXPECT_TRUE(r.w > 0 && r.h > 0 && r.x >= 0 && r.y >= 0 && r.x + r.w <= w && r.y + r.h <= h)
          << w << "x" << h << " " << r.name << " at " << r.x << "," << r.y << " " << r.w << "x" << r.h;
    }
    for (size_t i = 0; i < trays.size(); ++i)
      for (size_t j = i + 1; j < trays.size(); ++j) {
        const TrayRect &a = trays[i], &b = trays[j];
        const bool apart = a.x + a.w <= b.x || b.x + b.w <= a.x || a.y + a.h <= b.y || b.y + b.h <= a.y;
        EXPECT_TRUE(apart) << w << "x" << h << ": " << a.name << " (" << a.x << "," << a.y << " " << a.w << "x"
                           << a.h << ") overlaps " << b.name << " (" << b.x << "," << b.y << " " << b.w << "x"
                           << b.h << ")";
      }
  }
}

}  // namespace
}  // namespace gauge_test
