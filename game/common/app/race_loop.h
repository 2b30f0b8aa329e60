// The race loop: one run of a race on the main thread, from its start (or a
// restart) until it is left, restarted or ended.  Each pass works out the
// simulation steps due, handles the control polls not yet handled (HUD
// codes, key actions, the quit request), runs the due steps and renders one
// frame when something happened.
#pragma once

#include <cstdint>
#include <string>

class NetSession;

// Unpaced: a lockstep race under LOCKSIM with this machine's player alone
// in the game (NetSession_UnpacedRace), stepped as fast as the game's
// frames come back (a positional race there is paced as an offline one).
enum class RacePacing { Offline, Lockstep, Positional, Unpaced };

struct OfflinePacing {
  int32_t prevCount64 = 0;
  int32_t prevStepsDue = 0;
};

// Steps due for a pass.  Lockstep: min(c, 2h + 1) - 1 with h host frames and
// c the 64 Hz count since the loop start.  Unpaced: 2h, whatever the clock.
// Positional: c - 1.  Offline:
// 2 x frames available, plus one when the 64 Hz count since clock start has
// grown since the previous pass by more than that has (not under LOCKSIM,
// where a pass always runs two steps whatever the clock does).
int32_t RaceLoop_StepsDue(RacePacing pacing, int32_t hostFrames, int32_t count64Loop,
                          int32_t framesAvailable, int32_t count64, bool lockSim,
                          OfflinePacing* offline);

// Control polls a pass makes under LOCKSIM.  Offline: one every pass (the
// race steps as fast as its frames are published).  In a network race: one
// for each 32 Hz step of the clock since the last poll made (count32 the
// clock's count, *published the count polled up to, advanced), at most 8 a
// pass with older steps skipped, so the frames go to the others at the
// clock's rate however often the loop passes.
int32_t RaceLoop_LockSimPolls(RacePacing pacing, int32_t count32, int32_t* published);

// Control polls a pass makes in an unpaced race: enough to keep
// RACELOOP_UNPACEDAHEAD control frames sent ahead of the host frames come
// back (hostFrames, two a game frame), at most RACELOOP_UNPACEDPOLLS a
// pass; *published counts the polls made (it starts at the host frames of
// the loop's start) and is advanced.  A positional race in the machine's
// own game makes RACELOOP_UNPACEDPOLLS polls every pass.
constexpr int32_t RACELOOP_UNPACEDAHEAD = 16;
constexpr int32_t RACELOOP_UNPACEDPOLLS = 8;
int32_t RaceLoop_UnpacedPolls(int32_t hostFrames, int32_t* published);

// The polls to handle given the latest poll number and the next poll to
// handle (advanced past them): more than 17 waiting leaves only the newest.
// first > last when there are none.
struct PollRange {
  int32_t first;
  int32_t last;
};
PollRange RaceLoop_PollRange(int32_t latestPoll, int32_t* nextToHandle);

// Simulation ticks run for step s of a replay playback at a speed (0 half,
// 1 quarter, 2 normal, 3 double); 0 means only the camera moves.
int32_t RaceLoop_ReplayTicks(int32_t speed, int32_t step);

// A race's start on this machine: the control-frame rings made ready, then
// (in a network game) the start barrier.  Frames that come during the
// barrier are kept for the race.
void RaceLoop_StartFrames(NetSession* session);

// The next free screenshot name "<dir>FarwindNN.tga" (00..99); "" when all
// are taken.
std::string RaceLoop_ScreenshotName(const char* saveDir);

// Acts on a HUD result code.  Returns false when the rest of the poll's
// handling is to be skipped (restart).
bool RaceLoop_HandleHudCode(int32_t code);

void Race_Run();

// The count the HUD's animations run on (tray slides and fades, the
// panels' sweeping bars, the text caret): the control frames the race took
// plus the game clock's 32 Hz steps that passed while a pause (the race's
// or a replay's) stopped the control frames, so the gauges that fade out
// under the pause panel finish fading and its bars keep sweeping.
struct HudFrameClock {
  int32_t pausedFrames = 0;  // 32 Hz steps counted while paused
  int32_t last32 = 0;        // the 32 Hz count at the last paused pass
  bool paused = false;       // the last pass was paused
};
// One pass of the race loop: `paused` whether the control frames are
// stopped by a pause, `count32` the game clock's 32 Hz count.  A count
// that went back (a restarted clock) adds nothing.
void HudFrameClock_Pass(HudFrameClock* clock, bool paused, int32_t count32);
// Control frames consumed plus the clock's paused steps.
int32_t HudFrameClock_Frames(const HudFrameClock& clock, int32_t framesConsumed);
// The count for the current run of the race loop.
int32_t RaceLoop_HudFrames();

// Counts of the current (or last) run, for the program's checks and tests.
struct RaceLoopStats {
  int32_t passes = 0;
  int32_t frames = 0;
  int32_t pollsHandled = 0;
};
RaceLoopStats RaceLoop_Stats();
int32_t RaceLoop_NextPoll();
bool RaceLoop_CameraOnly();

// The LOCKSIM setup key (0 by default): nonzero makes the race loop poll the
// controls itself and run a fixed number of steps per pass, so a run does
// not depend on the wall clock.  The in-race options set it while they run.
int32_t& RaceLoop_LockSim();
