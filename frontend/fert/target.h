// Targets: the objects of the frontend runtime that receive input events and
// named messages.  An event is turned into one of the input operations by
// its type; a message climbs the parent chain until a target whose handler
// map holds "<sender name>:<message>" runs that handler.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace FERT {

enum EventType : int32_t {
  EVENT_KEYPRESS = 2,
  EVENT_MOUSEDOWN = 4,
  EVENT_MOUSEENTER = 5,
  EVENT_MOUSELEAVE = 6,
  EVENT_MOUSEMOVE = 7,
  EVENT_MOUSEUP = 8,
  EVENT_WHEEL = 9,
  EVENT_TIMER = 10,
};

struct Event {
  explicit Event(int32_t t) : type(t) {}
  virtual ~Event() = default;
  int32_t type;
};

struct KeyPressEvent : Event {
  explicit KeyPressEvent(int32_t k) : Event(EVENT_KEYPRESS), key(k) {}
  int32_t key;
};

// Type 4 (down) or 8 (up); button 0, 1 or 2.
struct MouseButtonEvent : Event {
  MouseButtonEvent(int32_t t, int32_t b, int32_t px, int32_t py) : Event(t), button(b), x(px), y(py) {}
  int32_t button, x, y;
};

struct MouseMoveEvent : Event {
  MouseMoveEvent(int32_t px, int32_t py) : Event(EVENT_MOUSEMOVE), x(px), y(py) {}
  void GetPosition(int32_t* px, int32_t* py) const { *px = x, *py = y; }
  int32_t x, y;
};

// Carries the wheel counter after the change, and the change (notches,
// positive away from the player).
struct MouseWheelEvent : Event {
  explicit MouseWheelEvent(int32_t w, int32_t c = 0) : Event(EVENT_WHEEL), wheel(w), change(c) {}
  int32_t wheel;
  int32_t change;
};

struct TimerEvent : Event {
  explicit TimerEvent(int32_t id) : Event(EVENT_TIMER), timer(id) {}
  int32_t timer;
};

class Target {
 public:
  static constexpr size_t kNameSize = 200;  // 199 characters and the NUL
  using Handler = std::function<void(Target*, const char* message)>;

  Target() { name_[0] = 0; }
  virtual ~Target();
  Target(const Target&) = delete;
  Target& operator=(const Target&) = delete;

  virtual void Update() {}
  virtual void SendMessage(const char* message);
  // Dispatches by type; the wheel (9) and unknown types return false.
  virtual bool HandleEvent(const Event& event);
  virtual bool OnKey(const Event&) { return false; }
  virtual bool OnMouseDown(const Event&) { return false; }
  virtual bool OnMouseEnter(const Event&) { return false; }
  virtual bool OnMouseLeave(const Event&) { return false; }
  virtual bool OnMouseMove(const Event&) { return false; }
  virtual bool OnMouseUp(const Event&) { return false; }
  virtual bool OnTimer(const Event&) { return false; }

  const char* GetName() const { return name_; }
  // Copies at most 199 characters; a null name empties it.
  void SetName(const char* name);
  Target* GetParent() const { return parent_; }
  void SetParent(Target* parent) { parent_ = parent; }

  // Binds "<sender>:<message>" to a handler run on this target; a second
  // registration of the same key replaces the handler.
  void RegisterHandler(const char* sender, const char* message, Handler handler);
  template <class T>
  void RegisterHandler(const char* sender, const char* message, void (T::*member)(const char*)) {
    RegisterHandler(sender, message, [member](Target* t, const char* m) { (static_cast<T*>(t)->*member)(m); });
  }
  size_t HandlerCount() const { return handlers_.size(); }

 private:
  static std::string Key(const char* sender, const char* message);
  std::map<std::string, Handler> handlers_;
  char name_[kNameSize];
  Target* parent_ = nullptr;
};

}  // namespace FERT
