// The program's entry: the command line becomes words as the game expects
// them (word 0 "AppName", the rest split at blanks, at most 32), then main.
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "game/common/app/app_cmdline.h"
#include "game/common/app/app_main.h"
#include "game/common/app/controls.h"

namespace {
// An interrupt or termination request is taken as the exit key, so the
// race and the program end through their normal shut-down.
void OnSignal(int) { Controls_SetKey(1, true); }
}  // namespace

int main(int argc, char** argv) {
  std::string text = App_JoinArgs(argc, argv);
  std::vector<char> line(text.begin(), text.end());
  line.push_back('\0');
  const char* words[kAppMaxWords];
  const int count = App_SplitCommandLine(line.data(), words);

  std::signal(SIGINT, &OnSignal);
  std::signal(SIGTERM, &OnSignal);

  AppMainOptions options;
  // The window backend's default decides (SDL when there is a display,
  // headless otherwise or with KILN_HEADLESS=1); "CORVANE_HEADLESS=1" keeps
  // the display headless anyway.
  const char* headless = std::getenv("CORVANE_HEADLESS");
  options.window = !(headless && headless[0] == '1');
  return App_MainWithOptions(count, words, options);
}
