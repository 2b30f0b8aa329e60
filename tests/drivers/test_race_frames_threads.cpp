// The software driver's threads change nothing in the race's pictures:
// the whole program ("FE=0 LOCKSIM=1 SPECIALFX=3", sample data with its
// sky, the first car at full throttle from the start, steering now and
// then) runs twice, on one drawing thread and on eight, each flipped frame
// saved ("QUARRY_SOFT_FRAMES"), and the two runs' frames are compared byte
// for byte, frame by frame.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "game/common/app/controls.h"
#include "game/common/app/race_session.h"
#include "tests/common/sample_race_run.h"

namespace {

constexpr int32_t kQuitTick = 300;
constexpr int kMaxFrames = 260;  // frames saved per run (the dumps' size bound)

uint64_t Drive(int32_t, ControlState frames[2]) {
  frames[0] = ControlState{};
  frames[1] = ControlState{};
  if (gRace.tick >= kQuitTick) return kActionExit;
  frames[0].throttle = 255;
  frames[0].steering = static_cast<int8_t>((gRace.tick / 40) % 3 == 1 ? 60 : 0);
  return 0;
}

// A fingerprint of each saved frame, by name (64-bit FNV-1a of its bytes;
// two different frames with the same fingerprint are not a plausible fault).
std::map<std::string, uint64_t> RunOnThreads(const char* threads) {
  std::map<std::string, uint64_t> frames;
  setenv("QUARRY_SOFT_THREADS", threads, 1);
  setenv("QUARRY_SOFT_FRAMES_MAX", std::to_string(kMaxFrames).c_str(), 1);
  testing_support::SampleRace race;
  race.tag = "racethreads";
  race.words = {"FE=0", "LOCKSIM=1", "SPECIALFX=3"};
  race.sampleSky = true;
  race.script = &Drive;
  race.before = [](const std::string& dir) {
    std::filesystem::create_directories(dir + "/frames");
    return setenv("QUARRY_SOFT_FRAMES", (dir + "/frames").c_str(), 1) == 0;
  };
  race.after = [&](const std::string& dir) {
    for (const auto& e : std::filesystem::directory_iterator(dir + "/frames")) {
      std::ifstream in(e.path(), std::ios::binary);
      const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      uint64_t h = 1469598103934665603ull;
      for (char c : bytes) h = (h ^ static_cast<uint8_t>(c)) * 1099511628211ull;
      frames[e.path().filename().string()] = h;
    }
  };
  EXPECT_EQ(testing_support::RunSampleRace(race), 0);
  for (const char* v : {"QUARRY_SOFT_THREADS", "QUARRY_SOFT_FRAMES", "QUARRY_SOFT_FRAMES_MAX"}) unsetenv(v);
  return frames;
}

TEST(RaceFramesOnThreads, OneAndEightThreadsDrawTheSameFramesByteForByte) {
  const auto one = RunOnThreads("1"), eight = RunOnThreads("8");
  // The race ran and was drawn: many frames, not all alike.
  ASSERT_GT(one.size(), 100u);
  ASSERT_EQ(eight.size(), one.size());
  int differ = 0;
  uint64_t first = one.begin()->second;
  bool changes = false;
  for (const auto& [name, hash] : one) {
    auto it = eight.find(name);
    ASSERT_NE(it, eight.end()) << name << " only on one thread";
    if (it->second != hash && ++differ <= 5) ADD_FAILURE() << name << " differs between 1 and 8 threads";
    changes = changes || hash != first;
  }
  EXPECT_TRUE(changes) << "every frame was the same";
  EXPECT_EQ(differ, 0);
}

}  // namespace
