// The HUD manager with fake panels: the tick-448 gate, the panel queue, the
// result codes, the key actions, the race-end sequences, lap and tournament
// scoring, the network watch on a test session and the pointer.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <vector>

#include "game/common/app/race_session.h"
#include "game/common/hud/hud_batch.h"
#include "game/common/hud/hud_manager.h"
#include "game/common/hud/hud_overlay_factory.h"
#include "game/common/hud/hud_visual.h"
#include "game/common/net/net_session.h"
#include "tests/game/common/hud/hud_fixture.h"

namespace {

int32_t gTick = 0;
int32_t gClock = 0;
int32_t gMouseX = 0, gMouseY = 0;

// A fake overlay that counts its draws.
class FakeOverlay : public HRecordingOverlay {
 public:
  using HRecordingOverlay::HRecordingOverlay;
  void Draw() override { ++draws; }
  bool IsFinished() override { return finished; }
  int32_t draws = 0;
  bool finished = false;
};

HOverlay* MakeFake(HudOverlayClass cls, const HudOverlayArgs& args) { return new FakeOverlay(cls, args); }

class HudManagerTest : public HudFolderTest {
 protected:
  void SetUp() override {
    HudFolderTest::SetUp();
    gTick = 0, gClock = 0, gMouseX = 0, gMouseY = 0;
    HudManagerEnv env;
    env.tick = [] { return gTick; };
    env.clock64 = [] { return gClock; };
    env.mouse = [](int32_t* x, int32_t* y) { *x = gMouseX, *y = gMouseY; };
    HudManager_SetEnv(env);
    HudOverlayFactory_SetMaker(MakeFake);
    gRace.tick = 0;
    gRace.abandoned = 0;
    local_ = AddCar();
    gGameSetup.localCar = 0;
  }
  void TearDown() override {
    HudManager_Destroy();
    HudOverlayFactory_SetMaker(nullptr);
    HudManager_SetEnv(HudManagerEnv{});
    NetSession_Register(nullptr);
    HudFolderTest::TearDown();
  }
  static FakeOverlay* O(HudSlot s) { return static_cast<FakeOverlay*>(HudManager_Overlay(s)); }
  static std::vector<HOverlay*> Queue() {
    std::vector<HOverlay*> q;
    for (int32_t i = 0; i < HudManager_QueueSize(); ++i) q.push_back(HudManager_QueueAt(i));
    return q;
  }
  static std::vector<HOverlay*> Slots(std::initializer_list<HudSlot> slots) {
    std::vector<HOverlay*> q;
    for (HudSlot s : slots) q.push_back(HudManager_Overlay(s));
    return q;
  }
  Car_tObj* local_ = nullptr;
};

constexpr HudSlot kGauges[] = {HudSlot::Gear,          HudSlot::Speed,       HudSlot::Time,
                               HudSlot::MultiTime,     HudSlot::TextDamage,  HudSlot::Positions,
                               HudSlot::GraphicDamage, HudSlot::Speedometer, HudSlot::Tach,
                               HudSlot::TachDigital,   HudSlot::Leader};

TEST_F(HudManagerTest, GaugesWaitForTheCountdownAndFadeWhileAPanelIsQueued) {
  HudManager_Create();
  ASSERT_NE(HudManager_Pointer(), nullptr);
  EXPECT_TRUE(HudManager_Pointer()->Loaded());
  for (HudSlot g : kGauges) O(g)->SetState(kOverlayShown);
  gTick = 448;  // the countdown: no gauge drawn even when shown; messages are
  HudManager_Draw(nullptr);
  for (HudSlot g : kGauges) EXPECT_EQ(O(g)->draws, 0);
  EXPECT_EQ(O(HudSlot::Countdown)->draws, 1);
  EXPECT_EQ(O(HudSlot::Map)->draws, 0);
  gTick = 449;
  HudManager_Draw(nullptr);
  for (HudSlot g : kGauges) EXPECT_EQ(O(g)->draws, 1);
  EXPECT_EQ(O(HudSlot::Map)->draws, 1);  // drawn last, stays queued for the pointer's flush
  EXPECT_EQ(O(HudSlot::WrongWay)->draws, 0);

  // Hidden gauges are shown once the queue is empty past the countdown.
  O(HudSlot::Gear)->SetState(kOverlayHidden);
  HudManager_Draw(nullptr);
  EXPECT_EQ(O(HudSlot::Gear)->GetState(), kOverlayFadingIn);

  // Two panels appended in one frame open one after the other.
  HudManager_ShowQuitPanel();
  ASSERT_EQ(Queue().size(), 1u);
  EXPECT_EQ(O(HudSlot::Pause)->GetState(), kOverlayFadingIn);
  EXPECT_TRUE(HudManager_IsPanelOpen());
  EXPECT_FALSE(HudManager_IsPanelOpenDisabled());
  HudManager_DismissTopPanel();
  EXPECT_EQ(O(HudSlot::Pause)->GetState(), kOverlayFadingOut);
  O(HudSlot::Pause)->SetState(kOverlayShown);
  HudManager_ShowEndPanels(false);  // game type 0: place message, summary, records
  HudManager_Draw(nullptr);
  EXPECT_EQ(O(HudSlot::Speed)->GetState(), kOverlayFadingOut);  // gauges fade behind panels
  EXPECT_EQ(O(HudSlot::PlaceMessage)->GetState(), kOverlayHidden);
  O(HudSlot::Pause)->SetState(kOverlayHidden);
  HudManager_Draw(nullptr);
  EXPECT_EQ(Queue().front(), O(HudSlot::PlaceMessage));
  EXPECT_EQ(O(HudSlot::PlaceMessage)->GetState(), kOverlayFadingIn);
  O(HudSlot::PlaceMessage)->finished = true;
  HudManager_Draw(nullptr);
  EXPECT_EQ(Queue().front(), O(HudSlot::RaceSummary));
  EXPECT_EQ(O(HudSlot::RaceSummary)->GetState(), kOverlayFadingIn);

  // Hidden: nothing is drawn; the key works only with a panel queued, and
  // always to show the HUD again.
  const int32_t before = O(HudSlot::Countdown)->draws;
  HudManager_ToggleHidden();
  HudManager_Draw(nullptr);
  EXPECT_EQ(O(HudSlot::Countdown)->draws, before);
  HudManager_Destroy();
  HudManager_Create();
  HudManager_ToggleHidden();  // empty queue: nothing
  EXPECT_FALSE(HudManager_State().hidden);
}

TEST_F(HudManagerTest, WrongWaySignAndMissionReplayTimes) {
  HudManager_Create();
  gTick = 500;
  local_->race.wantedDirection = 1;
  local_->race.travelDirection = -1;
  HudManager_Draw(nullptr);
  EXPECT_EQ(O(HudSlot::WrongWay)->draws, 1);
  gGameSetup.feGameType = 9;  // missions show no sign
  HudManager_Draw(nullptr);
  EXPECT_EQ(O(HudSlot::WrongWay)->draws, 1);
  // A mission's replay shows the race time and the split times only.
  gGameSetup.replay = 2;
  HudManager_Draw(nullptr);
  EXPECT_EQ(O(HudSlot::Time)->GetState(), kOverlayFadingIn);
  EXPECT_EQ(O(HudSlot::Time)->draws, 3);
  EXPECT_EQ(O(HudSlot::Gear)->draws, 2);
  EXPECT_FALSE(O(HudSlot::ReplayBar)->forcedShown);
  HudManager_ShowQuitPanel();
  HudManager_Draw(nullptr);
  EXPECT_TRUE(O(HudSlot::ReplayBar)->forcedShown);  // held shown while a panel is queued
}

struct CodeCase {
  int32_t gameType, code, returned;
  std::vector<HudSlot> queue;
  int32_t pauseState;
};

TEST_F(HudManagerTest, ResultCodesOfTheActivePanel) {
  const CodeCase cases[] = {
      {0, 2, 2, {}, kOverlayFadingOut},
      {0, 3, 3, {}, kOverlayHidden},
      {4, 3, 0, {HudSlot::Pause}, kOverlayFadingIn},
      {10, 3, 0, {HudSlot::Pause}, kOverlayFadingIn},
      {0, 4, 0, {HudSlot::Pause, HudSlot::Question}, kOverlayFadingOut},
      {0, 5, 5, {}, kOverlayHidden},
      {0, 16, 8, {HudSlot::Pause}, kOverlayFadingOut},
      {0, 18, 8, {HudSlot::Pause}, kOverlayFadingOut},
      {0, 17, 17, {HudSlot::Pause, HudSlot::Question}, kOverlayFadingOut},
      {0, 21, 21, {}, kOverlayHidden},
      {0, 24, 24, {HudSlot::Pause, HudSlot::Pause}, kOverlayFadingIn},
      {0, 25, 25, {HudSlot::Pause}, kOverlayFadingOut},
      {0, 26, 26, {HudSlot::Pause, HudSlot::QuitChoices}, kOverlayFadingOut},
      {0, 99, 99, {HudSlot::Pause}, kOverlayFadingIn},
  };
  for (const CodeCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.gameType << " code " << c.code);
    gGameSetup.feGameType = c.gameType;
    gRace.abandoned = 0;
    HudManager_Create();
    HudManager_ShowQuitPanel();
    O(HudSlot::Pause)->answer = c.code;
    EXPECT_EQ(HudManager_HandleInput(), c.returned);
    std::vector<HOverlay*> want;
    for (HudSlot s : c.queue) want.push_back(HudManager_Overlay(s));
    EXPECT_EQ(Queue(), want);
    EXPECT_EQ(O(HudSlot::Pause)->GetState(), c.pauseState);
    EXPECT_EQ(gRace.abandoned, c.code == 5 || c.code == 21 ? 1 : 0);
    EXPECT_EQ(HudManager_State().leave, c.code == 21);
    EXPECT_EQ(HudManager_State().restart, c.returned == 3);
    if (c.code == 4) {
      EXPECT_EQ(O(HudSlot::Question)->lines[0], 18171);
    }
    if (c.code == 17) {
      EXPECT_EQ(O(HudSlot::Question)->lines[1], 18140);
    }
    HudManager_Destroy();
  }
  // A knockout's race asks as a network race does: the question on the
  // information panel, no pause panel (a second Escape leaves).
  gGameSetup.feGameType = 2;
  HudManager_Create();
  HudManager_ShowQuitPanel();
  EXPECT_EQ(Queue(), std::vector<HOverlay*>{HudManager_Overlay(HudSlot::RaceInfo)});
  EXPECT_NE(O(HudSlot::Pause)->GetState(), kOverlayFadingIn);
  HudManager_Destroy();
}

TEST_F(HudManagerTest, QuestionAnswersFollowTheQuestionAsked) {
  // Quit question: yes quits the program, no goes to the quit choices.
  for (int32_t answer : {28, 29}) {
    HudManager_Create();
    HudManager_ShowQuitPanel();
    O(HudSlot::Pause)->answer = 4;
    EXPECT_EQ(HudManager_HandleInput(), 0);
    EXPECT_TRUE(HudManager_State().quitQuestion);
    O(HudSlot::Pause)->SetState(kOverlayHidden);
    HudManager_Draw(nullptr);
    ASSERT_EQ(Queue(), Slots({HudSlot::Question}));
    O(HudSlot::Question)->answer = answer;
    gRace.abandoned = 0;
    const int32_t code = HudManager_HandleInput();
    EXPECT_FALSE(HudManager_State().quitQuestion);
    if (answer == 28) {
      EXPECT_EQ(code, 4);
      EXPECT_EQ(gRace.abandoned, 1);
      EXPECT_TRUE(Queue().empty());
    } else {
      EXPECT_EQ(code, 29);
      EXPECT_EQ(Queue(), Slots({HudSlot::Question, HudSlot::QuitChoices}));
    }
    HudManager_Destroy();
  }
  // Overwrite question: yes saves over the file and resumes the replay.
  HudManager_Create();
  HudManager_ShowQuitPanel();
  O(HudSlot::Pause)->answer = 17;
  HudManager_HandleInput();
  O(HudSlot::Pause)->SetState(kOverlayHidden);
  HudManager_Draw(nullptr);
  O(HudSlot::ReplayBar)->paused = true;
  O(HudSlot::Question)->answer = 28;
  EXPECT_EQ(HudManager_HandleInput(), 8);
  EXPECT_EQ(O(HudSlot::ReplaySave)->saves, 1);
  EXPECT_TRUE(O(HudSlot::ReplaySave)->overwrite);
  EXPECT_FALSE(O(HudSlot::ReplayBar)->paused);
  EXPECT_EQ(O(HudSlot::Question)->GetState(), kOverlayFadingOut);
}

TEST_F(HudManagerTest, ReplayBarCodes) {
  gGameSetup.replay = 2;
  HudManager_Create();
  FakeOverlay* bar = O(HudSlot::ReplayBar);
  bar->answer = 15;
  bar->SetState(kOverlayShown);
  EXPECT_EQ(HudManager_HandleInput(), 8);  // save asked: the replay pauses
  EXPECT_TRUE(bar->paused);
  EXPECT_EQ(Queue(), Slots({HudSlot::ReplaySave}));
  EXPECT_EQ(O(HudSlot::ReplaySave)->GetState(), kOverlayFadingIn);
  // The bar is not asked while the panel gives a code.
  O(HudSlot::ReplaySave)->answer = 25;
  EXPECT_EQ(HudManager_HandleInput(), 25);
  O(HudSlot::ReplaySave)->answer = 0;
  EXPECT_EQ(HudManager_HandleInput(), 15);  // already paused: the code stays
  bar->answer = 7;
  EXPECT_EQ(HudManager_HandleInput(), 7);
  EXPECT_TRUE(HudManager_State().leave);
  // Outside a replay the bar is asked only once a network finish is sent.
  HudManager_Destroy();
  gGameSetup.replay = 0;
  HudManager_Create();
  O(HudSlot::ReplayBar)->answer = 7;
  O(HudSlot::ReplayBar)->SetState(kOverlayShown);
  EXPECT_EQ(HudManager_HandleInput(), 0);
}

TEST_F(HudManagerTest, KeyActionsAndTheirPanelLock) {
  HudManager_Create();
  HudLayout_SetMap(0);
  // The map key cycles 1 -> 3 -> 2 -> 1, turning a map that is off on.
  const int32_t modes[] = {1, 3, 2, 1};
  for (int32_t m : modes) {
    HudManager_CycleMapMode();
    EXPECT_EQ(HudLayout_GetMap(), m);
  }
  // With a panel queued nothing changes but the hide key.
  HudManager_ShowQuitPanel();
  const bool translucent = HudLayout_IsTranslucent();
  const bool mirror = HudLayout_IsRearViewOn();
  HudManager_ToggleMap();
  HudManager_ToggleRearView();
  HudManager_ToggleHud();
  HudManager_ToggleTranslucency();
  HudManager_CycleMapMode();
  HudManager_MapScaleUp();
  EXPECT_EQ(HudLayout_GetMap(), 1);
  EXPECT_TRUE(HudLayout_IsMapOn());
  EXPECT_EQ(HudLayout_IsTranslucent(), translucent);
  EXPECT_EQ(HudLayout_IsRearViewOn(), mirror);
  EXPECT_TRUE(HudLayout_IsHudShown());
  EXPECT_EQ(O(HudSlot::Map)->layouts, 0);
  HudManager_ToggleHidden();
  EXPECT_TRUE(HudManager_State().hidden);
  HudManager_ToggleHidden();
  EXPECT_FALSE(HudManager_State().hidden);
  O(HudSlot::Pause)->answer = 5;
  HudManager_HandleInput();
  ASSERT_FALSE(HudManager_IsPanelOpen());

  // Without a panel: the map key hides the map, the HUD key hides all and
  // brings back what was on.
  HudManager_MapScaleUp();
  EXPECT_EQ(O(HudSlot::Map)->layouts, 1);
  HudManager_ToggleMap();
  EXPECT_FALSE(HudLayout_IsMapOn());
  EXPECT_EQ(O(HudSlot::Map)->GetState(), kOverlayFadingOut);
  HudManager_ToggleMap();
  EXPECT_TRUE(HudLayout_IsMapOn());
  EXPECT_EQ(O(HudSlot::Map)->GetState(), kOverlayFadingIn);
  HudManager_ToggleHud();
  EXPECT_FALSE(HudLayout_IsHudShown());
  EXPECT_FALSE(HudLayout_IsMapOn());
  EXPECT_EQ(O(HudSlot::Gear)->GetState(), kOverlayFadingOut);
  EXPECT_FALSE(HudManager_IsRearViewShown());
  HudManager_ToggleMap();  // the HUD is hidden: the map stays off
  EXPECT_FALSE(HudLayout_IsMapOn());
  HudManager_ToggleHud();
  EXPECT_TRUE(HudLayout_IsHudShown());
  EXPECT_TRUE(HudLayout_IsMapOn());
  EXPECT_EQ(O(HudSlot::Gear)->GetState(), kOverlayFadingIn);
  O(HudSlot::Mirror)->SetState(kOverlayShown);
  EXPECT_TRUE(HudManager_IsRearViewShown());
  HudManager_ToggleTranslucency();
  EXPECT_NE(HudLayout_IsTranslucent(), translucent);
}

// The mirror key: on, the mirror option goes off and the mirror fades out;
// off, it comes back and fades in, but not while the HUD is hidden; the
// frame renders the mirror view only once the mirror is fully shown.
TEST_F(HudManagerTest, TheMirrorKeyTurnsTheRearViewOffAndOn) {
  HudManager_Create();
  HudLayout_SetRearViewOn();
  O(HudSlot::Mirror)->SetState(kOverlayShown);
  ASSERT_TRUE(HudManager_IsRearViewShown());
  HudManager_ToggleRearView();
  EXPECT_FALSE(HudLayout_IsRearViewOn());
  EXPECT_EQ(O(HudSlot::Mirror)->GetState(), kOverlayFadingOut);
  EXPECT_FALSE(HudManager_IsRearViewShown());
  HudManager_ToggleRearView();
  EXPECT_TRUE(HudLayout_IsRearViewOn());
  EXPECT_EQ(O(HudSlot::Mirror)->GetState(), kOverlayFadingIn);
  EXPECT_FALSE(HudManager_IsRearViewShown());  // still fading in
  O(HudSlot::Mirror)->SetState(kOverlayShown);
  EXPECT_TRUE(HudManager_IsRearViewShown());
  // With the HUD hidden the key turns the mirror off but not on again.
  HudManager_ToggleHud();
  ASSERT_FALSE(HudLayout_IsHudShown());
  HudLayout_SetRearViewOff();
  O(HudSlot::Mirror)->SetState(kOverlayHidden);
  HudManager_ToggleRearView();
  EXPECT_FALSE(HudLayout_IsRearViewOn());
  EXPECT_EQ(O(HudSlot::Mirror)->GetState(), kOverlayHidden);
}

struct EndCase {
  int32_t gameType;
  bool lastRace;
  int32_t standing;
  std::vector<HudSlot> queue;
};

TEST_F(HudManagerTest, RaceEndSequencesByGameType) {
  AddCar();
  local_->race.place = 2;
  const EndCase cases[] = {
      {0, false, 0, {HudSlot::PlaceMessage, HudSlot::RaceSummary, HudSlot::TrackRecords}},
      {4, false, 2, {HudSlot::PlaceMessage, HudSlot::RaceSummary, HudSlot::Standings, HudSlot::TrackRecords}},
      {4, true, 2,
       {HudSlot::PlaceMessage, HudSlot::RaceSummary, HudSlot::PodiumMessage, HudSlot::Standings,
        HudSlot::TrackRecords}},
      {4, true, 5,
       {HudSlot::PlaceMessage, HudSlot::RaceSummary, HudSlot::Standings, HudSlot::RaceInfo,
        HudSlot::TrackRecords}},
      {6, false, 0, {}},
      {9, false, 0, {HudSlot::MissionSummary}},
      {10, false, 0, {HudSlot::RaceInfo}},
      {11, false, 0, {HudSlot::RaceSummary}},
      {12, false, 0, {}},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.gameType << " last " << c.lastRace);
    gGameSetup.feGameType = c.gameType;
    gGameSetup.tournamentLastRace = c.lastRace;
    HudManager_Create();
    O(HudSlot::Standings)->localPlace = c.standing;
    HudManager_RaceEnded(false);
    HudManager_RaceEnded(true);
    std::vector<HOverlay*> want;
    for (HudSlot s : c.queue) want.push_back(HudManager_Overlay(s));
    EXPECT_EQ(Queue(), want);
    if (!want.empty()) {
      EXPECT_EQ(want.front()->GetState(), kOverlayFadingIn);
    }
    if (c.gameType == 0) {
      EXPECT_EQ(O(HudSlot::PlaceMessage)->place, 2);
    }
    if (c.gameType == 4 && c.lastRace && c.standing == 2) {
      EXPECT_TRUE(O(HudSlot::PodiumMessage)->podium);
      EXPECT_EQ(O(HudSlot::PodiumMessage)->place, 2);
    }
    if (c.gameType == 4 && c.standing == 5) {
      EXPECT_EQ(O(HudSlot::RaceInfo)->message, 18160);
    }
    if (c.gameType == 10) {
      EXPECT_EQ(O(HudSlot::RaceInfo)->message, 18156);
    }
    EXPECT_TRUE(HudManager_State().raceEndShown || c.gameType == 6);
    // A second race end shows nothing more.
    const size_t n = Queue().size();
    HudManager_RaceEnded(true);
    EXPECT_EQ(Queue().size(), n);
    HudManager_Destroy();
  }
}

TEST_F(HudManagerTest, TournamentScoring) {
  Car_tObj* rival = AddCar();
  Car_tObj* third = AddCar();
  GameSetupBlock& g = gGameSetup;
  g.feGameType = 4;
  g.tournRaceIndex = 2;
  g.tournRaceSafeBonus = 1000;
  for (int i = 0; i < 8; ++i) {
    g.tournamentRacePoints[i] = 10 - i;
    g.tournRacePrizeMoney[i] = 800 - 100 * i;
  }
  local_->damageZones[0] = 5.7f;  // 5 at the start
  rival->damageZones[0] = 1.0f;
  HudManager_Create();
  HudManager_RaceEnded(false);
  EXPECT_EQ(HudManager_State().damageAtStart[0], 5);
  local_->race.place = 2, local_->race.time = 3000;
  rival->race.place = 1, rival->race.time = 2900;
  third->race.place = 3, third->race.time = 3100;
  local_->race.damageZones[0] = 5.9f;  // still 5: safe
  rival->race.damageZones[0] = 2.0f;   // more damage: no bonus
  HudManager_RaceEnded(true);
  EXPECT_EQ(g.tournamentNumRacesCompleted, 1);
  EXPECT_EQ(g.tournamentTotalPoints[0], 9);
  EXPECT_EQ(g.tournamentTotalPoints[1], 10);
  EXPECT_EQ(g.tournPlayerEarnings[0], 700 + 500);
  EXPECT_EQ(g.tournPlayerEarnings[1], 800);
  EXPECT_EQ(g.tournPlayerEarnings[2], 600 + 250);
  EXPECT_TRUE(HudManager_State().damageRecorded[1]);
  EXPECT_FALSE(HudManager_State().damageRecorded[0]);
  EXPECT_EQ(g.tournamentRaceWinnings[2], 700);
  EXPECT_EQ(g.tournamentRaceSafeBonuses[2], 500);
  EXPECT_EQ(g.tournamentTotalTime[0], 3000);
  EXPECT_EQ(O(HudSlot::Standings)->layouts, 1);
}

struct LapCase {
  int32_t time;
  int32_t best;
  bool newBest;
};

TEST_F(HudManagerTest, EveryImprovementIsANewBestLapAlsoBelowTheRecord) {
  AddCar();
  AddCar();
  gGameSetup.numLaps = 6;
  gGameSetup.lapRecords[0] = 4000;
  HudManager_Create();
  HudManager_RaceEnded(false);
  const LapCase laps[] = {
      {4500, 4500, false},  // lap 1 sets the best lap
      {4200, 4200, true},   // better, above the record
      {3900, 3900, true},   // under the record: still an improvement
      {3950, 3900, false},
      {3800, 3800, true},  // beats it again; lap 5 of 6: the final lap follows
  };
  local_->race.place = 2;
  for (const LapCase& l : laps) {
    local_->race.lapTimes[local_->race.lapsDone] = l.time;
    local_->race.lapsDone += 1;
    HudManager_LapCompleted(local_);
    SCOPED_TRACE(HudManager_State().lapCount);
    EXPECT_EQ(HudManager_State().bestLap, l.best);
    EXPECT_EQ(HudManager_State().newBestLap, l.newBest);
    EXPECT_EQ((HudManager_State().lapSpeech & kHudSaidBestLap) != 0, l.newBest);
    EXPECT_NE(HudManager_State().lapSpeech & kHudSaidPosition, 0);
    EXPECT_EQ((HudManager_State().lapSpeech & kHudSaidFinalLap) != 0, HudManager_State().lapCount == 5);
  }
  // The last lap says nothing; neither do replays and point-to-point tracks.
  local_->race.lapTimes[5] = 3000;
  local_->race.lapsDone = 6;
  HudManager_LapCompleted(local_);
  EXPECT_EQ(HudManager_State().lapSpeech, 0);
  EXPECT_EQ(HudManager_State().bestLap, 3000);
  gGameSetup.linearTrack = 1;
  HudManager_LapCompleted(local_);
  EXPECT_EQ(HudManager_State().lapCount, 6);
}

TEST_F(HudManagerTest, GapToLeaderAndMissionDamage) {
  Car_tObj* ahead = AddCar();
  Car_tObj* behind = AddCar();
  local_->planarSpeed = 20.0f;
  ahead->planarSpeed = 30.0f;
  behind->planarSpeed = 10.0f;
  local_->race.distance = 1000;
  ahead->race.distance = 1130;  // 130 at 20 (more than half of 30): 6.5 s -> 6
  behind->race.distance = 900;
  int32_t gap = 0;
  bool valid = false;
  HudUtil_GapToLeader(&gap, &valid);
  EXPECT_TRUE(valid);
  EXPECT_EQ(gap, 6);
  ahead->race.distance = 1000 - 50;  // everybody behind: the largest is negative
  HudUtil_GapToLeader(&gap, &valid);
  EXPECT_EQ(gap, -1);  // -50 at 30 (the faster car's speed): -1.67 s, truncated toward zero
  local_->planarSpeed = 13.0f;  // too slow: invalid, gaps 0
  HudUtil_GapToLeader(&gap, &valid);
  EXPECT_FALSE(valid);
  EXPECT_EQ(gap, 0);

  for (int z = 0; z < 10; ++z) local_->damageZones[z] = 5.9f;  // 50 / 10 = 5
  gGameSetup.factoryDriverDamageLimit = 4;
  EXPECT_FALSE(HudUtil_MissionDamageExceeded(true));  // not a mission
  gGameSetup.feGameType = 9;
  EXPECT_TRUE(HudUtil_MissionDamageExceeded(true));
  EXPECT_FALSE(HudUtil_MissionDamageExceeded(false));  // nothing recorded yet
  gGameSetup.factoryDriverDamageLimit = 5;
  EXPECT_FALSE(HudUtil_MissionDamageExceeded(true));
  gGameSetup.factoryDriverDamageLimit = -1;
  EXPECT_FALSE(HudUtil_MissionDamageExceeded(true));
  // Truncated after each addition; a value that is not a number adds nothing.
  const float zones[10] = {0.9f, 0.9f, 1.5f, std::nanf(""), 2.0f, 0, 0, 0, 0, 1e30f};
  EXPECT_EQ(HudUtil_DamageSum(zones), 2000000000);
  const float small[10] = {0.9f, 0.9f, 1.5f, 0, 2.0f, 0, 0, 0, 0, 0};
  EXPECT_EQ(HudUtil_DamageSum(small), 3);
}

TEST_F(HudManagerTest, MissionConesFlashTheTimeOncePerNewHit) {
  gGameSetup.feGameType = 9;
  gGameSetup.factoryDriverConeLimit = 3;
  gGameSetup.factoryDriverConePenalty = -1;
  Car_tObj cones[3] = {};
  for (Car_tObj& c : cones) gCarLists.props[gCarLists.propCount++] = &c;
  gGameSetup.numSmackables = 2;  // the third is not counted
  HudManager_Create();
  HudManager_Draw(nullptr);
  EXPECT_EQ(O(HudSlot::Time)->flashes, 0);
  cones[0].dynamic = 1;
  cones[2].dynamic = 1;
  HudManager_Draw(nullptr);
  HudManager_Draw(nullptr);
  EXPECT_EQ(O(HudSlot::Time)->flashes, 1);
  EXPECT_EQ(O(HudSlot::Time)->penalties, 1);
  EXPECT_EQ(O(HudSlot::MissionSummary)->cones, 1);
  HudManager_RaceEnded(false);
  EXPECT_EQ(O(HudSlot::Time)->penalties, 0);
  EXPECT_EQ(HudManager_State().coneCount, 0);
}

TEST_F(HudManagerTest, ForcedPlacesDerbiesAndTheEndAfterAReplay) {
  Car_tObj* winner = AddCar();
  AddCar();
  gGameSetup.numLaps = 3;
  local_->race.place = 3, local_->race.finalPlace = 3;
  winner->race.place = 1, winner->race.finalPlace = 1;
  HudManager_Create();
  HudManager_RaceEnded(false);
  // The cheat's finish: the local car takes the place asked (at most the
  // number of cars) and the car there takes the local car's.
  HudManager_CheatFinish(1);
  EXPECT_FLOAT_EQ(local_->race.progress, 3.0f);
  EXPECT_EQ(local_->lapWraps, 3);
  HudManager_RaceEnded(true);
  EXPECT_EQ(local_->race.place, 1);
  EXPECT_EQ(winner->race.place, 3);
  EXPECT_EQ(winner->race.finalPlace, 3);
  EXPECT_EQ(O(HudSlot::PlaceMessage)->place, 1);
  HudManager_Destroy();

  // A derby: place 8 when the local car was eliminated, and nothing after
  // the place message.
  gGameSetup.derby = 1;
  local_->race.finishState = 3;
  HudManager_Create();
  HudManager_RaceEnded(false);
  HudManager_RaceEnded(true);
  EXPECT_EQ(Queue(), Slots({HudSlot::PlaceMessage}));
  EXPECT_EQ(O(HudSlot::PlaceMessage)->place, 8);
  HudManager_Destroy();

  // The end of a watched replay of the race just driven: the panels again,
  // without the place message.
  gGameSetup.derby = 0;
  HudManager_Create();
  HudManager_RaceEnded(false);
  gGameSetup.replay = 2;
  O(HudSlot::ReplayBar)->answer = 14;
  O(HudSlot::ReplayBar)->SetState(kOverlayShown);
  EXPECT_EQ(HudManager_HandleInput(), 14);
  EXPECT_EQ(Queue(), Slots({HudSlot::RaceSummary, HudSlot::TrackRecords}));
  // Not after a race that was left.
  HudManager_Reset();
  EXPECT_TRUE(Queue().empty());
  EXPECT_EQ(O(HudSlot::RaceSummary)->GetState(), kOverlayHidden);
  gRace.abandoned = 1;
  O(HudSlot::ReplayBar)->SetState(kOverlayShown);
  EXPECT_EQ(HudManager_HandleInput(), 14);
  EXPECT_TRUE(Queue().empty());

  // Cheats: a lap more for every car; the mission override.
  const int32_t wraps = winner->lapWraps;
  HudManager_CheatAddLap();
  EXPECT_EQ(winner->lapWraps, wraps + 1);
  gGameSetup.linearTrack = 1;
  HudManager_CheatAddLap();
  EXPECT_EQ(winner->lapWraps, wraps + 1);
  EXPECT_EQ(HudManager_GetMissionOverride(), -1);
  HudManager_SetMissionOverride(2);
  EXPECT_EQ(HudManager_GetMissionOverride(), 2);
}

class TestSession : public NetSession {};

TEST_F(HudManagerTest, PlayerPictureGoesOutAsTransferZero) {
  TestSession s;
  s.hasConnection = true;
  s.joined = true;
  s.localSlot = 0;
  NetSession_Register(&s);
  HudManager_SendPlayerPicture();  // no picture: nothing sent
  EXPECT_TRUE(s.outgoing.empty());
  const std::vector<uint8_t> picture = HudWriter_PointerBytes();
  std::ofstream((tmp_ / "save" / "pic16.fsh").string(), std::ios::binary)
      .write(reinterpret_cast<const char*>(picture.data()), static_cast<std::streamsize>(picture.size()));
  HudManager_SendPlayerPicture();
  ASSERT_EQ(s.outgoing.size(), 1u);
  EXPECT_EQ(s.outgoing[0].id, 0);
  EXPECT_EQ(s.outgoing[0].buffer, picture);
}

TEST_F(HudManagerTest, NetworkWatchOnATestSession) {
  gGameSetup.feGameType = 3;
  TestSession s;
  s.hasConnection = true;
  s.joined = true;
  s.localSlot = 0;
  s.hostFrames = 100;
  NetSession_Register(&s);
  HudManager_Create();
  FakeOverlay* info = O(HudSlot::NetworkInfo);
  gClock = 240;  // lag 2 x 100 - 240 + 1 = -39: the waiting message, once
  HudManager_Draw(nullptr);
  HudManager_Draw(nullptr);
  EXPECT_EQ(Queue(), Slots({HudSlot::NetworkInfo}));
  EXPECT_EQ(info->message, 18193);
  EXPECT_FALSE(info->autoClose);
  EXPECT_TRUE(HudManager_State().lagWarning);
  gClock = 217;  // -16: still waiting
  HudManager_Draw(nullptr);
  EXPECT_TRUE(HudManager_State().lagWarning);
  gClock = 216;  // -15: closes
  HudManager_Draw(nullptr);
  EXPECT_FALSE(HudManager_State().lagWarning);
  EXPECT_EQ(info->GetState(), kOverlayFadingOut);
  // Status rows: a game on a server stays connected at 9..11.
  s.status = 9;
  s.inServerGame = true;
  HudManager_Draw(nullptr);
  EXPECT_EQ(info->message, 18185);
  EXPECT_EQ(s.status.load(), NETSTATUS_OK);
  EXPECT_TRUE(s.Connected());
  s.status = 6;
  HudManager_Draw(nullptr);
  EXPECT_EQ(info->message, 18183);
  EXPECT_FALSE(s.Connected());
  // Far behind while seated: lost and disconnected.
  HudManager_Destroy();
  s.hasConnection = true;
  s.closed = false;
  s.joined = true;
  s.localSlot = 0;
  HudManager_Create();
  gClock = 458;  // lag -257
  HudManager_Draw(nullptr);
  EXPECT_EQ(O(HudSlot::NetworkInfo)->message, 18182);
  EXPECT_FALSE(s.Connected());
  // The machine's own unpaced game far behind the clock (a slow machine):
  // no message, still connected.
  HudManager_Destroy();
  s.hasConnection = true;
  s.closed = false;
  s.joined = true;
  s.localSlot = 0;
  s.status = NETSTATUS_OK;
  s.unpaced = true;
  HudManager_Create();
  gClock = 4000;
  HudManager_Draw(nullptr);
  HudManager_Draw(nullptr);
  EXPECT_TRUE(Queue().empty());
  EXPECT_FALSE(HudManager_State().lagWarning);
  EXPECT_TRUE(s.Connected());
}

// A positional race runs on through the game's silence: a joiner whose
// race runs says it waits once the game has been silent a second, and
// stops saying so when the game is heard again; the host (whose own game
// it is) and a machine whose race does not run say nothing.
TEST_F(HudManagerTest, APositionalRaceSaysItWaitsWhileTheGameIsSilent) {
  gGameSetup.feGameType = 3;
  gGameSetup.commsPositional = 1;
  static int64_t now = 0;
  now = 50000;
  TestSession s;
  s.nowMs = [] { return now; };
  s.hasConnection = true;
  s.joined = true;
  s.localSlot = 1;
  s.raceSilenceS = 60;
  s.heardMs = now;
  NetSession_Register(&s);
  HudManager_Create();
  FakeOverlay* info = O(HudSlot::NetworkInfo);
  struct Case {
    int64_t silentMs;
    bool hosting;
    int32_t silenceS;
    bool waits;
  };
  const Case cases[] = {{900, false, 60, false}, {1100, false, 60, true}, {0, false, 60, false},
                        {30000, true, 60, false}, {30000, false, 0, false}, {59000, false, 60, true}};
  for (const Case& c : cases) {
    s.heardMs = now - c.silentMs;
    s.hosting = c.hosting;
    s.raceSilenceS = c.silenceS;
    HudManager_Draw(nullptr);
    HudManager_Draw(nullptr);
    EXPECT_EQ(HudManager_State().lagWarning, c.waits) << c.silentMs << " " << c.hosting << " " << c.silenceS;
    if (c.waits) EXPECT_EQ(info->message, 18193);
    else if (info->message == 18193) EXPECT_NE(info->GetState(), kOverlayFadingIn) << c.silentMs;
  }
  EXPECT_TRUE(s.Connected());
  gGameSetup.commsPositional = 0;
}

// A network message that comes while a panel is open (the host left as
// the results came up) waits its turn in the queue: one panel and one
// title at a time, the message once the panels before it are done.
TEST_F(HudManagerTest, ANetworkMessageWaitsBehindAnOpenPanel) {
  gGameSetup.feGameType = 3;
  TestSession s;
  s.hasConnection = true;
  s.joined = true;
  s.localSlot = 0;
  s.unpaced = true;  // no lag message
  NetSession_Register(&s);
  HudManager_Create();
  HudManager_ShowEndPanels(false);
  HudManager_Draw(nullptr);
  HOverlay* first = Queue().front();
  ASSERT_NE(first, O(HudSlot::NetworkInfo));
  s.status = 6;  // the host left
  HudManager_Draw(nullptr);
  EXPECT_EQ(O(HudSlot::NetworkInfo)->message, 18183);
  EXPECT_EQ(Queue().back(), O(HudSlot::NetworkInfo));
  EXPECT_EQ(O(HudSlot::NetworkInfo)->GetState(), kOverlayHidden);
  for (HOverlay* o : Queue())
    if (o != Queue().front()) EXPECT_EQ(o->GetState(), kOverlayHidden);
  // The panels before it done, the message opens.
  for (int i = 0; i < 20 && Queue().front() != O(HudSlot::NetworkInfo); ++i) {
    static_cast<FakeOverlay*>(Queue().front())->finished = true;
    HudManager_Draw(nullptr);
  }
  ASSERT_EQ(Queue().front(), O(HudSlot::NetworkInfo));
  EXPECT_EQ(O(HudSlot::NetworkInfo)->GetState(), kOverlayFadingIn);
  HudManager_Destroy();
  NetSession_Register(nullptr);
  gGameSetup.feGameType = 0;
}

// A player whose car is put out of the race is told why, once: the reason
// follows the race (a network game the machine fell behind in or is out
// of, or whose game took the car; a derby, a knockout, an airborne
// skills test; any other race).  A car still racing gets no message.
TEST_F(HudManagerTest, APlayerPutOutIsToldWhyOnce) {
  const struct {
    const char* what;
    int32_t gameType, derby, raceType;
    int session;  // 0 none, 1 in its game, 2 in its game and behind it
    int32_t finishState, text;
  } cases[] = {
      {"racing", 0, 0, 0, 0, 0, 0},
      {"a single race", 0, 0, 0, 0, 3, 18188},
      {"a derby", 0, 1, 0, 0, 3, 18198},
      {"a knockout", 0, 0, 3, 0, 3, 18197},
      {"airborne in a skills test", 0, 0, 4, 0, 3, 18199},
      {"a network race, out of its game", 3, 0, 0, 0, 3, 18196},
      {"a network race, the game took it", 3, 0, 0, 1, 3, 18188},
      {"a network race, fallen behind", 3, 0, 0, 2, 3, 18195},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    gGameSetup.feGameType = c.gameType;
    gGameSetup.derby = c.derby;
    gGameSetup.raceType = c.raceType;
    TestSession s;
    s.hasConnection = true;
    s.joined = true;
    s.localSlot = 0;
    s.unpaced = true;  // no lag message
    s.aborted = c.session == 2;
    NetSession_Register(c.session ? &s : nullptr);
    local_->race.finishState = c.finishState;
    HudManager_Create();
    HudManager_Draw(nullptr);
    HudManager_Draw(nullptr);
    if (c.text == 0) {
      EXPECT_TRUE(Queue().empty());
    } else {
      EXPECT_EQ(Queue(), Slots({HudSlot::NetworkInfo}));
      EXPECT_EQ(O(HudSlot::NetworkInfo)->message, c.text);
    }
    HudManager_Destroy();
    NetSession_Register(nullptr);
  }
  gGameSetup.feGameType = gGameSetup.derby = gGameSetup.raceType = 0;
  local_->race.finishState = 0;
}

// A network race's replay (REPLAY 2, then 3 at its end) plays on this
// machine alone: however far the clock is from any game's frames, and with
// no game at all, it waits for nobody and drops nobody.
TEST_F(HudManagerTest, AReplayOfANetworkRaceWaitsForNoGame) {
  gGameSetup.feGameType = 3;
  for (const bool seated : {false, true}) {
    SCOPED_TRACE(seated ? "in a game's lobby" : "no game");
    TestSession s;
    s.hasConnection = seated;
    s.joined = seated;
    s.localSlot = seated ? 0 : -1;
    NetSession_Register(&s);
    for (const int32_t replay : {2, 3}) {
      gGameSetup.replay = replay;
      HudManager_Create();
      gClock = 4000;
      HudManager_Draw(nullptr);
      HudManager_Draw(nullptr);
      EXPECT_FALSE(HudManager_State().lagWarning) << replay;
      EXPECT_NE(O(HudSlot::NetworkInfo)->message, 18193) << replay;
      EXPECT_EQ(s.Connected(), seated) << replay;
      HudManager_Destroy();
    }
    NetSession_Register(nullptr);
  }
  gGameSetup.replay = 0;
}

// Counts the textured quads drawn (the pointer's).
class CountingSink : public HudBatchSink {
 public:
  void Quads(const float* xyzw, const uint32_t*, const float*, int32_t quads, Texture*) override {
    textured += quads;
    x = xyzw[0], y = xyzw[1];
  }
  void Text(TextFont*, const char*, uint32_t, float, float, float, float) override {}
  void Line(const float*, uint32_t, const float*, uint32_t) override {}
  int32_t textured = 0;
  float x = 0, y = 0;
};

TEST_F(HudManagerTest, PointerShowsForTwoSecondsAfterTheMouseMoves) {
  CountingSink sink;
  HudBatch_SetSink(&sink);
  HudManager_Create();
  struct Step {
    int32_t tick, x, y;
    bool drawn;
  };
  const Step steps[] = {
      {500, 0, 0, false},        // not moved since creation
      {510, 100, 50, true},      // moved: drawn at the mouse
      {637, 100, 50, true},      // 127 ticks later
      {638, 100, 50, false},     // 128: gone
      {700, 100, 50, false},
      {701, 101, 50, true},
  };
  for (const Step& st : steps) {
    gTick = st.tick, gMouseX = st.x, gMouseY = st.y;
    sink.textured = 0;
    HudManager_DrawPointer(nullptr);
    SCOPED_TRACE(st.tick);
    EXPECT_EQ(HudManager_State().pointerDrawn, st.drawn);
    EXPECT_EQ(sink.textured, st.drawn ? 1 : 0);
    if (st.drawn) {
      EXPECT_EQ(sink.x, static_cast<float>(st.x));
    }
  }
  gTick = 900;
  HudManager_ShowQuitPanel();  // a panel keeps it shown
  HudManager_DrawPointer(nullptr);
  EXPECT_TRUE(HudManager_State().pointerDrawn);
  HudBatch_SetSink(nullptr);
}

}  // namespace
