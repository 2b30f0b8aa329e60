#include "game/common/app/race_script.h"

#include <strings.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game/common/app/controls.h"
#include "game/common/app/replay.h"
#include "game/common/sim/car_objects.h"
#include "kiln/cmn/error.h"
#include "kiln/cmn/math_rand.h"
#include "kiln/cmn/window.h"
#include "kiln/pc/save_file.h"

namespace {

constexpr int64_t kMostSeed = 2147483647;
constexpr int64_t kMostExitPoll = 1 << 20;
constexpr size_t kMostHashName = 64;

bool gSourceInstalled = false;
// What the control source reads: without LOCKSIM it runs on the timer
// thread.
std::atomic<uint32_t> gSeed{0};
std::atomic<int32_t> gExitPoll{0};
FILE* gHashes = nullptr;
int32_t gCloseTick = 0;  // 0: none; -1: posted

// The value of a word "NAME=value" (name letter case ignored), or null.
const char* ValueOf(const char* word, const char* name) {
  const size_t n = std::strlen(name);
  if (strncasecmp(word, name, n) != 0 || word[n] != '=') return nullptr;
  return word + n + 1;
}

bool Number(const char* text, int64_t low, int64_t high, int64_t* out) {
  if (!text || !*text) return false;
  for (const char* c = text; *c; ++c)
    if (*c < '0' || *c > '9') return false;
  if (std::strlen(text) > 12) return false;
  const int64_t v = std::strtoll(text, nullptr, 10);
  if (v < low || v > high) return false;
  *out = v;
  return true;
}

bool PlainName(const char* text) {
  const size_t n = std::strlen(text);
  if (n == 0 || n > kMostHashName || text[0] == '.') return false;
  for (size_t i = 0; i < n; ++i) {
    const char c = text[i];
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

uint64_t ScriptedSource(int32_t poll, ControlState frames[2]) {
  frames[0] = RaceScript_Frame(gSeed.load(), poll);
  frames[1] = ControlState{};
  const int32_t exitPoll = gExitPoll.load();
  return exitPoll > 0 && poll >= exitPoll ? kActionExit : 0;
}

}  // namespace

bool RaceScript_TakeWords(int32_t count, const char* const* words, std::vector<const char*>* rest,
                          RaceScript* script, std::string* error) {
  *script = RaceScript{};
  rest->clear();
  bool exitGiven = false;
  for (int32_t i = 0; i < count; ++i) {
    const char* w = words[i] ? words[i] : "";
    if (i == 0) {
      rest->push_back(w);
      continue;
    }
    int64_t v = 0;
    if (const char* s = ValueOf(w, "CONTROLSEED")) {
      if (!Number(s, 0, kMostSeed, &v)) {
        *error = std::string("CONTROLSEED \"") + s + "\" is not a number from 0 to 2147483647";
        return false;
      }
      script->seeded = true;
      script->seed = uint32_t(v);
    } else if (const char* s = ValueOf(w, "CONTROLEXIT")) {
      if (!Number(s, 1, kMostExitPoll, &v)) {
        *error = std::string("CONTROLEXIT \"") + s + "\" is not a poll from 1 to 1048576";
        return false;
      }
      script->exitPoll = int32_t(v);
      exitGiven = true;
    } else if (const char* s = ValueOf(w, "STATEHASHES")) {
      if (!PlainName(s)) {
        *error = std::string("STATEHASHES \"") + s +
                 "\" is not a plain file name (1 to 64 letters, digits, '.', '_', '-')";
        return false;
      }
      script->hashFile = s;
    } else if (const char* s = ValueOf(w, "WINDOWCLOSE")) {
      if (!Number(s, 1, kMostExitPoll, &v)) {
        *error = std::string("WINDOWCLOSE \"") + s + "\" is not a tick from 1 to 1048576";
        return false;
      }
      script->closeTick = int32_t(v);
    } else if (const char* s = ValueOf(w, "FESCRIPT")) {
      if (!PlainName(s)) {
        *error = std::string("FESCRIPT \"") + s +
                 "\" is not a plain file name (1 to 64 letters, digits, '.', '_', '-')";
        return false;
      }
      script->frontendScript = s;
    } else {
      rest->push_back(w);
    }
  }
  if (exitGiven && !script->seeded) {
    *error = "CONTROLEXIT needs CONTROLSEED";
    return false;
  }
  return true;
}

ControlState RaceScript_Frame(uint32_t seed, int32_t poll) {
  const uint32_t stretch = MATH_mix32(seed * 0x9E3779B9u ^ MATH_mix32(uint32_t(poll / 24) + 1u));
  const uint32_t now = MATH_mix32(stretch ^ uint32_t(poll));
  ControlState c{};
  c.steering = int8_t(int32_t(stretch % 97) - 48);
  c.throttle = (stretch >> 8) % 8 == 0 ? uint8_t(96) : uint8_t(255);
  c.brake = (stretch >> 12) % 16 == 0 ? uint8_t(128 + now % 128) : uint8_t(0);
  return c;
}

bool RaceScript_Start(const RaceScript& script) {
  RaceScript_Stop();
  gSeed.store(script.seed);
  gExitPoll.store(script.exitPoll);
  gCloseTick = script.closeTick;
  if (!script.hashFile.empty()) {
    // A new file of its own: a link or file planted at the name is not written through.
    gHashes = SAVEFILE_opennew(script.hashFile);
    if (!gHashes) {
      KILN_ERROR("RaceScript_Start - cannot write %s: %s\n", script.hashFile.c_str(), std::strerror(errno));
      return false;
    }
    // Line by line: a run that is killed keeps the ticks it ran.
    std::setvbuf(gHashes, nullptr, _IOLBF, 0);
  }
  if (script.seeded) {
    Controls_SetSource(&ScriptedSource);
    gSourceInstalled = true;
  }
  return true;
}

void RaceScript_Stop() {
  if (gSourceInstalled) Controls_SetSource(nullptr);
  gSourceInstalled = false;
  if (gHashes) std::fclose(gHashes);
  gHashes = nullptr;
}

void RaceScript_NoteTick(int32_t tick) {
  if (gCloseTick > 0 && tick >= gCloseTick) {
    gCloseTick = -1;
    if (!GRAPH_postclose()) KILN_WARNING("WINDOWCLOSE - no window to close\n");
  }
  if (!gHashes) return;
  const int32_t cars = Car_Count();
  std::string line = "tick " + std::to_string(tick);
  char part[64];
  std::snprintf(part, sizeof part, " hash %08x places", Replay_StateHash());
  line += part;
  for (int32_t i = 0; i < cars; ++i) {
    const Car_tObj* car = Car_Get(i);
    line += " " + std::to_string(car ? car->race.place : 0);
  }
  line += " at";
  for (int32_t i = 0; i < cars; ++i) {
    const Car_tObj* car = Car_Get(i);
    std::snprintf(part, sizeof part, " %.2f %.2f", car ? double(car->position.x) : 0.0,
                  car ? double(car->position.z) : 0.0);
    line += part;
  }
  line += "\n";
  std::fputs(line.c_str(), gHashes);
}
