/*
 * Routes input events to virtual methods by type, and named messages to registered functions up
 * the parent chain. The lookup key keeps the sender's own name at every level, so a parent handles
 * a child's message by registering that child's name. Parents are held as plain pointers and must
 * stay alive while a child can send through them.
 */
#include "frontend/fert/target.h"

#include <cstring>

#include "frontend/fert/event_pump.h"

namespace FERT {

Target::~Target() {
  // A timer must not outlive the target it would deliver to.
  FERT_KillTimersOf(this);
}

void Target::SetName(const char* name) {
  size_t n = name ? strnlen(name, kNameSize - 1) : 0;
  if (n) memcpy(name_, name, n);
  name_[n] = 0;
}

std::string Target::Key(const char* sender, const char* message) {
  std::string key = sender ? sender : "";
  key += ':';
  if (message) key += message;
  return key;
}

void Target::RegisterHandler(const char* sender, const char* message, Handler handler) {
  handlers_[Key(sender, message)] = std::move(handler);
}

void Target::SendMessage(const char* message) {
  const std::string key = Key(name_, message);
  for (Target* t = this; t; t = t->parent_) {
    auto it = t->handlers_.find(key);
    if (it == t->handlers_.end()) continue;
    Handler h = it->second;  // the handler may register over its own key
    // An empty handler also ends the climb, so binding one keeps the message from the parents.
    if (h) h(t, message ? message : "");
    return;
  }
}

bool Target::HandleEvent(const Event& event) {
  switch (event.type) {
    case EVENT_KEYPRESS: return OnKey(event);
    case EVENT_MOUSEDOWN: return OnMouseDown(event);
    case EVENT_MOUSEENTER: return OnMouseEnter(event);
    case EVENT_MOUSELEAVE: return OnMouseLeave(event);
    case EVENT_MOUSEMOVE: return OnMouseMove(event);
    case EVENT_MOUSEUP: return OnMouseUp(event);
    case EVENT_TIMER: return OnTimer(event);
    default: return false;
  }
}

}  // namespace FERT
