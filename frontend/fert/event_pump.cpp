#include "frontend/fert/event_pump.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "game/common/app/activation.h"
#include "kiln/cmn/input.h"
#include "kiln/cmn/keyboard.h"
#include "kiln/cmn/mouse.h"
#include "kiln/cmn/timer.h"
#include "kiln/cmn/window.h"

namespace {

constexpr int32_t kNoneDue = INT32_MAX;
constexpr int32_t kDefaultRate = 128;
// The mouse's button bytes the pump watches and the button numbers it
// reports for them; the third byte is not watched.
constexpr int32_t kWatchedBytes[3] = {0, 1, 3};
// The wheel counter's range while the pages run (its turns are read as
// changes; the bounds only keep it from overflowing).
constexpr int32_t kWheelSpan = 1 << 30;

struct TimerRecord {
  int32_t id;
  FERT::Target* target;
  int32_t period;
  bool repeat;
  bool dead;
  int32_t due;
};

std::vector<TimerRecord> g_timers;
int32_t g_nextDue = kNoneDue;
int32_t g_nextId = 1;  // counts for the whole process
bool g_buttonDown = false;
FERT_TickSource g_source = nullptr;
int32_t g_rate = 0;

int32_t PeriodTicks(int32_t periodMs) { return int32_t(int64_t(periodMs) * FERT_TickRate() / 1000); }

int32_t AddClamped(int32_t a, int32_t b) { return int32_t(std::min<int64_t>(int64_t(a) + b, kNoneDue)); }

void RecomputeNextDue() {
  g_nextDue = kNoneDue;
  for (const TimerRecord& r : g_timers)
    if (!r.dead) g_nextDue = std::min(g_nextDue, r.due);
}

}  // namespace

void FERT_SetTickClock(FERT_TickSource source, int32_t rate) {
  g_source = source;
  g_rate = source ? rate : 0;
}

int32_t FERT_Ticks() { return g_source ? g_source() : TIMER_ticks(); }

int32_t FERT_TickRate() {
  if (g_source) return g_rate > 0 ? g_rate : kDefaultRate;
  int32_t hz = TIMERHZ.load();
  return hz > 0 ? hz : kDefaultRate;
}

int32_t FERT_SetTimer(FERT::Target* target, int32_t periodMs, bool repeat) {
  int32_t id = g_nextId;
  if (g_nextId < INT32_MAX) ++g_nextId;
  periodMs = std::max(periodMs, 0);
  TimerRecord r{id, target, periodMs, repeat, false, AddClamped(FERT_Ticks(), PeriodTicks(periodMs))};
  g_timers.push_back(r);
  g_nextDue = std::min(g_nextDue, r.due);
  return id;
}

void FERT_KillTimer(int32_t id) {
  for (TimerRecord& r : g_timers)
    if (r.id == id) r.dead = true;
}

void FERT_KillTimersOf(const FERT::Target* target) {
  for (TimerRecord& r : g_timers)
    if (r.target == target) r.dead = true;
}

bool FERT_IsMouseButtonDown() { return g_buttonDown; }

void TimerList_Init() {
  g_timers.clear();
  g_nextDue = kNoneDue;
}

void TimerList_Free() {
  g_timers.clear();
  g_timers.shrink_to_fit();
  g_nextDue = kNoneDue;
}

int32_t TimerList_Count() {
  return int32_t(std::count_if(g_timers.begin(), g_timers.end(), [](const TimerRecord& r) { return !r.dead; }));
}

int32_t TimerList_NextDue() { return g_nextDue; }

void TimerList_Poll() {
  const int32_t now = FERT_Ticks();
  if (now < g_nextDue) return;
  // Records are addressed by index: a handler may append timers (visited
  // from the next pass on) or kill any, so no reference is held across the
  // call, and records are only removed after the walk.
  const size_t count = g_timers.size();
  for (size_t i = 0; i < count; ++i) {
    if (g_timers[i].dead || g_timers[i].due > now) continue;
    FERT::TimerEvent e(g_timers[i].id);
    g_timers[i].target->HandleEvent(e);
    TimerRecord& r = g_timers[i];
    if (r.dead) continue;
    if (r.repeat) r.due = AddClamped(r.due, std::max(PeriodTicks(r.period), 0));
    else r.dead = true;
  }
  g_timers.erase(std::remove_if(g_timers.begin(), g_timers.end(), [](const TimerRecord& r) { return r.dead; }),
                 g_timers.end());
  RecomputeNextDue();
}

namespace FERT {

EventPump::~EventPump() {
  for (Event* e : queue_) delete e;
}

void EventPump::Run() {
  quit_ = false;
  MOUSE_flushbuttons();  // clicks made before the pump runs (in a race) are not for its pages
  // The race holds the wheel's counter at 0; the pages take its turns.
  int32_t x0 = 0, y0 = 0, w0 = 0, x1 = 0, y1 = 0, w1 = 0;
  MOUSE_getbounds(&x0, &y0, &w0, &x1, &y1, &w1);
  MOUSE_setbounds(x0, y0, -kWheelSpan, x1, y1, kWheelSpan);
  while (!quit_) {
    App_WaitWhileInactive();
    Poll();
    Event* e = Pop();
    if (!e) {
      Idle();
      pointerEvents_ = 0;
      continue;
    }
    const int32_t type = e->type;
    DispatchAndDelete(e);
    if (type == EVENT_MOUSEENTER || type == EVENT_MOUSELEAVE || type == EVENT_MOUSEMOVE) {
      if (++pointerEvents_ > kIdleThreshold) {
        pointerEvents_ = 0;
        Idle();
      }
    } else {
      pointerEvents_ = 0;
      Idle();
    }
  }
}

void EventPump::Poll() {
  // The keys and the button changes the window queued since the last poll,
  // in the order they came (a name typed fast and Create clicked at once,
  // or a field clicked and typed into at once, each gets its keys where
  // they were typed), at most a full queue of each; then the state of the
  // mouse as it is now.
  MouseState s{};
  int32_t keys = 0;
  for (int32_t n = 0; n < GRAPH_KEYQUEUE + kMouseButtonQueue; ++n) {
    const uint64_t key = GRAPH_peekkeyseq(), button = MOUSE_nextbuttonseq();
    if (key == GRAPH_NOINPUT && button == GRAPH_NOINPUT) break;
    if (button < key) {
      if (MOUSE_nextbutton(&s)) PostMouseChanges(s, false);
      continue;
    }
    if (const uint32_t code = KEY_read()) Post(new KeyPressEvent(int32_t(code))), ++keys;
    if (GRAPH_peekkeyseq() == key) break;  // a key reader of its own: the window's key stays
  }
  // A key reader of its own (not the window's queue) gives a key a poll.
  if (keys == 0)
    if (const uint32_t code = KEY_read()) Post(new KeyPressEvent(int32_t(code)));
  while (MOUSE_nextbutton(&s)) PostMouseChanges(s, false);
  if (MOUSE_readstate(&s)) PostMouseChanges(s, true);
  TimerList_Poll();
}

void EventPump::PostMouseChanges(const MouseState& m, bool withWheel) {
  if (m.x != last_.x || m.y != last_.y) Post(new MouseMoveEvent(m.x, m.y));
  if (withWheel && m.wheel != last_.wheel)
    Post(new MouseWheelEvent(m.wheel, int32_t(std::clamp<int64_t>(int64_t(m.wheel) - last_.wheel, INT32_MIN, INT32_MAX))));
  for (int32_t button = 0; button < 3; ++button) {
    const int32_t byte = kWatchedBytes[button];
    if (m.buttons[byte] == last_.buttons[byte]) continue;
    g_buttonDown = m.buttons[byte] != 0;
    Post(new MouseButtonEvent(g_buttonDown ? EVENT_MOUSEDOWN : EVENT_MOUSEUP, button, m.x, m.y));
  }
  last_.x = m.x, last_.y = m.y;
  if (withWheel) last_.wheel = m.wheel;
  for (int32_t i = 0; i < 4; ++i) last_.buttons[i] = m.buttons[i];
}

void EventPump::Post(Event* event) {
  if (event) queue_.push_back(event);
}

void EventPump::DispatchAndDelete(Event* event) {
  Dispatch(event);
  delete event;
}

Event* EventPump::Pop() {
  if (queue_.empty()) return nullptr;
  Event* e = queue_.front();
  queue_.pop_front();
  return e;
}

void EventPump::Dispatch(Event* event) {
  if (handler_ && event) handler_->HandleEvent(*event);
}

void EventPump::Idle() {
  if (handler_) handler_->Update();
}

}  // namespace FERT
