// The whole game from its menus, in-process on the sample data, headless on
// the software driver under LOCKSIM=1, the player's car driven by the
// computer: the player types a profile name, picks the car and the track
// and one lap on the race set-up page and presses Race twice (the first
// press hosts the machine's own game and only marks the host ready); the
// race runs to its end, the next frontend Run folds its results and shows
// the set-up page again, and Escape and yes end the program.  Every key and
// click goes through the headless window, as the player's would.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "frontend/common/accessors/fe_accessor.h"
#include "frontend/common/accessors/fe_accessor_kinds.h"
#include "frontend/common/accessors/fe_caraccessor.h"
#include "frontend/common/accessors/fe_racelaunch.h"
#include "frontend/common/accessors/fe_trackselect.h"
#include "frontend/common/app/fe_3droom.h"
#include "frontend/common/app/fe_application.h"
#include "frontend/common/app/fe_bottombar.h"
#include "frontend/common/base/fe_dialog.h"
#include "frontend/common/base/fe_draw.h"
#include "frontend/common/cars/fe_playerinfo.h"
#include "frontend/common/cars/fe_tracklist.h"
#include "frontend/common/controls/fe_colorbox.h"
#include "frontend/common/controls/fe_3dobject.h"
#include "frontend/common/controls/fe_car3d.h"
#include "frontend/common/controls/fe_combobox.h"
#include "frontend/common/controls/fe_control.h"
#include "frontend/common/controls/fe_menu.h"
#include "frontend/common/controls/fe_panel.h"
#include "frontend/common/controls/fe_slider.h"
#include "frontend/fert/event_pump.h"
#include "game/common/app/app_main.h"
#include "game/common/app/app_print.h"
#include "game/common/app/app_trace.h"
#include "game/common/app/controls.h"
#include "game/common/app/race_loop.h"
#include "game/common/app/race_progress.h"
#include "game/common/app/race_session.h"
#include "game/common/app/replay.h"
#include "game/common/app/setup_block.h"
#include "game/common/hud/hud_gauge_position.h"
#include "game/common/hud/hud_manager.h"
#include "game/common/net/net_server.h"
#include "game/common/net/net_session.h"
#include "game/common/render/r3d_car.h"
#include "game/common/render/r3d_lod.h"
#include "game/common/render/race_camera.h"
#include "kiln/cmn/driver_backend.h"
#include "kiln/cmn/input_backend.h"
#include "kiln/cmn/mouse.h"
#include "kiln/cmn/window.h"
#include "kiln/pc/headless.h"
#include "kiln/pc/regstore.h"
#include "tests/common/error_capture.h"
#include "tests/frontend/common/fe_forward_sink.h"
#include "tests/common/sample_race.h"
#include "tests/common/temp_dir.h"
#include "tests/common/wall_time.h"
#include "tests/kiln/net/spawn.h"
#include "tools/lib/car_door_writer.h"
#include "tools/lib/fe_art.h"
#include "tools/lib/fe_layout_table.h"
#include "tools/lib/sav_writer.h"

namespace fs = std::filesystem;

namespace {

// A saved profile, Ann, with the cash of a car (a new one holds 11000; the
// sample car costs 20000), chosen as the last profile: the working
// folder's "save/1Ann.sav" and "save/player.lst".
void WriteAnnWithCash() {
  fs::create_directories("save");
  std::vector<tools::SavSection> profile = tools::SavWriter_SampleSections();
  tools::SavPlayerInfo ann;
  ann.name = "Ann";
  ann.cash = 30000;
  profile[3].payload = tools::SavWriter_PlayerInfo(ann);
  const std::vector<uint8_t> sav = tools::SavWriter_Bytes(profile);
  std::ofstream("save/1Ann.sav", std::ios::binary).write(reinterpret_cast<const char*>(sav.data()), std::streamsize(sav.size()));
  std::ofstream("save/player.lst", std::ios::binary) << "1Ann";
}

// A race that cannot end (one whose frames stopped coming) would hold the
// walk for ever: past this bound (scaled like every wall-time bound) the
// player leaves it and the walk fails.
constexpr std::chrono::seconds kRaceLimit{150};
int32_t g_raceRun = -1;  // FEApplication_RunCount() before the race being watched
std::chrono::steady_clock::time_point g_raceStart;
bool g_raceStuck = false;

// The computer drives the player's car.  A network race runs on after the
// finish until the player leaves it: once the local car's place is known
// and the HUD shows the result panels, a second later, the player leaves
// (as the race's automatic replay is left a little way in).
uint64_t LeaveTheReplay(int32_t, ControlState frames[2]) {
  frames[0] = ControlState{};
  frames[1] = ControlState{};
  const auto now = std::chrono::steady_clock::now();
  if (g_raceRun != FEApplication_RunCount()) {  // a new race's first poll
    g_raceRun = FEApplication_RunCount();
    g_raceStart = now;
  }
  if (now - g_raceStart > kRaceLimit * testing_support::TimeScale()) {
    g_raceStuck = true;
    return kActionExit;
  }
  static int32_t finishedAt = -1;
  if (gRace.tick < 64) finishedAt = -1;
  if (finishedAt < 0 && NetSession_GetFinishPlace(gGameSetup.localCar) > 0 && HudManager_IsPanelOpen())
    finishedAt = gRace.tick;
  if (finishedAt >= 0 && gRace.tick > finishedAt + 128) return kActionExit;
  return Replay_Mode() >= kReplayPlaying && gRace.tick > 600 ? kActionExit : 0;
}

// The menus' clock runs a sixtieth of a second a frame: fades, page
// changes and timers take frames, not the machine's time, so a walk takes
// the same frames however fast the machine draws them.
int32_t g_menuTicks = 0;
int32_t MenuTicks() { return g_menuTicks; }
constexpr int32_t kMenuTickRate = 60;

bool MouseIs(int32_t x, int32_t y, bool down) {
  MouseState m{};
  return MOUSE_readstate(&m) && m.x == x && m.y == y && (m.buttons[0] != 0) == down;
}

// A scripted player.  Each step waits for its page (the top page shown,
// nothing fading, no question open; a null page waits for the quit
// question instead), then runs its action once a frame until the action
// says it is done.  A watchdog leaves a stuck Run.
struct Player {
  using Action = std::function<bool(FEApplication*)>;
  struct Step {
    const char* page;
    Action action;
  };
  std::vector<Step> steps;
  size_t next = 0;
  int32_t frames = 0, waitUntil = 0;
  int32_t phase = 0, clicks = 0;
  bool stuck = false;
  std::string stuckOn;  // the top page's layout when the watchdog left
  FEApplication* app = nullptr;
  int32_t runs = 0;
  int32_t runSeen = -1;  // FEApplication_RunCount() at the last Run seen
  std::vector<std::string> passed;  // page names, one per step done
  std::vector<std::string> firstPages;  // the top page each Run showed first
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  std::chrono::seconds limit{90};  // the watchdog's

  // One click at (x, y) over four or more frames: move, press, release,
  // each seen by the mouse module before the next.
  bool Click(int32_t x, int32_t y) {
    switch (phase) {
      case 0:
        HEADLESS_window()->inject(KWM_MOUSEMOVE, 0, GRAPH_mouselparam(x, y));
        phase = 1;
        return false;
      case 1:
        if (!MouseIs(x, y, false)) return false;
        HEADLESS_window()->inject(KWM_LBUTTONDOWN, KMK_LBUTTON, GRAPH_mouselparam(x, y));
        phase = 2;
        return false;
      case 2:
        if (!MouseIs(x, y, true)) return false;
        phase = 3;
        return false;  // a frame: the pump polled the press
      case 3:
        HEADLESS_window()->inject(KWM_LBUTTONUP, 0, GRAPH_mouselparam(x, y));
        phase = 4;
        return false;
      default:
        if (!MouseIs(x, y, false)) return false;
        phase = 0;
        return true;
    }
  }
};

std::optional<FERT::Rect> ControlBox(FEApplication* app, const char* name) {
  FEMenu* top = app->GetTopScreen();
  const int32_t i = top ? top->FindChild(name) : -1;
  if (i < 0) return std::nullopt;
  return top->GetChildAt(i)->GetBounds();
}

// The control's box is taken when the click begins: a command that opens a
// page over it at once (the set-up page's test drive) changes the top page
// before the click has ended.
Player::Action ClickControl(Player* p, const char* name) {
  auto box = std::make_shared<std::optional<FERT::Rect>>();
  return [p, name, box](FEApplication* app) {
    if (!*box) *box = ControlBox(app, name);
    const std::optional<FERT::Rect>& r = *box;
    if (!r) {
      ADD_FAILURE() << "no control " << name;
      return true;
    }
    return p->Click((r->left + r->right) / 2, (r->top + r->bottom) / 2);
  };
}

// A click on a control of a panel of the top page (or of a panel in one),
// once that panel's page has faded in.
Player::Action ClickInPanel(Player* p, const char* name) {
  return [p, name](FEApplication* app) {
    std::function<bool(FERT::Window*, int32_t, int32_t, FERT::Rect*, bool*)> find =
        [&find, name](FERT::Window* w, int32_t dx, int32_t dy, FERT::Rect* at, bool* shown) {
          for (int32_t i = 0; w && i < w->GetChildCount(); ++i) {
            auto* panel = dynamic_cast<FEPanel*>(w->GetChildAt(i));
            FEMenu* inner = panel ? panel->GetEmbeddedScreen() : nullptr;
            if (!inner) continue;
            const FERT::Rect r = panel->GetBounds();
            if (const int32_t k = inner->FindChild(name); k >= 0) {
              const FERT::Rect c = inner->GetChildAt(k)->GetBounds();
              *at = {c.left + dx + r.left, c.top + dy + r.top, c.right + dx + r.left, c.bottom + dy + r.top};
              *shown = inner->IsShown() && inner->GetFadeAmount() == 0;
              return true;
            }
            if (find(inner, dx + r.left, dy + r.top, at, shown)) return true;
          }
          return false;
        };
    FERT::Rect at{};
    bool shown = false;
    if (!find(app->GetTopScreen(), 0, 0, &at, &shown)) return false;  // the panel is not there yet
    if (!shown && p->phase == 0) return false;
    return p->Click((at.left + at.right) / 2, (at.top + at.bottom) / 2);
  };
}

// Clicks a chooser's increment arrow (or its decrement arrow) until `done`
// holds, at most eight times.
Player::Action StepUntil(Player* p, const char* name, bool increment, std::function<bool()> done) {
  return [p, name, increment, done](FEApplication* app) {
    if (p->phase == 0 && (done() || p->clicks >= 8)) {
      EXPECT_TRUE(done()) << name;
      p->clicks = 0;
      return true;
    }
    const std::optional<FERT::Rect> r = ControlBox(app, name);
    if (!r) {
      ADD_FAILURE() << "no control " << name;
      return true;
    }
    const int32_t x = increment ? r->right - 6 : r->left + 6;
    if (p->Click(x, (r->top + r->bottom) / 2)) ++p->clicks;
    return false;
  };
}

Player::Action Type(const char* text) {
  return [text](FEApplication*) {
    for (const char* c = text; *c; ++c) {
      const uint32_t vk = uint32_t(*c >= 'a' && *c <= 'z' ? *c - 'a' + 'A' : *c);
      HEADLESS_window()->inject(KWM_KEYDOWN, vk, GRAPH_keylparam(1, 0, false), uint32_t(*c));
      HEADLESS_window()->inject(KWM_KEYUP, vk, GRAPH_keylparam(1, 0, false, false, true, true));
    }
    return true;
  };
}

Player::Action Key(uint32_t vk, uint32_t ch) {
  return [vk, ch](FEApplication*) {
    HEADLESS_window()->inject(KWM_KEYDOWN, vk, GRAPH_keylparam(1, 0, false), ch);
    HEADLESS_window()->inject(KWM_KEYUP, vk, GRAPH_keylparam(1, 0, false, false, true, true));
    return true;
  };
}

bool PageReady(FEApplication* app, const char* page) {
  FEMenu* top = app->GetTopScreen();
  if (!top || !top->IsShown() || app->GetPump()->Queued() > 0) return false;
  if (app->GetBackdrop() && app->GetBackdrop()->IsFading()) return false;
  if (app->GetBottomBar() && app->GetBottomBar()->IsFading()) return false;
  for (int32_t i = 0; i < FEDialogs_Count(); ++i)
    if (!FEDialogs_At(i)->IsShown() && !FEDialogs_At(i)->IsClosed()) return false;
  if (page && std::string(page) == "*") return true;  // the step waits for what it needs itself
  if (page && std::string(page) == "message") {  // a one-button message open
    auto* m = FEDialogs_Count() ? dynamic_cast<FEDialogOneItemNonSelfDeleting*>(FEDialogs_At(FEDialogs_Count() - 1))
                                : nullptr;
    return m && m->IsShown();
  }
  if (!page) {
    FEDialogTwoItem* q =
        FEDialogs_Count() ? dynamic_cast<FEDialogTwoItem*>(FEDialogs_At(FEDialogs_Count() - 1)) : nullptr;
    return q && q->IsShown();
  }
  return !FEDialogs_AnyOpen() && top->GetLayoutName().find(std::string("/") + page + ".lay") != std::string::npos;
}

void PlayerStep(FEApplication* app, void* user) {
  auto* p = static_cast<Player*>(user);
  ++p->frames;
  ++g_menuTicks;
  if (FEApplication_RunCount() != p->runSeen) {  // a new Run
    p->runSeen = FEApplication_RunCount();
    p->app = app;
    ++p->runs;
    p->firstPages.emplace_back();
  }
  if (!p->stuck && std::chrono::steady_clock::now() - p->start > p->limit * testing_support::TimeScale()) {
    p->stuck = true;
    p->stuckOn = app->GetTopScreen() ? app->GetTopScreen()->GetLayoutName() : "no page";
    p->stuckOn += " with " + std::to_string(FEDialogs_Count()) + " dialogs";
    app->LeaveFrontend(false);
  }
  if (p->firstPages.back().empty() && app->GetTopScreen() && app->GetTopScreen()->IsShown())
    p->firstPages.back() = fs::path(app->GetTopScreen()->GetLayoutName()).stem().string();
  if (p->frames < p->waitUntil || p->next >= p->steps.size()) return;
  const Player::Step& step = p->steps[p->next];
  if (p->phase == 0 && p->clicks == 0 && !PageReady(app, step.page)) return;
  if (!step.action(app)) return;
  p->passed.push_back(step.page ? step.page : "question");
  ++p->next;
  p->waitUntil = p->frames + 8;  // the bottom bar settles after a layer closes
}

// What one whole run of the program left.
struct MenuRun {
  int32_t rc = -1;
  std::string printed;
  std::vector<std::string> trace;
};

// Runs the program from its menus, windowless, with the player's steps
// answering each frame: errors (and, with clearWarnings, warnings) are
// cleared first; `more` set-up words follow the usual ones.
MenuRun RunMenusAs(Player* p, bool clearWarnings, std::initializer_list<const char*> more = {}) {
  FEApplication_SetGlobalUpdateHook(&PlayerStep, p);
  g_raceRun = -1;
  g_raceStuck = false;
  testing_support::clear_errors();
  if (clearWarnings) testing_support::clear_warnings();
  std::vector<const char*> words = {"AppName", "FE=1", "NOINTROMOVIES=1", "LOCKSIM=1"};
  words.insert(words.end(), more.begin(), more.end());
  AppMainOptions o;
  o.window = false;
  o.installErrorReporter = false;
  o.singleInstance = false;
  MenuRun run;
  run.rc = App_MainWithOptions(static_cast<int32_t>(words.size()), words.data(), o);
  FEApplication_SetGlobalUpdateHook(nullptr, nullptr);
  FEDraw_SetSink(nullptr);
  run.printed = App_TakePrinted();
  run.trace = AppTrace_Take();
  return run;
}

std::vector<uint8_t> Bytes(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

std::string Text(const fs::path& p) {
  std::ifstream f(p);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// The profile of the name in the save folder: "<slot digit><name>.sav".
fs::path Profile(const fs::path& save, const std::string& name) {
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(save, ec)) {
    const std::string f = e.path().filename().string();
    if (f.size() == name.size() + 5 && f[0] >= '0' && f[0] <= '9' && f.substr(1) == name + ".sav") return e.path();
  }
  return save / (name + ".sav");
}

ino_t Inode(const fs::path& p) {
  struct stat st {};
  return stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

struct Outcome {
  int32_t rc = -1;
  Player player;
  std::string printed;
  std::vector<std::string> trace;
  std::string feOut;               // the set-up the race was made from
  std::vector<uint8_t> savAfterRace, savAtEnd;
  ino_t savInodeAfterRace = 0, savInodeAtEnd = 0;
  bool listAfterRace = false;
  std::string foldedGameType, shownCar, shownTrack, resultCar;
  int32_t localPlace = 0, localFinish = 0;
  bool raceStuck = false;  // a race ran past kRaceLimit
};

class ProgramFrontendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = fs::current_path();
    Controls_SetSource(&LeaveTheReplay);
    INPUT_setbackend(HEADLESS_input());
    App_CapturePrint(true);
    AppTrace_Enable(true);
    g_menuTicks = 0;
    FERT_SetTickClock(&MenuTicks, kMenuTickRate);
  }
  void TearDown() override {
    FERT_SetTickClock(nullptr, 0);
    FEApplication_SetGlobalUpdateHook(nullptr, nullptr);
    AppTrace_Enable(false);
    App_CapturePrint(false);
    Controls_SetSource(nullptr);
    REGSTORE_setroot(nullptr);
    fs::current_path(old_);
  }

  // The walk, in a fresh sample folder of its own.
  // Makes `dir` the program's folder: the sample race data, the set-up store
  // under "config", and the soft driver (with `more` set-up lines) in
  // "fe.txt".
  static void StartIn(const std::string& dir, const char* more = "") {
    fs::current_path(dir);
    REGSTORE_setroot((dir + "/config").c_str());
    ASSERT_TRUE(testing_support::WriteSampleRaceFolder(dir));
    std::ofstream("fe.txt", std::ios::app) << "\nDRIVER = soft\n" << more;
  }
  void Walk(const std::string& dir, Outcome* out) {
    StartIn(dir, "NUMCARS = 2\n");
    ASSERT_FALSE(HasFatalFailure());
    // The machine's own game listens on a port of its own, so that other
    // programs on this machine do not stand in its way.
    const int32_t port = nettest::FreePort();  // the game hosts on UDP and TCP
    ASSERT_GT(port, 0);
    RegStoreKey* key = REGSTORE_createkey("SOFTWARE\\Brightmoor\\Velorix - Corvane Farwind - Online Beta Demo");
    ASSERT_NE(key, nullptr);
    const uint8_t bytes[4] = {uint8_t(port), uint8_t(port >> 8), 0, 0};
    ASSERT_TRUE(REGSTORE_setvalue(key, "Game Port", REGSTORE_DWORD, bytes, 4));
    REGSTORE_closekey(key);

    Player& p = out->player;
    p.start = std::chrono::steady_clock::now();  // each walk's watchdog from its own start
    const fs::path save = fs::path(dir) / "save";
    auto car = [] {
      auto* a = AccessorRegistry_FindAs<FEMergedCarListAccessor>("zMergedList.Car");
      return std::string(a && a->GetModelCode() ? a->GetModelCode() : "");
    };
    auto track = [] {
      auto* a = AccessorRegistry_FindAs<FETrackAccessor>("Track1.Track");
      const TrackListEntry* t = a ? a->GetSelectedTrack() : nullptr;
      return std::string(t ? t->fileName : "");
    };
    auto laps = [] {
      auto* a = AccessorRegistry_FindAs<FEPositionableAccessor>("Track1.Laps");
      return a ? a->GetIndex() + 1 : 0;
    };
    p.steps = {
        {"selectname", ClickControl(&p, "ID_NAMEINPUT")},
        {"selectname", Type("Ann")},
        {"selectname", ClickControl(&p, "ID_CREATEPLAYEROKBUTTON")},
        {"gamesetup", StepUntil(&p, "ID_CAR", true, [car] { return car() == "refcar"; })},
        {"gamesetup", StepUntil(&p, "ID_TRACK", true, [track] { return track() == "farmland"; })},
        {"gamesetup", StepUntil(&p, "ID_LAPSSELECTOR", false, [laps] { return laps() == 1; })},
        // Hosts the machine's own game; alone in it, the one press starts
        // the race.
        {"gamesetup", beforeRace_ ? beforeRace_ : Player::Action([](FEApplication*) { return true; })},
        {"gamesetup", ClickControl(&p, "ID_PLAY")},
        {"gamesetup",
         [&p, out, save, car, track](FEApplication*) {
           // The next Run, after the race: the profile folded and shown.
           out->savAfterRace = Bytes(Profile(save, "Ann"));
           out->savInodeAfterRace = Inode(Profile(save, "Ann"));
           out->listAfterRace = fs::exists(save / "player.lst");
           out->feOut = Text("fe_out.txt");
           out->foldedGameType = FEResults_LastFold().gameType == 3 ? "type 3" : "";
           out->shownCar = car();
           out->shownTrack = track();
           out->localPlace = RaceProgress_Results()[0].finalPlace;
           out->localFinish = RaceProgress_Results()[0].finalFinishState;
           out->resultCar = RaceProgress_Results()[0].multiplayerCarName;
           return Key(KVK_ESCAPE, 27)(nullptr);
         }},
        {nullptr, ClickQuestionYes(&p)},
    };
    MenuRun run = RunMenusAs(&p, true, {"CAR[0].AIDRIVE=1"});
    out->raceStuck = g_raceStuck;
    out->rc = run.rc;
    out->printed = run.printed;
    out->trace = run.trace;
    out->savAtEnd = Bytes(Profile(save, "Ann"));
    out->savInodeAtEnd = Inode(Profile(save, "Ann"));
    fs::current_path(old_);
  }

  // A step on the race set-up page just before Race is pressed (none: nothing).
  Player::Action beforeRace_;

  static Player::Action ClickQuestionYes(Player* p) {
    return [p](FEApplication*) {
      auto* q = dynamic_cast<FEDialogTwoItem*>(FEDialogs_At(FEDialogs_Count() - 1));
      const FEDialogButton* yes = q ? q->First() : nullptr;
      if (!yes) return false;
      return p->Click(yes->Left() + FEDialogButton::kWidth / 2, yes->Top() + FEDialogButton::kHeight / 2);
    };
  }

  fs::path old_;
};

size_t IndexOf(const std::vector<std::string>& t, const std::string& name, size_t from = 0) {
  for (size_t i = from; i < t.size(); ++i)
    if (t[i] == name) return i;
  return t.size();
}

// The machine's own game races unpaced under LOCKSIM (one lap in seconds)
// and ends with its race, so the next Run shows the set-up page, not the
// lobby; the random draws start alike in both walks.
TEST_F(ProgramFrontendTest, ASingleRaceFromTheMenusAndBackTwiceAlike) {
  testing_support::TempDir a("frontendrace"), b("frontendrace");
  Outcome first, second;
  Walk(a.str(), &first);
  ASSERT_FALSE(HasFatalFailure());
  Walk(b.str(), &second);
  ASSERT_FALSE(HasFatalFailure());

  for (const Outcome* o : {&first, &second}) {
    const Player& p = o->player;
    ASSERT_EQ(o->rc, 0) << o->printed;
    EXPECT_FALSE(o->raceStuck) << "the race did not end\n" << o->printed;
    EXPECT_FALSE(p.stuck) << "stuck at step " << p.next << "\n" << o->printed;
    EXPECT_EQ(p.next, p.steps.size()) << o->printed;
    EXPECT_EQ(p.runs, 2);
    // The first Run opens the profiles page over the set-up page; the
    // second, after the race, shows the set-up page.
    EXPECT_EQ(p.firstPages, (std::vector<std::string>{"selectname", "gamesetup"}));
    // The profile and the player list were written by the first Run.
    EXPECT_FALSE(o->savAfterRace.empty());
    EXPECT_TRUE(o->listAfterRace);
    // The race was made of the choices: the reference car on the farmland
    // circuit, one lap, as a network race.
    EXPECT_NE(o->feOut.find("refcar"), std::string::npos) << o->feOut;
    EXPECT_NE(o->feOut.find("farmland"), std::string::npos) << o->feOut;
    EXPECT_NE(o->printed.find("Results:"), std::string::npos) << o->printed;
    EXPECT_EQ(o->localFinish, 2);
    EXPECT_EQ(o->resultCar, "Ref Coupe");  // the car's name in the results, not its file's
    EXPECT_GE(o->localPlace, 1);
    // The next Run folded the network race's results and kept the choices.
    EXPECT_EQ(o->foldedGameType, "type 3");
    EXPECT_EQ(o->shownCar, "refcar");
    EXPECT_EQ(o->shownTrack, "farmland");
    // Escape and yes: the program ended, the profile saved again (a new
    // file renamed over the old one).
    EXPECT_FALSE(o->savAtEnd.empty());
    EXPECT_NE(o->savInodeAtEnd, o->savInodeAfterRace);
    const size_t run1 = IndexOf(o->trace, "FEApplication::Run");
    const size_t race = IndexOf(o->trace, "Game_StartUp", run1);
    const size_t run2 = IndexOf(o->trace, "FEApplication::Run", race);
    EXPECT_LT(run1, race);
    EXPECT_LT(race, run2);
    EXPECT_LT(run2, o->trace.size());
    EXPECT_EQ(IndexOf(o->trace, "Game_StartUp", run2), o->trace.size());  // quit: no second race
  }
  // Two walks give the same set-up and the same profile bytes.
  EXPECT_EQ(first.feOut, second.feOut);
  EXPECT_EQ(first.savAfterRace, second.savAfterRace);
  EXPECT_EQ(first.savAtEnd, second.savAtEnd);
}

// ---- Every page the menus reach -------------------------------------------

// The pages the race set-up page reaches through go-to buttons, one row a
// page: the page it is reached from (entered from the set-up page through
// the rows before it), the button clicked there, the page that opens, the
// control that leaves it (null: the B key, "back"), controls that draw
// nothing by design (not probed), missing texts the page is known to
// show (text and position, as the watch reports them; each one a fault to
// mend), and the tab (a control of one of the page's panels) clicked
// before the button when the button lies in the panel that tab opens.  A
// new page is one more row.
struct PageRow {
  const char* from;
  const char* button;
  const char* page;
  const char* leave;
  std::vector<const char*> blank;
  std::vector<const char*> knownMissing;
  const char* tab = nullptr;
};
const std::vector<PageRow>& Pages() {
  static const std::vector<PageRow> rows = {
      {"gamesetup", "ID_MAINMENU", "mainmenu", nullptr, {}, {}},
      // Only the audio tab's panel shows.
      {"gamesetup", "ID_OPTIONS", "options", "ID_BACK", {"ID_controls_panel", "ID_graphics_panel"}, {}},
      // The camera set-up, from the options' Controls tab.
      {"options", "ID_CAMERASBUTTON", "cameras", "ID_BACK", {}, {}, "ID_TABBUTTON2"},
      // The track's name comes a letter at a time after a wait.
      {"gamesetup", "ID_GOTO_SECOND", "second", nullptr, {"ID_TRACKNAME"}, {}},
      {"second", "ID_GOTO_CREDITS", "credits", nullptr, {}, {}},
      {"mainmenu", "ID_KNOCKOUTRACESBUTTON", "knockout", "ID_BACK", {}, {}},
      {"mainmenu", "ID_CAREERBUTTON", "tournament", nullptr, {}, {}},
      {"tournament", "ID_TRNCHRONICLE", "chronicle", nullptr, {}, {}},
      // The career's garage (the set-up page races, so the garage's career
      // buttons are reached through the career).  The career's car is not
      // on sale (keeping it shares its place with selling it) and no repair
      // is switched on (a group's bar shows with its switch).
      {"tournament", "ID_TRNGARAGE", "garage", "ID_BACK",
       {"ID_REMOVEFMBUTTON", "ID_BARENGINE", "ID_BARBRAKES", "ID_BARTRANSMISSION", "ID_BARSUSPENSION",
        "ID_BARSHOCKS", "ID_BARBODYWORK", "ID_BARSWAYBARS", "ID_BARTIRES", "ID_BARCOSMETIC", "ID_BAROVERALL"},
       {}},
      // The pages of the owned car and of the career.  The sample car is of
      // the racing class, so its set-up page opens the gear panel; fitting a
      // part shows once a stock part is chosen; the lists' column markers
      // draw nothing; the used-car lot of a new career has no stock, and its
      // parts panel and damage toggle share their places with the damage
      // panel and the parts toggle.
      {"garage", "ID_CARSETUP", "carsetup", "ID_BACK",
       {"ID_INSTALLBUTTON", "ID_INSTALLYPOS"}, {}},
      // The set-up page's test drive (the career's), over it.
      {"carsetup", "ID_TESTDRIVECARSETUP", "testdrivecarsetup", "ID_BACK", {}, {}},
      {"garage", "ID_PAINTBUTTON", "paintshop", "ID_BACK", {}, {}},
      {"garage", "ID_PARTSBUTTON", "buyparts", "ID_BACK", {"ID_PRICEPOS"}, {}},
      {"garage", "ID_REPAIRBUTTONGARAGE", "advrepair", "ID_BACK", {"ID_DAMAGEPOS", "ID_COSTPOS"}, {}},
      {"garage", "ID_USEDCARSBUTTON", "usedcars", "ID_BACK",
       {"ID_CHOOSEUSEDBOX", "ID_PARTSPANEL", "ID_PARTSBOX", "ID_SHOWDAMAGEBUTTON", "ID_DAMAGEPOS"}, {}},
      {"mainmenu", "ID_DEALERSHIPBUTTON", "dealership", "ID_BACK", {}, {}},
      {"dealership", "ID_COMPAREBUTTON", "carcompare", "ID_BACK", {}, {}},
      {"dealership", "ID_SHOWCASEBUTTON", "showcase", nullptr, {}, {}},
  };
  return rows;
}

// Texts that say a string, a value or an accessor was not found.
bool MissingText(const char* text) {
  const std::string t = text ? text : "";
  return t.find("CANTFINDSTRING") != std::string::npos || t == "Not Found" || t == "NOT FOUND" ||
         t == "This is a bug" || t == "BAD ACCESSOR!";
}

// Passes every draw to the display's sink and keeps the texts that say
// something was not found.
class TextWatch : public FEForwardSink {
 public:
  std::set<std::string> missing;
  void DrawText(FEFont* f, float x, float y, float d, uint32_t c, const char* t) override {
    if (MissingText(t)) missing.insert(std::string(t) + " at " + std::to_string(int(x)) + "," + std::to_string(int(y)));
    inner->DrawText(f, x, y, d, c, t);
  }
};

// The shown page's pixels (16 bits each, the menus' mode), row by row.
std::vector<uint16_t> ShownPixels() {
  std::vector<uint16_t> px(640 * 480, 0);
  EXPECT_EQ(QUARRY_entries().readrect(0, 0, 640, 480, px.data()), 1);
  return px;
}

// With CORVANE_FRAME_DIR set, the shown page goes to <dir>/<page>.ppm (5-6-5
// pixels widened), to be looked at.
void SaveFrameIfAsked(const std::string& page, const std::vector<uint16_t>& px) {
  const char* dir = std::getenv("CORVANE_FRAME_DIR");
  if (!dir) return;
  std::ofstream f(fs::path(dir) / (page + ".ppm"), std::ios::binary);
  f << "P6\n640 480\n255\n";
  for (const uint16_t v : px) {
    const uint32_t r = (v >> 11) & 31, g = (v >> 5) & 63, b = v & 31;
    const char rgb[3] = {char(r << 3 | r >> 2), char(g << 2 | g >> 4), char(b << 3 | b >> 2)};
    f.write(rgb, 3);
  }
}

struct PageProbe {
  std::string page;
  std::vector<std::string> blankControls;  // no pixel differs from the backdrop
  std::set<std::string> missingTexts;
  int32_t probed = 0;
};

// Every control of the top page but the backdrop: some pixel inside its box
// differs from the backdrop of the same row, taken where no control stands
// on that row (the backdrops shade from top to bottom only).
PageProbe ProbePage(FEApplication* app, const std::string& page, const std::vector<const char*>& blank) {
  PageProbe probe;
  probe.page = page;
  FEMenu* top = app->GetTopScreen();
  const std::vector<uint16_t> px = ShownPixels();
  SaveFrameIfAsked(page, px);
  std::vector<FERT::Rect> boxes;
  std::vector<std::string> names;
  for (int32_t i = 0; i < top->GetChildCount(); ++i) {
    FERT::Control* c = top->GetChildAt(i);
    const FERT::Rect r = c->GetBounds();
    const std::string name = c->GetName() ? c->GetName() : "";
    if (name == "ID_BACKDROP" || r.right - r.left >= 600) continue;  // the backdrop itself
    // A control the page hides (the merged list's colour or set-up button)
    // shows nothing.
    if (auto* fe = dynamic_cast<FEControl*>(c); fe && fe->IsHidden()) continue;
    boxes.push_back(r);
    names.push_back(name);
  }
  auto free = [&](int32_t x, int32_t y) {
    for (const FERT::Rect& r : boxes)
      if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return false;
    return true;
  };
  for (size_t k = 0; k < boxes.size(); ++k) {
    bool skip = false;
    for (const char* b : blank) skip = skip || names[k] == b;
    if (skip) continue;
    const FERT::Rect& r = boxes[k];
    bool shows = false;
    for (int32_t y = std::max(r.top, 0); y < std::min(r.bottom, 440) && !shows; ++y) {
      int32_t bx = -1;
      for (int32_t x = 0; x < 640 && bx < 0; ++x)
        if (free(x, y)) bx = x;
      if (bx < 0) continue;
      const uint16_t backdrop = px[size_t(y) * 640 + size_t(bx)];
      for (int32_t x = std::max(r.left, 0); x < std::min(r.right, 640) && !shows; ++x)
        shows = px[size_t(y) * 640 + size_t(x)] != backdrop;
    }
    ++probe.probed;
    if (!shows) probe.blankControls.push_back(names[k]);
  }
  return probe;
}

struct Walker {
  Player player;
  TextWatch watch;
  std::vector<PageProbe> probes;
  bool gearPanelOpen = false;  // the car set-up page's, when probed
};

// Installs the text watch over the display's sink of this Run.
void WatchTexts(Walker* w) {
  if (FEDraw_Sink() == &w->watch) return;
  w->watch.inner = FEDraw_Sink();
  FEDraw_SetSink(&w->watch);
}

TEST_F(ProgramFrontendTest, EveryPageTheMenusReachShowsItsControls) {
  testing_support::TempDir dir("frontendpages");
  StartIn(dir.str());
  ASSERT_FALSE(HasFatalFailure());

  Walker w;
  Player& p = w.player;
  p.limit = std::chrono::seconds(240);  // every page entered and left, a second or so a step
  WriteAnnWithCash();
  // The first Run's profiles page: the profile is chosen, so every page
  // has one to show.  Then the player starts a career from the main menu
  // (its opening plays and gives way to the career hub), goes to the
  // garage and buys a new car at the dealership, so that the pages of a car
  // and of a career open; and comes back to the set-up page.
  // Before that, while the player owns no car, the set-up page's Colour
  // button opens the chosen model's colour page.
  static const PageRow colour{"gamesetup", "ID_MERGEDLISTCOLOR", "carcolour", "ID_BACK", {}, {}};
  // The profiles page itself first: the chosen profile's face and the
  // driver pictures.
  static const PageRow profiles{"", "", "selectname", nullptr, {}, {}};
  p.steps = {{"selectname", nullptr},  // the probe, below
             {"selectname", ClickControl(&p, "ID_CONTINUEBUTTON")},
             {"gamesetup", ClickControl(&p, colour.button)},
             {colour.page, nullptr},  // the probe, below
             {colour.page, ClickControl(&p, colour.leave)},
             {"gamesetup", ClickControl(&p, "ID_MAINMENU")},
             {"mainmenu", ClickControl(&p, "ID_CAREERBUTTON")},
             {"tournament", ClickControl(&p, "ID_TRNGARAGE")},
             {"garage", ClickControl(&p, "ID_NEWCARSBUTTON")},
             {"dealership", ClickControl(&p, "ID_BUYCARBUTTON")},
             {"dealership", [](FEApplication*) { return PlayerInfo_OwnedCars().size() == 1; }},
             {"dealership", ClickControl(&p, "ID_BACK")},
             {"garage", ClickControl(&p, "ID_BACK")},
             {"tournament", Key('B', 'b')},
             {"mainmenu", Key('B', 'b')}};
  std::map<std::string, const PageRow*> rowOf;
  for (const PageRow& row : Pages()) rowOf[row.page] = &row;
  auto probe = [&w](const PageRow* row) {
    return [&w, row](FEApplication* app) {
      WatchTexts(&w);
      if (w.player.clicks == 0) w.watch.missing.clear();  // what earlier pages drew as they faded
      if (w.player.clicks++ < 6) return false;  // a few frames of the page whole
      w.player.clicks = 0;
      PageProbe pp = ProbePage(app, row->page, row->blank);
      if (std::string(row->page) == "carsetup") {
        FEMenu* top = app->GetTopScreen();
        const int32_t i = top->FindChild("ID_GEARRATIOPANEL");
        auto* gears = i >= 0 ? dynamic_cast<FEPanel*>(top->GetChildAt(i)) : nullptr;
        w.gearPanelOpen = gears && gears->IsOpen();
      }
      pp.missingTexts = w.watch.missing;
      for (const char* known : row->knownMissing) pp.missingTexts.erase(known);
      w.watch.missing.clear();
      w.probes.push_back(pp);
      return true;
    };
  };
  p.steps[0].action = probe(&profiles);
  p.steps[3].action = probe(&colour);
  for (const PageRow& row : Pages()) {
    // The way there from the set-up page, and back.
    std::vector<const PageRow*> way;
    for (const PageRow* r = &row; r; r = rowOf.count(r->from) ? rowOf[r->from] : nullptr) way.insert(way.begin(), r);
    ASSERT_EQ(std::string(way.front()->from), "gamesetup") << row.page;
    for (const PageRow* r : way) {
      if (r->tab) p.steps.push_back({r->from, ClickInPanel(&p, r->tab)});
      p.steps.push_back({r->from, r->tab ? ClickInPanel(&p, r->button) : ClickControl(&p, r->button)});
    }
    p.steps.push_back({row.page, probe(&row)});
    for (auto r = way.rbegin(); r != way.rend(); ++r)
      p.steps.push_back({(*r)->page, (*r)->leave ? ClickControl(&p, (*r)->leave) : Key('B', 'b')});
  }
  // The set-up page itself, last.
  static const PageRow setup{"", "", "gamesetup", nullptr, {}, {}};
  p.steps.push_back({"gamesetup", probe(&setup)});
  p.steps.push_back({"gamesetup", Key(KVK_ESCAPE, 27)});
  p.steps.push_back({nullptr, ClickQuestionYes(&p)});

  const MenuRun run = RunMenusAs(&p, true);
  const int32_t rc = run.rc;
  const std::string& printed = run.printed;

  ASSERT_EQ(rc, 0) << printed;
  EXPECT_FALSE(p.stuck) << "stuck at step " << p.next << " after " << ::testing::PrintToString(p.passed);
  EXPECT_EQ(p.next, p.steps.size());
  EXPECT_TRUE(testing_support::errors().empty()) << ::testing::PrintToString(testing_support::errors());
  EXPECT_FALSE(testing_support::warning_contains("FE")) << printed;
  std::vector<std::string> seen;
  for (const PageProbe& pp : w.probes) {
    seen.push_back(pp.page);
    EXPECT_GT(pp.probed, 0) << pp.page;
    EXPECT_TRUE(pp.blankControls.empty()) << pp.page << ": " << ::testing::PrintToString(pp.blankControls);
    EXPECT_TRUE(pp.missingTexts.empty()) << pp.page << ": " << ::testing::PrintToString(pp.missingTexts);
  }
  std::vector<std::string> expected = {profiles.page, colour.page};
  for (const PageRow& row : Pages()) expected.push_back(row.page);
  expected.push_back("gamesetup");
  EXPECT_EQ(seen, expected);
  // The sample car is of the racing class: its set-up page opens the gear
  // ratios.
  EXPECT_TRUE(w.gearPanelOpen);
}

// ---- Every sample page: its texts found, apart and legible ----------------

// A text as the page drew it: its box at the font's scale and its colour.
struct DrawnText {
  std::string text;
  float left, top, right, bottom;
  uint32_t colour;
};

// Passes every draw to the display's sink and keeps the texts drawn.
class TextLog : public FEForwardSink {
 public:
  std::vector<DrawnText> texts;
  // An opaque quad over the whole screen (a page's backdrop over the pages
  // of the layers below) hides every text drawn before it.
  void DrawQuads(const float* p, const uint32_t* c, const float* uv, int32_t n, Texture* t, bool o) override {
    for (int32_t q = 0; q < n; ++q) {
      float l = 1e9f, tp = 1e9f, r = -1e9f, b = -1e9f;
      bool opaque = true;
      for (int32_t v = 0; v < 4; ++v) {
        l = std::min(l, p[(4 * q + v) * 4]), r = std::max(r, p[(4 * q + v) * 4]);
        tp = std::min(tp, p[(4 * q + v) * 4 + 1]), b = std::max(b, p[(4 * q + v) * 4 + 1]);
        opaque = opaque && (c[4 * q + v] >> 24) == 0xFF;
      }
      if (opaque && l <= 0 && tp <= 0 && r >= 640 && b >= 440) texts.clear();
    }
    inner->DrawQuads(p, c, uv, n, t, o);
  }
  void DrawText(FEFont* f, float x, float y, float d, uint32_t c, const char* t) override {
    float l = 0, tp = 0, w = 0, h = 0;
    inner->MeasureText(f, t, &l, &tp, &w, &h);
    texts.push_back(DrawnText{t, x + l, y + tp, x + l + w, y + tp + h, c});
    inner->DrawText(f, x, y, d, c, t);
  }
};

// A drop-down's or a list's box on the screen: a list's texts are its
// rows; a drop-down's are its caption (at its left edge) and its value.
struct ListBox {
  FERT::Rect box;
  bool rows;
};

// A colour box on the screen and the colour it holds.
struct Swatch {
  std::string name;
  FERT::Rect box;
  uint32_t colour;
};

// One page as shown: the texts of one frame and its pixels, the boxes of
// its drop-downs and lists (their values and rows are read as running
// text) and its colour boxes.
struct ShownPage {
  std::string name;
  std::vector<DrawnText> texts;
  std::vector<uint16_t> px;
  std::vector<ListBox> lists;
  std::vector<Swatch> swatches;
  int32_t mouseX = -1000, mouseY = -1000;  // where the pointer was drawn
};

// The pointer's picture lies over whatever text the last click left it on.
constexpr int32_t kPointerSize = 32;
bool UnderThePointer(const ShownPage& s, const DrawnText& t) {
  return t.right > s.mouseX && t.left < s.mouseX + kPointerSize && t.bottom > s.mouseY &&
         t.top < s.mouseY + kPointerSize;
}

// The screen boxes of a window's drop-downs, lists and colour boxes, in its
// panels too.
void ListBoxes(FERT::Window* w, int32_t dx, int32_t dy, ShownPage* out) {
  for (int32_t i = 0; w && i < w->GetChildCount(); ++i) {
    FERT::Control* c = w->GetChildAt(i);
    const FERT::Rect r = c->GetBounds(), at{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
    if (dynamic_cast<FEComboBox*>(c)) out->lists.push_back({at, dynamic_cast<FEListBox*>(c) != nullptr});
    if (auto* box = dynamic_cast<FEColorSelectBox*>(c); box && !box->IsHidden())
      out->swatches.push_back({c->GetName() ? c->GetName() : "", at, box->GetItemColour()});
    if (auto* panel = dynamic_cast<FEPanel*>(c)) ListBoxes(panel->GetEmbeddedScreen(), dx + r.left, dy + r.top, out);
  }
}
// A list's row or a drop-down's value (not its caption).
bool InAList(const ShownPage& s, const DrawnText& t) {
  const float x = (t.left + t.right) / 2, y = (t.top + t.bottom) / 2;
  return std::any_of(s.lists.begin(), s.lists.end(), [&t, x, y](const ListBox& l) {
    const FERT::Rect& r = l.box;
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom && (l.rows || t.left >= r.left + 8);
  });
}

// Layouts the walk does not go to: the bottom bar and the backdrops (on
// every page), the pages a career's own events show and lead on from at
// once, the online server list (its sign-on has no service to reach), and
// the pages of the controls' own tests, which no page leads to (their
// accessors are the tests').
const std::set<std::string> kNotWalked = {
    "bottombar",      "screenempty",    "screenveryempty", "screenfulloval", "screendarkoval",
    "screenmovieoval", "screenoptionoval", "screenoptionovallite", "VictoryMessage", "careerfirst",
    "factfirst",      "factwelcome",    "factorydriver",   "missionbrief",   "victoryroom",
    "serverlist",     "controls",       "sample"};

// Pages the walk opens as the player does, with a page's button: the page
// that loads what they show.
const std::map<std::string, std::pair<const char*, const char*>> kReachedThrough = {
    {"showcase", {"dealership", "ID_SHOWCASEBUTTON"}}};

// The pages of a sample folder's layouts: every layout but the panels other
// layouts hold, the bottom bar and the backdrops.
std::vector<std::string> SamplePages(const fs::path& layouts) {
  std::set<std::string> all, held;
  for (const fs::directory_entry& e : fs::directory_iterator(layouts)) {
    if (e.path().extension() != ".lay") continue;
    all.insert(e.path().stem().string());
    std::ifstream in(e.path());
    for (std::string line; std::getline(in, line);)
      if (line.rfind("filename = ", 0) == 0 && line.size() > 15 && line.compare(line.size() - 4, 4, ".lay") == 0)
        held.insert(line.substr(11, line.size() - 15));
  }
  std::vector<std::string> pages;
  for (const std::string& p : all)
    if (!held.count(p) && !kNotWalked.count(p)) pages.push_back(p);
  return pages;
}

// WCAG's relative luminance of a 5-6-5 pixel or an ARGB colour, and the
// contrast of two.
double Luminance(double r, double g, double b) {
  auto lin = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
  return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
}
double Contrast(double a, double b) { return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05); }

double PixelLuminance(uint16_t v) {
  return Luminance(((v >> 11) & 31) / 31.0, ((v >> 5) & 63) / 63.0, (v & 31) / 31.0);
}
double ColourLuminance(uint32_t c) {
  return Luminance(((c >> 16) & 255) / 255.0, ((c >> 8) & 255) / 255.0, (c & 255) / 255.0);
}

// What a text stands on: the commonest pixel of a ring two pixels wide
// around its box.
uint16_t Ground(const std::vector<uint16_t>& px, const DrawnText& t) {
  std::map<uint16_t, int32_t> count;
  const int32_t l = int32_t(t.left) - 3, tp = int32_t(t.top) - 3, r = int32_t(t.right) + 3, b = int32_t(t.bottom) + 3;
  for (int32_t y = std::max(tp, 0); y < std::min(b, 480); ++y)
    for (int32_t x = std::max(l, 0); x < std::min(r, 640); ++x)
      if (y < tp + 2 || y >= b - 2 || x < l + 2 || x >= r - 2) ++count[px[size_t(y) * 640 + size_t(x)]];
  uint16_t best = 0;
  int32_t most = -1;
  for (const auto& [v, n] : count)
    if (n > most) best = v, most = n;
  return best;
}

using Rgb = std::array<int32_t, 3>;
Rgb PixelRgb(uint16_t v) {
  return {int32_t((v >> 11) & 31) * 255 / 31, int32_t((v >> 5) & 63) * 255 / 63, int32_t(v & 31) * 255 / 31};
}
Rgb ColourRgb(uint32_t c) { return {int32_t((c >> 16) & 255), int32_t((c >> 8) & 255), int32_t(c & 255)}; }
int32_t Distance(const Rgb& a, const Rgb& b) {
  return (a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]);
}
double RgbLuminance(const Rgb& c) { return Luminance(c[0] / 255.0, c[1] / 255.0, c[2] / 255.0); }

std::vector<Rgb> BoxPixels(const std::vector<uint16_t>& px, const DrawnText& t) {
  std::vector<Rgb> out;
  for (int32_t y = std::max(int32_t(t.top), 0); y < std::min(int32_t(t.bottom), 480); ++y)
    for (int32_t x = std::max(int32_t(t.left), 0); x < std::min(int32_t(t.right), 640); ++x)
      out.push_back(PixelRgb(px[size_t(y) * 640 + size_t(x)]));
  return out;
}

// The contrast of a text as the frame shows it: its ink is the pixel of its
// box nearest the colour it was drawn in (what lies over it, a gloss or a
// shade, shows there), its ground the middle brightness of the pixels far
// from the ink.
double ShownContrast(const std::vector<uint16_t>& px, const DrawnText& t) {
  const std::vector<Rgb> box = BoxPixels(px, t);
  if (box.empty()) return 21;
  Rgb ink = box[0];
  for (const Rgb& c : box)
    if (Distance(c, ColourRgb(t.colour)) < Distance(ink, ColourRgb(t.colour))) ink = c;
  int32_t far = 0;
  for (const Rgb& c : box) far = std::max(far, Distance(c, ink));
  std::vector<double> ground;
  for (const Rgb& c : box)
    if (4 * Distance(c, ink) > far) ground.push_back(RgbLuminance(c));
  if (ground.empty()) return 1;
  std::nth_element(ground.begin(), ground.begin() + ground.size() / 2, ground.end());
  return Contrast(RgbLuminance(ink), ground[ground.size() / 2]);
}

// Closes the top dialog as a player would: a message's button, a
// question's second answer (no).  True once no dialog is open.
Player::Action CloseDialogs(Player* p) {
  return [p](FEApplication*) {
    if (!FEDialogs_AnyOpen()) return true;
    FEDialog* top = FEDialogs_At(FEDialogs_Count() - 1);
    if (!top->IsShown()) return p->phase == 0;  // one that does not show (yet) stays
    const FEDialogButton* b = nullptr;
    if (auto* m = dynamic_cast<FEDialogOneItemNonSelfDeleting*>(top)) b = m->Button();
    if (auto* q = dynamic_cast<FEDialogTwoItem*>(top)) b = q->Second();
    if (!b) return true;
    p->Click(b->Left() + FEDialogButton::kWidth / 2, b->Top() + FEDialogButton::kHeight / 2);
    return false;
  };
}

// A click on a control of a panel of the top page (a tab of a tab row).
Player::Action ClickPanelControl(Player* p, const char* name) {
  return [p, name](FEApplication* app) {
    FEMenu* top = app->GetTopScreen();
    for (int32_t i = 0; top && i < top->GetChildCount(); ++i) {
      auto* panel = dynamic_cast<FEPanel*>(top->GetChildAt(i));
      FEMenu* inner = panel ? panel->GetEmbeddedScreen() : nullptr;
      const int32_t k = inner ? inner->FindChild(name) : -1;
      if (k < 0) continue;
      const FERT::Rect r = inner->GetChildAt(k)->GetBounds(), at = panel->GetBounds();
      return p->Click(at.left + (r.left + r.right) / 2, at.top + (r.top + r.bottom) / 2);
    }
    ADD_FAILURE() << "no panel control " << name;
    return true;
  };
}

// The tabs the walk clicks on a page after looking at it.
const std::vector<std::pair<std::string, const char*>> kTabs = {
    {"options", "ID_TABBUTTON2"}, {"options", "ID_TABBUTTON3"}, {"options", "ID_TABBUTTON4"}};

constexpr int32_t kPageGroups = 4;
// The least contrast of a text with its ground (3 : 1, the bold labels of
// the pages), and of the values of drop-downs and the rows of lists
// (4.5 : 1, running text).
constexpr double kLegible = 3.0;
constexpr double kLegibleRows = 4.5;
// Pages whose texts are known to fall below it, each a fault to mend
// (none now).
const std::set<std::string> kKnownIllegible = {};

class ProgramPagesTest : public ProgramFrontendTest, public ::testing::WithParamInterface<int32_t> {};

// The pages are walked in four groups, each in a run of its own: a profile
// with a career's car (the car pages have one to show), then the group's
// pages one after the other, each page with the dialogs it opens.  On every
// page: no text says it was not found; no two texts drawn over each other;
// every text stands out from what it is drawn on (a contrast of 3 or more,
// as the frame shows it; 4.5 or more for a drop-down's value and a list's
// rows).
TEST_P(ProgramPagesTest, EverySamplePageShowsItsTextsFoundApartAndLegible) {
  testing_support::TempDir dir("frontendtexts");
  StartIn(dir.str());
  ASSERT_FALSE(HasFatalFailure());
  const std::vector<std::string> all = SamplePages("fe/layouts");
  ASSERT_GT(all.size(), 20u);
  std::vector<std::string> pages;
  for (size_t i = 0; i < all.size(); ++i)
    if (int32_t(i % kPageGroups) == GetParam()) pages.push_back(all[i]);

  Player p;
  p.limit = std::chrono::seconds(240);
  WriteAnnWithCash();

  TextLog log;
  std::vector<ShownPage> shown;
  // The page whole for a few frames (with any dialog it opened), then
  // one frame's texts and pixels.
  auto look = [&p, &log, &shown](const std::string& page, const std::string& name = "", int32_t frames = 6) {
    return [&p, &log, &shown, page, name, frames](FEApplication* app) {
      if (FEDraw_Sink() != &log) {
        log.inner = FEDraw_Sink();
        FEDraw_SetSink(&log);
      }
      FEMenu* top = app->GetTopScreen();
      bool ready = top && top->IsShown() && top->GetLayoutName().find("/" + page + ".lay") != std::string::npos &&
                   !(app->GetBackdrop() && app->GetBackdrop()->IsFading());
      if (!ready) p.clicks = 0;
      if (!ready || p.clicks++ < frames) {
        log.texts.clear();
        return false;
      }
      p.clicks = 0;
      ShownPage s{name.empty() ? page : name, log.texts, ShownPixels(), {}, {}};
      MouseState m{};
      if (MOUSE_readstate(&m)) {
        s.mouseX = m.x;
        s.mouseY = m.y;
      }
      ListBoxes(top, 0, 0, &s);
      SaveFrameIfAsked("texts-" + s.name, s.px);
      shown.push_back(std::move(s));
      return true;
    };
  };
  p.steps = {{"selectname", look("selectname")},
             {"selectname", ClickControl(&p, "ID_CONTINUEBUTTON")},
             {"gamesetup", look("gamesetup")},
             {"gamesetup", ClickControl(&p, "ID_MAINMENU")},
             {"mainmenu", ClickControl(&p, "ID_CAREERBUTTON")},
             {"tournament", ClickControl(&p, "ID_TRNGARAGE")},
             {"garage", ClickControl(&p, "ID_NEWCARSBUTTON")},
             {"dealership", ClickControl(&p, "ID_BUYCARBUTTON")},
             {"dealership", [](FEApplication*) { return PlayerInfo_OwnedCars().size() == 1; }}};
  for (const std::string& page : pages) {
    if (page == "selectname" || page == "gamesetup") continue;
    p.steps.push_back({"*", CloseDialogs(&p)});
    const auto through = kReachedThrough.find(page);
    const std::string to = through == kReachedThrough.end() ? page : through->second.first;
    p.steps.push_back({"*", [to](FEApplication* app) {
                         app->GoToScreen(to.c_str(), 0, true);
                         return true;
                       }});
    if (through != kReachedThrough.end()) p.steps.push_back({through->second.first, ClickControl(&p, through->second.second)});
    p.steps.push_back({"*", look(page)});
    // The page's other tabs, each clicked and looked at.
    for (const auto& [tab, name] : kTabs)
      if (page == tab) {
        p.steps.push_back({"*", ClickPanelControl(&p, name)});
        p.steps.push_back({"*", look(page, page + " " + name, 90)});  // the old tab's panel fades out, the new one's in
      }
  }
  p.steps.push_back({"*", [](FEApplication* app) {
                       app->LeaveFrontend(false);
                       return true;
                     }});

  const MenuRun run = RunMenusAs(&p, true);
  const int32_t rc = run.rc;
  const std::string& printed = run.printed;

  ASSERT_EQ(rc, 0) << printed;
  EXPECT_FALSE(p.stuck) << "stuck at step " << p.next << " on " << p.stuckOn << " after "
                        << ::testing::PrintToString(p.passed);
  for (const ShownPage& s : shown) {
    // A colour box shows the colour it holds: a swatch of it in its box
    // (a red box's own glossed red lies 20 steps from the red it holds).
    for (const Swatch& w : s.swatches) {
      int32_t nearest = 1 << 30;
      for (int32_t y = std::max(w.box.top, 0); y < std::min(w.box.bottom, 480); ++y)
        for (int32_t x = std::max(w.box.left, 0); x < std::min(w.box.right, 640); ++x)
          nearest = std::min(nearest, Distance(PixelRgb(s.px[size_t(y) * 640 + size_t(x)]), ColourRgb(w.colour)));
      EXPECT_LT(nearest, 3 * 8 * 8) << s.name << ": " << w.name << " shows no swatch of " << std::hex << w.colour;
    }
    std::vector<const DrawnText*> visible;
    for (const DrawnText& t : s.texts) {
      EXPECT_FALSE(MissingText(t.text.c_str())) << s.name << ": " << t.text << " at " << t.left << "," << t.top;
      // A faint text is a fading one, or a page's decoration; a list's rows
      // are read however faint their ink.
      if (UnderThePointer(s, t) || ((t.colour >> 24) < 0x80 && !InAList(s, t)) || t.text.find_first_not_of(' ') == std::string::npos || t.right <= 0 ||
          t.left >= 640 || t.bottom <= 0 || t.top >= 480)
        continue;
      const uint16_t g = Ground(s.px, t);
      const double contrast = ShownContrast(s.px, t);
      // Nothing of the text shows though its colour differs from what is
      // under it: a picture or a movie lies over it.
      if (contrast < 1.05 && Contrast(PixelLuminance(g), ColourLuminance(t.colour)) >= 1.5) continue;
      visible.push_back(&t);
      // A sign ("-", "+") is a stroke or two, thinned at its edges.
      if (std::count_if(t.text.begin(), t.text.end(), [](char c) { return std::isalnum(uint8_t(c)); }) < 2) continue;
      if (!kKnownIllegible.count(s.name)) {
        EXPECT_GE(contrast, InAList(s, t) ? kLegibleRows : kLegible)
            << s.name << ": \"" << t.text << "\" at " << t.left << "," << t.top << (InAList(s, t) ? " (a list's)" : "");
      }
    }
    for (size_t i = 0; i < visible.size(); ++i)
      for (size_t j = i + 1; j < visible.size(); ++j) {
        const DrawnText &a = *visible[i], &b = *visible[j];
        const float w = std::min(a.right, b.right) - std::max(a.left, b.left);
        const float h = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
        EXPECT_FALSE(w > 1 && h > 1 && a.text != b.text)
            << s.name << ": \"" << a.text << "\" and \"" << b.text << "\" at " << a.left << "," << a.top;
      }
  }
  std::vector<std::string> seen;
  for (const ShownPage& s : shown) seen.push_back(s.name);
  std::vector<std::string> expected;
  for (const std::string& page : pages) {
    expected.push_back(page);
    for (const auto& [tab, name] : kTabs)
      if (page == tab) expected.push_back(page + " " + name);
  }
  expected.erase(std::remove(expected.begin(), expected.end(), "selectname"), expected.end());
  expected.erase(std::remove(expected.begin(), expected.end(), "gamesetup"), expected.end());
  expected.insert(expected.begin(), {"selectname", "gamesetup"});
  EXPECT_EQ(seen, expected);
}

INSTANTIATE_TEST_SUITE_P(Groups, ProgramPagesTest, ::testing::Range(0, kPageGroups));

// ---- The 3D rooms behind the pages ----------------------------------------

// A room page as the player met it: the room behind it, and whether the
// page's 3D car (when it has one) is the car that room shows.
struct RoomSeen {
  std::string page, room;
  bool carHanded = false;
  std::string base;  // the base screen's layout and the number of layers, when it differs
};

// The top page's 3D car in the room, or null.
FECar3DControl* RoomCar(FEApplication* app, const char* name) {
  FEMenu* top = app->GetTopScreen();
  const int32_t i = top && name ? top->FindChild(name) : -1;
  return i < 0 ? nullptr : dynamic_cast<FECar3DControl*>(top->GetChildAt(i));
}

// The point at (fx, fy) of the page's 3D car's bounds; false (a failure)
// when the page has no such car.
bool CarPoint(FEApplication* app, const char* car, float fx, float fy, int32_t* x, int32_t* y) {
  FECar3DControl* c = RoomCar(app, car);
  if (!c) {
    ADD_FAILURE() << "no car " << car;
    return false;
  }
  const FERT::Rect r = c->GetBounds();
  *x = r.left + int32_t(fx * float(r.right - r.left));
  *y = r.top + int32_t(fy * float(r.bottom - r.top));
  return true;
}

// Once the page's room is shown (the last page's has faded out, this one's
// in; at most 300 frames), what stands behind the page, and the frame.
Player::Action LookAtRoom(Player* p, std::vector<RoomSeen>* seen, std::string page, const char* car = nullptr) {
  return [p, seen, page, car](FEApplication* app) {
    FE3DRoom* room = app->GetRoom();
    if ((!room || !room->IsShown() || (car && room->GetCarObject() == nullptr)) && p->clicks++ < 300) return false;
    p->clicks = 0;
    RoomSeen s{page, room ? room->GetScreenId() : "no room", false, ""};
    FECar3DControl* c = RoomCar(app, car);
    s.carHanded = room && c && c->Object() && room->GetCarObject() == c->Object();
    if (FEMenu* base = app->GetBaseScreen())
      s.base = base->GetLayoutName() + " (" + base->GetDataRoom() + ") under " + std::to_string(app->LayerCount()) +
               " layers";
    SaveFrameIfAsked("room-" + page, ShownPixels());
    seen->push_back(s);
    return true;
  };
}

// The pointer moved to (fx, fy) of the car's box (fractions of its width
// and height) and, three frames after the mouse module has seen the move
// (on a loaded machine it may take longer than a frame), the pointer's
// state there.
Player::Action HoverCar(Player* p, const char* car, float fx, float fy, int32_t* state) {
  return [p, car, fx, fy, state](FEApplication* app) {
    int32_t x = 0, y = 0;
    if (!CarPoint(app, car, fx, fy, &x, &y)) return true;
    if (p->clicks == 0) HEADLESS_window()->inject(KWM_MOUSEMOVE, 0, GRAPH_mouselparam(x, y));
    if (p->clicks == 1 && !MouseIs(x, y, false)) return false;
    if (p->clicks++ < 4) return false;
    p->clicks = 0;
    *state = FEMousePointer_CurrentState();
    return true;
  };
}

Player::Action ClickCar(Player* p, const char* car, float fx, float fy) {
  return [p, car, fx, fy](FEApplication* app) {
    int32_t x = 0, y = 0;
    return !CarPoint(app, car, fx, fy, &x, &y) || p->Click(x, y);
  };
}

// Waits until the room's turntable shows the car's side between lo and hi
// (fractions of a turn) and the car's parts stand still.
Player::Action WaitForSpin(const char* car, float lo, float hi) {
  return [car, lo, hi](FEApplication* app) {
    FE3DRoom* room = app->GetRoom();
    FECar3DControl* c = RoomCar(app, car);
    if (!room || !c) return false;
    for (int32_t i = 0; i < kCar3DParts; ++i)
      if (c->Motion().GetPart(i).active) return false;
    const float a = room->GetSpin() - std::floor(room->GetSpin());
    return a >= lo && a <= hi;
  };
}

// Points at the car side on and clicks there: waits until the turntable
// shows the car's side between lo and hi (its parts still), moves the
// mouse to (fx, fy) of the car, reads the pointer and presses the button;
// when the turntable has turned out of the window before the press (a slow
// frame on a busy machine), it starts again at the next turn.
Player::Action ClickCarSideOn(Player* p, const char* car, float lo, float hi, float fx, float fy,
                              int32_t* state) {
  auto side = WaitForSpin(car, lo, hi);
  return [p, car, fx, fy, state, side](FEApplication* app) {
    int32_t x = 0, y = 0;
    if (!CarPoint(app, car, fx, fy, &x, &y)) return true;
    if (p->phase == 0 && p->clicks == 0) {
      if (!side(app)) return false;
      HEADLESS_window()->inject(KWM_MOUSEMOVE, 0, GRAPH_mouselparam(x, y));
    }
    if (p->phase == 0 && p->clicks == 1 && !MouseIs(x, y, false)) return false;
    if (p->phase == 0 && p->clicks++ < 4) return false;
    if (p->phase == 0) {
      if (!side(app)) {
        p->clicks = 0;  // turned away meanwhile: the next turn
        return false;
      }
      *state = FEMousePointer_CurrentState();
    }
    if (!p->Click(x, y)) return false;
    p->clicks = 0;
    return true;
  };
}

// Waits `frames` frames (menu ticks).
Player::Action WaitFrames(Player* p, int32_t frames) {
  return [p, frames](FEApplication*) {
    if (p->clicks++ < frames) return false;
    p->clicks = 0;
    return true;
  };
}

// The rooms as a player meets them: the set-up page's empty room, the
// track wall behind the track choice, the garage's empty turntable before
// the player has a car, the dealer's row at the dealership and the
// player's car in the garage, each page's car handed to its room;
// in the garage the clicks on the car as the player makes them: the roof
// (the roof's pointer, "Car.Roof" opened, the roof drawn open), a door
// (the door's pointer; a click opens and arms it, the next enters the
// close-up: the close-up pointer, every screen covered, the camera moved
// in to the open door, its window across the screen; a click at once is
// ignored, a later one leaves) and the front lid.
// The works and the victory stage are looked at on their pages.
TEST_F(ProgramFrontendTest, RoomPagesShowTheirRoomsAndTheCarOpensAsClicked) {
  testing_support::TempDir dir("frontendrooms");
  StartIn(dir.str());
  ASSERT_FALSE(HasFatalFailure());
  Player p;
  p.limit = std::chrono::seconds(240);
  WriteAnnWithCash();

  std::vector<RoomSeen> seen;
  const char* car = "ID_GARAGECAR3D";
  int32_t roofPointer = -1, doorPointer = -1, armedPointer = -1, closeUpPointer = -1;
  int32_t roofIndex = -1, roofLevel = -1;
  float roofTop = -1;
  std::string closeUpState;
  bool closeUp = false, barCovered = false, ignored = false, left = false, lidOpen = false, emptyGarage = false;
  float closeBlend = 0, farBlend = 1, closeSpin = 0;
  std::vector<uint16_t> closePx;
  auto roof = [] { return AccessorRegistry_FindAs<FEPositionableAccessor>("Car.Roof"); };
  p.steps = {
      {"selectname", ClickControl(&p, "ID_CONTINUEBUTTON")},
      {"gamesetup", LookAtRoom(&p, &seen, "gamesetup")},
      {"gamesetup", ClickControl(&p, "ID_GOTO_SECOND")},
      {"second", LookAtRoom(&p, &seen, "second")},
      {"second", ClickControl(&p, "ID_BACK")},
      {"gamesetup", ClickControl(&p, "ID_MAINMENU")},
      {"mainmenu", ClickControl(&p, "ID_CAREERBUTTON")},
      {"tournament", ClickControl(&p, "ID_TRNGARAGE")},
      // No car yet: the garage's turntable stands empty.
      {"garage",
       [&](FEApplication* app) {
         FE3DRoom* room = app->GetRoom();
         if ((!room || !room->IsShown() || room->GetScreenId() != std::string("ID_GARAGE")) && p.clicks++ < 300)
           return false;
         p.clicks = 0;
         emptyGarage = room && PlayerInfo_OwnedCars().empty() && room->GetCarObject() == nullptr;
         SaveFrameIfAsked("room-garage-empty", ShownPixels());
         return true;
       }},
      {"garage", ClickControl(&p, "ID_NEWCARSBUTTON")},
      {"dealership", LookAtRoom(&p, &seen, "dealership", "ID_DEALERCAR3D")},
      {"dealership", ClickControl(&p, "ID_BUYCARBUTTON")},
      {"dealership", [](FEApplication*) { return PlayerInfo_OwnedCars().size() == 1; }},
      {"dealership", ClickControl(&p, "ID_BACK")},
      {"garage", LookAtRoom(&p, &seen, "garage", car)},
      // The roof: along the car's top.
      {"garage", HoverCar(&p, car, 0.5f, 0.1f, &roofPointer)},
      {"garage", ClickCar(&p, car, 0.5f, 0.1f)},
      {"garage", WaitFrames(&p, 400)},  // 255 levels at 2/3 a tick
      {"garage",
       [&](FEApplication* app) {
         roofIndex = roof() ? roof()->GetIndex() : -1;
         FECar3DControl* c = RoomCar(app, car);
         roofLevel = c && c->Object() ? c->Object()->GetAnimationLevel(1) : -1;
         // The car's folding top as the room draws it: stowed, its highest
         // corner just over the deck.
         R3DCar* model = c && c->Object() ? c->Object()->GetModel() : nullptr;
         if (R3DCarLOD* lod = model ? model->Lod(0) : nullptr)
           for (const LODPiece& piece : lod->Pieces())
             for (size_t i = 1; piece.channel == tools::kCarSoftTopChannel && i < piece.buffer.size(); i += 4)
               roofTop = std::max(roofTop, piece.buffer[i]);
         return true;
       }},
      // A door: the car side on, its middle.
      {"garage", ClickCarSideOn(&p, car, 0.15f, 0.25f, 0.5f, 0.6f, &doorPointer)},
      {"garage", WaitFrames(&p, 80)},  // the door opens over 77 ticks: a click while it moves is ignored
      // The open door again side on (its window towards the camera).
      {"garage", ClickCarSideOn(&p, car, 0.15f, 0.35f, 0.5f, 0.6f, &armedPointer)},
      {"*",
       [&](FEApplication* app) {
         FECar3DControl* c = RoomCar(app, car);
         closeUp = c && c->Motion().InCloseUp() && c->IsFocused();
         if (c && app->GetRoom()) {
           const FECar3DMotion& m = c->Motion();
           closeUpState = "spin " + std::to_string(app->GetRoom()->GetSpin()) + ", doors " +
                          std::to_string(m.GetPart(kZoneLeftDoor).level) + "/" +
                          std::to_string(m.GetPart(kZoneRightDoor).level) + " armed " +
                          std::to_string(m.DoorArmed(kZoneLeftDoor)) + "/" +
                          std::to_string(m.DoorArmed(kZoneRightDoor)) +
                          " lids " + std::to_string(m.GetPart(kZoneFront).level) + "/" +
                          std::to_string(m.GetPart(kZoneRear).level) + " at tick " + std::to_string(FERT_Ticks());
         }
         barCovered = app->GetBottomBar() && app->GetBottomBar()->IsCovered();
         return true;
       }},
      {"*", ClickCar(&p, car, 0.5f, 0.6f)},  // within 64 ticks: ignored
      {"*",
       [&](FEApplication* app) {
         FECar3DControl* c = RoomCar(app, car);
         ignored = c && c->Motion().InCloseUp();
         return true;
       }},
      {"*", WaitFrames(&p, 70)},
      {"*", HoverCar(&p, car, 0.5f, 0.6f, &closeUpPointer)},
      {"*",
       [&](FEApplication* app) {
         closeBlend = app->GetRoom() ? app->GetRoom()->GetBlend() : 0;
         closeSpin = app->GetRoom() ? app->GetRoom()->GetSpin() : 0;
         closePx = ShownPixels();
         SaveFrameIfAsked("room-garage-closeup", closePx);
         return true;
       }},
      {"*", ClickCar(&p, car, 0.5f, 0.6f)},
      {"*", WaitFrames(&p, 70)},
      {"garage",
       [&](FEApplication* app) {
         FECar3DControl* c = RoomCar(app, car);
         left = c && !c->Motion().InCloseUp() && !c->IsFocused();
         farBlend = app->GetRoom() ? app->GetRoom()->GetBlend() : 1;
         return true;
       }},
      // The front lid: the car's nose towards the camera.
      {"garage", WaitForSpin(car, 0.45f, 0.55f)},
      {"garage", ClickCar(&p, car, 0.5f, 0.6f)},
      {"garage", WaitFrames(&p, 30)},
      {"garage",
       [&](FEApplication* app) {
         FECar3DControl* c = RoomCar(app, car);
         lidOpen = c && c->Motion().GetPart(kZoneFront).level > 0;
         SaveFrameIfAsked("room-garage-open", ShownPixels());
         return true;
       }},
  };
  // The works and the victory stages, as their career events show them.
  for (const auto& [page, name] : {std::pair{"factorydriver", "ID_FACTORYCAR3D"},
                                   std::pair{"factoryvictory", "ID_PRIZECAR3D"}, std::pair{"victorymessage", "ID_VICTORYCAR3D"}}) {
    // The era's victory opens its message over the stage.
    p.steps.push_back({"*", [page = std::string(page)](FEApplication* app) {
                         app->GoToScreen(page == "victorymessage" ? "victoryroom" : page.c_str(), 0, true);
                         return true;
                       }});
    // The works' hub opens its welcome and first mission first: each
    // Continue leads on.
    p.steps.push_back({"*", [&p, page = std::string(page)](FEApplication* app) {
                         FEMenu* top = app->GetTopScreen();
                         if (p.phase == 0 && top && top->GetLayoutName().find("/" + page + ".lay") != std::string::npos) {
                           p.clicks = 0;
                           return true;
                         }
                         if (p.phase == 0 && p.clicks++ > 600) {
                           ADD_FAILURE() << "never reached " << page << ": " << (top ? top->GetLayoutName() : "no page");
                           p.clicks = 0;
                           return true;
                         }
                         if (p.phase == 0 && !(top && top->FindChild("ID_FDMSGGOBACK") >= 0 && top->IsShown() &&
                                               !FEDialogs_AnyOpen()))
                           return false;
                         ClickControl(&p, "ID_FDMSGGOBACK")(app);
                         return false;
                       }});
    p.steps.push_back({"*", LookAtRoom(&p, &seen, page, nullptr)});
  }
  p.steps.push_back({"*", [](FEApplication* app) {
                       app->LeaveFrontend(false);
                       return true;
                     }});

  const MenuRun run = RunMenusAs(&p, true);
  ASSERT_EQ(run.rc, 0) << run.printed;
  EXPECT_FALSE(p.stuck) << "stuck at step " << p.next << " on " << p.stuckOn << " after "
                        << ::testing::PrintToString(p.passed);
  EXPECT_TRUE(testing_support::errors().empty()) << ::testing::PrintToString(testing_support::errors());
  EXPECT_FALSE(testing_support::warning_contains("FE3DObject")) << run.printed;

  const std::map<std::string, std::string> rooms = {
      {"gamesetup", "ID_NONE"},    {"second", "ID_TRACK"},          {"dealership", "ID_DEALER"},
      {"garage", "ID_GARAGE"},     {"factorydriver", "ID_FACTORY"}, {"factoryvictory", "ID_VICTORY"},
      {"victorymessage", "ID_VICTORY"}};
  EXPECT_TRUE(emptyGarage) << "the garage without a car shows one";
  ASSERT_EQ(seen.size(), rooms.size());
  for (const RoomSeen& s : seen) {
    EXPECT_EQ(s.room, rooms.at(s.page)) << s.page << " over " << s.base;
    if (s.page == "dealership" || s.page == "garage") {
      EXPECT_TRUE(s.carHanded) << s.page;
    }
  }
  EXPECT_EQ(roofPointer, 6);
  EXPECT_EQ(roofIndex, 1);
  EXPECT_EQ(roofLevel, 255);
  EXPECT_NEAR(roofTop, 1.3f + tools::kCarSoftTopStowed, 1e-3f);
  EXPECT_EQ(doorPointer, 5);
  EXPECT_EQ(armedPointer, 8);
  EXPECT_TRUE(closeUp) << closeUpState;
  EXPECT_TRUE(barCovered);
  EXPECT_TRUE(ignored);
  EXPECT_EQ(closeUpPointer, 7);
  // The close-up goes the sample room car's part of the way in.
  EXPECT_FLOAT_EQ(closeBlend, float(tools::kFeRoomCloseUp) / 100.0f);
  // and shows the open door: its side window's glass (blue, which nothing
  // else under the covered page's list shows) across the car below the
  // page's upper controls.
  int32_t glass = 0;
  for (size_t i = 280 * 640; i < closePx.size() && i < 445 * 640; ++i) {
    const int32_t r = (closePx[i] >> 11 & 31) * 255 / 31, g = (closePx[i] >> 5 & 63) * 255 / 63,
                  b = (closePx[i] & 31) * 255 / 31;
    glass += b >= r + 50 && g >= r + 30 && b >= g + 15 && b >= 100;
  }
  EXPECT_GT(glass, 640 * 480 / 100) << "the door's window at spin " << closeSpin;
  EXPECT_TRUE(left);
  EXPECT_FLOAT_EQ(farBlend, 0.0f);
  EXPECT_TRUE(lidOpen);
}

// ---- The leader's picture -------------------------------------------------

// The leader's picture in a race from the menus: the machine's own game
// sends the player's picture ("pic16.fsh" of the save folder, made from
// the player's driver picture: a face) and the HUD shows it in the
// leader's tray as the picture's own pixels, not the texels of another
// pixel format.  The frame is read a second after the
// picture first drew.
struct LeaderSeen {
  int32_t drawnAt = -1;
  int32_t x = 0, y = 0;
  std::vector<uint16_t> px;
};
LeaderSeen g_leader;

uint64_t WatchTheLeader(int32_t n, ControlState frames[2]) {
  auto* leader = dynamic_cast<HLeader*>(HudManager_Overlay(HudSlot::Leader));
  if (leader && leader->DrewPicture() && g_leader.drawnAt < 0) g_leader.drawnAt = gRace.tick;
  if (leader && g_leader.drawnAt >= 0 && g_leader.px.empty() && gRace.tick > g_leader.drawnAt + 64 &&
      QUARRY_displaydepth() == 16) {
    leader->GetDrawnPos(&g_leader.x, &g_leader.y);
    g_leader.px = ShownPixels();
    SaveFrameIfAsked("race-leader", g_leader.px);
  }
  return LeaveTheReplay(n, frames);
}

TEST_F(ProgramFrontendTest, ARaceFromTheMenusShowsTheLeadersPicture) {
  testing_support::TempDir dir("frontendleader");
  g_leader = LeaderSeen{};
  Controls_SetSource(&WatchTheLeader);
  Outcome out;
  Walk(dir.str(), &out);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(out.rc, 0) << out.printed;
  ASSERT_FALSE(out.raceStuck) << "the race did not end\n" << out.printed;
  ASSERT_FALSE(g_leader.px.empty()) << "the leader's picture never drew";
  // The picture the race sent: one 54 x 64 5:6:5 image, a face (its
  // middle not the colour of its corner), not a flat square.
  const std::vector<uint8_t> sheet = Bytes(fs::path(dir.str()) / "save" / "pic16.fsh");
  ASSERT_GT(sheet.size(), 24u);
  const size_t at = size_t(sheet[20]) | size_t(sheet[21]) << 8 | size_t(sheet[22]) << 16 | size_t(sheet[23]) << 24;
  ASSERT_EQ(sheet[at], 0x78);
  ASSERT_GE(sheet.size(), at + 16 + 54 * 64 * 2);
  auto texel = [&](int32_t x, int32_t y) {
    const size_t i = at + 16 + size_t(y * 54 + x) * 2;
    return uint16_t(sheet[i] | sheet[i + 1] << 8);
  };
  std::set<uint16_t> colours;
  for (int32_t y = 0; y < 64; ++y)
    for (int32_t x = 0; x < 54; ++x) colours.insert(texel(x, y));
  EXPECT_GE(colours.size(), 4u) << "a flat picture";
  EXPECT_NE(texel(27, 30), texel(0, 0)) << "nothing drawn on the picture's ground";
  // The picture's 54 x 64 pixels at (x + 2, y + 2) of the tray (the label
  // at its foot drawn over a few): nine in ten as the picture has them.
  int32_t same = 0;
  for (int32_t y = 0; y < 64; ++y)
    for (int32_t x = 0; x < 54; ++x) {
      const int32_t px = g_leader.x + 2 + x, py = g_leader.y + 2 + y;
      if (px >= 0 && px < 640 && py >= 0 && py < 480) same += g_leader.px[size_t(py) * 640 + size_t(px)] == texel(x, y);
    }
  EXPECT_GE(same, 54 * 64 * 9 / 10);
}

// ---- The display mode chosen for the race ----------------------------------

// The display mode the options' screen list holds (800 x 600 chosen on the
// race set-up page's way to the race) is the race's: its pages and the
// program's window (the drivers show the pages scaled to the window).
struct ModeSeen {
  int32_t display[2] = {0, 0}, window[2] = {0, 0};
};
ModeSeen g_raceMode;
uint64_t WatchTheMode(int32_t n, ControlState frames[2]) {
  if (g_raceMode.display[0] == 0 && gRace.tick > 200)
    g_raceMode = {{QUARRY_displaywidth(), QUARRY_displayheight()}, {GraphMain.width, GraphMain.height}};
  return LeaveTheReplay(n, frames);
}

TEST_F(ProgramFrontendTest, TheDisplayModeChosenInTheMenusIsTheRaces) {
  testing_support::TempDir dir("frontendmode");
  g_raceMode = ModeSeen{};
  Controls_SetSource(&WatchTheMode);
  int32_t wanted = -1;
  beforeRace_ = [&wanted](FEApplication*) {
    auto* modes = AccessorRegistry_FindAs<FEScreenResolutionAccessor>("Graphics.Resolutions");
    for (int32_t i = 0; modes && i < modes->GetCount(); ++i)
      if (std::string(modes->ItemText(i)).rfind("800 x 600", 0) == 0) wanted = i;
    if (wanted >= 0) modes->SetIndex(wanted);
    return true;
  };
  Outcome out;
  Walk(dir.str(), &out);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(out.rc, 0) << out.printed;
  ASSERT_GE(wanted, 0) << "the sample driver lists no 800 x 600 mode";
  EXPECT_EQ(g_raceMode.display[0], 800);
  EXPECT_EQ(g_raceMode.display[1], 600);
  EXPECT_EQ(g_raceMode.window[0], 800);
  EXPECT_EQ(g_raceMode.window[1], 600);
}

// ---- Escape in a race from the menus -----------------------------------------

// At 800 x 600 with the chase camera, Escape a little way into the race
// opens the network race's quit panel over the running race: the scene
// still shows round it (the camera turns about the car at the distance it
// had), not the sky alone; Escape again leaves the race.  The frame looked
// at is one the software driver saves ("QUARRY_SOFT_FRAMES", set for that
// frame alone) as the window shows it.
struct EscapeSeen {
  std::string frames;  // the folder the driver saves the frame into
  int32_t pressedAt = -1, mode = -1;
  bool saving = false, done = false;
};
EscapeSeen g_escape;

bool FolderHasFrame(const std::string& dir) {
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(dir, ec))
    if (e.path().extension() == ".ppm") return true;
  return false;
}

uint64_t EscapeInTheChaseView(int32_t n, ControlState frames[2]) {
  const uint64_t leave = LeaveTheReplay(n, frames);
  if (gRace.tick < 560 || g_escape.done) return leave;
  if (g_escape.pressedAt < 0) {
    // The chase camera, as F9 steps to it.
    for (int32_t i = 0; i < 8; ++i) {
      const int32_t mode = RaceCamera_GetMode(0);
      if (mode >= 2 && mode <= 7) break;
      RaceCamera_NextCamera(0);
    }
    g_escape.mode = RaceCamera_GetMode(0);
    g_escape.pressedAt = gRace.tick;
    return kActionPause;
  }
  if (gRace.tick < g_escape.pressedAt + 64) return 0;
  if (!g_escape.saving) {
    setenv("QUARRY_SOFT_FRAMES", g_escape.frames.c_str(), 1);
    g_escape.saving = true;
    return 0;
  }
  if (!FolderHasFrame(g_escape.frames)) return 0;
  unsetenv("QUARRY_SOFT_FRAMES");
  g_escape.done = true;
  return kActionPause;  // Escape again: the race is left
}

TEST_F(ProgramFrontendTest, EscapeInARaceAt800x600ShowsThePanelOverTheScene) {
  testing_support::TempDir dir("frontendescape");
  testing_support::TempDir frames("frontendescapeframes");
  g_escape = EscapeSeen{};
  g_escape.frames = frames.str();
  Controls_SetSource(&EscapeInTheChaseView);
  beforeRace_ = [](FEApplication*) {
    auto* modes = AccessorRegistry_FindAs<FEScreenResolutionAccessor>("Graphics.Resolutions");
    for (int32_t i = 0; modes && i < modes->GetCount(); ++i)
      if (std::string(modes->ItemText(i)) == "800 x 600 x 16") modes->SetIndex(i);
    return true;
  };
  Outcome out;
  Walk(dir.str(), &out);
  unsetenv("QUARRY_SOFT_FRAMES");
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(out.rc, 0) << out.printed;
  ASSERT_GE(g_escape.mode, 2) << "no chase camera";
  ASSERT_LE(g_escape.mode, 7) << "no chase camera";
  ASSERT_TRUE(g_escape.done) << "no frame saved with the panel open\n" << out.printed;
  fs::path shot;
  for (const fs::directory_entry& e : fs::directory_iterator(frames.str()))
    if (e.path().extension() == ".ppm") shot = e.path();
  const std::vector<uint8_t> ppm = Bytes(shot);
  const std::string head = "P6\n800 600\n255\n";
  ASSERT_EQ(ppm.size(), head.size() + 800u * 600u * 3u) << shot;
  ASSERT_EQ(std::string(ppm.begin(), ppm.begin() + long(head.size())), head);
  if (const char* keep = std::getenv("CORVANE_FRAME_DIR"))
    fs::copy_file(shot, fs::path(keep) / "race-escape-800.ppm", fs::copy_options::overwrite_existing);
  // Below the panel (its box ends at 600 / 2 + 325 / 2): the track and the
  // ground, not only the sky of the frame's top corner (a camera at the
  // car's middle looked straight up into it).
  const uint8_t* corner = &ppm[head.size()];
  int32_t sky = 0, all = 0;
  for (size_t y = 480; y < 600; ++y)
    for (size_t x = 0; x < 800; x += 2) {
      const uint8_t* p = &ppm[head.size() + (y * 800 + x) * 3];
      int32_t apart = 0;
      for (int c = 0; c < 3; ++c) apart += std::abs(int32_t(p[c]) - int32_t(corner[c]));
      sky += apart < 48;
      ++all;
    }
  EXPECT_LT(sky * 2, all) << sky << " of " << all << " pixels below the panel are sky";
}

// ---- A race whose player is dropped ---------------------------------------

// The game's server drops this machine's own player a little way into the
// race (as it drops a player that does not read what it is sent).
bool g_dropAsked = false;
uint64_t DropThePlayerMidRace(int32_t n, ControlState frames[2]) {
  if (!g_dropAsked && gRace.tick >= 200) {
    NetSession* s = NetSession_Get();
    if (NetServer* server = s ? s->Server() : nullptr) {
      std::lock_guard<std::recursive_mutex> hold(server->Lock());
      NetRoom* room = server->Room();
      if (room && !room->Members().empty()) {
        server->DropUnread(static_cast<NetServerPeer*>(room->Members().front()));
        g_dropAsked = true;
      }
    }
  }
  return LeaveTheReplay(n, frames);
}

// A player dropped from the race ends the race for this machine: the menus
// come back on the set-up page with a message that says the connection was
// lost, and the program goes on (Escape and yes end it), never racing on
// for ever with no frames coming.
TEST_F(ProgramFrontendTest, APlayerDroppedFromTheRaceIsBackInTheMenusAndTold) {
  testing_support::TempDir dir("frontenddropped");
  StartIn(dir.str(), "NUMCARS = 2\n");
  ASSERT_FALSE(HasFatalFailure());
  const int32_t port = nettest::FreePort();
  ASSERT_GT(port, 0);
  RegStoreKey* key = REGSTORE_createkey("SOFTWARE\\Brightmoor\\Velorix - Corvane Farwind - Online Beta Demo");
  ASSERT_NE(key, nullptr);
  const uint8_t bytes[4] = {uint8_t(port), uint8_t(port >> 8), 0, 0};
  ASSERT_TRUE(REGSTORE_setvalue(key, "Game Port", REGSTORE_DWORD, bytes, 4));
  REGSTORE_closekey(key);
  g_dropAsked = false;
  Controls_SetSource(&DropThePlayerMidRace);

  Player p;
  std::string told;
  std::pair<int32_t, int32_t> ok{0, 0};
  // The program's sound and window layers leave the signals alone: a test
  // program that runs the game still ends on SIGTERM (and SIGINT) through
  // the handlers it had before (the tests' own, which end the programs a
  // test started and then the test program).
  struct sigaction termBefore {}, intrBefore {};
  ASSERT_EQ(sigaction(SIGTERM, nullptr, &termBefore), 0);
  ASSERT_EQ(sigaction(SIGINT, nullptr, &intrBefore), 0);
  ASSERT_NE(termBefore.sa_handler, SIG_IGN);
  ASSERT_NE(intrBefore.sa_handler, SIG_IGN);
  bool signalsDefault = false;
  p.steps = {
      {"selectname",
       [&signalsDefault, &termBefore, &intrBefore](FEApplication*) {
         struct sigaction term {}, intr {};
         signalsDefault = sigaction(SIGTERM, nullptr, &term) == 0 && sigaction(SIGINT, nullptr, &intr) == 0 &&
                          term.sa_handler == termBefore.sa_handler && intr.sa_handler == intrBefore.sa_handler;
         return true;
       }},
      {"selectname", ClickControl(&p, "ID_NAMEINPUT")},
      {"selectname", Type("Ann")},
      {"selectname", ClickControl(&p, "ID_CREATEPLAYEROKBUTTON")},
      {"gamesetup", StepUntil(&p, "ID_CAR", true, [] {
         auto* a = AccessorRegistry_FindAs<FEMergedCarListAccessor>("zMergedList.Car");
         return a && a->GetModelCode() && std::string(a->GetModelCode()) == "refcar";
       })},
      {"gamesetup", ClickControl(&p, "ID_PLAY")},
      // The message opens with the page, before the page's own (closed)
      // questions are made: found among the dialogs, not as the last one.
      // Its OK button is clicked where it was found (the answered message
      // goes away before the click's last frame).
      {"*",
       [&p, &told, &ok](FEApplication* app) {
         if (p.phase == 0) {
           FEDialogOneItemNonSelfDeleting* m = nullptr;
           for (int32_t i = 0; i < FEDialogs_Count() && !m; ++i)
             if (auto* d = dynamic_cast<FEDialogOneItemNonSelfDeleting*>(FEDialogs_At(i)); d && d->IsShown()) m = d;
           if (!m) return false;
           const FEMenu* top = app->GetTopScreen();
           EXPECT_NE(top->GetLayoutName().find("/gamesetup.lay"), std::string::npos) << top->GetLayoutName();
           told.clear();
           const FETextBlock& block = m->GetTextBlock();
           for (int32_t i = 0; i < block.GetLineCount(); ++i) told += (i ? " " : "") + std::string(block.GetLine(i));
           SaveFrameIfAsked("gamesetup-dropped", ShownPixels());
           ok = {m->Button()->Left() + FEDialogButton::kWidth / 2, m->Button()->Top() + FEDialogButton::kHeight / 2};
         }
         return p.Click(ok.first, ok.second);
       }},
      {"gamesetup", Key(KVK_ESCAPE, 27)},
      {nullptr, ClickQuestionYes(&p)},
  };
  p.start = std::chrono::steady_clock::now();
  const MenuRun run = RunMenusAs(&p, true, {"CAR[0].AIDRIVE=1"});
  ASSERT_EQ(run.rc, 0) << run.printed;
  EXPECT_TRUE(g_dropAsked);
  EXPECT_FALSE(g_raceStuck) << "the race did not end\n" << run.printed;
  EXPECT_FALSE(p.stuck) << "stuck at step " << p.next << " on " << p.stuckOn << "\n" << run.printed;
  EXPECT_EQ(p.next, p.steps.size());
  EXPECT_NE(run.printed.find("Network game: the race ended"), std::string::npos) << run.printed;
  EXPECT_EQ(told, "The connection was lost.");
  EXPECT_TRUE(signalsDefault) << "the program took SIGTERM or SIGINT over";
  EXPECT_EQ(p.firstPages, (std::vector<std::string>{"selectname", "gamesetup"}));
}

// The race set-up page shows the direction its race runs ("Track1.Direction",
// which a network lobby's host chooses too and the profile keeps) and its
// arrows set it: left at Reverse by a lobby, the player steps it back to
// Forwards and the race runs forwards; the set-up page after the race shows
// what was raced.
TEST_F(ProgramFrontendTest, TheSetUpPageShowsAndSetsTheRacesDirection) {
  testing_support::TempDir dir("frontenddirection");
  StartIn(dir.str());
  ASSERT_FALSE(HasFatalFailure());
  auto direction = [] {
    auto* a = AccessorRegistry_FindAs<FEPositionableAccessor>("Track1.Direction");
    return a ? a->GetIndex() : -1;
  };
  auto track = [] {
    auto* a = AccessorRegistry_FindAs<FETrackAccessor>("Track1.Track");
    const TrackListEntry* t = a ? a->GetSelectedTrack() : nullptr;
    return std::string(t ? t->fileName : "");
  };
  auto laps = [] {
    auto* a = AccessorRegistry_FindAs<FEPositionableAccessor>("Track1.Laps");
    return a ? a->GetIndex() + 1 : 0;
  };
  int32_t shownAfter = -1;
  Player p;
  p.steps = {{"selectname", ClickControl(&p, "ID_NAMEINPUT")},
             {"selectname", Type("Ann")},
             {"selectname", ClickControl(&p, "ID_CREATEPLAYEROKBUTTON")},
             {"gamesetup", StepUntil(&p, "ID_TRACK", true, [track] { return track() == "farmland"; })},
             {"gamesetup", StepUntil(&p, "ID_LAPSSELECTOR", false, [laps] { return laps() == 1; })},
             // Reverse, as a network lobby's race leaves it.
             {"gamesetup",
              [](FEApplication*) {
                AccessorRegistry_FindAs<FEPositionableAccessor>("Track1.Direction")->SetIndex(1);
                return true;
              }},
             {"gamesetup", StepUntil(&p, "ID_DIRECTION", false, [direction] { return direction() == 0; })},
             {"gamesetup", ClickControl(&p, "ID_PLAY")},
             {"gamesetup",
              [&shownAfter, direction](FEApplication*) {
                shownAfter = direction();
                return Key(KVK_ESCAPE, 27)(nullptr);
              }},
             {nullptr, ClickQuestionYes(&p)}};
  const MenuRun run = RunMenusAs(&p, true, {"CAR[0].AIDRIVE=1"});
  ASSERT_EQ(run.rc, 0) << run.printed;
  EXPECT_FALSE(p.stuck) << "stuck at step " << p.next << " on " << p.stuckOn << "\n" << run.printed;
  EXPECT_EQ(p.next, p.steps.size());
  EXPECT_NE(run.printed.find("Race on farmland: 1 laps, reverse 0"), std::string::npos) << run.printed;
  EXPECT_EQ(shownAfter, 0);
}

// Leaves the menus without a race: a walk's last step.
bool LeaveMenus(FEApplication* app) {
  app->LeaveFrontend(false);
  return true;
}

// ---- The backdrops behind the pages ----------------------------------------

// Points of an oval lying on the shown page, clear of the top page's
// controls (its own full-width shading aside) and of the pointer: how many
// there are, and how many differ from the shading at the screen's left edge
// on the same row (the shading runs from top to bottom only).
struct OvalSeen {
  int32_t points = 0, free = 0;
};

OvalSeen LookAtOval(FEApplication* app, const std::vector<uint16_t>& px, int32_t cx, int32_t cy, int32_t rx,
                    int32_t ry) {
  std::vector<FERT::Rect> boxes;
  FEMenu* top = app->GetTopScreen();
  for (int32_t i = 0; i < top->GetChildCount(); ++i) {
    const FERT::Rect r = top->GetChildAt(i)->GetBounds();
    if (r.right - r.left < 600) boxes.push_back(r);  // not a page's own shading
  }
  MouseState m{};
  if (MOUSE_readstate(&m)) boxes.push_back({m.x - 2, m.y - 2, m.x + 34, m.y + 34});
  OvalSeen s;
  for (int32_t y = 0; y < 440; y += 4)
    for (int32_t x = 0; x < 640; x += 4) {
      const double dx = double(x - cx) / rx, dy = double(y - cy) / ry;
      if (dx * dx + dy * dy >= 1) continue;
      const bool covered = std::any_of(boxes.begin(), boxes.end(), [x, y](const FERT::Rect& r) {
        return x >= r.left - 2 && x < r.right + 2 && y >= r.top - 2 && y < r.bottom + 2;
      });
      if (covered) continue;
      ++s.free;
      s.points += px[size_t(y) * 640 + size_t(x)] != px[size_t(y) * 640 + 1];
    }
  return s;
}

// Each page stands on the backdrop its "screen" names: the main menu on the
// lit oval, the race set-up on the movie oval, the options on theirs, the
// records on the plain one (the page shades itself).  Where an oval lies and
// no control stands, the frame differs from the shading beside it.
TEST_F(ProgramFrontendTest, EachPageShowsTheBackdropItNames) {
  testing_support::TempDir dir("frontendbackdrops");
  StartIn(dir.str());
  ASSERT_FALSE(HasFatalFailure());
  WriteAnnWithCash();
  // Each page's oval, well inside its rim.
  const struct {
    const char* page;
    const char* backdrop;
    bool oval;
    int32_t cx, cy, rx, ry;
  } kCases[] = {{"mainmenu", "screenfulloval", true, 320, 220, 290, 185},
                {"gamesetup", "screenmovieoval", true, 320, 220, 255, 160},
                {"options", "screenoptionoval", true, 320, 230, 295, 200},
                {"trackrecords", "screenempty", false, 0, 0, 1, 1}};
  struct Seen {
    std::string backdrop;
    OvalSeen oval;
  };
  std::map<std::string, Seen> seen;
  Player p;
  p.steps = {{"selectname", ClickControl(&p, "ID_CONTINUEBUTTON")}};
  for (const auto& k : kCases) {
    const std::string page = k.page;
    p.steps.push_back({"*", [page](FEApplication* app) {
                         app->GoToScreen(page.c_str(), 0, true);
                         return true;
                       }});
    const auto& oval = k;
    p.steps.push_back({k.page, [&p, &seen, page, oval](FEApplication* app) {
                         if (p.clicks++ < 6) return false;  // a few frames of the page whole
                         p.clicks = 0;
                         Seen& s = seen[page];
                         FEMenu* backdrop = app->GetBackdrop();
                         s.backdrop = backdrop ? fs::path(backdrop->GetLayoutName()).stem().string() : "none";
                         const std::vector<uint16_t> px = ShownPixels();
                         SaveFrameIfAsked("backdrop-" + page, px);
                         s.oval = LookAtOval(app, px, oval.cx, oval.cy, oval.rx, oval.ry);
                         return true;
                       }});
  }
  p.steps.push_back({"*", LeaveMenus});
  const MenuRun run = RunMenusAs(&p, true);
  ASSERT_EQ(run.rc, 0) << run.printed;
  ASSERT_FALSE(p.stuck) << "stuck at step " << p.next << " on " << p.stuckOn << "\n" << run.printed;
  for (const auto& k : kCases) {
    const Seen& s = seen[k.page];
    EXPECT_EQ(s.backdrop, k.backdrop) << k.page;
    if (!k.oval) continue;
    ASSERT_GT(s.oval.free, 20) << k.page;
    EXPECT_GT(s.oval.points, s.oval.free / 2) << k.page << ": the oval does not show";
  }
}

// The relative luminance of a 5-6-5 pixel.
double Luminance(uint16_t v) {
  auto lin = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
  return 0.2126 * lin(((v >> 11) & 31) / 31.0) + 0.7152 * lin(((v >> 5) & 63) / 63.0) + 0.0722 * lin((v & 31) / 31.0);
}

// The career hub stands on the dark oval; the bottom bar draws the career's
// three era tabs at the top of the screen, on the oval backdrop's light rail,
// before the page: each label ("Fifties", "Sixties", "Seventies", in the
// unselected grey while no era's artwork is chosen) reads against what lies
// under it.
TEST_F(ProgramFrontendTest, TheCareerHubShowsTheEraTabsOnTheDarkOval) {
  testing_support::TempDir dir("frontenderatabs");
  StartIn(dir.str());
  ASSERT_FALSE(HasFatalFailure());
  WriteAnnWithCash();
  std::string backdrop = "not looked at";
  OvalSeen oval;
  double contrast[3] = {};
  Player p;
  p.steps = {{"selectname", ClickControl(&p, "ID_CONTINUEBUTTON")},
             {"gamesetup", ClickControl(&p, "ID_MAINMENU")},
             {"mainmenu", ClickControl(&p, "ID_CAREERBUTTON")},
             {"tournament", [&](FEApplication* app) {
                if (p.clicks++ < 6) return false;  // a few frames of the page whole
                FEMenu* b = app->GetBackdrop();
                backdrop = b ? fs::path(b->GetLayoutName()).stem().string() : "none";
                const std::vector<uint16_t> px = ShownPixels();
                SaveFrameIfAsked("career-tabs", px);
                oval = LookAtOval(app, px, 320, 220, 260, 160);
                // Each label's row, centred on its tab: the strongest
                // contrast of a pixel with the ground at the label's left.
                const int32_t centres[3] = {212, 320, 426};
                for (int32_t i = 0; i < 3; ++i) {
                  const double ground = Luminance(px[size_t(9) * 640 + size_t(centres[i] - 46)]);
                  for (int32_t y = 3; y < 15; ++y)
                    for (int32_t x = centres[i] - 40; x < centres[i] + 40; ++x) {
                      const double l = Luminance(px[size_t(y) * 640 + size_t(x)]);
                      contrast[i] = std::max(contrast[i], (std::max(l, ground) + 0.05) / (std::min(l, ground) + 0.05));
                    }
                }
                return true;
              }},
             {"*", LeaveMenus}};
  const MenuRun run = RunMenusAs(&p, true);
  ASSERT_EQ(run.rc, 0) << run.printed;
  ASSERT_FALSE(p.stuck) << "stuck at step " << p.next << " on " << p.stuckOn << "\n" << run.printed;
  EXPECT_EQ(backdrop, "screendarkoval");
  ASSERT_GT(oval.free, 20);
  EXPECT_GT(oval.points, oval.free / 2) << "the oval does not show";
  for (int32_t i = 0; i < 3; ++i) EXPECT_GE(contrast[i], 3.0) << "era tab " << i + 1 << " does not read";
}

// ---- The sample player's face -------------------------------------------------

// The sample data holds the demo player's face as a JPEG named after the
// profile: a new profile of that name shows it on the profiles page (its
// sky ground and red cap), not a driver picture.
TEST_F(ProgramFrontendTest, TheSamplePlayersJpegIsTheProfilesFace) {
  testing_support::TempDir dir("frontendface");
  StartIn(dir.str());
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(fs::exists(std::string(tools::kFEArtSampleFaceName) + ".jpg"));
  Rgb ground{}, cap{};
  Player p;
  p.steps = {{"selectname", ClickControl(&p, "ID_NAMEINPUT")},
             {"selectname", Type(tools::kFEArtSampleFaceName)},
             {"selectname", ClickControl(&p, "ID_CREATEPLAYEROKBUTTON")},
             {"gamesetup", ClickControl(&p, "ID_MAINMENU")},
             {"mainmenu", ClickControl(&p, "ID_PROFILEBUTTON")},
             {"selectname",
              [&p, &ground, &cap](FEApplication* app) {
                if (p.clicks++ < 6) return false;  // a few frames of the page whole
                p.clicks = 0;
                const std::optional<FERT::Rect> r = ControlBox(app, "ID_PLAYERPICTURE");
                EXPECT_TRUE(r.has_value());
                if (!r) return true;
                const std::vector<uint16_t> px = ShownPixels();
                SaveFrameIfAsked("face", px);
                // The 54 x 64 face at the control's corner.
                ground = PixelRgb(px[size_t(r->top + 60) * 640 + size_t(r->left + 2)]);
                cap = PixelRgb(px[size_t(r->top + 10) * 640 + size_t(r->left + 27)]);
                return true;
              }},
             {"selectname", LeaveMenus}};
  const MenuRun run = RunMenusAs(&p, true);
  ASSERT_EQ(run.rc, 0) << run.printed;
  ASSERT_FALSE(p.stuck) << "stuck at step " << p.next << " on " << p.stuckOn << "\n" << run.printed;
  EXPECT_LT(Distance(ground, ColourRgb(tools::kFEArtSampleFaceGround)), 3 * 16 * 16)
      << ground[0] << "," << ground[1] << "," << ground[2];
  EXPECT_LT(Distance(cap, ColourRgb(0xFFD02020)), 3 * 16 * 16) << cap[0] << "," << cap[1] << "," << cap[2];
}

// A profile without a picture of its own shows its driver picture, which
// the sample data keeps packed in DXT1 blocks (AllDrivr.fsh): the page shows
// one of the ten faces as its blocks decode, not a blank or a damaged face.
TEST_F(ProgramFrontendTest, AProfileWithoutAPictureShowsItsDriverPictureFromItsPackedBlocks) {
  testing_support::TempDir dir("frontenddriverface");
  StartIn(dir.str());
  ASSERT_FALSE(HasFatalFailure());
  {
    std::ifstream in("art/AllDrivr.fsh", std::ios::binary);
    const std::vector<uint8_t> bank((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bank.size(), 40u);
    const size_t first = bank[20] | bank[21] << 8 | bank[22] << 16 | size_t(bank[23]) << 24;  // dr00's offset
    ASSERT_LT(first + 17, bank.size());
    EXPECT_EQ(bank[first], 0x78 | 0x80) << "dr00 is not a packed 5:6:5 shape";
    EXPECT_EQ(bank[first + 16], 0x18) << "dr00's pixels are not DXT1 blocks";
  }
  std::vector<uint16_t> shown;
  std::optional<FERT::Rect> box;
  Player p;
  p.steps = {{"selectname", ClickControl(&p, "ID_NAMEINPUT")},
             {"selectname", Type("Racer")},
             {"selectname", ClickControl(&p, "ID_CREATEPLAYEROKBUTTON")},
             {"gamesetup", ClickControl(&p, "ID_MAINMENU")},
             {"mainmenu", ClickControl(&p, "ID_PROFILEBUTTON")},
             {"selectname",
              [&p, &shown, &box](FEApplication* app) {
                if (p.clicks++ < 6) return false;  // a few frames of the page whole
                p.clicks = 0;
                box = ControlBox(app, "ID_PLAYERPICTURE");
                shown = ShownPixels();
                SaveFrameIfAsked("driverface", shown);
                return true;
              }},
             {"selectname", LeaveMenus}};
  const MenuRun run = RunMenusAs(&p, true);
  ASSERT_EQ(run.rc, 0) << run.printed;
  ASSERT_FALSE(p.stuck) << "stuck at step " << p.next << " on " << p.stuckOn << "\n" << run.printed;
  ASSERT_TRUE(box.has_value());
  ASSERT_EQ(shown.size(), 640u * 480u);
  // The 54 x 64 face at the control's corner, against each driver picture as
  // drawn (5:6:5): the nearest is within the blocks' loss, and the face is
  // no flat patch.
  const std::vector<tools::FEArtShape> faces = tools::FEArt_DriverShapes();
  double best = 1e9;
  std::set<uint16_t> colours;
  for (const tools::FEArtShape& face : faces) {
    double error = 0;
    for (int32_t y = 0; y < 64; ++y)
      for (int32_t x = 0; x < 54; ++x) {
        const uint16_t v = shown[size_t(box->top + y) * 640 + size_t(box->left + x)];
        colours.insert(v);
        const Rgb a = PixelRgb(v), b = ColourRgb(tools::FEArt_Decoded(0x78, face.pixels[size_t(y) * 54 + size_t(x)]));
        error += std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
      }
    best = std::min(best, error / (54.0 * 64.0 * 3.0));
  }
  EXPECT_LT(best, 6.0) << "no driver picture matches the face shown";
  EXPECT_GT(colours.size(), 4u);
}

// ---- The menus' language --------------------------------------------------

// Keeps every text drawn.
class AllTexts : public FEForwardSink {
 public:
  std::set<std::string> texts;
  void DrawText(FEFont* f, float x, float y, float d, uint32_t c, const char* t) override {
    texts.insert(t);
    inner->DrawText(f, x, y, d, c, t);
  }
};

// The settings' "Language" value chooses the language of the pages' texts:
// the options page's captions read in it (no value: English).
TEST_F(ProgramFrontendTest, TheSettingsLanguageIsThePagesLanguage) {
  const struct {
    const char* language;  // null: no value
    const char* shown;
    const char* notShown;
  } kCases[] = {{"French", "Son 3D", "3D sound"}, {"German", "Raumklang", "3D sound"}, {nullptr, "3D sound", "Son 3D"}};
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.language ? k.language : "no value");
    testing_support::TempDir dir("frontendlanguage");
    StartIn(dir.str());
    ASSERT_FALSE(HasFatalFailure());
    WriteAnnWithCash();
    if (k.language) {
      RegStoreKey* key = REGSTORE_createkey("SOFTWARE\\Brightmoor\\Velorix - Corvane Farwind - Online Beta Demo");
      ASSERT_NE(key, nullptr);
      ASSERT_TRUE(REGSTORE_setvalue(key, "Language", REGSTORE_STRING, k.language, uint32_t(std::strlen(k.language) + 1)));
      REGSTORE_closekey(key);
    }
    AllTexts sink;
    Player p;
    p.steps = {{"selectname", ClickControl(&p, "ID_CONTINUEBUTTON")},
               {"gamesetup", ClickControl(&p, "ID_OPTIONS")},
               {"options",
                [&p, &sink](FEApplication*) {
                  if (FEDraw_Sink() != &sink) {
                    sink.inner = FEDraw_Sink();
                    FEDraw_SetSink(&sink);
                  }
                  if (++p.clicks <= 6) return false;  // a few frames of the page whole
                  p.clicks = 0;
                  return true;
                }},
               {"options", LeaveMenus}};
    const MenuRun run = RunMenusAs(&p, true);
    ASSERT_EQ(run.rc, 0) << run.printed;
    ASSERT_FALSE(p.stuck) << "stuck at step " << p.next << " on " << p.stuckOn << "\n" << run.printed;
    EXPECT_EQ(sink.texts.count(k.shown), 1u) << ::testing::PrintToString(sink.texts);
    EXPECT_EQ(sink.texts.count(k.notShown), 0u);
    fs::current_path(old_);
  }
}

// ---- Texts revealed a letter at a time -------------------------------------

// The texts one frame drew inside a control's box, joined in their order.
class BoxTexts : public FEForwardSink {
 public:
  FERT::Rect box{};
  std::string frame;  // this frame's
  void DrawText(FEFont* f, float x, float y, float d, uint32_t c, const char* t) override {
    if (x >= box.left - 2 && x < box.right && y >= box.top - 2 && y < box.bottom + 20 && (c >> 24) > 0) frame += t;
    inner->DrawText(f, x, y, d, c, t);
  }
};

// The "More" page's track name and the records page's words come a letter
// at a time after a short wait once their page is shown.
TEST_F(ProgramFrontendTest, TheTrackNameAndTheRecordsWordsComeALetterAtATime) {
  testing_support::TempDir dir("frontendreveal");
  StartIn(dir.str());
  ASSERT_FALSE(HasFatalFailure());
  WriteAnnWithCash();
  BoxTexts sink;
  std::vector<std::string> second, records;
  Player p;
  // Watches the control's box for `frames` frames, one text a frame.
  auto watch = [&p, &sink](const char* control, std::vector<std::string>* out, int32_t frames) {
    return [&p, &sink, control, out, frames](FEApplication* app) {
      if (FEDraw_Sink() != &sink) {
        sink.inner = FEDraw_Sink();
        FEDraw_SetSink(&sink);
      }
      if (const std::optional<FERT::Rect> r = ControlBox(app, control)) sink.box = *r;
      if (p.clicks++ > 0) out->push_back(sink.frame);
      if (p.clicks == 190) SaveFrameIfAsked(std::string("reveal-") + control, ShownPixels());  // a part shown
      sink.frame.clear();
      if (p.clicks <= frames) return false;
      p.clicks = 0;
      return true;
    };
  };
  p.steps = {{"selectname", ClickControl(&p, "ID_CONTINUEBUTTON")},
             {"gamesetup", ClickControl(&p, "ID_GOTO_SECOND")},
             {"second", watch("ID_TRACKNAME", &second, 300)},
             {"second", ClickControl(&p, "ID_GOTO_RECORDS")},
             {"trackrecords", watch("ID_RECORDSTEXT", &records, 700)},
             {"trackrecords", LeaveMenus}};
  const MenuRun run = RunMenusAs(&p, true);
  ASSERT_EQ(run.rc, 0) << run.printed;
  ASSERT_FALSE(p.stuck) << "stuck at step " << p.next << " on " << p.stuckOn << "\n" << run.printed;

  // Nothing for a while after the page came, then a part of the words,
  // then all of them.
  auto squeeze = [](std::string t) {
    t.erase(std::remove(t.begin(), t.end(), ' '), t.end());
    return t;
  };
  const struct {
    const char* page;
    const std::vector<std::string>& frames;
    const char* words;
  } kCases[] = {{"second", second, "Farmland"}, {"trackrecords", records, "Ann,thesearetheeightbesttimes"}};
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.page);
    ASSERT_GT(k.frames.size(), 60u);
    for (size_t i = 0; i < 60; ++i) EXPECT_EQ(k.frames[i], "") << "frame " << i;
    const std::string whole = squeeze(k.frames.back());
    EXPECT_NE(whole.find(k.words), std::string::npos) << k.frames.back();
    bool part = false;
    for (const std::string& f : k.frames) {
      const std::string t = squeeze(f);
      part = part || (!t.empty() && t.size() < whole.size() && whole.compare(0, t.size(), t) == 0);
    }
    EXPECT_TRUE(part) << "the words never came in part";
  }
}

// ---- The race options' arrows ---------------------------------------------

// On the race set-up page a click on each race option's left arrow steps
// its value (the option's label, left of it, does not take the click);
// options the car does not offer are switched off and skipped.
TEST_F(ProgramFrontendTest, TheRaceOptionsLeftArrowsStepTheirValues) {
  testing_support::TempDir dir("frontendoptions");
  StartIn(dir.str());
  ASSERT_FALSE(HasFatalFailure());

  struct Option {
    const char *control, *accessor;
    int32_t before = -1, after = -1;
    bool offered = false;
  };
  std::vector<Option> options = {{"ID_DAMAGE", "Game.Damage"},
                                 {"ID_ABS", "Car.ABS"},
                                 {"ID_TRACTION", "Car.Traction"},
                                 {"ID_ROOF", "Car.Roof"},
                                 {"ID_COLLISION", "Comms.Collision"}};
  Player p;
  p.steps = {{"selectname", ClickControl(&p, "ID_NAMEINPUT")},
             {"selectname", Type("Ann")},
             {"selectname", ClickControl(&p, "ID_CREATEPLAYEROKBUTTON")}};
  for (Option& o : options)
    p.steps.push_back({"gamesetup", [&p, &o](FEApplication* app) {
                         auto* a = AccessorRegistry_FindAs<FEPositionableAccessor>(o.accessor);
                         FEMenu* top = app->GetTopScreen();
                         const int32_t i = top ? top->FindChild(o.control) : -1;
                         auto* c = i < 0 ? nullptr : dynamic_cast<FEControl*>(top->GetChildAt(i));
                         if (!a || !c) {
                           ADD_FAILURE() << "no " << o.control << " or " << o.accessor;
                           return true;
                         }
                         if (p.phase == 0) {
                           o.offered = !c->IsDisabled() && !c->IsHidden();
                           if (!o.offered) return true;
                           o.before = a->GetIndex();
                         }
                         const FERT::Rect r = c->GetBounds();
                         if (!p.Click(r.left + 6, (r.top + r.bottom) / 2)) return false;
                         o.after = a->GetIndex();
                         return true;
                       }});
  p.steps.push_back({"gamesetup", Key(KVK_ESCAPE, 27)});
  p.steps.push_back({nullptr, ClickQuestionYes(&p)});

  const MenuRun run = RunMenusAs(&p, false);
  const int32_t rc = run.rc;
  const std::string& printed = run.printed;

  ASSERT_EQ(rc, 0) << printed;
  EXPECT_FALSE(p.stuck) << "stuck at step " << p.next << " after " << ::testing::PrintToString(p.passed);
  int32_t offered = 0;
  for (const Option& opt : options) {
    if (!opt.offered) continue;
    ++offered;
    EXPECT_NE(opt.after, opt.before) << opt.control;
  }
  EXPECT_GE(offered, 3);
}

// ---- The parts shop ----------------------------------------------------------

// A player with a car opens the parts shop from the garage and clicks the
// first heading of its list: the parts the sample car takes are listed
// (and drawn as the heading's open arrow shows); a click on the first one,
// Buy and Pay put it in the stock, the price paid from the cash, and the
// profile saved at the end keeps it.
TEST_F(ProgramFrontendTest, TheShopSellsTheSampleCarAPartByMouse) {
  testing_support::TempDir dir("frontendparts");
  StartIn(dir.str());
  ASSERT_FALSE(HasFatalFailure());
  WriteAnnWithCash();

  Player p;
  int32_t cashBefore = 0, cashAfter = 0, listed = 0;
  std::vector<uint16_t> closed, shown;
  // A click on the list's row that starts `y` pixels below its first row.
  auto row = [&p](int32_t y) {
    return [&p, y](FEApplication* app) {
      const std::optional<FERT::Rect> r = ControlBox(app, "ID_PARTSLIST");
      if (!r) {
        ADD_FAILURE() << "no parts list";
        return true;
      }
      return p.Click(r->left + 160, r->top + 20 + y + 7);
    };
  };
  p.steps = {{"selectname", ClickControl(&p, "ID_CONTINUEBUTTON")},
             {"gamesetup", ClickControl(&p, "ID_MAINMENU")},
             {"mainmenu", ClickControl(&p, "ID_CAREERBUTTON")},
             {"tournament", ClickControl(&p, "ID_TRNGARAGE")},
             {"garage", ClickControl(&p, "ID_NEWCARSBUTTON")},
             {"dealership", ClickControl(&p, "ID_BUYCARBUTTON")},
             {"dealership", [](FEApplication*) { return PlayerInfo_OwnedCars().size() == 1; }},
             {"dealership", ClickControl(&p, "ID_BACK")},
             {"garage", ClickControl(&p, "ID_PARTSBUTTON")},
             {"buyparts",
              [&closed](FEApplication*) {
                closed = ShownPixels();
                SaveFrameIfAsked("buyparts-closed", closed);
                return true;
              }},
             {"buyparts", row(0)},  // heading 1 opens
             {"buyparts",
              [&listed, &cashBefore](FEApplication*) {
                auto* parts = AccessorRegistry_FindAs<FEPositionableAccessor>("Parts.AllParts");
                listed = parts ? parts->GetCount() : 0;
                cashBefore = PlayerInfo_GetCash();
                return true;
              }},
             {"buyparts", row(14 + 13)},  // the first part, under its category's heading
             {"buyparts", ClickControl(&p, "ID_BUYPARTBUTTON")},
             {"buyparts", ClickControl(&p, "ID_PURCHASEPART")},
             {"buyparts",
              [&shown, &cashAfter](FEApplication*) {
                cashAfter = PlayerInfo_GetCash();
                shown = ShownPixels();
                SaveFrameIfAsked("buyparts-bought", shown);
                return true;
              }},
             {"buyparts", Key(KVK_ESCAPE, 27)},
             {nullptr, ClickQuestionYes(&p)}};

  const MenuRun run = RunMenusAs(&p, false);
  const int32_t rc = run.rc;
  const std::string& printed = run.printed;

  ASSERT_EQ(rc, 0) << printed;
  EXPECT_FALSE(p.stuck) << "stuck at step " << p.next << " after " << ::testing::PrintToString(p.passed);
  EXPECT_EQ(p.next, p.steps.size());
  EXPECT_TRUE(testing_support::errors().empty()) << ::testing::PrintToString(testing_support::errors());
  // The two headings and the five parts the sample car takes in 1950.
  EXPECT_EQ(listed, 7);
  std::vector<tools::SavSection> saved;
  std::string error;
  ASSERT_TRUE(tools::SavWriter_Sections(Bytes(Profile("save", "Ann")), &saved, &error)) << error;
  ASSERT_GT(saved.size(), 3u);
  ASSERT_EQ(saved[1].name, "PartsMarket");
  ASSERT_GE(saved[1].payload.size(), 4u);
  EXPECT_EQ(saved[1].payload[0], 1) << "one part in the stock";
  // The cash paid: the first part listed is the standard engine, 1000.
  EXPECT_EQ(cashAfter, cashBefore - 1000);
  // Before the click the closed heading's arrow points right, white on the
  // heading's red: white at its base's middle and at its tip's left, the
  // heading's own colour above the tip.  Open, it points down: white at
  // the middle of its top edge, red at that edge's ends.
  auto white = [](const std::vector<uint16_t>& px, int32_t x, int32_t y) {
    return px.size() == 640u * 480u && px[size_t(60 + y) * 640 + size_t(20 + x)] == 0xFFFF;
  };
  EXPECT_TRUE(white(closed, 5, 6) && white(closed, 10, 6));
  EXPECT_FALSE(white(closed, 10, 1) || white(closed, 5, 12));
  EXPECT_TRUE(white(shown, 8, 3) && white(shown, 5, 3) && white(shown, 8, 8));
  EXPECT_FALSE(white(shown, 2, 3) || white(shown, 14, 3) || white(shown, 4, 10));
}

// ---- A damaged profile ----------------------------------------------------

// The player continues with the last profile, whose last byte is gone: the
// message on the profiles page says where its bytes are kept, and when the
// player leaves there, the exit's save writes nothing under its name (the
// profile's own player information names Ann with driver 1); the kept file
// holds the damaged bytes.
TEST_F(ProgramFrontendTest, ADamagedProfileIsToldAndNeverSavedOver) {
  testing_support::TempDir dir("frontenddamaged");
  StartIn(dir.str());
  ASSERT_FALSE(HasFatalFailure());
  fs::create_directories("save");
  std::vector<tools::SavSection> profile = tools::SavWriter_SampleSections();
  tools::SavPlayerInfo ann;
  ann.name = "Ann";
  ann.driver = 1;
  profile[3].payload = tools::SavWriter_PlayerInfo(ann);
  std::vector<uint8_t> damaged = tools::SavWriter_Bytes(profile);
  damaged.pop_back();
  std::ofstream("save/1Ann.sav", std::ios::binary)
      .write(reinterpret_cast<const char*>(damaged.data()), std::streamsize(damaged.size()));
  std::ofstream("save/player.lst", std::ios::binary) << "1Ann";

  Player p;
  p.limit = std::chrono::seconds(60);
  std::string told;
  TextLog log;
  std::vector<DrawnText> drawn;
  p.steps = {{"selectname", ClickControl(&p, "ID_CONTINUEBUTTON")},
             {"message",
              [&p, &told, &log, &drawn](FEApplication*) {
                auto* m = dynamic_cast<FEDialogOneItemNonSelfDeleting*>(FEDialogs_At(FEDialogs_Count() - 1));
                // The message's texts as a few frames draw them.
                if (FEDraw_Sink() != &log) {
                  log.inner = FEDraw_Sink();
                  FEDraw_SetSink(&log);
                }
                if (drawn.empty() && p.phase == 0 && p.clicks++ < 4) {
                  log.texts.clear();
                  return false;
                }
                if (drawn.empty()) drawn = log.texts, p.clicks = 0;
                if (told.empty()) {
                  const FETextBlock& block = m->GetTextBlock();  // the shown lines, one blank apart
                  for (int32_t i = 0; i < block.GetLineCount(); ++i)
                    told += (i ? " " : "") + std::string(block.GetLine(i));
                  SaveFrameIfAsked("selectname-damaged", ShownPixels());
                }
                const FEDialogButton* ok = m->Button();
                return p.Click(ok->Left() + FEDialogButton::kWidth / 2, ok->Top() + FEDialogButton::kHeight / 2);
              }},
             // The player closes the window there: the frontend leaves as
             // a quit answered yes does.
             {"selectname", [](FEApplication* app) {
                app->LeaveFrontend(false);
                return true;
              }}};
  const MenuRun run = RunMenusAs(&p, true);
  const int32_t rc = run.rc;
  const std::string& printed = run.printed;

  ASSERT_EQ(rc, 0) << printed;
  EXPECT_FALSE(p.stuck) << "stuck at step " << p.next << " after " << ::testing::PrintToString(p.passed);
  EXPECT_EQ(p.next, p.steps.size());
  // The message's wrapped lines stand apart: each line's ink ends above
  // the next line's.
  std::vector<const DrawnText*> lines;
  for (const DrawnText& t : drawn)
    if (told.find(t.text) != std::string::npos && t.text.size() > 4) lines.push_back(&t);
  ASSERT_GE(lines.size(), 3u);
  for (size_t i = 0; i + 1 < lines.size(); ++i)
    EXPECT_LE(lines[i]->bottom, lines[i + 1]->top) << lines[i]->text << " / " << lines[i + 1]->text;
  EXPECT_EQ(told, "The profile could not be loaded. The file 1Ann.sav is damaged. It is kept as 1Ann.sav.bad.");
  EXPECT_TRUE(testing_support::warning_contains("its bytes are kept in 1Ann.sav.bad")) << printed;
  EXPECT_FALSE(fs::exists("save/1Ann.sav"));
  EXPECT_EQ(Bytes("save/1Ann.sav.bad"), damaged);
  EXPECT_TRUE(testing_support::errors().empty()) << ::testing::PrintToString(testing_support::errors());
}


// ---- The replay of a race from the menus, played within the race ----------

// The HUD's "Watch replay" (code 21) in the machine's own network game: at
// tick 1200 of the race the code is given as the HUD gives it; the race is
// then played back from its start on this machine alone (the network game
// left), its view moving, tick for tick the race, to where the recording
// ended.  A playback that does not move is left after a bound.
std::atomic<int32_t> g_watchAt{0};
std::chrono::steady_clock::time_point g_watchStart;
uint64_t WatchTheReplayMidRace(int32_t, ControlState frames[2]) {
  frames[0] = ControlState{};
  frames[1] = ControlState{};
  if (Replay_Mode() < kReplayPlaying) {
    if (gRace.tick >= 1200 && g_watchAt.load() == 0 && !gRace.raceOver) {
      g_watchAt = gRace.tick;
      RaceLoop_HandleHudCode(21);
    }
    return 0;
  }
  return std::chrono::steady_clock::now() - g_watchStart > std::chrono::seconds(90) * testing_support::TimeScale()
             ? kActionExit
             : 0;
}

TEST_F(ProgramFrontendTest, WatchReplayInTheMachinesOwnGamePlaysTheRaceBackAlone) {
  testing_support::TempDir dir("watchreplay");
  StartIn(dir.str(), "NUMCARS = 2\n");
  ASSERT_FALSE(HasFatalFailure());
  const int32_t port = nettest::FreePort();
  ASSERT_GT(port, 0);
  RegStoreKey* key = REGSTORE_createkey("SOFTWARE\\Brightmoor\\Velorix - Corvane Farwind - Online Beta Demo");
  ASSERT_NE(key, nullptr);
  const uint8_t bytes[4] = {uint8_t(port), uint8_t(port >> 8), 0, 0};
  ASSERT_TRUE(REGSTORE_setvalue(key, "Game Port", REGSTORE_DWORD, bytes, 4));
  REGSTORE_closekey(key);
  Controls_SetSource(&WatchTheReplayMidRace);
  g_watchAt = 0;
  g_watchStart = std::chrono::steady_clock::now();
  Player p;
  p.steps = {
      {"selectname", ClickControl(&p, "ID_NAMEINPUT")},
      {"selectname", Type("Ann")},
      {"selectname", ClickControl(&p, "ID_CREATEPLAYEROKBUTTON")},
      {"gamesetup", ClickControl(&p, "ID_PLAY")},
      {"gamesetup", Key(KVK_ESCAPE, 27)},
      {nullptr, ClickQuestionYes(&p)},
  };
  // Paced by the game's clock, as a player's race is.
  MenuRun run = RunMenusAs(&p, true, {"CAR[0].AIDRIVE=1", "LOCKSIM=0"});
  fs::current_path(old_);
  ASSERT_EQ(run.rc, 0) << run.printed;
  EXPECT_FALSE(p.stuck) << run.printed;
  EXPECT_GE(g_watchAt.load(), 1200);
  std::vector<int32_t> ended;
  for (size_t at = run.printed.find("Race run ended at tick "); at != std::string::npos;
       at = run.printed.find("Race run ended at tick ", at + 1))
    ended.push_back(std::atoi(run.printed.c_str() + at + 23));
  ASSERT_EQ(ended.size(), 2u) << run.printed;
  EXPECT_EQ(run.printed.find("Network game: the race does not run"), std::string::npos) << run.printed;
  // The playback ran to the end of the recording, equal to the race: to the
  // tick the player asked to watch it at (the race itself may run a tick or
  // two past it before the ask ends it, which the recording does not hold).
  EXPECT_GE(ended[1], g_watchAt.load()) << run.printed;
  EXPECT_LE(ended[1], ended[0]) << run.printed;
  const size_t equal = run.printed.find("Playback equals the race over ");
  ASSERT_NE(equal, std::string::npos) << run.printed;
  EXPECT_GE(std::atoi(run.printed.c_str() + equal + 30), g_watchAt.load() - 2) << run.printed;
  EXPECT_GT(RaceLoop_Stats().frames, 20);
}

}  // namespace
