// The single race's and the knockout's frontend scripts: they parse as
// scripts, name the choices they were given, and the sample folder holds
// the default ones; the input steps need their words.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "frontend/common/app/fe_script.h"
#include "tests/common/temp_dir.h"
#include "tools/lib/car_writer.h"
#include "tools/lib/fe_script_writer.h"

namespace {

using Steps = std::vector<std::vector<std::string>>;

// The index of the first step from `from` on equal to `step`, or the
// number of steps.
size_t Find(const Steps& steps, const std::vector<std::string>& step, size_t from = 0) {
  for (size_t i = from; i < steps.size(); ++i)
    if (steps[i] == step) return i;
  return steps.size();
}

}  // namespace

TEST(FEScriptWriter, TheSingleRaceNamesItsChoicesAndPressesRaceOnceBeforeTheNextRun) {
  struct Row {
    tools::FEScriptSingleRace race;
    const char* lapIndex;
  } rows[] = {
      {{"Ann", "othercar", "stadium", 3}, "2"},
      {{"Player", "refcar", "farmland", 1}, "0"},
      {{"Bo", "refcar", "farmland", 0}, "0"},  // fewer than one lap: one
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.race.profile);
    Steps steps;
    int32_t bad = -1;
    ASSERT_TRUE(FEScript_Parse(tools::FEScriptWriter_SingleRace(r.race), &steps, &bad)) << bad;
    const size_t name = Find(steps, {"text", "UserList.NameInput", r.race.profile});
    const size_t setup = Find(steps, {"page", "gamesetup"}, name);
    const size_t car = Find(steps, {"choose", "zMergedList.Car", r.race.car}, setup);
    const size_t track = Find(steps, {"choose", "Track1.Track", r.race.track}, setup);
    const size_t laps = Find(steps, {"index", "Track1.Laps", r.lapIndex}, setup);
    const size_t race = Find(steps, {"click", "ID_PLAY"}, std::max({car, track, laps}));
    const size_t next = Find(steps, {"wait", "run", "2"}, race);
    ASSERT_LT(race, steps.size());
    EXPECT_EQ(Find(steps, {"click", "ID_PLAY"}, race + 1), steps.size());  // one press races
    ASSERT_LT(next, steps.size());
    EXPECT_EQ(Find(steps, {"page", "gamesetup"}, next), next + 1);
    EXPECT_EQ(steps.back(), (std::vector<std::string>{"quit"}));
  }
}

// The knockout: the main menu's Knockout races, its opponents (counted
// from one, held to 1..7) and difficulty (held to 0..2) on the knockout
// page, back to the set-up page, the track of each race's slot (races held
// to 1..opponents), then the first race from the set-up page's Race and
// each later one from the knockout's race page that the race before opens;
// after the last one either that page, left for the set-up page, or (an
// ending given) the knockout page's message of the end, answered.
TEST(FEScriptWriter, TheKnockoutChoosesItsOpponentsOnItsPageBeforeRacing) {
  struct Row {
    tools::FEScriptKnockout knockout;
    const char* opponentIndex;
    const char* difficulty;
    int races;
  } rows[] = {
      {{"Ann", 3, 1, "refcar", "farmland", 2, "", ""}, "2", "1", 2},
      {{"Bo", 9, -4, "othercar", "stadium", 9, "", "bo"}, "6", "0", 7},
      {{"Cy", 0, 7, "refcar", "farmland", 2, "", ""}, "0", "2", 1},
      {{"Di", 2, 1, "refcar", "farmland", 0, "", ""}, "1", "1", 1},
      {{"Ed", 2, 0, "refcar", "farmland", 2, "Won it all", "ed"}, "1", "0", 2},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.knockout.profile);
    Steps steps;
    int32_t bad = -1;
    ASSERT_TRUE(FEScript_Parse(tools::FEScriptWriter_Knockout(r.knockout), &steps, &bad)) << bad;
    const size_t menu = Find(steps, {"click", "ID_KNOCKOUTRACESBUTTON"}, Find(steps, {"page", "mainmenu"}));
    const size_t page = Find(steps, {"page", "knockout"}, menu);
    const size_t opponents = Find(steps, {"index", "Game.NumKOOpponents", r.opponentIndex}, page);
    const size_t difficulty = Find(steps, {"index", "Game.Difficutly", r.difficulty}, page);
    const size_t setup = Find(steps, {"page", "gamesetup"}, std::max(opponents, difficulty));
    size_t chosen = Find(steps, {"choose", "zMergedList.Car", r.knockout.car}, setup);
    for (int race = 1; race <= r.races; ++race) {
      const std::string slot = "Track" + std::to_string(race);
      chosen = std::max(chosen, Find(steps, {"choose", slot + ".Track", r.knockout.track}, setup));
      chosen = std::max(chosen, Find(steps, {"index", slot + ".Laps", "0"}, setup));
    }
    ASSERT_LT(chosen, steps.size());
    EXPECT_EQ(Find(steps, {"choose", "Track" + std::to_string(r.races + 1) + ".Track", r.knockout.track}),
              steps.size());
    // The set-up page's Race once, before the first race only.
    const size_t first = Find(steps, {"click", "ID_PLAY"}, chosen);
    EXPECT_EQ(Find(steps, {"click", "ID_PLAY"}, first + 1), steps.size());
    size_t at = first;
    for (int race = 1; race <= r.races; ++race) {
      SCOPED_TRACE(race);
      const size_t next = Find(steps, {"wait", "run", std::to_string(race + 1)}, at);
      ASSERT_LT(next, steps.size());
      if (race == r.races && !r.knockout.ending.empty()) {
        EXPECT_EQ(Find(steps, {"page", "knockoutraceinfo"}, next), steps.size());
        at = next;
        break;
      }
      EXPECT_EQ(Find(steps, {"page", "knockoutraceinfo"}, next), next + 1);
      if (!r.knockout.shots.empty()) {
        EXPECT_EQ(Find(steps, {"shot", r.knockout.shots + std::to_string(race) + ".tga"}, next), next + 2);
      }
      if (race < r.races) {
        const size_t press = Find(steps, {"click", "ID_KORACE"}, next);
        EXPECT_LT(press, Find(steps, {"wait", "run", std::to_string(race + 2)}, next));
      } else {
        EXPECT_EQ(Find(steps, {"click", "ID_KORACE"}, next), steps.size());
        EXPECT_LT(Find(steps, {"click", "ID_BACK"}, next), Find(steps, {"page", "gamesetup"}, next));
        EXPECT_LT(Find(steps, {"page", "gamesetup"}, next), steps.size());
      }
      at = next + 1;
    }
    if (!r.knockout.ending.empty()) {
      const std::vector<std::string> ending = {"Won", "it", "all"};
      auto with = [&ending](std::vector<std::string> head) {
        head.insert(head.end(), ending.begin(), ending.end());
        return head;
      };
      const size_t seen = Find(steps, with({"wait", "dialog"}), at);
      const size_t answered = Find(steps, with({"answer"}), seen);
      ASSERT_LT(answered, steps.size());
      EXPECT_EQ(Find(steps, {"shot", r.knockout.shots + "end.tga"}, seen), seen + 1);
      EXPECT_EQ(Find(steps, {"page", "knockout"}, answered), answered + 1);
    }
    EXPECT_EQ(Find(steps, {"wait", "run", std::to_string(r.races + 2)}), steps.size());
    EXPECT_EQ(steps.back(), (std::vector<std::string>{"quit"}));
  }
}

TEST(FEScriptWriter, TheSampleFolderHoldsTheDefaultScripts) {
  testing_support::TempDir dir("fescript");
  ASSERT_TRUE(tools::WriteSampleDataFolder(dir.str()));
  auto text = [&dir](const char* name) {
    std::ifstream in(dir.str() + "/" + name);
    return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  };
  EXPECT_EQ(text("singlerace.fes"), tools::FEScriptWriter_SingleRace(tools::FEScriptSingleRace{}));
  EXPECT_EQ(text("knockout.fes"), tools::FEScriptWriter_Knockout(tools::FEScriptKnockout{}));
}

// The input steps parse with their words; a key the script cannot name, or
// a wait short of its control, is a bad line.
TEST(FEScriptParse, InputStepsNeedTheirWords) {
  struct Row {
    const char* text;
    int32_t badLine;  // 0: parses
  } rows[] = {
      {"key ESCAPE\nkey b\nkey ENTER\nkey SPACE\nkey BACKSPACE\n", 0},
      {"mouse ID_COLOUR\nwait open ID_COLOUR\nwait closed ID_COLOUR\n", 0},
      {"wait hidden ID_RESUME\nwait disabled ID_PLAYGAMEBUTTON\nwait dialog Quit the game?\n", 0},
      {"key ESCAPE\nkey F13\n", 2},
      {"key\n", 1},
      {"mouse\n", 1},
      {"page gamesetup\nwait open\n", 2},
      {"wait dialog\n", 1},
      {"hover ID_CAMSLOT1\nwait help Moves the choice.\nwait index Camera.Current 2\n", 0},
      {"hover\n", 1},
      {"wait help\n", 1},
      {"wait index Camera.Current\n", 1},
      {"press ID_NAMEINPUT\ntype Ann\nwait text UserList.NameInput Ann\n", 0},
      {"type\n", 1},
      {"press\n", 1},
      {"wait text UserList.NameInput\n", 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    Steps steps;
    int32_t bad = 0;
    EXPECT_EQ(FEScript_Parse(r.text, &steps, &bad), r.badLine == 0);
    if (r.badLine) {
      EXPECT_EQ(bad, r.badLine);
    }
  }
}
