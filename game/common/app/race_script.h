// Words of the program's command line that script its races for tests and
// tools.  They are taken out of the words before the set-up sees them:
//
//   CONTROLSEED=S    the local player's controls come from a generator
//                    seeded with S (0 .. 2147483647), not from the devices
//   CONTROLEXIT=N    with CONTROLSEED, the exit key is held from control
//                    poll N (1 .. 1048576) on
//   STATEHASHES=F    every simulated race tick (not those of a race's replay
//                    played after it; those of a replay file's playback) appends a line
//                      "tick T hash HHHHHHHH places P0 P1 ... at X0 Z0 X1 Z1 ..."
//                    (the cars' state hash, places and ground positions in
//                    metres, two decimals) to file F of the run
//                    folder; F is a plain name of 1 to 64 letters, digits,
//                    '.', '_' or '-' not starting with '.'
//   WINDOWCLOSE=T    at race tick T (1 .. 1048576) of the first race that
//                    reaches it, the window is closed as by its close button
//   FESCRIPT=F       the frontend's pages are driven by the script in file
//                    F of the run folder (frontend/common/app/fe_script.h; a
//                    plain name as for STATEHASHES); each Run's set-up
//                    stream is then written to "F.stream<N>"
//
// Without them the program reads its devices and writes no hashes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game/common/app/control_state.h"

struct RaceScript {
  bool seeded = false;
  uint32_t seed = 0;
  int32_t exitPoll = 0;  // 0: never
  std::string hashFile;  // "": none
  std::string frontendScript;  // "": none
  int32_t closeTick = 0;  // 0: never
};

// Takes the script words out of words[1 .. count-1]: the others go to
// `rest` in order (word 0 first).  False, with the reason in *error, for a
// script word whose value is out of its bounds.
bool RaceScript_TakeWords(int32_t count, const char* const* words, std::vector<const char*>* rest,
                          RaceScript* script, std::string* error);

// The scripted controls of poll `poll` for a seed: full throttle most of the
// time, a steering that changes every three quarters of a second, a brake
// now and then.  The same seed and poll always give the same frame.
ControlState RaceScript_Frame(uint32_t seed, int32_t poll);

// Starts a script: installs the seeded control source, opens the hash file
// (false with a message when it cannot be made).  Stop undoes what Start
// did; both may be called again.
bool RaceScript_Start(const RaceScript& script);
void RaceScript_Stop();

// After each simulated tick of a race (the race loop): the tick's line when
// a hash file is open.
void RaceScript_NoteTick(int32_t tick);
