// The whole program on the sample data, headless under LOCKSIM=1.  With the
// local car driven by the computer: a 3-lap race against three computer
// cars ends by itself, its automatic replay runs and equals the race tick
// for tick, the results are printed and kept, and the saved "replay.rpl"
// played back by a second run gives the same results.  With the local car
// driven by varied frames: the replay holds those frames and the keyboard's
// ramps, its playback equals the race, and a replay with one block of frames
// changed plays back a different race.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "game/common/app/app_main.h"
#include "game/common/app/app_print.h"
#include "game/common/app/controls.h"
#include "game/common/app/race_progress.h"
#include "game/common/app/race_session.h"
#include "game/common/app/replay.h"
#include "game/common/app/setup_block.h"
#include "kiln/cmn/input_backend.h"
#include "kiln/pc/headless.h"
#include "kiln/pc/regstore.h"
#include "tests/common/sample_race.h"
#include "tests/common/temp_dir.h"
#include "tools/lib/car_writer.h"

namespace fs = std::filesystem;

namespace {

constexpr int kCars = 4;

uint64_t NoInput(int32_t, ControlState frames[2]) {
  frames[0] = ControlState{};
  frames[1] = ControlState{};
  return 0;
}

// Leaves the automatic replay a little way in.
uint64_t LeaveTheReplay(int32_t poll, ControlState frames[2]) {
  NoInput(poll, frames);
  return Replay_Mode() >= kReplayPlaying && gRace.tick > 2000 ? kActionExit : 0;
}

// Varied frames for the local car, held for 20 polls each: steering across
// the whole range, throttle from a lift to full, the brake now and then.
// Exit is held from poll gExitPoll on.
int32_t gExitPoll = 0;
uint64_t VariedFrames(int32_t poll, ControlState frames[2]) {
  const uint32_t step = uint32_t(poll / 20) * 2654435761u;
  frames[0] = ControlState{0, int8_t(int32_t(step >> 7) % 127 - 63), uint8_t(64 + (step >> 17) % 192),
                           uint8_t((step >> 25) % 4 == 0 ? 90 : 0)};
  frames[1] = ControlState{};
  return gExitPoll > 0 && poll >= gExitPoll ? kActionExit : 0;
}

// The replay buffer's frames for one human car, as the file's layout says:
// blocks of 8 frames, each plane 0 (8 raw bytes) then planes 1-3 as chunks
// (a length byte counting itself, at most 25, then bytes where 0xFF, n, b is
// n bytes b).
struct ReplayFrames {
  std::vector<uint8_t> planes[4];
};

bool DecodeChunk(const uint8_t* p, size_t avail, uint8_t out[8], size_t* used) {
  if (avail < 1 || p[0] < 2 || p[0] > 25 || p[0] > avail) return false;
  size_t n = 0;
  for (size_t i = 1; i < p[0];) {
    if (p[i] == 0xFF) {
      if (i + 2 >= p[0]) return false;
      for (uint8_t k = 0; k < p[i + 1]; ++k) {
        if (n == 8) return false;
        out[n++] = p[i + 2];
      }
      i += 3;
    } else {
      if (n == 8) return false;
      out[n++] = p[i++];
    }
  }
  *used = p[0];
  return n == 8;
}

bool DecodeFrames(const uint8_t* buffer, size_t size, ReplayFrames* f) {
  size_t at = 0;
  while (at < size && buffer[at] != 0) {
    if (at + 8 > size) return false;
    f->planes[0].insert(f->planes[0].end(), buffer + at, buffer + at + 8);
    at += 8;
    for (int plane = 1; plane < 4; ++plane) {
      uint8_t b[8];
      size_t used = 0;
      if (!DecodeChunk(buffer + at, size - at, b, &used)) return false;
      f->planes[plane].insert(f->planes[plane].end(), b, b + 8);
      at += used;
    }
  }
  return at < size;
}

// Chunks written plainly: every byte as it is, except 0xFF (full throttle
// or brake with its ramp bit), which only a run of one can stand for.
std::vector<uint8_t> EncodeFrames(const ReplayFrames& f) {
  std::vector<uint8_t> out;
  for (size_t at = 0; at < f.planes[0].size(); at += 8) {
    out.insert(out.end(), f.planes[0].begin() + long(at), f.planes[0].begin() + long(at) + 8);
    for (int plane = 1; plane < 4; ++plane) {
      const size_t lengthAt = out.size();
      out.push_back(0);
      for (size_t i = at; i < at + 8; ++i) {
        const uint8_t b = f.planes[plane][i];
        if (b == 0xFF) out.insert(out.end(), {0xFF, 1, 0xFF});
        else out.push_back(b);
      }
      out[lengthAt] = uint8_t(out.size() - lengthAt);
    }
  }
  out.push_back(0);
  return out;
}

// "Local car at x y z, s m/s" of each run of a program's output.
std::vector<std::string> LocalCarLines(const std::string& out) {
  std::vector<std::string> lines;
  for (size_t at = out.find("Local car at "); at != std::string::npos; at = out.find("Local car at ", at + 1))
    lines.push_back(out.substr(at, out.find('\n', at) - at));
  return lines;
}

class ProgramRaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = temp_.str();
    old_ = fs::current_path();
    fs::current_path(dir_);
    REGSTORE_setroot((dir_ + "/config").c_str());
    ASSERT_TRUE(testing_support::WriteSampleRaceFolder(dir_));
    std::vector<std::string> fe;
    {
      std::ifstream in("fe.txt");
      for (std::string l; std::getline(in, l);) fe.push_back(l);
    }
    // Two more computer cars like the sample's one, a little slower each.
    std::ofstream out("fe.txt", std::ios::app);
    out << "\nDRIVER = record\nNUM_LAPS = 3\nNUMCARS = " << kCars << "\n";
    for (int n = 2; n < kCars; ++n) {
      for (const std::string& l : fe) {
        if (l.rfind("CAR[1]", 0) != 0) continue;
        std::string c = "CAR[" + std::to_string(n) + "]" + l.substr(6);
        if (c.find(".STARTINGPOS") != std::string::npos) c = "CAR[" + std::to_string(n) + "].STARTINGPOS = " + std::to_string(n);
        if (c.find(".SKILL") != std::string::npos) c = c.substr(0, c.find('=') + 1) + " " + std::to_string(65536 - 2621 * n);
        out << c << "\n";
      }
    }
    out << "CAR[0].DRIVERNAME = Player\n";
    Controls_SetSource(&NoInput);
    INPUT_setbackend(HEADLESS_input());
    App_CapturePrint(true);
  }
  void TearDown() override {
    App_CapturePrint(false);
    Controls_SetSource(nullptr);
    REGSTORE_setroot(nullptr);
    fs::current_path(old_);
  }

  std::string Run(std::vector<const char*> extra, bool aiDrive = true) {
    std::vector<const char*> words = {"AppName", "LOCKSIM=1"};
    if (aiDrive) words.push_back("CAR[0].AIDRIVE=1");
    words.insert(words.end(), extra.begin(), extra.end());
    AppMainOptions o;
    o.window = false;
    o.installErrorReporter = false;
    o.singleInstance = false;
    EXPECT_EQ(App_MainWithOptions(static_cast<int32_t>(words.size()), words.data(), o), 0);
    return App_TakePrinted();
  }

  testing_support::TempDir temp_{"programrace"};
  std::string dir_;
  fs::path old_;
};

TEST_F(ProgramRaceTest, ARaceEndsItsReplayEqualsItAndTheSavedReplayRepeatsIt) {
  const std::string out = Run({});
  EXPECT_EQ(out.find("Playback differs"), std::string::npos) << out;
  const size_t equal = out.find("Playback equals the race over ");
  ASSERT_NE(equal, std::string::npos) << out;
  const int ticks = std::stoi(out.substr(equal + 30));
  EXPECT_GT(ticks, 448 + 3 * 64 * 30);  // three laps take minutes
  ASSERT_NE(out.find("Results:"), std::string::npos);
  EXPECT_NE(out.find("Player"), std::string::npos);

  std::vector<CarRaceResult> first(RaceProgress_Results(), RaceProgress_Results() + kCars);
  bool places[kCars + 1] = {};
  for (int i = 0; i < kCars; ++i) {
    const CarRaceResult& r = first[size_t(i)];
    EXPECT_EQ(r.finalFinishState, 2) << i;  // finished, or given a finish
    EXPECT_GT(r.finalTime, 0) << i;
    ASSERT_GE(r.finalPlace, 1) << i;
    ASSERT_LE(r.finalPlace, kCars) << i;
    EXPECT_FALSE(places[r.finalPlace]) << i;
    places[r.finalPlace] = true;
  }
  EXPECT_EQ(first[0].lapsDone, 3);
  EXPECT_STREQ(first[0].driverName, "Player");
  EXPECT_GT(first[0].bestLap, 0);

  // The replay of the race, as the save folder keeps it.
  std::vector<uint8_t> bytes;
  {
    std::ifstream in("save/replay.rpl", std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  ASSERT_EQ(bytes.size(), kReplayImageSize);
  ReplayImage image;
  ASSERT_TRUE(Replay_ImageFromBytes(bytes.data(), bytes.size(), &image));
  EXPECT_EQ(image.setup.replay, 2);
  EXPECT_EQ(image.finalTick, ticks);
  EXPECT_EQ(image.setup.cars[0].aiDrive, 1);

  // Leaving the automatic replay early leaves the race's results as the
  // race made them.
  Controls_SetSource(&LeaveTheReplay);
  const std::string left = Run({});
  EXPECT_NE(left.find("Race run ended at tick 20"), std::string::npos) << left;
  for (int i = 0; i < kCars; ++i) {
    EXPECT_EQ(RaceProgress_Results()[i].finalTime, first[size_t(i)].finalTime) << i;
    EXPECT_EQ(RaceProgress_Results()[i].finalFinishState, first[size_t(i)].finalFinishState) << i;
  }
  Controls_SetSource(&NoInput);

  // Played back by a program started for it: the same race.
  const std::string again = Run({"REPLAY=2", "REPLAY_FILENAME=replay.rpl"});
  EXPECT_NE(again.find("replay.rpl File Loaded"), std::string::npos) << again;
  EXPECT_NE(again.find("Race run ended at tick " + std::to_string(ticks)), std::string::npos) << again;
  for (int i = 0; i < kCars; ++i) {
    const CarRaceResult& r = RaceProgress_Results()[i];
    EXPECT_EQ(r.finalTime, first[size_t(i)].finalTime) << i;
    EXPECT_EQ(r.finalPlace, first[size_t(i)].finalPlace) << i;
    EXPECT_EQ(r.lapsDone, first[size_t(i)].lapsDone) << i;
  }
}

TEST_F(ProgramRaceTest, AHumanDrivenRaceReplaysItsFramesAndAChangedFrameChangesThePlayback) {
  // The race ends by itself once the computer cars are in; the exit at
  // poll 60000 only guards against one that does not.  Its automatic replay
  // then runs to the race's last tick.
  gExitPoll = 60000;
  Controls_SetSource(&VariedFrames);
  const std::string out = Run({}, false);
  gExitPoll = 0;
  Controls_SetSource(&NoInput);
  EXPECT_EQ(out.find("Playback differs"), std::string::npos) << out;
  const size_t equal = out.find("Playback equals the race over ");
  ASSERT_NE(equal, std::string::npos) << out;
  const int ticks = std::stoi(out.substr(equal + 30));
  EXPECT_GT(ticks, 2000) << out;
  // The race's run and the automatic replay's leave the car in one place.
  const std::vector<std::string> race = LocalCarLines(out);
  ASSERT_EQ(race.size(), 2u) << out;
  EXPECT_EQ(race[0], race[1]);

  std::vector<uint8_t> bytes;
  {
    std::ifstream in("save/replay.rpl", std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  ASSERT_EQ(bytes.size(), kReplayImageSize);
  const size_t bufferAt = kGameSetupBlockSize + 4;
  ReplayFrames frames;
  ASSERT_TRUE(DecodeFrames(bytes.data() + bufferAt, kReplayBufferSize, &frames));
  // A frame of every even tick, in blocks of 8.
  EXPECT_GE(frames.planes[0].size() + 8, size_t(ticks / 2)) << ticks;
  EXPECT_LE(frames.planes[0].size(), size_t(ticks / 2) + 8) << ticks;
  // The frames are the source's: steering (plane 0 less 64, bit 7 apart)
  // over the whole range, throttle varying, the brake used.
  // The set-up binds no keys, so the car has the keyboard's ramps, and every
  // frame carries them (bit 7 of planes 0-2) for the playback to apply.
  std::set<int> steering, throttle;
  int braking = 0, unramped = 0;
  for (size_t i = 0; i < frames.planes[0].size(); ++i) {
    steering.insert((frames.planes[0][i] & 0x7F) - 64);
    throttle.insert(frames.planes[1][i] & 0x7F);
    braking += (frames.planes[2][i] & 0x7F) != 0;
    unramped += !(frames.planes[0][i] & frames.planes[1][i] & frames.planes[2][i] & 0x80);
  }
  EXPECT_EQ(unramped, 0);
  EXPECT_GE(steering.size(), 20u);
  EXPECT_LT(*steering.begin(), -40);
  EXPECT_GT(*steering.rbegin(), 40);
  EXPECT_GE(throttle.size(), 10u);
  EXPECT_GT(braking, 16);

  // Two copies: the frames as they are, written again by this test's own
  // coder, and the same with the block at the race's middle turned to full
  // lock and full brake.
  auto write = [&](const char* name, const ReplayFrames& f) {
    std::vector<uint8_t> image(bytes.begin(), bytes.begin() + long(bufferAt));
    const std::vector<uint8_t> coded = EncodeFrames(f);
    ASSERT_LE(coded.size(), kReplayBufferSize);
    image.insert(image.end(), coded.begin(), coded.end());
    image.resize(kReplayImageSize, 0);
    std::ofstream(std::string("save/") + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
  };
  write("same.rpl", frames);
  ReplayFrames changed = frames;
  const size_t block = (frames.planes[0].size() / 16) * 8;
  for (size_t i = block; i < block + 8; ++i) {
    changed.planes[0][i] = uint8_t((changed.planes[0][i] & 0x80) | (63 + 64));
    changed.planes[1][i] = uint8_t(changed.planes[1][i] & 0x80);
    changed.planes[2][i] = uint8_t((changed.planes[2][i] & 0x80) | 127);
  }
  write("changed.rpl", changed);

  const std::string same = Run({"REPLAY=2", "REPLAY_FILENAME=same.rpl"}, false);
  EXPECT_NE(same.find("same.rpl File Loaded"), std::string::npos) << same;
  EXPECT_NE(same.find("Race run ended at tick " + std::to_string(ticks)), std::string::npos) << same;
  const std::vector<std::string> sameCar = LocalCarLines(same);
  ASSERT_FALSE(sameCar.empty()) << same;
  EXPECT_EQ(sameCar[0], race[0]);

  const std::string other = Run({"REPLAY=2", "REPLAY_FILENAME=changed.rpl"}, false);
  EXPECT_NE(other.find("changed.rpl File Loaded"), std::string::npos) << other;
  const std::vector<std::string> otherCar = LocalCarLines(other);
  ASSERT_FALSE(otherCar.empty()) << other;
  EXPECT_NE(otherCar[0], race[0]);
}

}  // namespace
