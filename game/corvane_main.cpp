// The program's entry: the command line becomes words as the game expects
// them (word 0 "AppName", the rest split at blanks, at most 32), then main.
#include <cstdlib>
#include <string>
#include <vector>

#include "game/common/app/app_cmdline.h"
#include "game/common/app/app_main.h"

int main(int argc, char** argv) {
  std::string text = App_JoinArgs(argc, argv);
  std::vector<char> line(text.begin(), text.end());
  line.push_back('\0');
  const char* words[kAppMaxWords];
  const int count = App_SplitCommandLine(line.data(), words);

  // An interrupt ends the race and the program through their shut-down.
  App_InstallInterruptHandler();

  AppMainOptions options;
  // The window backend's default decides (SDL when there is a display,
  // headless otherwise or with KILN_HEADLESS=1); "CORVANE_HEADLESS=1" keeps
  // the display headless anyway.
  const char* headless = std::getenv("CORVANE_HEADLESS");
  options.window = !(headless && headless[0] == '1');
  return App_MainWithOptions(count, words, options);
}
