// Chat of the network game in the frontend: the messages that arrive, the
// lines the chat display boxes show, and the text rules of the input boxes.
//
// Arrival.  While a chat display box is in use, the network session's chat
// callback is FEChat_Receive: it runs on the session's receive thread,
// under the session's lock, and appends a record {sender, target, text cut
// to 247 characters} to the receive queue under that queue's lock.  The
// sender is the seat the game stamped on the message (the connection it
// came from), never a field the sender wrote.  The callback is installed
// and removed through NetSession::SetChatCallback, under the same session
// lock the receive path calls it under, so once a box has left use no
// call is running or starts.  The two queues are made once and live for
// the process (each Run starts and ends them empty), so a late call never
// meets a freed queue.  A message that arrives while no box is in use is
// not stored.
//
// Lines.  Every frame the box in use moves the receive queue into the work
// queue (receive lock, then work lock inside it) and formats each record
// under the work lock alone: "%s: %s" for everybody, FE string 580 (sender,
// text) for the local player, 581 (sender, target, text) between two
// others.  Remote texts and names are only ever arguments: the formats'
// "%s" are filled in order and nothing else in a format is read as a
// directive.  Each line is word-wrapped to the box's width less 8 pixels
// and appended to one list shared by every box, at most 100 lines (the
// oldest go).
//
// Leaving.  While this machine is in a game, a player whose seat leaves
// the box's player list (or is taken by another name) gets a line of FE
// string 841 with the name the list last showed ("%s left the game."),
// so the seat that turned free says who left.
//
// FEChatView is a display box's state: its scroll value ("<box>.SliderBar",
// 0..lines - visible), whether the view follows new lines, and what it
// shows.  Visible lines are "data.height" / "data.spacing"; a spacing of 0
// or less shows none (no division).
//
// Main thread only, but FEChat_Receive.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct FEFont;
class FEIntAccessor;
class FEPlayerListAccessor;

constexpr int32_t kFEChatMaxLines = 100;
constexpr int32_t kFEChatMaxText = 247;     // characters of a received text
constexpr int32_t kFEChatMaxQueued = 256;   // records waiting for a frame
constexpr int32_t kFEChatWrapMargin = 8;    // pixels the wrap width leaves
constexpr int32_t kFEStringChatToMe = 580;  // (sender, text)
constexpr int32_t kFEStringChatPrivate = 581;  // (sender, target, text)
constexpr int32_t kFEStringChatLeft = 841;     // (name): a player left the game
constexpr const char* kFEChatLeftFallback = "%s left the game.";
// The lines' own formats where the bank's do not take those values.
constexpr const char* kFEChatToMeFallback = "%s (to you): %s";
constexpr const char* kFEChatPrivateFallback = "%s to %s: %s";
// Target of a message to everybody.
constexpr int32_t kFEChatEverybody = -1;

// Start and end of a Run: no box in use, queues and lines empty, the
// session's callback removed (at the end, and whenever the frontend leaves
// for a race).
void FEChat_Begin();
void FEChat_End();

// The session's chat callback (any thread).
void FEChat_Receive(const char* text, int32_t sender, int32_t target);

// Fills a format's "%s" in order with args (missing ones as ""); "%%" is
// "%"; any other "%" is copied as it is.
std::string FEChat_Format(const char* format, const std::vector<std::string>& args);

// Lines shared by the boxes, oldest first.
const std::vector<std::string>& FEChat_Lines();
// Records waiting in the receive queue (tests).
int32_t FEChat_Waiting();

class FEChatView {
 public:
  // boxName names the scroll accessor ("<boxName>.SliderBar").
  FEChatView(const char* boxName, int32_t spacing, int32_t height);
  ~FEChatView();
  FEChatView(const FEChatView&) = delete;
  FEChatView& operator=(const FEChatView&) = delete;

  // The box comes into use: the current box, its line width, names from
  // the player list (may be null), the session's callback installed, the
  // lines deleted.
  void Use(float width, FEPlayerListAccessor* players);
  // The box leaves use: no longer current, the callback removed, what
  // waits in the queues dropped.
  void Unuse();
  bool InUse() const;
  // The frame's update: moves and formats what arrived (only the box in
  // use does), wraps in font, keeps the scroll range and follows.
  void Pump(FEFont* font);

  int32_t VisibleLines() const { return visible_; }
  FEIntAccessor* Scroll() const { return scroll_.get(); }
  // The lines shown from the scroll value, at most VisibleLines.
  std::vector<std::string> ShownLines() const;
  // Queues the shown lines: line i at (left + 4, top + i * spacing + 2) in
  // black with the alpha.
  void Draw(FEFont* font, float left, float top, int32_t alpha) const;

 private:
  std::string Name(int32_t id) const;
  void Add(FEFont* font, const std::string& line);
  // The lines of the players who left the list since the last frame.
  void SayWhoLeft(FEFont* font, bool inGame);

  int32_t spacing_;
  int32_t visible_;
  std::unique_ptr<FEIntAccessor> scroll_;
  FEPlayerListAccessor* players_ = nullptr;
  float width_ = 0;
  std::map<int32_t, std::string> seated_;  // the list's seats last frame
};

// Input boxes: the character a key code types (0 when the key types
// nothing: "%" and codes outside 32..254 but the keypad digits), and the
// text a box shows (stars in place of each character when asked).
char FEInput_KeyChar(int32_t code);
std::string FEInput_Shown(const char* text, bool stars);
