#include "tools/lib/fe_script_writer.h"

#include <vector>

#include "tools/lib/save_bytes.h"

namespace tools {

std::string FEScriptWriter_SingleRace(const FEScriptSingleRace& race) {
  const int laps = race.laps < 1 ? 1 : race.laps;
  std::string s;
  s += "# A single race from the menus: profile \"" + race.profile + "\", " + race.car + " on " + race.track +
       ", " + std::to_string(laps) + (laps == 1 ? " lap" : " laps") + ".\n";
  s += "page selectname\n";
  s += "text UserList.NameInput " + race.profile + "\n";
  s += "click ID_CREATEPLAYEROKBUTTON\n";
  s += "page gamesetup\n";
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

bool FEScriptWriter_WriteSampleFiles(const std::string& dir) {
  const std::string text = FEScriptWriter_SingleRace(FEScriptSingleRace{});
  return TOOLS_savebytes(dir + "/singlerace.fes", std::vector<uint8_t>(text.begin(), text.end()));
}

}  // namespace tools
