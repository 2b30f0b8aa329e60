// Chat in the frontend (fe_chat.h).
#include "frontend/common/accessors/fe_chat.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>

#include "frontend/common/accessors/fe_accessor_kinds.h"
#include "frontend/common/accessors/fe_sessionlists.h"
#include "frontend/common/base/fe_draw.h"
#include "frontend/common/base/fe_strings.h"
#include "frontend/common/base/fe_textblock.h"
#include "game/common/net/net_session.h"
#include "kiln/cmn/error.h"

namespace {

// Carries chat from the network callback to the text box on the screen. FEChat_Receive only copies
// a message into the receive queue; FEChatView::Pump, on the main thread, moves the messages to
// the work queue, puts names to them, wraps them and adds them to the shared lines that Draw shows
// from the scroll position on. One view at a time is in use: Use opens the queue and sets the
// callback, Unuse undoes both. Where both queue locks are held, the receive lock is taken first.
struct Record {
  int32_t sender;
  int32_t target;
  // The extra byte holds the terminating zero of a text of full length.
  char text[kFEChatMaxText + 1];
};

// The queues.  The receive queue's lock also guards whether a box is in
// use, so the callback stores nothing once the box has left use.
struct Queues {
  std::mutex receiveLock;
  std::deque<Record> receive;
  bool storing = false;
  // Messages refused since the last Pump, which reports and resets the count; guarded by
  // receiveLock.
  int32_t dropped = 0;
  // A lock of its own lets Pump format messages while the receive thread goes on storing new ones.
  std::mutex workLock;
  std::deque<Record> work;
};
Queues& TheQueues() {
  static Queues* q = new Queues;  // lives for the process: a late call never meets a freed queue
  return *q;
}

// Main thread.
std::vector<std::string> g_lines;
// Not owned; a view's destructor clears it through Unuse.
const FEChatView* g_current = nullptr;

// The "%s" a format takes ("%%" is a percent sign).
size_t Slots(const char* format) {
  // Has to read a format just as FEChat_Format does. Stepping over the second character makes
  // "%%s" a percent sign and an s, which counts as no slot.
  size_t n = 0;
  for (const char* p = format; p && *p; ++p) {
    if (p[0] != '%' || (p[1] != 's' && p[1] != '%')) continue;
    if (p[1] == 's') ++n;
    ++p;
  }
  return n;
}

// A line from the bank's format, or from the built-in one when the bank's
// does not take the line's values (a bank without the id gives "Not
// Found"): what was said is always shown.
std::string ChatLine(const char* format, const char* builtIn, const std::vector<std::string>& args) {
  if (Slots(format) == args.size()) return FEChat_Format(format, args);
  static bool warned = false;
  if (!warned) KILN_WARNING("FEChatView - a chat text does not take %zu values; using \"%s\"\n", args.size(), builtIn);
  warned = true;
  return FEChat_Format(builtIn, args);
}

// Takes the locks in Pump's order; the opposite order could deadlock.
void DropQueued() {
  Queues& q = TheQueues();
  std::lock_guard<std::mutex> r(q.receiveLock);
  std::lock_guard<std::mutex> w(q.workLock);
  q.receive.clear();
  q.work.clear();
  q.dropped = 0;
}

void Detach() {
  {
    Queues& q = TheQueues();
    std::lock_guard<std::mutex> r(q.receiveLock);
    // Cleared before the callback is removed, so a message that arrives in between is turned away.
    q.storing = false;
  }
  // Outside the queue's lock: the receive thread holds the session's lock
  // when it takes the queue's.
  NetSession_SetChatCallback(nullptr);
  g_current = nullptr;
}

// The local player's id in a connected game, or none.
bool LocalId(int32_t* id) {
  NetSession* s = NetSession_Get();
  if (!s || !s->InGame()) return false;
  *id = s->localSlot.load();
  return true;
}

}  // namespace

void FEChat_Begin() {
  // Detaching comes first; otherwise a message could still be queued after the queues are emptied.
  Detach();
  DropQueued();
  g_lines.clear();
}

void FEChat_End() { FEChat_Begin(); }

// Runs on the receive thread, so it touches nothing but the receive queue, under its lock.
void FEChat_Receive(const char* text, int32_t sender, int32_t target) {
  Queues& q = TheQueues();
  std::lock_guard<std::mutex> r(q.receiveLock);
  if (!q.storing) return;
  // When the queue is full the new message is refused and the older ones stay.
  if (q.receive.size() >= size_t(kFEChatMaxQueued)) {
    ++q.dropped;
    return;
  }
  Record& rec = q.receive.emplace_back();
  rec.sender = sender;
  rec.target = target;
  // With the zero fill and the bounded copy the text is always terminated; a longer one is cut,
  // and a null one is empty.
  std::memset(rec.text, 0, sizeof rec.text);
  if (text) std::memcpy(rec.text, text, strnlen(text, kFEChatMaxText));
}

int32_t FEChat_Waiting() {
  Queues& q = TheQueues();
  std::lock_guard<std::mutex> r(q.receiveLock);
  return int32_t(q.receive.size());
}

// Inserted values are not scanned again, so a percent sign typed by a player stays plain text:
// "%s: %s" with "P1" and "50%s" gives "P1: 50%s". A slot without a value adds nothing, and spare
// values are ignored.
std::string FEChat_Format(const char* format, const std::vector<std::string>& args) {
  std::string out;
  size_t next = 0;
  for (const char* p = format ? format : ""; *p; ++p) {
    if (p[0] == '%' && p[1] == 's') {
      if (next < args.size()) out += args[next];
      ++next;
      ++p;
    } else if (p[0] == '%' && p[1] == '%') {
      out += '%';
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

const std::vector<std::string>& FEChat_Lines() { return g_lines; }

// ---- The view ----

FEChatView::FEChatView(const char* boxName, int32_t spacing, int32_t height)
    : spacing_(spacing), visible_(spacing > 0 && height > 0 ? height / spacing : 0) {
  std::string name = std::string(boxName ? boxName : "") + ".SliderBar";
  scroll_ = std::make_unique<FEIntAccessor>(name.c_str(), 0, 0, 0, 0, 0, nullptr);
}

FEChatView::~FEChatView() {
  if (InUse()) Unuse();
}

bool FEChatView::InUse() const { return g_current == this; }

void FEChatView::Use(float width, FEPlayerListAccessor* players) {
  if (g_current && g_current != this) Detach();
  g_current = this;
  width_ = width;
  // Kept as a bare pointer that Pump reads, so the list must outlive the box's use.
  players_ = players;
  // Starts with nobody seated, so the first Pump has no one to report as gone.
  seated_.clear();
  {
    Queues& q = TheQueues();
    std::lock_guard<std::mutex> r(q.receiveLock);
    // Opened before the callback is set, so that the first message is not refused.
    q.storing = true;
  }
  NetSession_SetChatCallback(FEChat_Receive);
  g_lines.clear();
  scroll_->SetRange(0, 0);
}

void FEChatView::Unuse() {
  if (!InUse()) return;
  Detach();
  DropQueued();
}

std::string FEChatView::Name(int32_t id) const {
  const char* name = players_ ? players_->NameOfSlot(id) : nullptr;
  return name ? name : "?";
}

void FEChatView::Pump(FEFont* font) {
  if (!InUse()) return;
  Queues& q = TheQueues();
  int32_t dropped = 0;
  {
    // Both locks are held only for the move; the slower formatting below needs the work lock
    // alone.
    std::lock_guard<std::mutex> r(q.receiveLock);
    std::lock_guard<std::mutex> w(q.workLock);
    for (Record& rec : q.receive) q.work.push_back(rec);
    q.receive.clear();
    std::swap(dropped, q.dropped);
  }
  if (dropped > 0) KILN_WARNING("FEChatView::Pump - %d chat messages dropped (too many in one frame)\n", dropped);
  std::lock_guard<std::mutex> w(q.workLock);
  int32_t local = 0;
  const bool inGame = LocalId(&local);
  while (!q.work.empty()) {
    // A copy, because pop_front destroys the queue's own record.
    const Record rec = q.work.front();
    q.work.pop_front();
    const std::string sender = Name(rec.sender);
    std::string line;
    if (rec.target == kFEChatEverybody)
      line = FEChat_Format("%s: %s", {sender, rec.text});
    else if (inGame && rec.target == local)
      line = ChatLine(FEStrings_Get(kFEStringChatToMe), kFEChatToMeFallback, {sender, rec.text});
    else
      line = ChatLine(FEStrings_Get(kFEStringChatPrivate), kFEChatPrivateFallback,
                      {sender, Name(rec.target), rec.text});
    Add(font, line);
  }
  // Comes after the messages, so a player's last words stand above the line that says he left.
  SayWhoLeft(font, inGame);
}

// Compares the seats with those of the last Pump. A slot that now has another name counts as left
// too: slot 2 going from "P1" to "P2" says that P1 left. Out of the game the new map is empty, so
// the next game starts afresh.
void FEChatView::SayWhoLeft(FEFont* font, bool inGame) {
  std::map<int32_t, std::string> now;
  if (players_ && inGame)
    for (int32_t row = 0; row < players_->GetCount(); ++row) {
      const int32_t slot = players_->GetSlotAt(row);
      const char* name = slot >= 0 ? players_->NameOfSlot(slot) : nullptr;
      if (name) now[slot] = name;
    }
  // Out of the game this machine went, not the others: nobody is said.
  if (inGame)
    for (const auto& [slot, name] : seated_) {
      const auto at = now.find(slot);
      if (at == now.end() || at->second != name)
        Add(font, ChatLine(FEStrings_Get(kFEStringChatLeft), kFEChatLeftFallback, {name}));
    }
  seated_ = std::move(now);
}

void FEChatView::Add(FEFont* font, const std::string& line) {
  // Must be read before the range grows, or a bar at its end would no longer look so.
  const bool follow = scroll_->GetValue() == scroll_->GetMaximum();
  FETextBlock wrapped;
  wrapped.Init(font, line.c_str(), width_ - float(kFEChatWrapMargin), false);
  // A text that wraps to no lines still takes up one row.
  if (wrapped.GetLineCount() == 0) g_lines.push_back(line);
  for (int32_t i = 0; i < wrapped.GetLineCount(); ++i) g_lines.push_back(wrapped.GetLine(i));
  if (g_lines.size() > size_t(kFEChatMaxLines))
    g_lines.erase(g_lines.begin(), g_lines.end() - kFEChatMaxLines);
  // The top row when scrolled to the end: 30 lines with 6 visible give 24, and fewer lines than
  // rows give 0.
  const int32_t last = std::max(0, int32_t(g_lines.size()) - visible_);
  // Read before SetRange, so the reader's place does not hang on what that call does to the value.
  const int32_t keep = scroll_->GetValue();
  scroll_->SetRange(0, last);
  scroll_->SetValue(follow ? last : std::min(keep, last));
}

// visible_ counts whole rows: a height of 100 at spacing 16 shows 6. The size test ends the loop
// early when there are fewer lines.
std::vector<std::string> FEChatView::ShownLines() const {
  std::vector<std::string> out;
  const int32_t from = std::max(0, scroll_->GetValue());
  for (int32_t i = from; i < from + visible_ && size_t(i) < g_lines.size(); ++i) out.push_back(g_lines[size_t(i)]);
  return out;
}

void FEChatView::Draw(FEFont* font, float left, float top, int32_t alpha) const {
  const std::vector<std::string> shown = ShownLines();
  for (size_t i = 0; i < shown.size(); ++i)
    FEDraw_AddText(font, left + 4, top + float(i) * float(spacing_) + 2, kFEAlignLeft, FEColour_BlackAlpha(alpha),
                   shown[i].c_str(), 1.0f, 1.0f);
}

// ---- Input boxes ----

char FEInput_KeyChar(int32_t code) {
  static const struct {
    int32_t code;
    char digit;
  } kKeypad[] = {{0x4700, '7'}, {0x4800, '8'}, {0x4900, '9'}, {0x4B00, '4'}, {0x4C00, '5'},
                 {0x4D00, '6'}, {0x4F00, '1'}, {0x5000, '2'}, {0x5100, '3'}, {0x5200, '0'}};
  // Looked up first, because these codes lie above 254 and the range test below would refuse them.
  for (const auto& k : kKeypad)
    if (k.code == code) return k.digit;
  // 0 means no character. Codes above 127 may come back negative where char is signed, so compare
  // the result with 0 rather than test for a positive value.
  if (code == '%' || code < 32 || code > 254) return 0;
  return char(code);
}

std::string FEInput_Shown(const char* text, bool stars) {
  const std::string t = text ? text : "";
  // One star for each byte, so the length still shows.
  return stars ? std::string(t.size(), '*') : t;
}
