// Frontend scripts (the set-up word FESCRIPT=F, frontend/common/fe_script.h)
// for tools and demos: the text of a whole walk through the menus, and the
// sample data folder's "singlerace.fes".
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

// Writes FEScriptWriter_SingleRace of the defaults to "<dir>/singlerace.fes"
// (through a temporary name).  False (reported) when it cannot be written.
bool FEScriptWriter_WriteSampleFiles(const std::string& dir);

}  // namespace tools
