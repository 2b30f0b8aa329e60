#include "game/common/hud/hud_input.h"

#include <atomic>

#include "game/common/app/app_trace.h"
#include "kiln/cmn/lock.h"
#include "kiln/cmn/mouse.h"

namespace {

constexpr uint32_t kMsgChar = 258, kMsgLeftDown = 513, kMsgLeftUp = 514;

std::atomic<bool> gCapture{true};
std::atomic<LockNode*> gLock{nullptr};
// Set on the main thread while the HUD's hook is out of the table.
GraphMsgHandler gPrevChar = nullptr, gPrevDown = nullptr, gPrevUp = nullptr;

// Under the lock.
int32_t gMouseKind = kHudMouseNone;
int32_t gMouseX = 0, gMouseY = 0;
bool gQueueExists = false;
uint32_t gChars[kHudInputChars];
int32_t gCharCount = 0;

LockNode* Lock() {
  LockNode* l = gLock.load(std::memory_order_acquire);
  if (!l) {
    l = LOCK_create();
    gLock.store(l, std::memory_order_release);
  }
  return l;
}

struct Held {
  LockNode* l;
  explicit Held(LockNode* n) : l(n) {
    if (l) LOCK_enter(l);
  }
  ~Held() {
    if (l) LOCK_leave(l);
  }
};

int32_t CallPrevious(GraphMsgHandler prev, GraphState* g, GraphWindow* w, uint32_t m, uintptr_t wp,
                     intptr_t lp, intptr_t* result) {
  return prev ? prev(g, w, m, wp, lp, result) : 0;
}

void Mouse(int32_t kind, intptr_t lparam) {
  if (!gCapture.load(std::memory_order_relaxed)) return;
  LockNode* l = gLock.load(std::memory_order_acquire);
  if (!l) return;
  Held h(l);
  MOUSE_getstate(6);
  // The position words are signed: a press left of or above the window
  // gives negative coordinates.
  const auto word = static_cast<uint32_t>(lparam);
  gMouseX = static_cast<int16_t>(word & 0xFFFF);
  gMouseY = static_cast<int16_t>(word >> 16);
  gMouseKind = kind;
}

// Takes the newest character; false when none.
bool TakeChar(uint32_t* code) {
  LockNode* l = gLock.load(std::memory_order_acquire);
  if (!l) return false;
  Held h(l);
  if (!gQueueExists || gCharCount == 0) return false;
  *code = gChars[--gCharCount];
  return true;
}

// Puts `hook` in for `message` unless the table holds it already; the
// handler it replaces is called after it.
void Hook(uint32_t message, GraphMsgHandler hook, GraphMsgHandler* previous) {
  GRAPH_lock();
  const GraphMsgHandler now = GRAPH_getmsghandler(message);
  if (now != hook) {
    *previous = now;
    GRAPH_setmsghandler(message, hook);
  }
  GRAPH_unlock();
}

}  // namespace

void HudInput_Install() {
  LockNode* l = Lock();
  {
    Held h(l);
    gQueueExists = true;
    gCharCount = 0;
  }
  // Once in a run the hooks go in; they stay after the HUD.  The window
  // system fills its table afresh on its first start (and a test's reset),
  // which takes out a hook put in before: each hook missing from the table
  // goes back in, over the handler now there.  A hook in place stays, so
  // the HUD never calls itself as its own predecessor.
  Hook(kMsgChar, HudInput_OnChar, &gPrevChar);
  Hook(kMsgLeftDown, HudInput_OnLeftButtonDown, &gPrevDown);
  Hook(kMsgLeftUp, HudInput_OnLeftButtonUp, &gPrevUp);
}

void HudInput_Remove() {
  LockNode* l = gLock.load(std::memory_order_acquire);
  if (!l) return;
  Held h(l);
  gQueueExists = false;
  gCharCount = 0;
}

void HudInput_Enable() {
  AppTrace_Add("HudInput_Enable");
  gCapture.store(true, std::memory_order_relaxed);
}
void HudInput_Disable() {
  AppTrace_Add("HudInput_Disable");
  gCapture.store(false, std::memory_order_relaxed);
}

int32_t HudInput_TakeMouseEvent(int32_t* x, int32_t* y) {
  LockNode* l = gLock.load(std::memory_order_acquire);
  if (!l) return kHudMouseNone;
  Held h(l);
  if (x) *x = gMouseX;
  if (y) *y = gMouseY;
  const int32_t kind = gMouseKind;
  gMouseKind = kHudMouseNone;
  return kind;
}

void HudInput_ClearChars() {
  Held h(Lock());
  gQueueExists = true;
  gCharCount = 0;
}

void HudInput_TakeDigit(uint32_t* code, bool* accepted, bool* backspace) {
  *accepted = false;
  *backspace = false;
  uint32_t c = 0;
  if (!TakeChar(&c)) return;
  *code = c;
  if (c == 8) *backspace = *accepted = true;
  if (c >= '0' && c <= '9') *accepted = true;
}

void HudInput_TakeNameChar(uint32_t* code, bool* accepted, bool* backspace) {
  *accepted = false;
  *backspace = false;
  uint32_t c = 0;
  if (!TakeChar(&c)) return;
  *code = c;
  if (c == 8) {
    *backspace = *accepted = true;
    return;
  }
  // The name is stored a byte a character and becomes a file name: the
  // whole code is judged, so no code past 127 can turn into a separator.
  *accepted = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
              c == '.';
}

int32_t HudInput_OnChar(GraphState* g, GraphWindow* w, uint32_t m, uintptr_t wp, intptr_t lp, intptr_t* result) {
  if (gCapture.load(std::memory_order_relaxed)) {
    if (LockNode* l = gLock.load(std::memory_order_acquire)) {
      Held h(l);
      if (gQueueExists && gCharCount < kHudInputChars) gChars[gCharCount++] = static_cast<uint32_t>(wp);
    }
  }
  return CallPrevious(gPrevChar, g, w, m, wp, lp, result);
}

int32_t HudInput_OnLeftButtonDown(GraphState* g, GraphWindow* w, uint32_t m, uintptr_t wp, intptr_t lp,
                                  intptr_t* result) {
  Mouse(kHudMousePressed, lp);
  return CallPrevious(gPrevDown, g, w, m, wp, lp, result);
}

int32_t HudInput_OnLeftButtonUp(GraphState* g, GraphWindow* w, uint32_t m, uintptr_t wp, intptr_t lp,
                                intptr_t* result) {
  Mouse(kHudMouseReleased, lp);
  return CallPrevious(gPrevUp, g, w, m, wp, lp, result);
}
