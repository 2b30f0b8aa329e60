// Words of the program's command line that script its races for tests and
// tools.  They are taken out of the words before the set-up sees them:
//
//   CONTROLSEED=S    the local player's controls come from a generator
//                    seeded with S (0 .. 2147483647), not from the devices
//   CONTROLEXIT=N    with CONTROLSEED, the exit key is held from control
//                    poll N (1 .. 1048576) on
//   CONTROLSCRIPT=F  the local player's controls come from the script in
//                    file F of the run folder (a plain name as for
//                    STATEHASHES), not from the devices; one step a line,
//                    by race tick T (0 .. 1048576, 64 a second, the
//                    countdown ends at 448), "#" starts a comment:
//                      T frame STEER THROTTLE BRAKE  this frame from tick T
//                                                     on (-64..63, 0..127,
//                                                     0..127)
//                      T key CODE                    the frame's action code
//                                                     CODE (1 .. 18; 5 puts the
//                                                     car back on the road) in
//                                                     the first poll at or
//                                                     after tick T
//                      T follow SPEED                from tick T on the
//                                                     script steers along the
//                                                     track at up to SPEED m/s
//                                                     (1 .. 80); it reads the
//                                                     car, so only under
//                                                     LOCKSIM=1
//                      T exit                        the exit key is held from
//                                                     tick T on
//                      T escape                      the Escape key is pressed
//                                                     in the first poll at or
//                                                     after tick T
//                      T away SECONDS                at tick T the window
//                                                     loses the focus, as the
//                                                     window system tells it,
//                                                     and gets it back SECONDS
//                                                     (1 .. 60) later
//                      0 paced                       a race of the player alone
//                                                     under LOCKSIM keeps the
//                                                     clock's pace (it is
//                                                     otherwise unpaced)
//                    Every race of the run starts the script again.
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

struct Car_tObj;

struct RaceScript {
  bool seeded = false;
  uint32_t seed = 0;
  int32_t exitPoll = 0;  // 0: never
  std::string hashFile;  // "": none
  std::string frontendScript;  // "": none
  std::string controlScript;   // "": none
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

// A control script's steps (CONTROLSCRIPT), parsed from its text: false,
// with the bad line's number and reason in *error, for a line that is not
// a step or a value out of its bounds.
struct RaceScriptStep {
  enum Kind : int32_t { kFrame, kKey, kFollow, kExit, kAway, kPaced, kEscape } kind = kFrame;
  int32_t tick = 0;
  int32_t a = 0, b = 0, c = 0;  // frame: steer, throttle, brake; key: code; follow: speed; away: seconds
};
bool RaceScript_ParseControls(const std::string& text, std::vector<RaceScriptStep>* steps, std::string* error);
// The control script's frame at race tick `tick` with the local car as it
// stands (null: none; follow steps then hold the wheel straight), and
// whether the exit key is held then (and the Escape key pressed, when
// escape is given).  Key steps of ticks after `lastTick`
// (the tick of the frame before; -1 at a race's start) up to `tick` give
// their code.
ControlState RaceScript_ControlFrame(const std::vector<RaceScriptStep>& steps, int32_t lastTick, int32_t tick,
                                     const Car_tObj* car, bool* exitHeld, bool* escape = nullptr);

// Starts a script: installs the seeded control source (or the control
// script's, read from its file), opens the hash file (false with a message
// when either cannot be read or made).  Stop undoes what Start
// did; both may be called again.
bool RaceScript_Start(const RaceScript& script);
void RaceScript_Stop();
// The control script asks races of the player alone to keep the clock's
// pace ("paced").
bool RaceScript_Paced();

// After each simulated tick of a race (the race loop): the tick's line when
// a hash file is open.
void RaceScript_NoteTick(int32_t tick);
