#include "game/common/app/race_script.h"

#include <strings.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <cmath>
#include <fstream>
#include <sstream>
#include <thread>

#include "game/common/ai/ai_track.h"
#include "game/common/app/controls.h"
#include "game/common/app/race_loop.h"
#include "game/common/app/race_session.h"
#include "game/common/app/replay.h"
#include "game/common/app/setup_block.h"
#include "game/common/sim/car_objects.h"
#include "game/common/world/sim_path.h"
#include "kiln/cmn/error.h"
#include "kiln/cmn/math_rand.h"
#include "kiln/cmn/window.h"
#include "kiln/pc/save_file.h"

namespace {

constexpr int64_t kMostSeed = 2147483647;
constexpr int64_t kMostExitPoll = 1 << 20;
constexpr size_t kMostHashName = 64;
// The control script's path follower: the nodes it looks ahead, its
// steering for a radian off the path, taken back for a turn a second the
// car already makes (a car that slides round is steered against it), its
// throttle for each m/s short of the speed, the angle beyond which the
// path lies behind, the car's turn that keeps the way round, and the speed
// of a turn round.
constexpr int32_t kFollowAhead = 8;
constexpr float kFollowSteer = 60.0f;
constexpr float kFollowDamp = 50.0f;
constexpr float kFollowThrottle = 80.0f;
constexpr float kFollowBehind = 1.2f;
constexpr float kFollowTurning = 0.05f;
constexpr float kFollowTurnSpeed = 6.0f;

bool gSourceInstalled = false;
// What the control source reads: without LOCKSIM it runs on the timer
// thread.
std::atomic<uint32_t> gSeed{0};
std::atomic<int32_t> gExitPoll{0};
FILE* gHashes = nullptr;
int32_t gCloseTick = 0;  // 0: none; -1: posted
// The control script's steps; read by its source (the main thread under
// LOCKSIM, else the timer thread, which then reads only the steps).
std::vector<RaceScriptStep> gSteps;
constexpr int64_t kMostScriptTick = 1 << 20;
constexpr size_t kMostScriptSteps = 4096;
constexpr size_t kMostScriptBytes = 256 * 1024;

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

int32_t gLastScriptTick = -1;  // the tick of the source's frame before
bool gPaced = false;
// The window's focus given back after an away step, on a thread of its own
// (the race stands still while the window is inactive).
std::thread gFocusBack;
std::atomic<bool> gStopping{false};

void JoinFocusBack() {
  gStopping.store(true);
  if (gFocusBack.joinable()) gFocusBack.join();
  gStopping.store(false);
}

void GoAway(int32_t seconds) {
  if (gFocusBack.joinable()) return;  // one away at a time
  GRAPH_postmessage(KWM_ACTIVATEAPP, 0, 0, 0);
  gFocusBack = std::thread([seconds] {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!gStopping.load() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    GRAPH_postmessage(KWM_ACTIVATEAPP, 0, 1, 0);
  });
}

uint64_t ControlScriptSource(int32_t, ControlState frames[2]) {
  bool exitHeld = false;
  const int32_t tick = gRace.tick;
  // A race that starts again starts the script again.
  if (tick < gLastScriptTick) gLastScriptTick = -1;
  // The car is read only where the race steps it: under LOCKSIM the polls
  // are the race loop's own.
  const Car_tObj* car = nullptr;
  if (RaceLoop_LockSim() != 0 && gGameSetup.localCar >= 0 && gGameSetup.localCar < Car_Count())
    car = Car_Get(gGameSetup.localCar);
  bool escape = false;
  frames[0] = RaceScript_ControlFrame(gSteps, gLastScriptTick, tick, car, &exitHeld, &escape);
  for (const RaceScriptStep& s : gSteps)
    if (s.kind == RaceScriptStep::kAway && s.tick > gLastScriptTick && s.tick <= tick) {
      if (gFocusBack.joinable() && !gStopping.load()) gFocusBack.join();
      GoAway(s.a);
    }
  gLastScriptTick = tick;
  frames[1] = ControlState{};
  return (exitHeld ? kActionExit : 0) | (escape ? kActionPause : 0);
}

bool ReadControlScript(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  if (!in) {
    KILN_ERROR("RaceScript_Start - cannot read the control script %s\n", name.c_str());
    return false;
  }
  std::string text;
  char buf[4096];
  while (in.read(buf, sizeof buf) || in.gcount() > 0) {
    text.append(buf, size_t(in.gcount()));
    if (text.size() > kMostScriptBytes) {
      KILN_ERROR("RaceScript_Start - the control script %s is larger than %zu bytes\n", name.c_str(),
                 kMostScriptBytes);
      return false;
    }
  }
  std::string error;
  if (!RaceScript_ParseControls(text, &gSteps, &error)) {
    KILN_ERROR("RaceScript_Start - control script %s: %s\n", name.c_str(), error.c_str());
    return false;
  }
  return true;
}

}  // namespace

bool RaceScript_ParseControls(const std::string& text, std::vector<RaceScriptStep>* steps, std::string* error) {
  steps->clear();
  std::istringstream lines(text);
  int32_t number = 0;
  for (std::string line; std::getline(lines, line);) {
    ++number;
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string t; in >> t;) w.push_back(t);
    if (w.empty()) continue;
    auto bad = [&](const char* why) {
      *error = "line " + std::to_string(number) + ": " + why;
      steps->clear();
      return false;
    };
    auto value = [](const std::string& t, int64_t low, int64_t high, int32_t* out) {
      const bool negative = !t.empty() && t[0] == '-';
      int64_t v = 0;
      if (!Number(negative ? t.c_str() + 1 : t.c_str(), 0, kMostScriptTick, &v)) return false;
      v = negative ? -v : v;
      if (v < low || v > high) return false;
      *out = int32_t(v);
      return true;
    };
    RaceScriptStep step;
    if (!value(w[0], 0, kMostScriptTick, &step.tick)) return bad("the tick is not a number from 0 to 1048576");
    if (w.size() == 5 && w[1] == "frame") {
      step.kind = RaceScriptStep::kFrame;
      if (!value(w[2], -64, 63, &step.a) || !value(w[3], 0, 127, &step.b) || !value(w[4], 0, 127, &step.c))
        return bad("a frame is steering -64..63, throttle 0..127 and brake 0..127");
    } else if (w.size() == 3 && w[1] == "key") {
      step.kind = RaceScriptStep::kKey;
      if (!value(w[2], 1, kControlActions, &step.a)) return bad("a key is an action code from 1 to 18");
    } else if (w.size() == 3 && w[1] == "follow") {
      step.kind = RaceScriptStep::kFollow;
      if (!value(w[2], 1, 80, &step.a)) return bad("a follow speed is 1 to 80 m/s");
    } else if (w.size() == 2 && w[1] == "exit") {
      step.kind = RaceScriptStep::kExit;
    } else if (w.size() == 3 && w[1] == "away") {
      step.kind = RaceScriptStep::kAway;
      if (!value(w[2], 1, 60, &step.a)) return bad("an away lasts 1 to 60 seconds");
    } else if (w.size() == 2 && w[1] == "escape") {
      step.kind = RaceScriptStep::kEscape;
    } else if (w.size() == 2 && w[1] == "paced") {
      step.kind = RaceScriptStep::kPaced;
    } else {
      return bad("not a step (frame, key, follow, exit, escape, away, paced)");
    }
    if (steps->size() >= kMostScriptSteps) return bad("more than 4096 steps");
    steps->push_back(step);
  }
  return true;
}

ControlState RaceScript_ControlFrame(const std::vector<RaceScriptStep>& steps, int32_t lastTick, int32_t tick,
                                     const Car_tObj* car, bool* exitHeld, bool* escape) {
  *exitHeld = false;
  if (escape) *escape = false;
  ControlState frame{};
  const RaceScriptStep* drive = nullptr;  // the latest frame or follow step begun
  int32_t code = 0;
  for (const RaceScriptStep& s : steps) {
    if (s.tick > tick) continue;
    switch (s.kind) {
      case RaceScriptStep::kFrame:
      case RaceScriptStep::kFollow:
        if (!drive || s.tick >= drive->tick) drive = &s;
        break;
      case RaceScriptStep::kKey:
        if (s.tick > lastTick) code = s.a;
        break;
      case RaceScriptStep::kExit:
        *exitHeld = true;
        break;
      case RaceScriptStep::kEscape:
        if (escape && s.tick > lastTick) *escape = true;
        break;
      case RaceScriptStep::kAway:
      case RaceScriptStep::kPaced:
        break;
    }
  }
  if (drive && drive->kind == RaceScriptStep::kFrame) {
    frame.steering = int8_t(drive->a);
    frame.throttle = uint8_t(drive->b);
    frame.brake = uint8_t(drive->c);
  } else if (drive && car) {
    // Toward the path a few nodes ahead of the car in the race's
    // direction, at up to the step's speed.
    const SimPath* path = SimPath_Get();
    const int32_t node = car->locator.node;
    const SimPathNode* target =
        path && node >= 0 && node < path->nodeCount
            ? AI_Node(path->StepNode(node, gGameSetup.reverse != 0 ? -kFollowAhead : kFollowAhead, -1))
            : nullptr;
    if (target) {
      const Vec3 right = CarRow(car->body, 0), up = CarRow(car->body, 1), forward = CarRow(car->body, 2);
      const float dx = target->position.x - car->position.x, dz = target->position.z - car->position.z;
      const float across = dx * right.x + dz * right.z, along = dx * forward.x + dz * forward.z;
      const float angle = std::atan2(across, along);
      // How fast the car turns toward its right (turns a second).
      const float turning = Dot(car->angularVelocity, up);
      float want = float(drive->a);
      float steer = 0.0f;
      if (std::fabs(angle) > kFollowBehind) {
        // The path lies behind (after a spin): a full turn at a walking
        // pace, kept the way the car already turns (the angle of a point
        // straight behind flips its sign from frame to frame).
        const float side = std::fabs(turning) > kFollowTurning ? turning : across;
        steer = side >= 0.0f ? 63.0f : -63.0f;
        want = std::fmin(want, kFollowTurnSpeed);
      } else {
        // Toward the point, less the turn the car already makes.
        steer = angle * kFollowSteer - turning * kFollowDamp;
      }
      frame.steering = int8_t(std::lround(std::fmax(-63.0f, std::fmin(63.0f, steer))));
      // Throttle by what the car lacks of its speed (full throttle off and
      // on in a bend throws its tail out).
      const float lack = want - car->planarSpeed;
      frame.throttle = uint8_t(std::lround(std::fmax(0.0f, std::fmin(127.0f, lack * kFollowThrottle))));
      frame.brake = car->planarSpeed > want + 3.0f ? 60 : 0;
    }
  }
  frame.action = uint8_t(code << 3);
  return frame;
}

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
    } else if (const char* s = ValueOf(w, "CONTROLSCRIPT")) {
      if (!PlainName(s)) {
        *error = std::string("CONTROLSCRIPT \"") + s +
                 "\" is not a plain file name (1 to 64 letters, digits, '.', '_', '-')";
        return false;
      }
      script->controlScript = s;
    } else {
      rest->push_back(w);
    }
  }
  if (script->seeded && !script->controlScript.empty()) {
    *error = "CONTROLSEED and CONTROLSCRIPT each give the local car's controls: give one";
    return false;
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
  gSteps.clear();
  gLastScriptTick = -1;
  gPaced = false;
  if (!script.controlScript.empty()) {
    if (!ReadControlScript(script.controlScript)) return false;
    for (const RaceScriptStep& s : gSteps) gPaced = gPaced || s.kind == RaceScriptStep::kPaced;
    Controls_SetSource(&ControlScriptSource);
    gSourceInstalled = true;
  } else if (script.seeded) {
    Controls_SetSource(&ScriptedSource);
    gSourceInstalled = true;
  }
  return true;
}

bool RaceScript_Paced() { return gPaced; }

void RaceScript_Stop() {
  JoinFocusBack();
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
