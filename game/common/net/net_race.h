// The race side of the network session: the race clock that follows the
// host's, the start message, finishes and places, and the link grades.
#pragma once

#include <cstdint>

// The race clock: the session's millisecond tick count plus an offset.
// Arithmetic wraps at 32 bits as the tick counts on the wire do.
struct NetRaceClock {
  uint32_t offset = 0;
  // The clock reads t now.
  void Set(int32_t t, int32_t tick) { offset = uint32_t(t) - uint32_t(tick); }
  // Towards target: jumps forward to a target ahead of it; runs 1 ms slower
  // per call while it is ahead of the target.
  void Slew(int32_t target, int32_t tick) {
    const int32_t d = int32_t(uint32_t(target) - offset - uint32_t(tick));
    if (d > 0) offset = uint32_t(target) - uint32_t(tick);
    else if (d < 0) offset -= 1;
  }
  int32_t Now(int32_t tick) const { return int32_t(uint32_t(tick) + offset); }
};

// A lockstep race's clock ahead of the host's by more than this (its own
// run past the host's stall, which the host's clock does not count) goes
// back to it at once: slewed a millisecond a step, it would stay ahead of
// the frames for many seconds.  Less is slewed.
constexpr int32_t NETRACE_CLOCKBACKMS = 500;

// Each slot's link timing in lockstep races: the toggle bit expected next,
// when it last flipped (milliseconds, 0 none) and the time between flips.
struct NetSlotLink {
  bool expected = false;
  int64_t lastToggleMs = 0;
  int32_t intervalMs = 0;
};

// Seconds of silence from the game a running race waits through before
// this machine counts the game lost: the host's program may stand still
// (a suspended laptop, a busy machine) well past the links' fifteen
// seconds, and from here a stalled host looks like a vanished one.
constexpr int32_t NETRACE_SILENCE_S = 60;

// Finish values count race ticks (1/64 s) from the end of the start
// countdown; latest frames from car states count from the race start.
constexpr int32_t NETRACE_COUNTDOWN_TICKS = 448;

// The link grade of a delay of x seconds: positional races 2 above 1.0 s, 1
// above 0.3 s; lockstep races 2 above 0.5 s, 1 above 0.2 s; else 0.
int32_t NetRace_Grade(double seconds, bool positional);

// Sends message 179 (the frontend, when it launches the race).
void NetSession_SendStartRequest();
// The finish time of the player driving a car (-1 none or not final).
int32_t NetSession_GetFinishTime(int32_t car);
// After the race: -1 unless a finish was sent, then -2; control frames are
// ignored from then until the next start.
void NetSession_LeaveRace();
// The race loop runs (true) or ended (false): while it runs, this machine's
// link to the game outlives NETRACE_SILENCE_S of the game's silence instead
// of the links' packet timeout.
void NetSession_RaceRunning(bool running);
