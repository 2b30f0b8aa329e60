// The frontend's entry screens and race start.
//
// At every Run the first-screen choice (FEEntry_Choose) decides the pages
// the player sees first from the game's state: the name entry on the
// program's first Run (or when no profile loads), the replay page after a
// replay, the requested page in the in-race options, the network pages
// while a network game is joined, and the page where a career, mission or
// knockout goes on after a race.  On its way it loads the last profile and
// folds the last race's results.  FEApplication::ChooseFirstScreens applies
// the plan to the bottom layer; FEApplication::StartRace (fe_racestart.cpp)
// checks the cars and the career before it leaves for a race.
//
// Main thread only; the network session's words are atomics and its player
// list is read under its lock.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The program's first-run flag: set at program start, cleared by the first
// choice that ends in the name entry (or a command-line network game).
// Setting it also forgets what the last race the frontend left for kept for
// the next Run (its network lobby's way, its test drive).
bool FEEntry_IsFirstRun();
void FEEntry_SetFirstRun(bool firstRun);

// What the first-screen choice asks of the bottom layer: names put into
// its history without loading, then the pending screen (also recorded in
// the history), then the GoToScreen calls {name, mode} with the history
// flag, and the pointer placed at (320, 394).
struct FEEntryPlan {
  std::vector<std::string> history;
  std::string pending;
  std::vector<std::pair<std::string, int32_t>> goTo;
  bool placePointer = false;
  // What the choice did on its way.
  bool profileLoaded = false;
  bool folded = false;
};
constexpr int32_t kFEEntryPointerX = 320, kFEEntryPointerY = 394;

// Decides the first screens for the Run's screen `screen` and in-race
// flag, with its side effects: the last profile's load (not on the first
// Run, nor in the in-race options), the results fold, a knockout cancelled
// after a race without results, the default profile saved and a
// command-line network game hosted or joined when no profile loaded.
FEEntryPlan FEEntry_Choose(const std::string& screen, int32_t inRace);

// FE strings of the race start's refusals.
constexpr int32_t kFEStartCarNotInstalled = 825;
constexpr int32_t kFEStartPlayerCarNotInstalled = 814;
constexpr int32_t kFEStartCarMayNotEnter = 813;
constexpr int32_t kFEStartNoCar = 50;  // a career race without a car: "No cars in your garage"
constexpr int32_t kFEStartNoEntryFee = 857;
constexpr int32_t kFEStartNoTrack = 826;
constexpr int32_t kFEStartNoNetworkGame = 827;

// The message a refusal shows: the FE string with each "%s" replaced by the
// next argument (no other format is read; a string without one keeps its
// text).
std::string FERaceStart_Message(int32_t textId, const std::vector<std::string>& args);
// The message box shows through this (null: a one-button dialog).
using FERaceStart_MessageSink = void (*)(int32_t textId, const std::string& text);
void FERaceStart_SetMessageSink(FERaceStart_MessageSink sink);

// With no track in the loaded track list (all refused or none installed) a race
// this machine would choose the track for cannot start: shows
// kFEStartNoTrack, warns, and answers true.  False when there is a track.
bool FERaceStart_RefuseWithoutTracks();
// Every single or network race of the menus is raced in a network game:
// the race set-up page's Race opens the machine's own first.  Without one
// (PLAYGAME from another page, game type single or network, no test drive)
// it shows kFEStartNoNetworkGame and answers true, where leaving the menus
// would bring them back with no race run.  False otherwise.
bool FERaceStart_RefuseWithoutNetworkGame();
