// The program's entry: the command line becomes words as the game expects
// them (word 0 "AppName", the rest split at blanks, at most 32), then main.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "game/common/app/app_cmdline.h"
#include "game/common/app/app_main.h"

namespace {

// Printed as it stands by --help and -h through fputs, so a percent sign added here needs no
// doubling.
const char kHelp[] =
    "usage: corvane [KEY=VALUE ...]\n"
    "\n"
    "Runs the game from the current folder, which must be a data folder (one\n"
    "that scripts/sample-data.sh or tools/sampledata makes, or the game's own).\n"
    "Each KEY=VALUE word sets one set-up key, as a line of the data folder's\n"
    "fe.txt would (a word without '=' goes on with the value before it), for\n"
    "example:\n"
    "  corvane FE=0 DRIVER=soft\n"
    "\n"
    "Keys in a race: Up throttle, Down brake, Left and Right steer, Space\n"
    "handbrake, P saves a screenshot. Escape pauses a race run without the\n"
    "menus (FE=0); in a race from the menus (the machine's own network game,\n"
    "which runs on) it offers to leave, and Escape again leaves.\n"
    "\n"
    "Settings are kept under $XDG_CONFIG_HOME/corvane/ (else ~/.config/corvane/).\n"
    "The screenshot action writes Farwind00.tga .. Farwind99.tga into the\n"
    "game's save folder.\n"
    "CORVANE_HEADLESS=1 runs without a window; WINDOW=0 runs full screen.\n"
    "\n"
    "MODEM=loopback lists the loopback modem on the menus' Modem page: it\n"
    "joins copies of the game on this machine (the host answers number 1).\n"
    "INSTANCE=2 (any name of 1 to 16 letters and digits) starts one more copy\n"
    "on this machine beside a running one; a copy without it, or with a name\n"
    "already running, says \"Corvane is already running\" and ends.\n"
    "\n"
    "Words for scripted runs (not set-up keys):\n"
    "  CONTROLSEED=S    the local car's controls come from a generator seeded S\n"
    "  CONTROLEXIT=N    with CONTROLSEED: the exit key is held from poll N on\n"
    "  CONTROLSCRIPT=F  the local car's controls come from the script in file F\n"
    "                   (steps by race tick: frame, key, follow, exit)\n"
    "  STATEHASHES=F    each race tick appends its state hash, places and car\n"
    "                   positions to file F of the current folder\n"
    "  WINDOWCLOSE=T    the window is closed at race tick T, as by its close\n"
    "                   button (the program ends as Quit ends it)\n";

}  // namespace

int main(int argc, char** argv) {
  // All arguments are looked at before anything starts, in order, and the first match decides:
  // "FE=0 --help" prints the help and gives 0, while "--foo --help" stops at "--foo" and gives 2.
  // A word with a single dash other than -h passes through to the game.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kHelp, stdout);
      return 0;
    }
    if (std::strncmp(argv[i], "--", 2) == 0) {
      std::fprintf(stderr, "corvane: unknown option \"%s\" (try --help)\n", argv[i]);
      return 2;
    }
  }
  std::string text = App_JoinArgs(argc, argv);
  // The split takes a writable character buffer ended by a zero. The string's range brings no
  // terminator with it, hence the push_back. The buffer lives until main returns, so words that
  // point into it stay valid for the whole run.
  std::vector<char> line(text.begin(), text.end());
  line.push_back('\0');
  // Left unset here; count tells how many entries from the front may be read, so the two are
  // passed on together.
  const char* words[kAppMaxWords];
  const int count = App_SplitCommandLine(line.data(), words);

  // An interrupt ends the race and the program through their shut-down.
  App_InstallInterruptHandler();

  AppMainOptions options;
  // The window backend's default decides (SDL when there is a display,
  // headless otherwise or with KILN_HEADLESS=1); "CORVANE_HEADLESS=1" keeps
  // the display headless anyway.
  const char* headless = std::getenv("CORVANE_HEADLESS");
  // Looks only at the first character: "1" and "10" both turn the window off, while an unset
  // variable, an empty one or "0" leaves the choice to the backend.
  options.window = !(headless && headless[0] == '1');
  return App_MainWithOptions(count, words, options);
}
