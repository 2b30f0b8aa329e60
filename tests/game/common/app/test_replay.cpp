// Replays: the plane codec, recording and playing back a race of reference
// cars, the buffer's end, malformed replay files, the replay file in the
// save folder and the HUD's playback commands.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "game/common/app/app_print.h"
#include "game/common/app/control_state.h"
#include "game/common/app/install_paths.h"
#include "game/common/app/race_progress_car.h"
#include "game/common/app/race_session.h"
#include "game/common/app/replay.h"
#include "game/common/app/setup_block.h"
#include "game/common/app/setup_keys.h"
#include "game/common/render/render_race.h"
#include "game/common/sim/car.h"
#include "game/common/sim/car_data.h"
#include "game/common/sim/car_objects.h"
#include "game/common/sim/car_sim.h"
#include "tests/common/error_capture.h"
#include "tests/common/temp_dir.h"
#include "tools/lib/car_testrace.h"

using testing_support::clear_errors;
using testing_support::error_contains;
using testing_support::warning_contains;
using testing_support::clear_warnings;

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> Encode(std::vector<uint8_t> plane) {
  uint8_t out[32] = {};
  const size_t n = Replay_EncodePlane(plane.data(), out);
  return std::vector<uint8_t>(out, out + n);
}

TEST(ReplayCodec, PlanesRoundTrip) {
  struct Case {
    const char* what;
    std::vector<uint8_t> plane;
    std::vector<uint8_t> chunk;  // empty: only the round trip is checked
  } cases[] = {
      {"eight equal bytes", {7, 7, 7, 7, 7, 7, 7, 7}, {4, 0xFF, 8, 7}},
      {"eight different bytes", {1, 2, 3, 4, 5, 6, 7, 8}, {9, 1, 2, 3, 4, 5, 6, 7, 8}},
      {"two runs", {5, 5, 5, 9, 9, 9, 9, 1}, {8, 0xFF, 3, 5, 0xFF, 4, 9, 1}},
      {"pairs stay bytes", {3, 3, 4, 4, 3, 3, 4, 4}, {9, 3, 3, 4, 4, 3, 3, 4, 4}},
      {"a lone 0xFF is a run", {1, 0xFF, 2, 3, 4, 5, 6, 7}, {11, 1, 0xFF, 1, 0xFF, 2, 3, 4, 5, 6, 7}},
      {"0xFF between others", {0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0}, {}},
      {"zeros", {0, 0, 0, 0, 0, 0, 0, 0}, {4, 0xFF, 8, 0}},
  };
  for (const Case& k : cases) {
    const std::vector<uint8_t> chunk = Encode(k.plane);
    if (!k.chunk.empty()) {
      EXPECT_EQ(chunk, k.chunk) << k.what;
    }
    uint8_t back[8] = {};
    size_t used = 0;
    ASSERT_TRUE(Replay_DecodeChunk(chunk.data(), chunk.size(), back, &used)) << k.what;
    EXPECT_EQ(used, chunk.size()) << k.what;
    EXPECT_EQ(std::vector<uint8_t>(back, back + 8), k.plane) << k.what;
  }
  // Every plane of a pseudo-random stream of small alphabets comes back.
  uint32_t s = 12345;
  for (int i = 0; i < 2000; ++i) {
    std::vector<uint8_t> plane(8);
    for (uint8_t& b : plane) {
      s = s * 1103515245u + 12345u;
      const uint8_t pick[4] = {0, 0x40, 0x7F, 0xFF};
      b = pick[(s >> 16) & 3];
    }
    const std::vector<uint8_t> chunk = Encode(plane);
    uint8_t back[8] = {};
    size_t used = 0;
    ASSERT_TRUE(Replay_DecodeChunk(chunk.data(), chunk.size(), back, &used));
    ASSERT_EQ(std::vector<uint8_t>(back, back + 8), plane);
  }
}

TEST(ReplayCodec, MalformedChunksAreRefused) {
  struct Case {
    const char* what;
    std::vector<uint8_t> chunk;
    size_t avail;  // 0: the chunk's size
  } cases[] = {
      {"nothing to read", {}, 0},
      {"length 0", {0, 1, 2}, 0},
      {"length 1", {1}, 0},
      {"longer than what is there", {9, 1, 2, 3, 4, 5, 6, 7, 8}, 5},
      {"longer than any chunk", {200, 1, 2, 3}, 0},
      {"a run of 0", {5, 0xFF, 0, 1, 7}, 0},
      {"a run past 8 bytes", {7, 1, 2, 0xFF, 7, 9, 9}, 0},
      {"a marker without its count and byte", {4, 1, 2, 0xFF}, 0},
      {"fewer than 8 bytes", {5, 1, 2, 3, 4}, 0},
      {"more than 8 bytes", {10, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 0},
  };
  for (const Case& k : cases) {
    uint8_t plane[8] = {};
    size_t used = 0;
    const size_t avail = k.avail ? k.avail : k.chunk.size();
    EXPECT_FALSE(Replay_DecodeChunk(k.chunk.data(), avail, plane, &used)) << k.what;
  }
}

// A car as the replay's slot sees it: a human with its set-up record.
struct FakeHuman {
  Car_tObj car{};
  explicit FakeHuman(int32_t index) {
    car.humanIndex = index;
    car.carNumber = index;
    car.kind = kCarHuman | kCarRacer;
    car.setup = &gGameSetup.cars[index];
  }
  // Records (or plays back) one frame; returns the frame the car then uses.
  ControlState Step(ControlState f) {
    car.controlFrame = f.Pack();
    Replay_CarCallback(&car);
    return ControlState::Unpack(car.controlFrame);
  }
};

class ReplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clear_errors();
    clear_warnings();
    GameSetup_ClearBlock();
    gCarLists = CarLists{};
    gGameSetup.replay = 0;
    Replay_Start();
    Replay_Restart();
  }
  void TearDown() override {
    gCarLists = CarLists{};
    Replay_SetMode(kReplayRecording);
    GameSetup_ClearBlock();
    CarSim_SetRaceTick(0);
  }
  static void StartPlayback() {
    Replay_SetMode(kReplayPlaying);
    Replay_Restart();
  }
};

TEST_F(ReplayTest, FramesAreClampedAsRecordedAndReadBackTheSame) {
  FakeHuman h(0);
  gGameSetup.cars[0].rampG = 1;
  const ControlState sent[8] = {{0x28, -63, 10, 0}, {0, -100, 255, 255}, {0x03, 127, 127, 128},
                                {0x08, 63, 0, 127},  {0, 0, 126, 0},     {0xF8, -64, 1, 2},
                                {0, 5, 5, 5},        {0x13, -1, 200, 3}};
  const ControlState used[8] = {{0x28, -63, 10, 0}, {0, -63, 127, 127}, {0x03, 63, 127, 127},
                                {0x08, 63, 0, 127},  {0, 0, 126, 0},    {0xF8, -63, 1, 2},
                                {0, 5, 5, 5},        {0x13, -1, 127, 3}};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(h.Step(sent[i]), used[i]) << i;
  EXPECT_EQ(Replay_Image().buffer[0], 1);  // steering -63 + 64
  EXPECT_EQ(Replay_Image().buffer[1], 1);
  gGameSetup.cars[0].rampG = 0;
  StartPlayback();
  for (int i = 0; i < 8; ++i) EXPECT_EQ(h.Step(ControlState{0x50, 9, 9, 9}), used[i]) << i;
  EXPECT_EQ(gGameSetup.cars[0].rampG, 1);  // the flag comes back from the replay
  EXPECT_EQ(Replay_Mode(), kReplayPlaying);
  // The data ends: frames of zeros from then on.
  EXPECT_EQ(h.Step(ControlState{0x50, 9, 9, 9}), ControlState{});
  EXPECT_EQ(Replay_Mode(), kReplayPlaybackEnded);
}

TEST_F(ReplayTest, ThousandFramesFillHundredTwentyFiveBlocks) {
  FakeHuman h(0);
  for (int i = 0; i < 1000; ++i) h.Step(ControlState{0, 4, 100, 0});
  // Constant planes: 8 bytes of plane 0 and three chunks of 4 bytes.
  EXPECT_EQ(Replay_WritePosition(), size_t(125 * 20));
  EXPECT_EQ(Replay_Image().buffer[125 * 20], 0);
}

TEST_F(ReplayTest, AFullBufferStopsRecordingAtTheBlockBefore) {
  FakeHuman h(0);
  CarSim_SetRaceTick(777);
  // Blocks of 20 bytes are written while 128 bytes are left before the
  // buffer's last byte: 5114 blocks.
  int frames = 0;
  while (Replay_Mode() == kReplayRecording && frames < 100000) {
    h.Step(ControlState{0, 4, 100, 0});
    ++frames;
  }
  EXPECT_EQ(frames, 5115 * 8);
  EXPECT_EQ(Replay_Mode(), kReplayRecordingFull);
  EXPECT_EQ(Replay_WritePosition(), size_t(5114 * 20));
  EXPECT_EQ(Replay_Image().finalTick, 777);
  EXPECT_EQ(Replay_Image().buffer[5114 * 20], 0);
  // Recording has stopped: the frame is still clamped, nothing is written.
  EXPECT_EQ(h.Step(ControlState{0, -90, 100, 0}).steering, -63);
  EXPECT_EQ(Replay_WritePosition(), size_t(5114 * 20));
  StartPlayback();
  int played = 0;
  while (Replay_Mode() == kReplayPlaying && played < 100000) {
    h.Step(ControlState{});
    ++played;
  }
  EXPECT_EQ(played, 5114 * 8 + 1);
}

TEST_F(ReplayTest, APlaybackReachesTheLastFramesOfAnUnfinishedBlock) {
  FakeHuman a(0), b(1);
  for (int i = 0; i < 13; ++i) {
    a.Step(ControlState{0, int8_t(i), 1, 0});
    b.Step(ControlState{0, int8_t(-i), 2, 0});
  }
  StartPlayback();
  for (int i = 0; i < 13; ++i) {
    EXPECT_EQ(a.Step(ControlState{}).steering, i);
    EXPECT_EQ(b.Step(ControlState{}).steering, -i);
  }
  EXPECT_EQ(Replay_Mode(), kReplayPlaying);
}

TEST_F(ReplayTest, MalformedFramesEndThePlaybackWithoutReadingPastTheBuffer) {
  // A valid image of two blocks, then one corruption per row.
  FakeHuman h(0);
  for (int i = 0; i < 16; ++i) h.Step(ControlState{0, int8_t(i), 50, 0});
  const ReplayImage good = Replay_Image();
  const size_t block = Replay_WritePosition() / 2;
  // Blocks of 20 bytes (plane 0, three chunks of 8 equal bytes) from the
  // buffer's start; `last` bytes of the final one are replaced.
  const uint8_t kBlock[20] = {64, 64, 64, 64, 64, 64, 64, 64, 4, 0xFF, 8, 1, 4, 0xFF, 8, 2, 4, 0xFF, 8, 3};
  auto fill = [&](uint8_t* buf) {
    for (size_t pos = 0; pos + 20 <= kReplayBufferSize; pos += 20) std::memcpy(buf + pos, kBlock, 20);
  };
  struct Case {
    const char* what;
    void (*poke)(uint8_t* buf, size_t block);
    bool filled;
    int frames;  // frames played before the data ends
    bool reported;
  } cases[] = {
      {"chunk length 1", [](uint8_t* b, size_t) { b[8] = 1; }, false, 0, true},
      {"chunk length 200", [](uint8_t* b, size_t) { b[8] = 200; }, false, 0, true},
      {"the second block's run is longer than a plane",
       [](uint8_t* b, size_t k) { b[k + 10] = 9; }, false, 8, true},
      {"an end byte after the first block", [](uint8_t* b, size_t k) { b[k] = 0; }, false, 8, false},
      {"blocks up to the buffer's last byte, no end byte", [](uint8_t*, size_t) {}, true, 5120 * 8, false},
      {"the last block's chunk runs past the buffer",
       [](uint8_t* b, size_t) { b[kReplayBufferSize - 4] = 9; }, true, 5119 * 8, true},
  };
  for (const Case& k : cases) {
    clear_errors();
    clear_warnings();
    Replay_Image() = good;
    if (k.filled) fill(Replay_Image().buffer);
    k.poke(Replay_Image().buffer, block);
    StartPlayback();
    int played = 0;
    while (Replay_Mode() == kReplayPlaying && played < 100000) {
      h.Step(ControlState{});
      ++played;
    }
    EXPECT_EQ(played - 1, k.frames) << k.what;
    EXPECT_EQ(warning_contains("malformed"), k.reported) << k.what;
  }
}

TEST_F(ReplayTest, FileImagesAreCheckedAsTheyAreRead) {
  ReplayImage image{};
  std::snprintf(image.setup.trackName, sizeof image.setup.trackName, "stadium");
  image.setup.numLaps = 3;
  image.finalTick = 4242;
  image.buffer[0] = 77;
  const std::vector<uint8_t> bytes = Replay_ImageBytes(image);
  ASSERT_EQ(bytes.size(), kReplayImageSize);

  ReplayImage back{};
  ASSERT_TRUE(Replay_ImageFromBytes(bytes.data(), bytes.size(), &back));
  EXPECT_STREQ(back.setup.trackName, "stadium");
  EXPECT_EQ(back.setup.numLaps, 3);
  EXPECT_EQ(back.finalTick, 4242);
  EXPECT_EQ(back.buffer[0], 77);

  // Longer files: the image only.  Shorter buffers: zeros after the end.
  std::vector<uint8_t> longer = bytes;
  longer.resize(bytes.size() + 5000, 0xEE);
  EXPECT_TRUE(Replay_ImageFromBytes(longer.data(), longer.size(), &back));
  std::vector<uint8_t> shorter(bytes.begin(), bytes.begin() + kGameSetupBlockSize + 4 + 1);
  std::memset(back.buffer, 0xAA, sizeof back.buffer);
  EXPECT_TRUE(Replay_ImageFromBytes(shorter.data(), shorter.size(), &back));
  EXPECT_EQ(back.buffer[0], 77);
  EXPECT_EQ(back.buffer[1], 0);
  EXPECT_EQ(back.buffer[kReplayBufferSize - 1], 0);

  // Texts without their NUL are cut.
  std::vector<uint8_t> texts = bytes;
  std::memset(texts.data() + offsetof(GameSetupBlock, trackName), 'A', sizeof image.setup.trackName);
  std::memset(texts.data() + kGameSetupRaceSize + offsetof(GameSetupCar, driverName), 'B',
              sizeof image.setup.cars[0].driverName);
  ASSERT_TRUE(Replay_ImageFromBytes(texts.data(), texts.size(), &back));
  EXPECT_EQ(std::strlen(back.setup.trackName), sizeof back.setup.trackName - 1);
  EXPECT_EQ(std::strlen(back.setup.cars[0].driverName), sizeof back.setup.cars[0].driverName - 1);

  // Too short for the set-up block and the final tick.
  clear_errors();
  clear_warnings();
  EXPECT_FALSE(Replay_ImageFromBytes(bytes.data(), kGameSetupBlockSize + 3, &back));
  EXPECT_TRUE(warning_contains("Replay_Load"));
  EXPECT_FALSE(Replay_ImageFromBytes(nullptr, 0, &back));
}

// The replay file in the save folder of a temporary installation.
class ReplayFileTest : public ReplayTest {
 protected:
  void SetUp() override {
    dir_ = temp_.str();
    old_ = fs::current_path();
    fs::current_path(dir_);
    fs::create_directories("save");
    // The track and the car model the races below name are installed.
    fs::create_directories("tracks");
    fs::create_directories("cars");
    std::ofstream("tracks/stadium.crp") << "a pack";
    std::ofstream("cars/refcar.crp") << "a pack";
    std::string install;
    for (int i = 0; i < kInstallPathCount; ++i) {
      char tag[8];
      std::snprintf(tag, sizeof tag, "D%02d", i);
      const char* folder = i == kInstallPathSave ? "save/"
                           : i == kTrackFolder  ? "tracks/"
                           : i == kCarFolder    ? "cars/"
                                                : "";
      install += std::string(tag) + folder + "\n";
    }
    InstallPaths_Parse(install);
    CarData_SetPathSource(&InstallPaths_Get);
    ReplayTest::SetUp();
    App_CapturePrint(true);
  }
  void TearDown() override {
    App_CapturePrint(false);
    ReplayTest::TearDown();
    std::memset(Replay_FileName(), 0, sizeof(ReplayFileName));
    CarData_SetPathSource(nullptr);
    InstallPaths_Free();
    fs::current_path(old_);
  }
  static constexpr int kTrackFolder = 6, kCarFolder = 24;
  // A set-up the race accepts.
  static void RaceableSetup(int32_t laps) {
    GameSetup_ClearBlock();
    std::snprintf(gGameSetup.trackName, sizeof gGameSetup.trackName, "stadium");
    for (GameSetupCar& c : gGameSetup.cars) std::snprintf(c.fileName, sizeof c.fileName, "refcar");
    gGameSetup.numLaps = laps;
    gGameSetup.numCars = 2;
    gGameSetup.numPlayerRaceCars = 1;
    gGameSetup.cars[0].carClass = 1;
    gGameSetup.cars[1].carClass = 2;
    gGameSetup.cars[1].startingPos = 1;
  }
  testing_support::TempDir temp_{"replay"};
  std::string dir_;
  fs::path old_;
};

TEST_F(ReplayFileTest, SavedRaceIsLoadedWithThisMachinesSettings) {
  RaceableSetup(5);
  gGameSetup.width = 1024;
  gGameSetup.musicLevel = 99;
  gRace.tick = 321;
  Replay_Start();
  Replay_Restart();
  FakeHuman h(0);
  for (int i = 0; i < 8; ++i) h.Step(ControlState{0, int8_t(3 * i), 60, 0});
  Replay_Save();
  EXPECT_NE(App_TakePrinted().find("FINAL GAMETICK=321"), std::string::npos);
  ASSERT_EQ(fs::file_size("save/replay.rpl"), kReplayImageSize);
  EXPECT_TRUE(Replay_SaveAs("mine.rpl"));
  EXPECT_TRUE(fs::exists("save/mine.rpl"));
  for (const char* bad : {"../mine.rpl", "/tmp/mine.rpl", "sub/mine.rpl", "", ".hidden"}) {
    clear_errors();
    clear_warnings();
    EXPECT_FALSE(Replay_SaveAs(bad)) << bad;
    EXPECT_TRUE(error_contains("plain file name")) << bad;
  }
  EXPECT_FALSE(fs::exists("mine.rpl"));

  // This machine: another display, other levels, another race set up.
  RaceableSetup(2);
  gGameSetup.width = 640;
  gGameSetup.musicLevel = 10;
  gGameSetup.replay = 2;
  std::snprintf(Replay_FileName(), sizeof(ReplayFileName), "mine.rpl");
  Replay_Start();
  EXPECT_EQ(Replay_Mode(), kReplayPlaying);
  EXPECT_EQ(gGameSetup.numLaps, 5);
  EXPECT_EQ(gGameSetup.replay, 2);
  EXPECT_EQ(gGameSetup.width, 640);
  EXPECT_EQ(gGameSetup.musicLevel, 10);
  EXPECT_EQ(Replay_Image().finalTick, 321);
  Replay_Restart();
  for (int i = 0; i < 8; ++i) EXPECT_EQ(h.Step(ControlState{}).steering, 3 * i);
}

TEST_F(ReplayFileTest, NamesAndSetUpsThatCannotBePlayedFallBack) {
  RaceableSetup(4);
  Replay_Start();
  Replay_Save();  // replay.rpl: a 4-lap race
  RaceableSetup(1);
  gGameSetup.replay = 2;
  // A name outside the save folder is refused; replay.rpl is played.
  clear_errors();
  clear_warnings();
  std::snprintf(Replay_FileName(), sizeof(ReplayFileName), "../replay.rpl");
  Replay_Start();
  EXPECT_TRUE(warning_contains("not a plain file name"));
  EXPECT_EQ(Replay_Mode(), kReplayPlaying);
  EXPECT_EQ(gGameSetup.numLaps, 4);

  // A replay whose set-up cannot be raced leaves the race as set up.
  ReplayImage bad = Replay_Image();
  bad.setup.numLaps = 0;
  const std::vector<uint8_t> bytes = Replay_ImageBytes(bad);
  std::ofstream("save/bad.rpl", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                          std::streamsize(bytes.size()));
  RaceableSetup(1);
  gGameSetup.replay = 2;
  std::snprintf(Replay_FileName(), sizeof(ReplayFileName), "bad.rpl");
  clear_warnings();
  Replay_Start();
  EXPECT_TRUE(warning_contains("NUM_LAPS"));
  EXPECT_EQ(Replay_Mode(), kReplayRecording);
  EXPECT_EQ(gGameSetup.replay, 0);
  EXPECT_EQ(gGameSetup.numLaps, 1);

  // Nor does one whose track or car is not installed here, or whose names
  // would lead out of the data folders: the reason is said.
  const struct {
    const char *track, *car, *why;
  } notHere[] = {
      {"nosuchtrack", "refcar", "its track \"nosuchtrack\" is not installed"},
      {"../stadium", "refcar", "its track \"../stadium\" is not installed"},
      {"stadium", "nosuchcar", "its car \"nosuchcar\" is not installed"},
      {"stadium", "/etc/passwd", "its car \"/etc/passwd\" is not installed"},
      {"stadium", "refcar.crp", nullptr},  // a model named with its extension is installed
  };
  for (const auto& n : notHere) {
    SCOPED_TRACE(n.car);
    ReplayImage other = Replay_Image();
    other.setup.numLaps = 3;
    std::snprintf(other.setup.trackName, sizeof other.setup.trackName, "%s", n.track);
    std::snprintf(other.setup.cars[1].fileName, sizeof other.setup.cars[1].fileName, "%s", n.car);
    const std::vector<uint8_t> b = Replay_ImageBytes(other);
    std::ofstream("save/other.rpl", std::ios::binary).write(reinterpret_cast<const char*>(b.data()),
                                                              std::streamsize(b.size()));
    std::string why;
    EXPECT_EQ(Replay_CheckFile("other.rpl", &why), n.why == nullptr) << why;
    if (n.why) {
      EXPECT_EQ(why, n.why);
    }
    RaceableSetup(1);
    gGameSetup.replay = 2;
    std::snprintf(Replay_FileName(), sizeof(ReplayFileName), "other.rpl");
    clear_errors();
    clear_warnings();
    Replay_Start();
    EXPECT_TRUE(testing_support::errors().empty());
    EXPECT_EQ(Replay_Mode(), n.why ? kReplayRecording : kReplayPlaying);
    EXPECT_EQ(gGameSetup.numLaps, n.why ? 1 : 3);
    if (n.why) {
      EXPECT_TRUE(warning_contains("is not installed"));
    }
  }

  // No file at all: the race runs and records.
  fs::remove("save/replay.rpl");
  std::snprintf(Replay_FileName(), sizeof(ReplayFileName), "missing.rpl");
  gGameSetup.replay = 2;
  App_TakePrinted();
  Replay_Start();
  EXPECT_EQ(Replay_Mode(), kReplayRecording);
  EXPECT_NE(App_TakePrinted().find("No Replay file found!!!!"), std::string::npos);
}

// A file of the save folder whose name is no plain file name of at most 63
// characters cannot be played: the reason given is the name's, whether or
// not the file is a good replay.
TEST_F(ReplayFileTest, ANameThatCannotNameAReplayIsRefusedForItsName) {
  RaceableSetup(3);
  Replay_Start();
  Replay_Save();
  const std::vector<uint8_t> good = Replay_ImageBytes(Replay_Image());
  const std::string fits = std::string(59, 'r') + ".rpl";  // 63 characters
  const struct {
    std::string name;
    const char* why;  // null: played
  } rows[] = {
      {"my race.rpl", "its name is not a plain file name (letters, digits, '_', '-' and '.')"},
      {"r" + fits, "its name is longer than 63 characters"},
      {fits, nullptr},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    std::ofstream("save/" + r.name, std::ios::binary)
        .write(reinterpret_cast<const char*>(good.data()), std::streamsize(good.size()));
    std::string why;
    EXPECT_EQ(Replay_CheckFile(r.name.c_str(), &why), r.why == nullptr) << why;
    if (r.why) {
      EXPECT_EQ(why, r.why);
    }
  }
}

TEST_F(ReplayTest, PlaybackCommands) {
  FakeHuman a(0), b(1);
  gCarLists.humans[0] = &a.car;
  gCarLists.humans[1] = &b.car;
  gCarLists.humanCount = 2;
  std::snprintf(gGameSetup.trackName, sizeof gGameSetup.trackName, "stadium");
  StartPlayback();
  RaceCamera_View().locked = 0;

  struct Case {
    int32_t command;
    int32_t speed;
    bool pause, stop, exit;
  } steps[] = {
      {3, 2, true, false, false},  {3, 2, false, false, false}, {5, 3, false, false, false},
      {6, 1, false, false, false}, {7, 0, false, false, false}, {4, 2, false, false, false},
      {2, 2, false, true, false},  {1, 2, false, true, true},
  };
  for (const Case& k : steps) {
    Replay_Command(k.command);
    EXPECT_EQ(Replay_Speed(), k.speed) << k.command;
    EXPECT_EQ(Replay_PauseToggle(), k.pause) << k.command;
    EXPECT_EQ(Replay_StopRequest(), k.stop) << k.command;
    EXPECT_EQ(gGameSetup.replayExitRequest != 0, k.exit) << k.command;
  }

  // Cameras: entry 11 is stepped over off the skid pad; the others become
  // the view's mode.
  const int32_t modes[] = {10, 8, 9, 6, 4, 15, 0};
  const int32_t indices[] = {1, 3, 4, 5, 6, 7, 8};
  for (int i = 0; i < 7; ++i) {
    Replay_Command(8);
    EXPECT_EQ(Replay_CameraIndex(), indices[i]);
    EXPECT_EQ(RaceCamera_View().mode, modes[i]);
  }
  // Viewed car: next and previous human, wrapping; the camera follows it.
  EXPECT_EQ(Replay_ViewedCar(), 0);
  Replay_Command(9);
  EXPECT_EQ(Replay_ViewedCar(), 1);
  EXPECT_EQ(RaceCamera_View().targetCar, 1);
  Replay_Command(9);
  EXPECT_EQ(Replay_ViewedCar(), 0);
  Replay_Command(10);
  EXPECT_EQ(Replay_ViewedCar(), 1);

  // Play: the race runs again as the playback of what was recorded.
  gRace.runAgain = 0;
  Replay_Command(0);
  EXPECT_EQ(gRace.runAgain, 1);
  EXPECT_EQ(Replay_Mode(), kReplayPlaying);
  EXPECT_EQ(gGameSetup.replay, 2);
  EXPECT_EQ(gGameSetup.replayExitRequest, 0);
  gRace.runAgain = 0;
}

// A race of reference cars recorded with scripted frames (the extremes
// included), then played back from a restart with other frames offered:
// every tick's state equals the recorded one.
TEST_F(ReplayTest, APlaybackDrivesTheRecordedRace) {
  tools::CarTestRace race("stadium");
  ASSERT_TRUE(race.ready);
  race.SetCars(2);
  gGameSetup.cars[0].rampS = 1;
  Replay_Start();
  Replay_Restart();
  ASSERT_TRUE(race.Start(false));
  constexpr int kTicks = 448 + 900;
  auto frame = [](int tick) {
    const int t = tick / 2;
    return ControlState{uint8_t(t % 97 == 0 ? 0x28 : 0), int8_t((t * 7) % 255 - 127),
                        uint8_t(tick > 448 ? (t % 50 < 40 ? 255 : 60) : 0), uint8_t(t % 50 >= 45 ? 200 : 0)};
  };
  std::vector<uint32_t> recorded;
  std::vector<float> steer;  // the front wheels' drawn steer after each tick
  for (int i = 0; i < kTicks; ++i) {
    race.car(0)->controlFrame = frame(race.tick()).Pack();
    race.Tick();
    Replay_NoteTick(race.tick() - 1);
    recorded.push_back(Replay_StateHash());
    steer.push_back(race.car(0)->wheels[0].displayedSteer);
    steer.push_back(race.car(0)->wheels[1].displayedSteer);
  }
  ASSERT_NE(race.car(0)->replaySteer[0], 0.0f);
  const Vec3 end = race.car(0)->position;
  EXPECT_GT(race.car(0)->race.progress, race.car(0)->race.startLapFraction + 0.02f);  // it went somewhere

  gGameSetup.cars[0].rampS = 0;
  StartPlayback();
  race.Restart(false);
  // A restart starts the replay steering over.
  EXPECT_EQ(race.car(0)->replaySteer[0], 0.0f);
  EXPECT_EQ(race.car(0)->replaySteer[1], 0.0f);
  int differ = -1, steerDiffers = -1, steered = 0;
  for (int i = 0; i < kTicks; ++i) {
    race.car(0)->controlFrame = ControlState{0, 40, 0, 126}.Pack();
    race.Tick();
    Replay_NoteTick(race.tick() - 1);  // as the race's tick ends
    if (differ < 0 && Replay_StateHash() != recorded[size_t(i)]) differ = i;
    // The playback leaves the recorded run's steering for the car drawing.
    const float* r = race.car(0)->replaySteer;
    if (steerDiffers < 0 && (r[0] != steer[2 * size_t(i)] || r[1] != steer[2 * size_t(i) + 1])) steerDiffers = i;
    steered += r[0] != 0.0f;
  }
  EXPECT_EQ(differ, -1);
  EXPECT_EQ(steerDiffers, -1);
  EXPECT_GT(steered, 100);
  EXPECT_EQ(race.car(0)->position.x, end.x);
  EXPECT_EQ(race.car(0)->position.z, end.z);
  EXPECT_EQ(gGameSetup.cars[0].rampS, 1);
  Car_DestroyAll(race.sc32, race.sc64);
}

}  // namespace
