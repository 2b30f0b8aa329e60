// Frontend scripts (the set-up word FESCRIPT=F, frontend/common/app/fe_script.h)
// for tools and demos: the text of a whole walk through the menus, and the
// sample data folder's "singlerace.fes" and "knockout.fes".
#pragma once

#include <string>

namespace tools {

// A single race from the menus: a new profile of `profile` on the name
// page, the car (model code), the track (file name) and the laps (1 or
// more) on the race set-up page, Race (the press opens the machine's own
// game, and the player, alone in it, starts the race); after the race the
// next Run's set-up page, and the frontend is left.
struct FEScriptSingleRace {
  std::string profile = "Player";
  std::string car = "refcar";
  std::string track = "farmland";
  int laps = 1;
};
std::string FEScriptWriter_SingleRace(const FEScriptSingleRace& race);

// A knockout from the menus: a new profile of `profile`, the main menu's
// Knockout races, on the knockout page `opponents` opponents (1 to 7) of
// the difficulty (0 to 2), back to the race set-up page, the car, and the
// track and one lap in the slot of each of `races` races (1 to the
// opponents).  The first race starts from the set-up page's Race, each
// later one from the Race of the knockout's race page that the Run after
// a race opens.  With `ending` empty the knockout goes on after the races:
// its race page, then leaving it for the set-up page; else the knockout
// ends with the last of them and `ending` is the text of the message its
// page then shows, answered.  Then the frontend is left.  With `shots`
// given, the knockout's race page after race N is saved to "<shots>N.tga"
// and the end's message to "<shots>end.tga".  Run N's set-up stream holds
// the launch records of the race it leaves for.
struct FEScriptKnockout {
  std::string profile = "Player";
  int opponents = 3;
  int difficulty = 0;
  std::string car = "refcar";
  std::string track = "farmland";
  int races = 1;
  std::string ending;
  std::string shots;
};
std::string FEScriptWriter_Knockout(const FEScriptKnockout& knockout);

// Writes FEScriptWriter_SingleRace and FEScriptWriter_Knockout of the
// defaults to "<dir>/singlerace.fes" and "<dir>/knockout.fes" (through
// temporary names).  False (reported) when one cannot be written.
bool FEScriptWriter_WriteSampleFiles(const std::string& dir);

}  // namespace tools
