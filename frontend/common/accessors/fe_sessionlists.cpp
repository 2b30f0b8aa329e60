// The session-list accessors (fe_sessionlists.h).
#include "frontend/common/accessors/fe_sessionlists.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "frontend/common/app/fe_application.h"
#include "frontend/common/base/fe_draw.h"
#include "frontend/common/base/fe_strings.h"
#include "frontend/common/base/fe_textblock.h"
#include "frontend/common/cars/fe_tracklist.h"
#include "frontend/common/controls/fe_menu.h"
#include "game/common/app/setup_block.h"
#include "game/common/net/net_session.h"
#include "kiln/net/conn.h"

namespace {

// Each hook is tested for null on its own, so replacing one leaves the other on the application's
// behaviour.
FESessionListHooks g_hooks;

int32_t ControlX(const char* name) {
  return g_hooks.controlX ? g_hooks.controlX(name) : FEApplication_GetControlX(name);
}

// Without an application or a backdrop the answer is false, which makes the game's player list
// show empty seats.
bool BackdropShown() {
  if (g_hooks.backdropShown) return g_hooks.backdropShown();
  FEApplication* app = FEApplication_Get();
  const FEMenu* backdrop = app ? app->GetBackdrop() : nullptr;
  return backdrop && backdrop->GetFadeState() == 2;
}

// The session while it has its connection and the game has not ended.
NetSession* OpenSession() {
  // Takes no lock itself. The Refresh methods that call it already hold the session's lock, so the
  // player list they walk next cannot change under them.
  NetSession* s = NetSession_Get();
  return s && s->Connected() && !s->dropped.load() ? s : nullptr;
}

// Keeps just the top byte of the row's text colour as the alpha of black: 0x80FFFFFF gives black
// at alpha 128, so the text fades together with its row.
uint32_t Ink(uint32_t textColour) { return FEColour_BlackAlpha(int32_t(textColour >> 24)); }

// Texts from other machines are drawn as text, never as a format.
void Text(FEFont* font, float x, float y, int32_t align, uint32_t ink, const char* text) {
  // Null and empty texts draw nothing; callers rely on this when TrackName, ModeName or ItemText
  // has no answer.
  if (text && text[0]) FEDraw_AddText(font, x, y, align, ink, text, 1.0f, 1.0f);
}

void Number(FEFont* font, float x, float y, int32_t align, uint32_t ink, int32_t n) {
  // The longest value, -2147483648, needs 11 characters and a NUL, so 16 bytes are enough.
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%d", n);
  Text(font, x, y, align, ink, buffer);
}

// The control is looked up on each call, so the columns follow the screen's current layout.
float At(const char* control, int32_t offset) { return float(ControlX(control) + offset); }

float Width(FEFont* font, const std::string& text) {
  float left = 0, width = 0, height = 0;
  FEText_Measure(font, text.c_str(), &left, &width, &height);
  return width;
}

// A left-aligned text that ends by `right`: one too wide for its column
// loses whole characters from its end and shows "..." in their place.  A
// page whose next column does not lie after this one's (no room at all)
// gets the text whole.
void TextTo(FEFont* font, float x, float right, float y, uint32_t ink, const std::string& text) {
  if (text.empty()) return;
  if (right <= x) {
    Text(font, x, y, kFEAlignLeft, ink, text.c_str());
    return;
  }
  const float room = right - x;
  // Measured whole first, so a text that just fits is not shortened to make room for dots.
  if (Width(font, text) <= room) {
    Text(font, x, y, kFEAlignLeft, ink, text.c_str());
    return;
  }
  std::string cut = text;
  while (!cut.empty()) {
    // One character off the end: its continuation bytes, then its lead.
    while (!cut.empty() && (static_cast<uint8_t>(cut.back()) & 0xC0u) == 0x80u) cut.pop_back();
    // For a text ending in the UTF-8 bytes C3 A9, the inner loop drops A9 and this drops C3, so no
    // half character is ever measured or drawn.
    if (!cut.empty()) cut.pop_back();
    if (cut.empty() || Width(font, cut + "...") <= room) break;
  }
  // When not even one character fits beside the dots, `cut` ends up empty and the column stays
  // blank.
  if (!cut.empty()) Text(font, x, y, kFEAlignLeft, ink, (cut + "...").c_str());
}

// Caps the upper side only: 12000 shows as 9999, while a negative, unknown ping passes through for
// the callers' `>= 0` tests.
int32_t ShownPing(int32_t ping) { return std::min(ping, kFEMaxShownPing); }

// Keeps the low 32 bits of the clock, so a large value wraps: 4294967297 becomes 1.
int32_t NowMs(NetSession* s) { return int32_t(uint32_t(uint64_t(s->Now()))); }

// The track a game's description names and its positional flag.
struct GameDescFields {
  // -1 in both fields stands for "not known": it is what a failed decode returns, and ModeName has
  // no text for it.
  int32_t track = -1;
  int32_t positional = -1;
};
GameDescFields DescFields(const NetGameEntry& e) {
  GameDescFields f;
  NetAddress at;
  NetGameDesc d{};
  int32_t players = 0;
  // The decoder also yields an address and a player count, which are dropped here; the rows take
  // the count from the entry's Players().
  if (!NetAnnounceDecode(e.announcement, NETANNOUNCE_BYTES, &at, &d, &players)) return f;
  f.track = d.words[1];
  f.positional = d.bytes[1];
  return f;
}

// A track name only for a track the list has: its name 40 after the
// track's own strings (as the lobby's track name), not after its id.
const char* TrackName(int32_t track) {
  // Null list entries are skipped and the first matching id wins. A track with stringBase 100 gets
  // string 140, whatever its id is.
  for (const TrackListEntry* t : TrackList_All())
    if (t && t->id == track) return FEStrings_Get(t->stringBase + kFEStringTrackBase);
  return nullptr;
}

const char* ModeName(int32_t positional) {
  if (positional == 0) return FEStrings_Get(kFEStringLockstep);
  if (positional == 1) return FEStrings_Get(kFEStringPositional);
  return nullptr;
}

// The pointer aims into s->games, so the caller must hold the session's lock for as long as it
// uses the entry.
const NetGameEntry* GameAt(NetSession* s, int32_t index) {
  if (!s || index < 0 || size_t(index) >= s->games.size()) return nullptr;
  return &s->games[size_t(index)];
}

// The local network's lists (game mode 1) have a ping column of their own.
bool IsLocalNetworkMode() {
  // Looked up afresh on each call; when the accessor is not registered, the answer is false and
  // rows use the layout without a ping.
  auto* mode = AccessorRegistry_FindAs<FEPositionableAccessor>("Comms.GameMode");
  return mode && mode->GetIndex() == 1;
}

// Servers whose ping is known, in list order (lock held).
std::vector<NetGameEntry*> PingedServers(const NetGameList* list, NetSession* s) {
  // The result holds pointers into the session's list, good only while the lock is held. Row
  // numbers count the kept servers: if A and C have pings and B has none, row 1 is C.
  std::vector<NetGameEntry*> out;
  if (!list) return out;
  const int32_t now = NowMs(s);
  for (const NetGameEntry& e : *list) {
    // GetPing needs a non-const entry, hence the cast on a list that is passed as const.
    auto& entry = const_cast<NetGameEntry&>(e);
    if (entry.GetPing(now, 1000) >= 0) out.push_back(&entry);
  }
  return out;
}

// A fixed-size field may be filled to its last byte with no NUL; strnlen stops at `size`, so a
// 4-byte field holding "ABCD" gives those 4 characters and reads no further.
std::string Bounded(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }

}  // namespace

// The hooks are copied, so the caller's struct need not outlive the call.
void FESessionLists_SetHooks(const FESessionListHooks* hooks) { g_hooks = hooks ? *hooks : FESessionListHooks{}; }

// ---- Games ----

FEGameListAccessor::FEGameListAccessor(const char* name, int32_t code)
    : FEPositionableAccessor(name, code, 0, kFEAccessorLocal, false, nullptr, nullptr) {
  SetIndex(0);
}

void FEGameListAccessor::Refresh() {
  int32_t count = 0;
  if (NetSession* s = NetSession_Get()) {
    std::lock_guard<std::recursive_mutex> g(s->lock);
    if (s->Connected() && !s->dropped.load()) count = int32_t(s->games.size());
  }
  // Runs after the guard's block has closed, so the session's lock is no longer held by this call
  // while the count is updated.
  SetCount(count);
}

const char* FEGameListAccessor::ItemText(int32_t) { return "THIS IS A BUG"; }

void FEGameListAccessor::DrawItem(int32_t index, FEFont* font, float x, float y, float width, float,
                                  uint32_t textColour, uint32_t rowColour) {
  NetSession* s = NetSession_Get();
  if (!s) return;
  std::lock_guard<std::recursive_mutex> g(s->lock);
  // The list can shrink between Refresh and drawing, so the index is checked again under the lock
  // and a vanished game draws nothing.
  const NetGameEntry* e = GameAt(s, index);
  if (!e) return;
  const float h = float(ItemHeight(index));
  FEDraw_AddRect(x, y, width, h, rowColour);
  FEDraw_AddRect(x, y, width, h, rowColour);
  const uint32_t ink = Ink(textColour);
  Number(font, At("ID_GAMEPOS", -4), y, kFEAlignRight, ink, index + 1);
  // The name ends 4 pixels before the player count that follows it.
  const std::string players = std::to_string(e->Players());
  // -8 is the count's own 4 pixels before the control plus the 4-pixel gap. With the control at
  // 200 and a count 20 wide, the count spans 176 to 196 and the name ends by 172.
  const float nameEnd = At(IsLocalNetworkMode() ? "ID_PLAYERSPOS" : "ID_TRACKPOS", -8) - Width(font, players);
  TextTo(font, At("ID_GAMEPOS", 4), nameEnd, y, ink, Bounded(e->name, sizeof e->name));
  // In mode 1 the player count has its own column and the ping stands before ID_TRACKPOS;
  // otherwise the player count takes that place. nameEnd above makes the same choice, so the two
  // must change together.
  if (IsLocalNetworkMode()) {
    Number(font, At("ID_PLAYERSPOS", -4), y, kFEAlignRight, ink, e->Players());
    const int32_t ping = const_cast<NetGameEntry*>(e)->GetPing(NowMs(s), 1000);
    if (ping >= 0) Number(font, At("ID_TRACKPOS", -4), y, kFEAlignRight, ink, ping);
  } else {
    Number(font, At("ID_TRACKPOS", -4), y, kFEAlignRight, ink, e->Players());
  }
  // An announcement that does not decode leaves both fields at -1, and the row still shows its
  // other columns.
  const GameDescFields f = DescFields(*e);
  Text(font, At("ID_TRACKPOS", 4), y, kFEAlignLeft, ink, TrackName(f.track));
  Text(font, At("ID_MODEPOS", 4), y, kFEAlignLeft, ink, ModeName(f.positional));
  // The version is the last column: it ends inside the row.
  TextTo(font, At("ID_VERPOS", 4), x + width - 4, y, ink, Bounded(e->info, sizeof e->info));
}

int32_t FEGameListAccessor::GetSelectedGameAddress() {
  NetSession* s = NetSession_Get();
  if (!s) return 0;
  std::lock_guard<std::recursive_mutex> g(s->lock);
  // The selection is an index into a live list, so it names whatever game stands there now; the id
  // is copied out before the lock goes.
  const NetGameEntry* e = GameAt(s, GetIndex());
  return e ? e->id : 0;
}

bool FEGameListAccessor::IsSelectedGameFull() {
  NetSession* s = NetSession_Get();
  if (!s) return true;
  std::lock_guard<std::recursive_mutex> g(s->lock);
  const NetGameEntry* e = GameAt(s, GetIndex());
  // A missing game counts as full, so a stale selection is refused like a game with 8 players; 7
  // players still leave room.
  return !e || e->Players() >= kFEMaxGamePlayers;
}

bool FEGameListAccessor::IsSelectedGameVersionDifferent() {
  NetSession* s = NetSession_Get();
  if (!s) return true;
  std::lock_guard<std::recursive_mutex> g(s->lock);
  const NetGameEntry* e = GameAt(s, GetIndex());
  // The texts must match exactly: "1.0" and "1.00" count as different. A missing game counts as
  // different too.
  return !e || Bounded(e->info, sizeof e->info) != Bounded(s->clientVersion, sizeof s->clientVersion);
}

// ---- Servers ----

const NetGameList* FESessionLists_Servers(NetSession* s) {
  // Hands out the address of the session's own list, so the caller must keep holding the lock
  // while reading it.
  return s && s->Connected() && !s->dropped.load() ? &s->servers : nullptr;
}

// "a.b.c.d.e.Main" gives "Main"; "a.b.c.d.e" has four dots and comes back whole; a name ending at
// its fifth dot gives an empty text. The name must not be null.
std::string FESessionLists_ServerShownName(const char* name) {
  const char* p = name;
  for (int dots = 0; dots < 5; ++dots) {
    p = std::strchr(p, '.');
    if (!p) return name;
    ++p;
  }
  return p;
}

FECommInfoAccessor::FECommInfoAccessor(const char* name, int32_t code, ListFunction list)
    : FEPositionableAccessor(name, code, 0, kFEAccessorLocal, false, nullptr, nullptr), list_(list) {
  SetIndex(0);
}

void FECommInfoAccessor::Refresh() {
  int32_t count = 0;
  if (NetSession* s = NetSession_Get()) {
    std::lock_guard<std::recursive_mutex> g(s->lock);
    // A null list function or a null list both count as no servers.
    count = int32_t(PingedServers(list_ ? list_(s) : nullptr, s).size());
  }
  if (count != GetCount()) SetCount(count);
}

// The text is kept in text_ because the name is copied out under the lock; the returned pointer
// lasts until the next call on this accessor, which overwrites it.
const char* FECommInfoAccessor::ItemText(int32_t index) {
  text_.clear();
  if (NetSession* s = NetSession_Get()) {
    std::lock_guard<std::recursive_mutex> g(s->lock);
    const std::vector<NetGameEntry*> servers = PingedServers(list_ ? list_(s) : nullptr, s);
    if (index >= 0 && size_t(index) < servers.size()) text_ = Bounded(servers[size_t(index)]->name, 64);
  }
  return text_.c_str();
}

void FECommInfoAccessor::DrawItem(int32_t index, FEFont* font, float x, float y, float width, float,
                                  uint32_t textColour, uint32_t rowColour) {
  NetSession* s = NetSession_Get();
  if (!s) return;
  std::lock_guard<std::recursive_mutex> g(s->lock);
  // Filtered again at drawing time, since pings and entries may have changed since Refresh; a row
  // past the new end draws nothing.
  const std::vector<NetGameEntry*> servers = PingedServers(list_ ? list_(s) : nullptr, s);
  if (index < 0 || size_t(index) >= servers.size()) return;
  NetGameEntry& e = *servers[size_t(index)];
  FEDraw_AddRect(x, y, width, float(ItemHeight(index)), rowColour);
  const uint32_t ink = Ink(textColour);
  // A server's game count rides in the upper half of the announcement's
  // word at 40 (where the session's list keeps it), its players in the
  // players word.
  const uint32_t games = (uint32_t(e.announcement[40]) | uint32_t(e.announcement[41]) << 8 |
                          uint32_t(e.announcement[42]) << 16 | uint32_t(e.announcement[43]) << 24) >> 16;
  Number(font, At("ID_SEVERPOS", -4), y, kFEAlignRight, ink, int32_t(servers.size()));
  // The name ends 4 pixels before the game count that follows it.
  const float nameEnd = At("ID_GAMEPOS", -8) - Width(font, std::to_string(games));
  TextTo(font, At("ID_SEVERPOS", 4), nameEnd, y, ink,
         FESessionLists_ServerShownName(Bounded(e.name, sizeof e.name).c_str()));
  // Bytes 05 00 at 42 and 43 give 5 games: the word is assembled low byte first and the shift
  // discards bytes 40 and 41.
  Number(font, At("ID_GAMEPOS", -4), y, kFEAlignRight, ink, int32_t(games));
  Number(font, At("ID_PLAYERPOS", -4), y, kFEAlignRight, ink, e.Players());
  const int32_t ping = e.ping;
  if (ping >= 0) Number(font, At("ID_PINGPOS", -4), y, kFEAlignRight, ink, ShownPing(ping));
}

// ---- Players ----

FEPlayerListAccessor::FEPlayerListAccessor(const char* name, int32_t code)
    : FEPlayerListAccessor(name, code, false) {
  // Rows are filled here and not in the delegated constructor, because a virtual call made during
  // construction would not reach a derived class's Refresh.
  Refresh();
}

// The bool merely selects this overload; its value is not read. It leaves rows_ empty, so a
// constructor that delegates here calls its own Refresh afterwards.
FEPlayerListAccessor::FEPlayerListAccessor(const char* name, int32_t code, bool)
    : FEPositionableAccessor(name, code, 0, kFEAccessorLocal, true, nullptr, nullptr) {
  SetIndex(0);
  SetCount(kFEPlayerListRows);
}

void FEPlayerListAccessor::Refresh() {
  rows_.clear();
  if (BackdropShown()) {
    if (NetSession* s = NetSession_Get()) {
      std::lock_guard<std::recursive_mutex> g(s->lock);
      // Checked again under the lock. Ping stays -1 in these rows because DrawItem asks the
      // session for it live.
      if (OpenSession())
        for (const NetPlayer& p : s->players)
          rows_.push_back({Bounded(p.name, sizeof p.name), p.slot, -1, p.IsReady()});
    }
  }
  // Padding happens outside the lock and also covers the cases with no session or a hidden
  // backdrop: 3 players get 5 empty seats, no session gives 8.
  const std::string empty = FEStrings_Get(kFEStringEmptySeat);
  while (rows_.size() < size_t(kFEPlayerListRows)) rows_.push_back({empty, -1, -1, false});
}

// The pointer aims into rows_ and is good until the next Refresh rebuilds them.
const char* FEPlayerListAccessor::ItemText(int32_t index) {
  return index >= 0 && size_t(index) < rows_.size() ? rows_[size_t(index)].name.c_str() : nullptr;
}

// Follows the count: 8 rows give 96 pixels, and a lobby with 3 players gives 36.
int32_t FEPlayerListAccessor::ListHeight() { return GetCount() * kFEPlayerRowHeight; }
int32_t FEPlayerListAccessor::ItemHeight(int32_t) { return kFEPlayerRowHeight; }

int32_t FEPlayerListAccessor::GetSlotAt(int32_t row) const {
  return row >= 0 && size_t(row) < rows_.size() ? rows_[size_t(row)].slot : -1;
}

int32_t FEPlayerListAccessor::IndexOfSlot(int32_t slot) const {
  for (size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].slot == slot) return int32_t(i);
  // 0 is also the first row's index, so a caller that must know whether the slot was found has to
  // compare GetSlotAt(0) with it.
  return 0;
}

const char* FEPlayerListAccessor::NameOfSlot(int32_t slot) const {
  // Empty seats carry slot -1, so without this test a lookup of -1 would return the empty-seat
  // text as a player's name.
  if (slot < 0) return nullptr;
  for (const Row& r : rows_)
    if (r.slot == slot) return r.name.c_str();
  return nullptr;
}

void FEPlayerListAccessor::DrawItem(int32_t index, FEFont* font, float x, float y, float width, float,
                                    uint32_t textColour, uint32_t rowColour) {
  NetSession* s = NetSession_Get();
  // Until this machine has joined and holds a slot, not even the row's background is drawn.
  if (!s || !s->Connected() || !s->joined.load() || s->dropped.load() || s->localSlot.load() < 0) return;
  if (!BackdropShown()) return;
  const uint32_t ink = Ink(textColour);
  const int32_t alpha = int32_t(textColour >> 24);
  FEDraw_AddRect(x, y, width, float(kFEPlayerRowHeight), rowColour);
  Number(font, At("ID_NAMEPOS", -4), y, kFEAlignCentre, ink, index + 1);
  Text(font, At("ID_NAMEPOS", 4), y, kFEAlignLeft, ink, ItemText(index));
  if (index < 0 || size_t(index) >= rows_.size()) return;
  const Row& row = rows_[size_t(index)];
  // The slot indexes gGameSetup.cars below, so both ends are checked. Empty seats stop here with
  // just their position and text drawn.
  if (row.slot < 0 || row.slot >= kGameSetupNumCars) return;
  std::lock_guard<std::recursive_mutex> g(s->lock);
  // Rows are copies from the last Refresh, so the player may have left since; then the ping is
  // omitted while the car columns are still drawn from the setup block.
  if (s->FindPlayerBySlot(row.slot)) {
    const int32_t ping = s->PlayerPing(row.slot);
    if (ping >= 0) Number(font, At("ID_CARPOS", -4), y, kFEAlignRight, ink, ShownPing(ping));
  }
  const GameSetupCar& car = gGameSetup.cars[row.slot];
  const float swatchX = At("ID_CARPOS", 4);
  // The swatch takes the row's alpha as well, so it fades along with the text.
  FEDraw_AddRect(swatchX, y, 15, 10, FEColour_ScaleAlpha(uint32_t(car.colour), alpha));
  FEDraw_AddRectOutline(swatchX, y, 15, 10, FEColour_BlackAlpha(alpha));
  const std::string carName = Bounded(car.feMultiplayerCarName, sizeof car.feMultiplayerCarName);
  // The car column is the row's last: a long name stops at the row's end.
  TextTo(font, At("ID_CARPOS", 23), x + width - 4, y, ink, carName);
  // The player's ready flag outranks the car's: a ready row shows string 283 whatever car.ready
  // holds, otherwise a nonzero car.ready gives 280 and zero gives 284.
  const int32_t status = row.ready ? kFEStringReady : car.ready != 0 ? kFEStringCarChosen : kFEStringNotReady;
  Text(font, At("ID_STATUSPOS", 4), y, kFEAlignLeft, ink, FEStrings_Get(status));
}

FELobbyPlayerListAccessor::FELobbyPlayerListAccessor(const char* name, int32_t code)
    : FEPlayerListAccessor(name, code, true) {
  Refresh();
}

// No padding and no backdrop test: the row count is the player count, 0 without an open session.
// The ping is copied here too, so DrawItem needs neither the session nor its lock.
void FELobbyPlayerListAccessor::Refresh() {
  rows_.clear();
  if (NetSession* s = NetSession_Get()) {
    std::lock_guard<std::recursive_mutex> g(s->lock);
    if (OpenSession())
      for (const NetPlayer& p : s->players)
        rows_.push_back({Bounded(p.name, sizeof p.name), p.slot, ShownPing(s->PlayerPing(p.slot)), false});
  }
  SetCount(int32_t(rows_.size()));
}

void FELobbyPlayerListAccessor::DrawItem(int32_t index, FEFont* font, float x, float y, float width, float,
                                         uint32_t textColour, uint32_t rowColour) {
  // Drawing may ask for a row that the last Refresh removed; it is then skipped.
  if (index < 0 || size_t(index) >= rows_.size()) return;
  const Row& row = rows_[size_t(index)];
  const uint32_t ink = Ink(textColour);
  FEDraw_AddRect(x, y, width, float(kFEPlayerRowHeight), rowColour);
  Number(font, At("ID_SMALLPLAYERNAMETHINGPOS", -4), y, kFEAlignRight, ink, index + 1);
  Text(font, At("ID_SMALLPLAYERNAMETHINGPOS", 4), y, kFEAlignLeft, ink, row.name.c_str());
  // An unknown ping was stored negative, since ShownPing leaves such values alone, and its column
  // stays blank.
  if (row.ping >= 0) Number(font, At("ID_SMALLPINGTHINGPOS", -4), y, kFEAlignRight, ink, row.ping);
}
