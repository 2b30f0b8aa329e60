#include "game/common/app/race_setup.h"

#include <bit>
#include <cstring>
#include <mutex>
#include <vector>

#include "game/common/app/app_timer.h"
#include "game/common/app/controls.h"
#include "game/common/app/setup_block.h"
#include "game/common/app/setup_keys.h"
#include "game/common/app/setup_stream.h"
#include "game/common/app/setup_text.h"
#include "game/common/audio/audio_game.h"
#include "game/common/net/net_session.h"
#include "kiln/cmn/error.h"
#include "kiln/cmn/math_rand.h"

namespace {

constexpr int32_t kCodeDebugMode = 6;
constexpr int32_t kCodeLockSim = 11;
constexpr int32_t kCodeStartingPos = 583;
constexpr int32_t kCodeRampS = 546, kCodeRampG = 547, kCodeRampB = 548;

bool MachineLocal(int32_t code) { return code == kCodeDebugMode || code == kCodeLockSim; }

// Calls f(record, words) for every record of the stream up to its 0 word.
template <typename F>
void ForEachRecord(const FEDataStream& stream, F f) {
  const std::vector<uint32_t>& w = stream.words;
  size_t at = 0;
  while (at < w.size() && w[at] != 0) {
    const int32_t size = GameSetup_RecordSize(&w[at], w.size() - at);
    if (size <= 0) return;
    f(&w[at], static_cast<size_t>(size));
    at += static_cast<size_t>(size);
  }
}

void Send(const uint32_t* record, size_t words) { NetSession_AddSetupRecord(record, words); }

}  // namespace

bool GameSetup_ApplyPeerRecord(const uint32_t* record, size_t avail) {
  if (!record || avail == 0) return false;
  if (MachineLocal(static_cast<int32_t>(record[0]))) return false;
  return GameSetup_ApplyRecord(record, avail);
}

int32_t GameSetup_NetworkSetUp(const FEDataStream& stream) {
  NetSession* s = NetSession_Get();
  NetSession_StartBarrierAndReset();
  // The other players' records that came before the barrier.
  if (s) s->ApplyPeerRecords();
  // The race's car count as the stream gives it; every pass derives NUMCARS
  // from this, never from what an earlier pass left.
  const int32_t streamNumCars = gGameSetup.numCars;
  int32_t expected = 8, numbered = 0, passes = 0;
  while (s && s->InGame() && expected != numbered) {
    if (passes == kNetSetupMaxPasses) {
      KILN_WARNING("GameSetup_NetworkSetUp - players kept joining or leaving; set-up stopped "
                   "after %d passes\n", passes);
      break;
    }
    ++passes;
    // Car numbering in the host's list order.
    const uint32_t mask = s->presenceMask.load();
    const int32_t localSlot = s->localSlot.load();
    int32_t n = 0, localCar = 0;
    {
      // The receive thread changes the list and checks records against the
      // car numbers under the session's lock.
      std::lock_guard<std::recursive_mutex> hold(s->lock);
      for (NetPlayer& p : s->players) {
        if (p.slot >= 0 && p.slot < 8 && (mask >> p.slot) & 1u) {
          p.carIndex = n;
          if (p.slot == localSlot) localCar = n;
          ++n;
        } else {
          p.carIndex = -1;
        }
      }
    }
    const bool host = NetSession_IsHost();
    ForEachRecord(stream, [&](const uint32_t* rec, size_t words) {
      const int32_t code = static_cast<int32_t>(rec[0]);
      if (GameSetup_RecordHasCarIndex(code)) {
        if (code == kCodeStartingPos) return;
        const int32_t car = static_cast<int32_t>(rec[1]);
        std::vector<uint32_t> copy(rec, rec + words);
        if (car == localSlot) {
          copy[1] = static_cast<uint32_t>(localCar);
          Send(copy.data(), words);
        } else if (host && car >= 8) {
          copy[1] = static_cast<uint32_t>(car + n - 8);
          Send(copy.data(), words);
        }
      } else if ((code >= 1 && code <= 46) || (code >= 270 && code <= 293) ||
                 (code >= 322 && code <= 325)) {
        if (host && !MachineLocal(code)) Send(rec, words);
      } else {
        GameSetup_ApplyRecord(rec, words);
      }
    });
    if (host) {
      int32_t places[8] = {0, 1, 2, 3, 4, 5, 6, 7};
      int32_t left = 8;
      for (int32_t i = 0; i < n && left > 0; ++i) {
        const int32_t k = static_cast<int32_t>(MATH_rand() % static_cast<uint32_t>(n - i));
        const uint32_t rec[3] = {kCodeStartingPos, static_cast<uint32_t>(i),
                                 static_cast<uint32_t>(places[k])};
        Send(rec, 3);
        for (int32_t j = k; j + 1 < left; ++j) places[j] = places[j + 1];
        --left;
      }
    }
    NetSession_FlushSetupRecords();
    NetSession_StartBarrier();
    // Every player sent this pass's records before its barrier toggles:
    // they have all come and are applied before the race goes on.
    s->ApplyPeerRecords();
    gGameSetup.localCar = localCar;
    gGameSetup.numCars = streamNumCars + n - 8;
    gGameSetup.numPlayerRaceCars = n;
    for (int32_t i = n; i < n + gGameSetup.numOpponentRaceCars && i < kGameSetupNumCars; ++i)
      if (i >= 0) gGameSetup.cars[i].startingPos = i;
    expected = s->Connected() ? std::popcount(s->presenceMask.load() & 0xFFu) : 0;
    numbered = n;
  }
  return passes;
}

// A set-up that binds nothing for the first player (a hand-written fe.txt)
// gets the keyboard the controls page starts with, and the local car's
// steering, throttle and brake ramp as the controls page sets them for keys
// (the drive step turns the wheel in by steps; the replay keeps the flags
// with every frame, so a playback ramps the same way).  The ramps are added
// to the stream as the page would write them, so a network race sends them
// with the car's other records and every machine steps the car alike.
static void GameSetup_DefaultControls(FEDataStream& stream) {
  if (Controls_PlayerHasBindings(0)) return;
  Controls_SetDefaultKeyBindings(0);
  const int32_t local = gGameSetup.localCar;
  if (local < 0 || local >= kGameSetupNumCars) return;
  // The records go where the stream's end word was.
  std::vector<uint32_t>& w = stream.words;
  size_t end = 0;
  ForEachRecord(stream, [&](const uint32_t*, size_t words) { end += words; });
  w.resize(end);
  SetupStreamWriter out(stream);
  for (const int32_t code : {kCodeRampS, kCodeRampG, kCodeRampB}) {
    const size_t at = w.size();
    if (out.CarInt(code, local, 1)) GameSetup_ApplyRecord(&w[at], w.size() - at);
  }
  out.Finish();
}

void GameSetup_SetUpRace(FEDataStream& stream, const std::string& feOutPath) {
  // Records other players sent before this machine left its menus belong
  // to the block this clears, not to the race set up here.
  NetSession_ApplyPeerRecords();
  GameSetup_ClearBlock();
  gGameSetup.skyRed = 119;
  gGameSetup.skyGreen = 187;
  gGameSetup.skyBlue = 255;
  Controls_Init();
  GameSetup_RemoveDuplicates(stream);
  GameSetup_WriteText(stream, feOutPath);
  ForEachRecord(stream, [](const uint32_t* rec, size_t words) { GameSetup_ApplyRecord(rec, words); });
  GameSetup_DefaultControls(stream);
  // A replay brings its own set-up (taken from the file later) and races in
  // no game: no barrier with the players of a game this machine sits in.
  if (gGameSetup.feGameType == 3 && gGameSetup.replay != 2) GameSetup_NetworkSetUp(stream);
  GameSetup_FillUserName();
  AppTimer_Wait(100);
  if (!AudioCmn_Running()) {
    gGameSetup.audioQuality = 3;
    gGameSetup.audioOff = 1;
  } else if (gGameSetup.audioQuality == 3) {
    gGameSetup.audioOff = 1;
  }
  if (gGameSetup.audioOff == 1) {
    gGameSetup.musicLevel = gGameSetup.sfxLevel = gGameSetup.speechLevel = 0;
    gGameSetup.engineLevel = gGameSetup.ambientLevel = 0;
  }
  AudioSfx_SetLevels(gGameSetup.musicLevel, gGameSetup.sfxLevel, gGameSetup.engineLevel,
                     gGameSetup.speechLevel, gGameSetup.ambientLevel);
  Controls_SetFixedBindings();
}

bool GameSetup_CheckRace() {
  if (gGameSetup.trackName[0] == '\0') {
    KILN_ERROR("GameSetup_CheckRace - no TRACK_NAME is set (is \"fe.txt\" missing?)\n");
    return false;
  }
  if (gGameSetup.raceType < 0 || gGameSetup.raceType >= kRaceTypeCount) {
    KILN_ERROR("GameSetup_CheckRace - RACE_TYPE %d is not a race type (0 to %d)\n",
               gGameSetup.raceType, kRaceTypeCount - 1);
    return false;
  }
  if (gGameSetup.numLaps < 1 || gGameSetup.numLaps > kMaxLaps) {
    KILN_ERROR("GameSetup_CheckRace - NUM_LAPS %d is outside 1 to %d\n", gGameSetup.numLaps,
               kMaxLaps);
    return false;
  }
  // NUMCARS above the car table is checked where the cars are made; a race
  // of no cars would run forever on whatever object is left local.
  if (gGameSetup.numCars < 1) {
    KILN_ERROR("GameSetup_CheckRace - NUMCARS %d: a race needs at least one car\n", gGameSetup.numCars);
    return false;
  }
  if (gGameSetup.commMode < 0 || gGameSetup.commMode > kCommModeMax) {
    KILN_ERROR("GameSetup_CheckRace - COMM_MODE %d is not a mode (0 one player, 1 split screen, 2 to %d "
               "network)\n", gGameSetup.commMode, kCommModeMax);
    return false;
  }
  int32_t cars = gGameSetup.numCars;
  cars = cars < 0 ? 0 : (cars > kGameSetupNumCars ? kGameSetupNumCars : cars);
  constexpr int32_t kRacer = 1 | 2, kProp = 128;
  int32_t racers = 0;
  for (int32_t i = 0; i < cars; ++i) {
    const int32_t cls = gGameSetup.cars[i].carClass;
    if ((cls & ~kCarClassBits) != 0 || ((cls & kProp) && (cls & kRacer))) {
      KILN_ERROR("GameSetup_CheckRace - CAR[%d].CLASS %d is not a class of car\n", i, cls);
      return false;
    }
    if (cls & kRacer) ++racers;
  }
  bool used[kGameSetupNumCars] = {};
  for (int32_t i = 0; i < cars; ++i) {
    if (!(gGameSetup.cars[i].carClass & kRacer)) continue;
    const int32_t p = gGameSetup.cars[i].startingPos;
    if (p < 0 || p >= racers) {
      KILN_ERROR("GameSetup_CheckRace - CAR[%d].STARTINGPOS %d is not a grid place of the %d "
                 "racers (0 to %d)\n", i, p, racers, racers - 1);
      return false;
    }
    if (used[p]) {
      KILN_ERROR("GameSetup_CheckRace - CAR[%d].STARTINGPOS %d is the grid place of another car\n",
                 i, p);
      return false;
    }
    used[p] = true;
  }
  return true;
}
