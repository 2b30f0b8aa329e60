// What the frontend's dialogs, sliders and bottom bar ask of the running
// application, as hooks it installs when it starts (FEAppHooks_Set) and
// clears when it ends.  Every hook may be unset: the call then does nothing
// or answers the default given beside it.  Main thread only.
#pragma once

#include <cstdint>

struct FEAppHooks {
  // A dialog opened: every screen counts as covered.
  void (*coverAllScreens)() = nullptr;
  // A dialog closed or went: recompute which screens are covered.
  void (*updateCoveredScreens)() = nullptr;
  // Post a mouse move off-screen and then one at the pointer, so hover
  // states refresh.
  void (*postMouseMoves)() = nullptr;
  // Post one mouse move at the pointer.
  void (*postMouseMove)() = nullptr;
  // Back is possible (false).
  bool (*canGoBack)() = nullptr;
  // Exactly one screen layer is open (false).
  bool (*hasOneLayer)() = nullptr;
  // The top screen's "data.canplaygame" in *value; false without a top
  // screen.
  bool (*topScreenCanPlayGame)(int32_t* value) = nullptr;
  // The command screen's answers; hasCommandScreen false means the three
  // others are not asked.
  bool (*hasCommandScreen)() = nullptr;
  bool (*isOptionsScreen)() = nullptr;
  bool (*canPlayNow)() = nullptr;
  bool (*usesPlainBottomBar)() = nullptr;
  // The credits' colours and scroll (the movie circles ask it).
  bool (*usesAltColours)() = nullptr;
  // The index of "Game.GameType" (0).
  int32_t (*gameType)() = nullptr;
  // The career's backdrop era and year (0, 0).
  int32_t (*careerBackdropEra)() = nullptr;
  int32_t (*careerYear)() = nullptr;
  // The player's name ("").
  const char* (*playerName)() = nullptr;
};

void FEAppHooks_Set(const FEAppHooks& hooks);
const FEAppHooks& FEAppHooks_Get();
