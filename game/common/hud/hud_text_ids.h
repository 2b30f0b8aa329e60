// The ids of the HUD text table ("hud.loc") the HUD asks for: the gauges'
// labels, the panels' titles, buttons and messages, the replay bar's
// tooltips and the network messages.  Ids a race's set-up chooses (the
// mission messages) are data, not listed.  Main thread only.
#pragma once

#include <cstdint>
#include <vector>

// Messages of the race end, the replay save and the network watch.
enum : int32_t {
  kTextSummaryKnockout = 18175,
  kTextSummaryType2 = 18169,
  kTextSummary = 18129,
  kTextQuitQuestion = 18171,
  kTextOverwrite1 = 18139,
  kTextOverwrite2 = 18140,
  kTextTournamentOver = 18160,
  kTextEraWin = 18153,  // 18153..18155 by era
  kTextEraLoss = 18156,
  // The network messages: session status texts, then the quit, "out" and
  // leader labels and the lag warning.
  kTextNetLost = 18182,
  kTextNetStatus6 = 18183,
  kTextNetStatus9 = 18185,
  kTextNetStatus7 = 18186,
  kTextNetStatus11 = 18187,
  kTextNetStatus8 = 18188,
  kTextNetStatus10 = 18189,
  kTextNetQuit = 18190,
  kTextNetWaiting = 18193,
  kTextNetFirst = 18182,
  kTextNetLast = 18193,
  // Why the player's car was put out of the race.
  kTextOutBehind = 18195,   // this machine's frames fell too far behind the game's
  kTextOutNoGame = 18196,   // this machine is out of its game
  kTextOutRemoved = 18188,  // the game took the seat's car out
  kTextOutKnockout = 18197,
  kTextOutWrecked = 18198,
  kTextOutAirborne = 18199,
  kTextKnockoutQuit = 18180,
};

// Every id above and the gauges' and panels' own, each once, ascending.
std::vector<int32_t> HudText_Ids();
