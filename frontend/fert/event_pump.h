// The event pump and the runtime's timers.  The pump polls the keyboard and
// the mouse of the input service (the keys and button changes since the
// last poll in the order they came), turns changes into events, queues them and
// hands them one at a time to its handler, calling the handler's Update (one
// frame) after every event but pointer moves, of which every third gets one,
// and once for every pass that finds the queue empty.  Each poll ends with a
// timer pass that calls the due targets' HandleEvent directly.
//
// Timers count KILN ticks through an injectable tick source (TIMER_ticks at
// TIMERHZ by default); a period of p ms is p * rate / 1000 ticks, truncated
// (150 ms is 19 ticks at 128 Hz).  A late repeating timer catches up by one
// period per pass.  Ids count from 1 for the whole process and are never
// reused.  A target's destructor kills its timers; handlers may set and kill
// timers, and delete targets, during a pass.
#pragma once

#include <cstdint>
#include <deque>

#include "frontend/fert/target.h"
#include "kiln/cmn/mouse.h"

namespace FERT {

class EventPump {
 public:
  static constexpr int32_t kIdleThreshold = 2;

  EventPump() = default;
  virtual ~EventPump();
  EventPump(const EventPump&) = delete;
  EventPump& operator=(const EventPump&) = delete;

  virtual Target* GetHandler() const { return handler_; }
  virtual void SetHandler(Target* target) { handler_ = target; }
  // Loops until Quit: wait while the program is inactive, poll, dispatch one
  // event and update as described above.
  virtual void Run();
  virtual void Quit() { quit_ = true; }
  virtual void Poll();
  // The pump owns the event from here; a null event is ignored.
  virtual void Post(Event* event);
  virtual void DispatchAndDelete(Event* event);
  virtual Event* Pop();
  virtual void Dispatch(Event* event);
  virtual void Idle();

  size_t Queued() const { return queue_.size(); }

 private:
  struct MouseSnapshot {
    int32_t x = 0, y = 0, wheel = 0;
    uint8_t buttons[4] = {0, 0, 0, 0};
  };
  // Posts what changed from the last mouse state seen to m.
  void PostMouseChanges(const MouseState& m, bool withWheel);
  std::deque<Event*> queue_;
  Target* handler_ = nullptr;
  bool quit_ = false;
  MouseSnapshot last_;
  int32_t pointerEvents_ = 0;
};

}  // namespace FERT

using FERT_TickSource = int32_t (*)();
// Replaces the tick source and its rate in Hz (null restores TIMER_ticks at
// TIMERHZ, 128 while the KILN timer is off).
void FERT_SetTickClock(FERT_TickSource source, int32_t rate);
int32_t FERT_Ticks();
int32_t FERT_TickRate();

// Returns the new timer's id.  The period is clamped to 0 .. 2^31-1 ms.
int32_t FERT_SetTimer(FERT::Target* target, int32_t periodMs, bool repeat);
// The timer delivers nothing more; an id of no live timer changes nothing.
void FERT_KillTimer(int32_t id);
// Kills every timer of the target (its destructor calls this).
void FERT_KillTimersOf(const FERT::Target* target);
// True when the last button change the pump saw was a press.
bool FERT_IsMouseButtonDown();

void TimerList_Init();
void TimerList_Free();
void TimerList_Poll();
// Live timers (tests and diagnostics) and the earliest due tick
// (2147483647 when none).
int32_t TimerList_Count();
int32_t TimerList_NextDue();
