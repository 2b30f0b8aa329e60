// The AI data files: decoding, personalities, glue scaling, the racing line
// and its fall-backs, tuning and the built-in driving parameters.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "game/common/ai/ai_data.h"
#include "game/common/app/setup_block.h"
#include "game/common/sim/car.h"
#include "game/common/sim/car_data.h"
#include "game/common/sim/car_objects.h"
#include "game/common/world/sim_path.h"
#include "tests/common/error_capture.h"
#include "tests/common/temp_dir.h"
#include "tools/lib/ai_writer.h"
#include "tools/lib/crp_writer.h"
#include "tools/lib/trackgen.h"

namespace fs = std::filesystem;
using testing_support::clear_errors;
using testing_support::clear_warnings;
using testing_support::error_contains;
using testing_support::warning_contains;

namespace {

TEST(AIDataDecoding, FixedPointWords) {
  // The fixed-point readers differ only in divisor: AI_Fixed16 divides by 65536 (81920 gives 1.25,
  // and a negative word keeps its sign), AI_Int1024 by 1024 (851 gives 0.8310547).
  EXPECT_NEAR(AI_Fixed16(8519), 0.1299896f, 1e-7f);
  EXPECT_FLOAT_EQ(AI_Int1024(851), 0.8310547f);
  EXPECT_FLOAT_EQ(AI_Int1024(52428), 51.19921875f);
  EXPECT_FLOAT_EQ(AI_Fixed16(-65536), -1.0f);
  EXPECT_FLOAT_EQ(AI_Fixed16(81920), 1.25f);
}

TEST(AIDataDecoding, BuiltInDrivingParameters) {
  const std::vector<uint8_t>& block = AI_DriveParamsBlock();
  // The size is pinned at 27 four-byte words, 108 bytes, so a change to the built-in block has to
  // be matched here and in the reader.
  ASSERT_EQ(block.size(), 27u * 4u);
  AIDriveParams p{};
  ASSERT_TRUE(AI_ReadDriveParams(block.data(), block.size(), &p));
  EXPECT_EQ(p.reverseLookNodes, 4);
  EXPECT_EQ(p.minLookAhead, 12);
  EXPECT_EQ(p.maxLookAhead, 30);
  const float normal[11] = {8, 32, 8, 24, 1.25f, 51.19921875f, 5, 51.19921875f, 20, 0.1299896f, 0.8310547f};
  const float manoeuvre[11] = {0, 16, 8, 24, 0.625f, 51.19921875f, 10, 51.19921875f, 10, 0.3199921f, 0.8310547f};
  // Each set is walked as 11 consecutive floats starting at lateralGain, so these tables depend on
  // the member order. A member added or moved within those 11 shifts every comparison after it.
  const float* n = &p.normal.lateralGain;
  const float* m = &p.manoeuvre.lateralGain;
  for (int i = 0; i < 11; ++i) {
    EXPECT_NEAR(n[i], normal[i], 1e-5f) << i;
    EXPECT_NEAR(m[i], manoeuvre[i], 1e-5f) << i;
  }
  clear_errors();
  clear_warnings();
  // One word too few is enough for the reader to refuse the block and report an error.
  EXPECT_FALSE(AI_ReadDriveParams(block.data(), block.size() - 4, &p));
  EXPECT_TRUE(error_contains("AI_ReadDriveParams - "));
}

TEST(AIPersonality, IndexWordsSelectTheBuiltInValues) {
  // Each word is an index into a small table of built-in values, not a value itself. Words left at
  // zero select entry 0, which is a valid choice.
  int32_t idx[14] = {};
  idx[2] = 3;
  idx[3] = 2;
  idx[4] = 0;
  idx[9] = 1;
  float rec[21];
  ASSERT_TRUE(AI_DecodePersonality(idx, rec));
  EXPECT_FLOAT_EQ(rec[kAIPersLookDistance], 250.0f);
  const float bias[4] = {-2, 0, 1, 2};
  for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(rec[kAIPersBias0 + k], bias[k]);
  EXPECT_FLOAT_EQ(rec[kAIPersRedrawDivisor], 40.0f);
  EXPECT_FLOAT_EQ(rec[kAIPersBraking], 0.85f);
  EXPECT_FLOAT_EQ(rec[kAIPersRampFloor], 0.4f);
  EXPECT_FLOAT_EQ(rec[kAIPersRampRate], 0.0009375f);
  // Indices outside the tables read as 0 and are reported by the caller.
  idx[2] = 4;
  // The bad indices cover one past the end (4), one below the start (-1) and one so large that
  // multiplying it by a four-byte element size would wrap to 0 in 32 bits.
  idx[3] = -1;
  idx[4] = 1 << 30;
  EXPECT_FALSE(AI_DecodePersonality(idx, rec));
  EXPECT_FLOAT_EQ(rec[kAIPersLookDistance], 90.0f);
  EXPECT_FLOAT_EQ(rec[kAIPersBias0], 0.0f);
  // 0.85 is also what index 0 gave above, so the huge index really was read as 0.
  EXPECT_FLOAT_EQ(rec[kAIPersBraking], 0.85f);
  // A number above the range folds back instead of stopping at the highest: 7 becomes 2 although 4
  // is accepted as it stands. Negative numbers become 0.
  EXPECT_EQ(AI_PersonalityIndex(7), 2);
  EXPECT_EQ(AI_PersonalityIndex(4), 4);
  EXPECT_EQ(AI_PersonalityIndex(-3), 0);
}

// A data folder and a race of bare cars.
class AIFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tmp_.str();
    CarData_ClearFolders();
    // Both folder numbers point at the one temporary directory, so a file written by Save is found
    // whichever of the two a loader uses.
    CarData_SetFolder(2, (dir_ + "/").c_str());
    CarData_SetFolder(17, (dir_ + "/").c_str());
    GameSetup_ClearBlock();
    gCarLists = CarLists{};
    clear_errors();
    clear_warnings();
  }
  void TearDown() override {
    AIDataRecords_FreeLineSpeed();
    AI_FreeTuning();
    SimPath_Destroy();
    // The lists hold raw pointers to cars owned by the fixture, so they are emptied before those
    // cars are destroyed.
    gCarLists = CarLists{};
    CarData_ClearFolders();
  }
  void Save(const std::string& name, const std::vector<uint8_t>& bytes) {
    ASSERT_TRUE(TOOLS_savebytes(dir_ + "/" + name, bytes));
  }
  // Setups and cars are allocated one by one, so the raw pointers in gCarLists and c->setup stay
  // valid when the vectors grow. An opponent goes into two lists; a car of another kind only into
  // the list of all cars.
  Car_tObj* Add(int32_t kind, int32_t personality) {
    setups_.push_back(std::make_unique<GameSetupCar>());
    cars_.push_back(std::make_unique<Car_tObj>());
    Car_tObj* c = cars_.back().get();
    c->setup = setups_.back().get();
    c->setup->personality = personality;
    c->kind = kind;
    gCarLists.all[gCarLists.allCount++] = c;
    if (kind & kCarOpponent) gCarLists.opponents[gCarLists.opponentCount++] = c;
    return c;
  }
  testing_support::TempDir tmp_{"aidata"};
  std::string dir_;
  std::vector<std::unique_ptr<GameSetupCar>> setups_;
  std::vector<std::unique_ptr<Car_tObj>> cars_;
};

TEST_F(AIFiles, PersonalitiesScriptsAndTheirCars) {
  std::vector<tools::AIPersonalityRow> rows(9);
  rows[2][2] = 3;  // personality 2 looks 250 m
  Save("prsonal.bin", tools::AIPersonalityBytes(rows));
  tools::AIScriptTable steps = tools::SampleAIScripts();
  // Steps lie flat, 7 kinds to a set and 4 steps to a kind, so this is step (2 * 7 + 3) * 4 + 1 =
  // 69.
  steps[(2 * 7 + 3) * 4 + 1] = {9, 17};  // set 2, kind 3, step 1
  Save("scripts.bin", tools::AIScriptBytes(steps));
  Save("glue.bin", tools::AIGlueBytes(std::vector<float>(21, 1.0f)));
  // Personality 7 folds to 2, the row changed above, while -4 falls to 0 and has to be reported.
  Car_tObj* a = Add(kCarHuman, 7);
  Car_tObj* b = Add(kCarOpponent, -4);
  AI_LoadPersonalities();
  EXPECT_EQ(a->ai.personality, 2);
  EXPECT_EQ(a->ai.personalityRecord, AI_PersonalityRecord(2));
  EXPECT_FLOAT_EQ(a->ai.personalityRecord[kAIPersLookDistance], 250.0f);
  EXPECT_EQ(a->ai.eventMemory.scriptSet, 2);
  EXPECT_EQ(AI_Script(2, 3)->bits[1], 9);
  EXPECT_EQ(AI_Script(2, 3)->durations[1], 17);
  EXPECT_EQ(b->ai.personality, 0);
  EXPECT_TRUE(warning_contains(".PERSONALITY -4"));
}

TEST_F(AIFiles, MissingOrShortFilesFallBackAndSayWhich) {
  Save("prsonal.bin", std::vector<uint8_t>(40, 0));
  Add(kCarHuman, 1);
  AI_LoadPersonalities();
  EXPECT_TRUE(warning_contains("\"prsonal.bin\" is short"));
  EXPECT_TRUE(warning_contains("\"scripts.bin\" is missing"));
  EXPECT_TRUE(warning_contains("\"glue.bin\" is missing"));
  // 160 and 1.0 come from the built-in personality. Had the zero bytes been decoded as indices,
  // the result would be 90 and 0.85.
  EXPECT_FLOAT_EQ(AI_PersonalityRecord(1)[kAIPersLookDistance], 160.0f);
  EXPECT_FLOAT_EQ(AI_PersonalityRecord(1)[kAIPersBraking], 1.0f);
  for (int i = 0; i < kAIGlueValues; ++i) EXPECT_FLOAT_EQ(AI_GlueValues()[i], 1.0f);
  // Bad index words in a whole file.
  clear_errors();
  clear_warnings();
  std::vector<tools::AIPersonalityRow> rows(9);
  // No car here uses personality 4, so the warning shows that rows are checked even when no car
  // needs them.
  rows[4][9] = 7;
  Save("prsonal.bin", tools::AIPersonalityBytes(rows));
  AI_LoadPersonalities();
  EXPECT_TRUE(warning_contains("outside 0..3"));
}

TEST_F(AIFiles, GlueValuesScaledWhenTheRaceHasCops) {
  std::vector<float> glue(21, 1.0f);
  glue[0] = 1.2f;
  glue[2] = 0.5f;
  Save("glue.bin", tools::AIGlueBytes(glue));
  // A value found nowhere in "glue.bin" tells which of the two files was read.
  std::vector<float> other(21, 3.0f);
  Save("hhglue.bin", tools::AIGlueBytes(other));
  Add(kCarHuman, 0);
  Add(kCarOpponent, 0);
  Add(kCarOpponent, 0);
  AI_LoadPersonalities();
  EXPECT_FLOAT_EQ(AI_GlueValues()[0], 1.2f);
  EXPECT_FLOAT_EQ(AI_GlueValues()[1], 1.0f);
  EXPECT_FLOAT_EQ(AI_GlueValues()[2], 0.5f);
  gGameSetup.cops = 1;
  AI_LoadPersonalities();
  // With cops the values move away from 1: 1.2 grows to 1.38, 0.5 shrinks to 0.425, and exactly 1
  // stays.
  EXPECT_FLOAT_EQ(AI_GlueValues()[0], 1.2f * 1.15f);
  EXPECT_FLOAT_EQ(AI_GlueValues()[1], 1.0f);
  EXPECT_FLOAT_EQ(AI_GlueValues()[2], 0.5f * 0.85f);
  // One opponent in race type 0 or 1 reads "hhglue.bin".
  gGameSetup.cops = 0;
  gCarLists.opponentCount = 1;
  // Cops are off again, so the 3.0 expected below arrives unscaled.
  gGameSetup.raceType = 1;
  AI_LoadPersonalities();
  EXPECT_FLOAT_EQ(AI_GlueValues()[0], 3.0f);
  gGameSetup.raceType = 2;
  AI_LoadPersonalities();
  EXPECT_FLOAT_EQ(AI_GlueValues()[0], 1.2f);
}

TEST_F(AIFiles, TuningFillsTheWeatherTableAndTheSkillWord) {
  Save("tuning.bin", tools::AITuningBytes(0.5f, 12345));
  gGameSetup.raceType = 0;
  Car_tObj* o = Add(kCarOpponent, 0);
  o->setup->type = 3;
  AI_LoadTuning();
  ASSERT_NE(AI_WeatherTable(), nullptr);
  EXPECT_FLOAT_EQ(AI_WeatherTable()[0], 1.0f);
  // Entry 64 works out as 1 - 0.5 * 64 * 4 / 256 = 0.5.
  EXPECT_FLOAT_EQ(AI_WeatherTable()[64], 1.0f - 0.5f * 64 * 4 / 256);
  EXPECT_EQ(gGameSetup.aiReserved40, 12345);
  AI_FreeTuning();
  EXPECT_EQ(AI_WeatherTable(), nullptr);
  // A short file: reported, factors 1.0.
  std::vector<uint8_t> shortFile = tools::AITuningBytes(0.5f);
  // A single missing byte rejects the file: entry 64 reads 1.0 below, not the 0.5 its contents
  // would give.
  shortFile.resize(shortFile.size() - 1);
  Save("tuning.bin", shortFile);
  AI_LoadTuning();
  EXPECT_TRUE(warning_contains("\"tuning.bin\" is short"));
  EXPECT_FLOAT_EQ(AI_WeatherTable()[64], 1.0f);
}

TEST_F(AIFiles, RacingLineFromTheFileOrTheCentreLine) {
  TrackGenModel m;
  ASSERT_TRUE(TrackGen_Make("stadium", &m));
  SimPath_Create();
  // The path has to be built before the records load, because its node positions replace points
  // that are not believed.
  ASSERT_TRUE(SimPath_Get()->Build(m.nodes, m.sectionCounts));
  const int n = SimPath_Get()->nodeCount;
  strcpy(gGameSetup.trackName, "stadium");

  char name[64];
  ASSERT_TRUE(AI_LineSpeedFileName("stadium", 1, name));
  EXPECT_STREQ(name, "stadium1.lsp");
  // A track name that would lead out of the data folder gets no file name.
  EXPECT_FALSE(AI_LineSpeedFileName("../up", 0, name));

  std::vector<float> line = tools::AIRacingLine(m);
  ASSERT_EQ(line.size(), static_cast<size_t>(2 * n));
  line[20] = std::nanf("");  // node 10 not believed
  // This is only the z of node 15, and the NaN above only the x of node 10, yet both coordinates
  // of each node are replaced. 1.0e6 is finite, so it takes a distance check to catch it.
  line[31] = 1.0e6f;         // node 15 far from its node
  Save("stadium0.lsp", tools::AILineSpeedBytes(line));
  AIDataRecords_Create();
  AIDataRecords_LoadAll();
  AIDataRecord_LineSpeed_t* rec = AIDataRecords_LineSpeed();
  ASSERT_NE(rec, nullptr);
  EXPECT_TRUE(rec->fromFile);
  // Each node takes 8 bytes, an x and a z float, and the file has 4 bytes more.
  EXPECT_EQ(rec->dataSize, n * 8 + 4);
  float xz[2];
  rec->GetEntry(100, xz);
  EXPECT_FLOAT_EQ(xz[0], line[200]);
  EXPECT_FLOAT_EQ(xz[1], line[201]);
  for (int node : {10, 15}) {
    rec->GetEntry(node, xz);
    EXPECT_FLOAT_EQ(xz[0], m.nodes[static_cast<size_t>(node)].position.x);
    EXPECT_FLOAT_EQ(xz[1], m.nodes[static_cast<size_t>(node)].position.z);
  }
  EXPECT_TRUE(warning_contains("2 racing-line points"));
  rec->GetEntry(-5, xz);  // clamped
  rec->GetEntry(n + 50, xz);

  // Reverse: the other file, which is short.
  clear_errors();
  clear_warnings();
  gGameSetup.reverse = 1;
  Save("stadium1.lsp", std::vector<uint8_t>(100, 0));
  AIDataRecords_Create();
  AIDataRecords_LoadAll();
  // The record is fetched anew after the second Create; the pointer from the first load is not
  // used again.
  rec = AIDataRecords_LineSpeed();
  ASSERT_NE(rec, nullptr);
  EXPECT_STREQ(rec->fileName, "stadium1.lsp");
  EXPECT_FALSE(rec->fromFile);
  EXPECT_TRUE(warning_contains("the path's centre line is used"));
  AI_RacingLineAt(40, xz);
  EXPECT_FLOAT_EQ(xz[0], m.nodes[40].position.x);
  EXPECT_FLOAT_EQ(xz[1], m.nodes[40].position.z);
  AIDataRecords_FreeLineSpeed();
  EXPECT_EQ(AIDataRecords_LineSpeed(), nullptr);
  // Without a record the lookup goes to the path itself, so the path must still exist here.
  AI_RacingLineAt(40, xz);  // no record: the centre line
  EXPECT_FLOAT_EQ(xz[1], m.nodes[40].position.z);
}

}  // namespace
