/*
 * Builds frontend scripts as plain text, one command a line, that walk the menus from a new
 * profile through a race or a knockout and then quit. Both builders bring their numbers into range
 * first, then append commands in the order the menus are met, so the order of the appends is the
 * order of the walk. They share the opening that makes the profile, and keep no state between
 * calls. The sample writer saves each builder's result for a default-constructed description.
 */
#include "tools/lib/fe_script_writer.h"

#include <vector>

#include "tools/lib/save_bytes.h"

namespace tools {

namespace {

// The first Run's profiles page: makes the profile `profile`, which opens
// the race set-up page.
std::string CreateProfile(const std::string& profile) {
  // Ends on the set-up page and with a line break, so a caller can append that page's commands
  // directly.
  return "page selectname\ntext UserList.NameInput " + profile + "\nclick ID_CREATEPLAYEROKBUTTON\npage gamesetup\n";
}

}  // namespace

std::string FEScriptWriter_SingleRace(const FEScriptSingleRace& race) {
  // Keeps the list index below from going negative: 0 or -3 laps become 1, index 0. There is no
  // upper limit here.
  const int laps = race.laps < 1 ? 1 : race.laps;
  std::string s;
  s += "# A single race from the menus: profile \"" + race.profile + "\", " + race.car + " on " + race.track +
       ", " + std::to_string(laps) + (laps == 1 ? " lap" : " laps") + ".\n";
  s += CreateProfile(race.profile);
  s += "choose zMergedList.Car " + race.car + "\n";
  s += "choose Track1.Track " + race.track + "\n";
  // The laps list counts from one lap.
  s += "index Track1.Laps " + std::to_string(laps - 1) + "\n";
  s += "# The press opens the machine's own game; alone in it, the race starts.\n";
  s += "click ID_PLAY\n";
  s += "# The race; then the next Run's set-up page.\n";
  s += "wait run 2\n";
  s += "page gamesetup\n";
  s += "quit\n";
  return s;
}

std::string FEScriptWriter_Knockout(const FEScriptKnockout& k) {
  // Opponents are limited first because the race count is capped by the limited value: 9 opponents
  // and 8 races give 7 and 7.
  const int opponents = k.opponents < 1 ? 1 : k.opponents > 7 ? 7 : k.opponents;
  const int difficulty = k.difficulty < 0 ? 0 : k.difficulty > 2 ? 2 : k.difficulty;
  // A knockout has one race an opponent.
  const int races = k.races < 1 ? 1 : k.races > opponents ? opponents : k.races;
  std::string s;
  s += "# A knockout from the menus: profile \"" + k.profile + "\", " + std::to_string(opponents) +
       (opponents == 1 ? " opponent" : " opponents") + ", " + k.car + " on " + k.track + ", " +
       std::to_string(races) + (races == 1 ? " race" : " races") + ".\n";
  s += CreateProfile(k.profile);
  s += "click ID_MAINMENU\n";
  s += "page mainmenu\n";
  s += "click ID_KNOCKOUTRACESBUTTON\n";
  s += "page knockout\n";
  // The opponents' list counts from one.
  s += "index Game.NumKOOpponents " + std::to_string(opponents - 1) + "\n";
  // Unlike the opponents and laps, the difficulty is already counted from 0 and goes in unshifted.
  s += "index Game.Difficutly " + std::to_string(difficulty) + "\n";
  s += "click ID_BACK\n";
  s += "page mainmenu\n";
  s += "back\n";
  s += "page gamesetup\n";
  s += "choose zMergedList.Car " + k.car + "\n";
  // Each race of the knockout has its own track slot.
  for (int race = 1; race <= races; ++race) {
    s += "choose Track" + std::to_string(race) + ".Track " + k.track + "\n";
    s += "index Track" + std::to_string(race) + ".Laps 0\n";
  }
  for (int race = 1; race <= races; ++race) {
    if (race == 1) {
      s += "# The press opens the machine's own game; alone in it, the knockout's first race starts.\n";
      s += "click ID_PLAY\n";
    } else {
      s += "# The knockout's page starts its race " + std::to_string(race) + ".\n";
      s += "click ID_KORACE\n";
    }
    // The profile was made in Run 1, so race 1 leads to Run 2 and race 3 to Run 4.
    s += "wait run " + std::to_string(race + 1) + "\n";
    // With an ending, the last race skips the race page and its shot: 3 races give shots 1 and 2,
    // then the end's.
    if (race == races && !k.ending.empty()) break;
    s += "# The knockout goes on: its page of the next race.\n";
    s += "page knockoutraceinfo\n";
    if (!k.shots.empty()) s += "shot " + k.shots + std::to_string(race) + ".tga\n";
  }
  // Without an ending the loop never breaks early, so the walk stands on the last race's knockout
  // page here.
  if (k.ending.empty()) {
    s += "# Leaving the knockout's page leaves the knockout.\n";
    s += "click ID_BACK\n";
    s += "page gamesetup\n";
  } else {
    s += "# The knockout is over: its page tells how it ended.\n";
    s += "wait dialog " + k.ending + "\n";
    if (!k.shots.empty()) s += "shot " + k.shots + "end.tga\n";
    s += "answer " + k.ending + "\n";
    s += "page knockout\n";
  }
  s += "quit\n";
  return s;
}

// The second file is tried only once the first is saved; if the second fails, the first stays.
bool FEScriptWriter_WriteSampleFiles(const std::string& dir) {
  const std::string race = FEScriptWriter_SingleRace(FEScriptSingleRace{});
  const std::string knockout = FEScriptWriter_Knockout(FEScriptKnockout{});
  return TOOLS_savebytes(dir + "/singlerace.fes", std::vector<uint8_t>(race.begin(), race.end())) &&
         TOOLS_savebytes(dir + "/knockout.fes", std::vector<uint8_t>(knockout.begin(), knockout.end()));
}

}  // namespace tools
