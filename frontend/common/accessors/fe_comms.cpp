// The frontend's side of a network game; see fe_comms.h.
#include "frontend/common/accessors/fe_comms.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "frontend/common/accessors/fe_accessor_kinds.h"
#include "frontend/common/accessors/fe_dataarea.h"
#include "frontend/common/accessors/fe_sessionlists.h"
#include "frontend/common/accessors/fe_trackselect.h"
#include "frontend/common/app/fe_application.h"
#include "frontend/common/base/fe_datastream.h"
#include "frontend/common/base/fe_dialog.h"
#include "frontend/common/base/fe_strings.h"
#include "frontend/common/cars/fe_playerinfo.h"
#include "frontend/common/cars/fe_tracklist.h"
#include "frontend/common/controls/fe_menu.h"
#include "game/common/app/registry.h"
#include "game/common/app/setup_block.h"
#include "game/common/app/setup_keys.h"
#include "game/common/net/net_server.h"
#include "game/common/net/net_session.h"
#include "kiln/cmn/error.h"
#include "kiln/net/tcp.h"

namespace {

// Links the frontend's accessors and dialogs to the network session. A host's choices are gathered
// from the accessors into a description, which goes to the session when a game is made and again
// when it has changed; the local player's ready state goes out as a set-up stream. In the other
// direction the error handler's Update polls the session's status and turns failures into
// messages, a request for a new name or a way back, once error handling is enabled. "Comms.Data"
// turns set-up and session values into text. Fields shared with the session are read and written
// under its lock.
constexpr int32_t kNetworkMode = 3;  // Track_IsCircuit's mode of the network track
constexpr int32_t kInternet = 1;
constexpr int32_t kMaxPort = 65535;
constexpr int32_t kMaxAddressNumber = 255;
constexpr int32_t kAddressFields = 5;  // four numbers and the port

bool g_errorHandling = false;
// The description last handed to the session by this host. FEComms_UpdateGameDescription compares
// with it so that an unchanged one is not sent again; the flag below says whether there is one to
// compare with.
NetGameDesc g_lastDesc{};
bool g_haveLastDesc = false;
// Both dialogs are owned here and asked for their answer in FECommsErrorHandler::Update, on a
// later frame than the one that opened them. Resetting the pointer destroys the dialog.
std::unique_ptr<FEDialogOneItemNonSelfDeleting> g_connecting;
std::unique_ptr<FEDialogInputCancel> g_rename;
// The game joined by address, which a new name joins again (none: the
// lobby), and whether such a join is under way.
struct JoinedGame {
  bool noted = false;
  int32_t kind = 0, index = 0;
  std::string address;
};
JoinedGame g_joined;
bool g_rejoining = false;

template <class T>
T* Find(const char* name) {
  return AccessorRegistry_FindAs<T>(name);
}
// The fallback stands in when no accessor of that name is found, so a description can still be
// built without it.
int32_t IndexOf(const char* name, int32_t fallback) {
  auto* a = Find<FEPositionableAccessor>(name);
  return a ? a->GetIndex() : fallback;
}

// Copies a text into a fixed field, always terminated.
template <size_t N>
void CopyField(char (&field)[N], const char* text) {
  std::snprintf(field, N, "%s", text ? text : "");
}

std::string g_lastMessage;

// The text is noted for FEComms_LastMessage before the dialog opens. The dialog deletes itself, so
// no pointer to it is kept.
void Message(int32_t textId) {
  const char* text = FEStrings_Get(textId);
  FEComms_NoteMessage(text ? text : "");
  (new FEDialogOneItemSelfDeleting(textId, 0))->Open();
}

// The lobby address from the machine settings ("Primary Address").
std::string PrimaryAddress(NetSession* s) {
  {
    // Held just for the copy; the inner block ends the lock before the registry is opened.
    std::lock_guard<std::recursive_mutex> hold(s->lock);
    // An address set in the session goes before the registry's. strnlen bounds the copy in case
    // the field is filled to its end without a terminator.
    if (s->lobbyAddress[0]) return std::string(s->lobbyAddress, strnlen(s->lobbyAddress, sizeof s->lobbyAddress));
  }
  RegistryManager registry(kRegistryCompany, kRegistryProduct);
  registry.Open();
  // Starts as an empty text, so the result is "" if the registry writes nothing into it.
  char address[kRegistryTextMax + 1] = "";
  registry.GetString(kRegPrimaryAddress, address);
  return address;
}

// The end of a session that failed: a game joined through the lobby goes
// back to the lobby (status 4, the screen's going back leaves the game
// there); anything else disconnects.
void EndOfSession(NetSession* s) {
  if (s->inServerGame.load() && s->Connected()) {
    // Replaces the failed status, so that the next Update does not report the same failure again.
    s->status.store(NETSTATUS_OK);
  } else {
    s->Disconnect();
  }
}

void GoBackFrom(FECallBackList* screen) {
  if (screen) {
    screen->GoBack();
  } else if (FEApplication* app = FEApplication_Get()) {
    app->GoBack(0);
  }
}

bool IsDigits(const std::string& t) {
  // Five digits at most keeps the callers' atoi in range: the largest value is 99999. An empty
  // field is not a number.
  if (t.empty() || t.size() > 5) return false;
  for (char c : t)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

// ---------------------------------------------------------------- description

void FEComms_BuildGameDescription(NetGameDesc* out) {
  // Clears the whole record first, so fields that are not filled below are 0 in each description
  // and compare equal.
  std::memset(out, 0, sizeof *out);
  if (auto* name = Find<FEStringAccessor>("Comms.GameName")) {
    // NUL-padded (the record was cleared); a name that fills the field has
    // no terminator.
    const char* text = name->GetText();
    std::memcpy(out->name, text, strnlen(text, sizeof out->name));
  }
  // Index 1 is the positional entry of kPositionalIds. It is also the fallback, so a missing
  // accessor counts as positional.
  out->bytes[1] = uint8_t(IndexOf("Comms.Positional", 1) == 1 ? 1 : 0);
  const int32_t laps = IndexOf("Track1.Laps", 0);
  // Holds the index in the laps list, not a number of laps. It is 0 for a track that is no
  // circuit, whatever the accessor says.
  out->bytes[2] = uint8_t(Track_IsCircuit(kNetworkMode, 0) && laps > 0 ? laps : 0);
  // A negative index has to become 0 before the cast, or -1 would go out as 65535. The track id
  // below is guarded in the same way.
  out->words[0] = uint16_t(IndexOf("Track1.Direction", 0) < 0 ? 0 : IndexOf("Track1.Direction", 0));
  auto* track = Find<FETrackAccessor>("Track1.Track");
  const int32_t id = track ? track->GetSelectedTrackId() : -1;
  out->words[1] = uint16_t(id < 0 ? 0 : id);
  out->playerlimit = kFECommsMaxPlayers;
}

// The names are compared up to their terminator or the field's length, since a full name has none.
// The player limit is left out: the builder gives it the same constant each time.
bool FEComms_DescriptionsDiffer(const NetGameDesc& a, const NetGameDesc& b) {
  return strncmp(a.name, b.name, sizeof a.name) != 0 || std::memcmp(a.bytes, b.bytes, sizeof a.bytes) != 0 ||
         a.words[0] != b.words[0] || a.words[1] != b.words[1] || a.dwords[0] != b.dwords[0] ||
         a.dwords[1] != b.dwords[1];
}

// With the flag cleared, the next FEComms_UpdateGameDescription of a host in a game sends its
// description without comparing.
void FEComms_ForgetDescription() {
  g_lastDesc = NetGameDesc{};
  g_haveLastDesc = false;
}

bool FEComms_HostGame(int32_t device) {
  NetSession* s = NetSession_Get();
  if (!s) return false;
  // Making a game of one's own ends a pending join under a new name; otherwise Update could still
  // lead to the joined game's screen.
  g_rejoining = false;
  NetGameDesc desc;
  FEComms_BuildGameDescription(&desc);
  // Noted here so that the first FEComms_UpdateGameDescription after hosting sends nothing unless
  // a choice has changed since.
  g_lastDesc = desc;
  g_haveLastDesc = true;
  {
    std::lock_guard<std::recursive_mutex> hold(s->lock);
    CopyField(s->playerName, PlayerInfo_GetNetworkName());
  }
  return s->HostDescribed(desc, device);
}

// Can be called repeatedly while hosting: it rebuilds the description and sends it if it differs
// from the last one. False also covers the ordinary case that nothing changed, so it does not by
// itself mean a failure.
bool FEComms_UpdateGameDescription() {
  NetSession* s = NetSession_Get();
  if (!s || !s->InGame() || !NetSession_IsHost()) return false;
  NetGameDesc desc;
  FEComms_BuildGameDescription(&desc);
  if (g_haveLastDesc && !FEComms_DescriptionsDiffer(desc, g_lastDesc)) return false;
  g_lastDesc = desc;
  g_haveLastDesc = true;
  return s->HostDescribed(desc, 0);
}

// ---------------------------------------------------------------- addresses, ready

bool FEComms_ServerAddress(const char* entry, std::string* out) {
  if (!entry) return false;
  // Looks at no more than 256 characters, so the search for dots has an end even without a
  // terminator.
  const char* end = entry + strnlen(entry, 256);
  std::string fields[kAddressFields];
  int32_t count = 0;
  // Cuts the entry at its dots into five fields at most; what follows the fifth is ignored. An
  // entry with three dots gives four fields, and one that ends in a fourth dot gives an empty
  // fifth field, which is not taken for a port.
  for (const char* p = entry; count < kAddressFields && p <= end; ++count) {
    const char* dot = std::find(p, end, '.');
    fields[count].assign(p, dot);
    p = dot + 1;
    if (dot == end) {
      // The break skips the loop's own increment, so the last field is counted here.
      ++count;
      break;
    }
  }
  // Four address numbers; then a port when the next field is digits only
  // (anything else there is the entry's name).
  if (count < kAddressFields - 1) return false;
  for (int32_t i = 0; i < kAddressFields - 1; ++i)
    if (!IsDigits(fields[i]) || std::atoi(fields[i].c_str()) > kMaxAddressNumber) return false;
  std::string address = fields[0] + "." + fields[1] + "." + fields[2] + "." + fields[3];
  if (count == kAddressFields && IsDigits(fields[4])) {
    // A number such as 70000 passes the digit test but is no port, so the whole entry is refused.
    // As with the other refusals, `out` is left as it was.
    if (std::atoi(fields[4].c_str()) > kMaxPort) return false;
    address += "." + fields[4];
  }
  *out = address;
  return true;
}

int32_t FEComms_LocalReady() { return gGameSetup.cars[FEComms_GetLocalCarIndex()].ready; }

// Puts the ready state into this machine's own set-up first, then sends the same value. With
// withCar the car's set-up record goes ahead of it in the same block, so both travel in one send.
void FEComms_SendLocalReady(int32_t ready, bool withCar) {
  const int32_t car = FEComms_GetLocalCarIndex();
  gGameSetup.cars[car].ready = ready;
  std::vector<uint32_t> block;
  FEDataStreamCursor cursor = FEDataStreamCursor::AtStart(block);
  if (withCar)
    if (FEAccessor* merged = AccessorRegistry_Find("zMergedList.Car")) merged->WriteSetupRecord(cursor);
  FEDataStream_WriteCarInt(cursor, kFECommsReadyKey, car, ready);
  // The cursor writes into the block, so it is finished before the block's address and size are
  // taken for the send.
  cursor.Finish();
  NetSession_SendSetupStream(block.data(), block.size());
}

// ---------------------------------------------------------------- error handling

const std::string& FEComms_LastMessage() { return g_lastMessage; }
void FEComms_NoteMessage(const std::string& text) { g_lastMessage = text; }

// Update handles no status until this is called. The last message is emptied, so one found later
// came after this point.
void FEComms_EnableErrorHandling() {
  g_errorHandling = true;
  g_lastMessage.clear();
}

// Destroys a dialog that is still open, unanswered, since Update would no longer look at its
// answer.
void FEComms_DisableErrorHandling() {
  g_errorHandling = false;
  g_connecting.reset();
  g_rename.reset();
}

bool FEComms_ErrorHandlingEnabled() { return g_errorHandling; }

// Remembers how the game was reached, for the case that the player is removed and has to give
// another name. A null address is kept as "".
void FEComms_NoteJoinedGame(int32_t kind, int32_t index, const char* address) {
  g_joined = {true, kind, index, address ? address : ""};
  g_rejoining = false;
}

void FEComms_ForgetJoinedGame() {
  g_joined = {};
  g_rejoining = false;
}

FECommsErrorHandler::FECommsErrorHandler(const char* id) : FECallBackList(id) {}

void FECommsErrorHandler::Update() {
  FECallBackList::Update();
  // The base class's update above runs in any case; this flag stops just the network part.
  if (!g_errorHandling) return;
  NetSession* s = NetSession_Get();
  if (!s) return;
  if (g_rename && g_rename->TakeAnswered()) {
    if (g_rename->GetResult() == 1) {
      // A copy, because the dialog that holds the text is destroyed before the name is used.
      const std::string name = g_rename->GetInputText();
      if (name.empty()) {
        g_rename->OpenClearing(true);  // a name is needed: ask again
      } else {
        g_rename.reset();
        PlayerInfo_SetNetworkName(name.c_str());
        {
          std::lock_guard<std::recursive_mutex> hold(s->lock);
          // Reads the name back from the player info, so the session gets it as stored there and
          // not as typed.
          CopyField(s->playerName, PlayerInfo_GetNetworkName());
        }
        if (g_joined.noted) {
          // The player was removed from a game joined by address: the new
          // name asks that game's host again.
          g_rejoining = s->Join(g_joined.kind, g_joined.index, g_joined.address.c_str());
        } else {
          const std::string address = PrimaryAddress(s);
          s->Join(kInternet, 0, address.c_str());
        }
      }
    } else {
      // Cancelled: no name is changed and nothing is joined. The session was already disconnected
      // when the dialog opened.
      g_rename.reset();
    }
  }
  FEApplication* app = FEApplication_Get();
  FEMenu* base = app ? app->GetBaseScreen() : nullptr;
  // Waits until the base screen is shown with nothing above it, so that the change of screen does
  // not happen under another one. Until then the flag stays set and the test is made again on each
  // update.
  if (g_rejoining && s->InGame() && base && base == app->GetTopScreen() && base->IsShown()) {
    // Joined again under the new name: the joined game's lobby, once the
    // page the removal led back to has settled (shown, with its own
    // command screen).
    const std::string page = base->GetDataCallBackList();
    // On these two pages the wait ends without a change of screen.
    if (page == "ID_COMMSJOINSCREEN" || page == "ID_COMMSCREATESCREEN") {
      g_rejoining = false;
    } else if (page == GetScreenId()) {
      g_rejoining = false;
      app->GoToScreen("joingame", 0, true);
    }
  }
  // Read once, so the tests and the switch below act on the same value even if the session's
  // status changes meanwhile.
  const int32_t status = NetSession_GetStatus();
  if (status != NETSTATUS_CONNECTING) g_connecting.reset();
  // A join again that failed is over (an idle session may still be on its
  // way into the game: it has no status of its own then).
  if (status >= NETSTATUS_LOST) g_rejoining = false;
  switch (status) {
    case NETSTATUS_CONNECTING:
      // The first update that finds the session connecting opens the dialog; later ones ask it for
      // an answer. An answer gives up the attempt, and a change of status closes the dialog
      // through the reset above.
      if (!g_connecting) {
        g_connecting = std::make_unique<FEDialogOneItemNonSelfDeleting>(kFECommsConnectingString, 0);
        g_connecting->Open();
      } else if (g_connecting->TakeAnswered()) {
        g_connecting.reset();
        g_rejoining = false;
        s->Disconnect();
      }
      break;
    case NETSTATUS_LOST:
      // What happened: a connection never made says why, not "lost".
      Message(s->failure.load() == NETFAIL_ADDRESS    ? kFECommsNoSuchAddressString
              : s->failure.load() == NETFAIL_NOANSWER ? kFECommsNoAnswerString
                                                      : kFECommsLostString);
      // Comes after the message, which reads the session's failure reason; disconnecting first
      // could lose it.
      s->Disconnect();
      break;
    case NETSTATUS_BADACCOUNT:
      Message(kFECommsBadAccountString);
      s->Disconnect();
      break;
    case NETSTATUS_PERSONATAKEN:
      Message(kFECommsPersonaTakenString);
      s->Disconnect();
      break;
    case NETSTATE_EJECTED:
      // Opens with the present name filled in. The answer is taken at the top of a later Update,
      // which joins again, so the session is disconnected now and not after the answer.
      g_rename = std::make_unique<FEDialogInputCancel>(kFECommsRenameString, 0, kFECommsRenameMax, 0, 0);
      g_rename->SetInputText(PlayerInfo_GetNetworkName());
      g_rename->OpenClearing(false);
      s->Disconnect();
      break;
    case NETSTATE_VERSION:
    case NETSTATE_FULL:
      Message(status == NETSTATE_VERSION ? kFECommsWrongVersionString : kFECommsRefusedFullString);
      // Not a plain disconnect: a player who came through the lobby and is still connected stays
      // in it.
      EndOfSession(s);
      GoBackFrom(this);
      break;
    case NETSTATE_HOSTLEFT:
      Message(kFECommsLostString);
      s->Disconnect();
      GoBackFrom(this);
      break;
    default: break;
  }
}

// ---------------------------------------------------------------- "Comms.Data"

namespace {
std::string gUpdateNote;  // main thread only
}  // namespace

void FEComms_SetUpdateNote(const std::string& note) { gUpdateNote = note; }
std::string FEComms_UpdateNote() { return gUpdateNote; }

FEMultiplayerDataAccessor::FEMultiplayerDataAccessor(const char* name)
    : FEAccessor(name, 0, kFEAccessorLocal, nullptr) {}

// The text returned lives in field_, which the next call overwrites, so a caller that needs two
// fields together has to copy the first. A null keyword is treated as "" and, like any unknown
// one, gives "NOT FOUND".
const char* FEMultiplayerDataAccessor::GetField(const char* keyword) {
  const std::string k = keyword ? keyword : "";
  const SetupFrontendVars& vars = GameSetup_FrontendVars();
  auto str = [this](int32_t id) {
    const char* t = FEStrings_Get(id);
    field_ = t ? t : "";
    return field_.c_str();
  };
  auto table = [&](const int32_t* ids, int32_t count, int32_t value) {
    // Cleared first, so a value outside the table gives an empty text. For the laps, with 8
    // entries, 0 to 7 are looked up, and 8 or -1 gives "".
    field_.clear();
    if (value >= 0 && value < count) return str(ids[value]);
    return field_.c_str();
  };
  if (k == "TRACKNAME") {
    // The host's track by its string base; nothing until a base of the
    // list's tracks has arrived.
    for (const TrackListEntry* t : TrackList_All())
      if (t && t->stringBase == vars.trackLocaleId0) return str(vars.trackLocaleId0 + kFEStringTrackBase);
    field_.clear();
    return field_.c_str();
  }
  if (k == "TRACKDIRECTION") return table(kTrackDirectionIds, 4, vars.trackDirection0);
  if (k == "TRACKTRAFFIC") return table(kTrackTrafficIds, 4, vars.trackTraffic0);
  if (k == "TRACKLAPS") {
    // A track that is no circuit shows this string in place of a lap count, whatever the laps
    // variable holds.
    if (!Track_IsCircuit(kNetworkMode, 0)) return str(299);
    return table(kTrackLapsIds, 8, vars.trackLaps0);
  }
  if (k == "MYIPADDRESS") {
    // The address others join this machine at: the running server's, and
    // before a game is made this machine's own (looked up once, then kept
    // as the network start and the address override refresh it).
    static const bool looked = NET_localaddress(nullptr) != 0;
    (void)looked;
    field_ = NET_localaddresstext();
    return field_.c_str();
  }
  if (k == "GAMENAME") {
    NetSession* s = NetSession_Get();
    const int32_t mode = IndexOf("Comms.GameMode", 0);
    field_.clear();
    // Modes 2 and 3 of "Comms.GameMode" give no name even while in a game.
    if (s && mode != 2 && mode != 3 && s->InGame()) {
      // The name is copied into field_ under the lock, so the text returned does not depend on the
      // session after the lock is released.
      std::lock_guard<std::recursive_mutex> hold(s->lock);
      field_.assign(s->gameName, strnlen(s->gameName, sizeof s->gameName));
    }
    return field_.c_str();
  }
  if (k == "UPDATECHECK") {
    field_ = FEComms_UpdateNote();
    return field_.c_str();
  }
  if (k == "NOMODEM" || k == "NOMODEMHOW") {
    // The Modem page says why it lists nothing and how a modem comes.
    NetSession* s = NetSession_Get();
    // Stays true without a session, so the page then gives the same explanation as for an empty
    // modem list.
    bool none = true;
    if (s) {
      std::lock_guard<std::recursive_mutex> hold(s->lock);
      none = s->modems.empty();
    }
    if (none) return str(k == "NOMODEM" ? kFECommsNoModemString : kFECommsNoModemHowString);
    field_.clear();
    return field_.c_str();
  }
  if (k == "POSITIONALUPDATES") return str(gGameSetup.commsPositional == 1 ? kFEStringPositional : kFEStringLockstep);
  field_ = "NOT FOUND";
  return field_.c_str();
}

// ---------------------------------------------------------------- the data area

namespace {

template <class T, class... Args>
T* Make(Args&&... args) {
  // Gives null when memory runs out, which is why the results used further down are tested before
  // a call is made on them.
  return new (std::nothrow) T(std::forward<Args>(args)...);
}

// The order is part of the game description: index 1 is what FEComms_BuildGameDescription sends as
// positional, so swapping the entries would reverse it.
const int32_t kPositionalIds[] = {kFEStringLockstep, kFEStringPositional, 0};
const int32_t kCollisionIds[] = {1500, 1501, 0};
constexpr int32_t kModemDefaultString = 600;

class FEdaComms : public FEDataArea {
 public:
  void CreateAccessors() override {
    // Drops the accessors of an earlier call first, so a second call does not leave two of the
    // same name.
    DestroyAccessors();
    Keep(Make<FEIntAccessor>("Game.MaxHumanCars", 0, kFECommsMaxPlayers, 1, kFECommsMaxPlayers,
                             kFEAccessorSharedHost, nullptr));
    Keep(Make<FEStringAccessor>("Comms.PrimaryServerInput", 0, 32, kFEAccessorLocal, false));
    Keep(Make<FEStringAccessor>("Comms.IP", 0, 31, kFEAccessorLocal, false));
    Keep(Make<FECharVectAccessor>("Comms.IPList", 0, false, false, 10, nullptr, nullptr));
    Keep(Make<FEStringAccessor>("Comms.PhoneNumber", 0, 32, kFEAccessorLocal, false));
    Keep(Make<FECharVectAccessor>("Comms.PhoneList", 0, false, false, 10, nullptr, nullptr));
    Keep(Make<FEStringAccessor>("Comms.GameName", 0, kFECommsGameNameMax, kFEAccessorLocal, false));
    // The account name and the password below are emptied on each creation, so neither starts with
    // a text.
    if (auto* a = Keep(Make<FEStringAccessor>("COMMS.ACCOUNTID", 0, 32, kFEAccessorLocal, false))) a->Clear();
    if (auto* a = Keep(Make<FEStringAccessor>(FEStringAccessor::kPasswordName, 0, 7, kFEAccessorLocal, false)))
      a->Clear();
    Keep(Make<FEGameListAccessor>("Comms.GamesList", 0));
    Keep(Make<FECommInfoAccessor>("Comms.ServerList", 0, &FESessionLists_Servers));
    Keep(Make<FELobbyPlayerListAccessor>("Comms.LobbyPlayerList", 0));
    Keep(Make<FEPlayerListAccessor>("Comms.PlayerList", 0));
    Keep(Make<FEStringAccessor>("Comms.ChatInput", 0, 45, kFEAccessorLocal, false));
    Keep(Make<FEMultiplayerDataAccessor>("Comms.Data"));
    if (auto* a = Keep(Make<FELocalizedTextAccessor>("Comms.Positional", FEDataArea_KeyCode("COMMSPOSITIONAL"),
                                                     kPositionalIds, kFEAccessorSharedHost, nullptr, nullptr)))
      a->SetIndex(1);
    if (auto* a = Keep(Make<FELocalizedTextAccessor>("Comms.Collision", 0, kCollisionIds, kFEAccessorSharedHost,
                                                     nullptr, nullptr)))
      a->SetIndex(1);
    Keep(Make<FECharVectAccessor>("Comms.ModemList", 0, true, false, 10, FEStrings_Get(kModemDefaultString),
                                  nullptr));
    // Four modes, starting at 0; the "GAMENAME" field above reads this index.
    if (auto* a = Keep(Make<FEPositionableAccessor>("Comms.GameMode", 0, 4, kFEAccessorLocal, false, nullptr,
                                                    nullptr)))
      a->SetIndex(0);
  }
  void DestroyAccessors() override { DeleteKept(); }
};

}  // namespace

FEDataArea* FEdaComms_Area() {
  // Made on the first call and the same object afterwards, so the pointer can be kept; the
  // accessors inside it come and go with the two methods above.
  static FEdaComms area;
  return &area;
}
