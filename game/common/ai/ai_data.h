// The computer drivers' data files: the racing line of the track (a
// line-speed file per track and direction, held by a lazily loaded data
// record), the driver personalities and their reaction scripts, the glue
// values, the tuning file and the built-in traffic driving parameters.
//
// Files (folder prefixes from the install-path table):
//   "<entry 17><TRACK_NAME><REVERSE 0|1>.lsp"  4 bytes not read, then x, z
//       (floats) of the racing line at every sim-path node
//   "<entry 2>prsonal.bin"   word 0, then 9 rows of 14 index words (0..3)
//   "<entry 2>scripts.bin"   word 0, then 9 sets x 7 kinds x 4 steps of
//                            {bit number, duration}
//   "<entry 2>glue.bin", "hhglue.bin"  word 0, then 21 floats
//   "<entry 2>tuning.bin"    see AI_LoadTuning
// Every reader checks what it reads: a missing or short line-speed file
// falls back to the path's centre line, a missing or short personality,
// script, glue or tuning file to built-in values, and index words outside
// their tables to index 0; each fall-back is reported.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct Car_tObj;
struct UdffReader;

// ---- data records ----
class AIDataRecord_t {
 public:
  virtual ~AIDataRecord_t();
  virtual void Load();

  int32_t nodeCount = 0;
  int32_t dataSize = 0;            // nodeCount x 8 + 4
  char fileName[64] = {};
  std::vector<uint8_t> data;       // the loaded block
  const uint8_t* outsideData = nullptr;  // when set, used instead of the file
  int32_t noLoad = 0;
  int32_t slot = -1;               // index in the record table
};

class AIDataRecord_LineSpeed_t : public AIDataRecord_t {
 public:
  ~AIDataRecord_LineSpeed_t() override;
  void Load() override;
  // Takes the racing line from a block of `have` bytes (a file's bytes).
  void Parse(const uint8_t* bytes, size_t have);
  // The racing line at a node (x, z); the node is clamped to the path.
  void GetEntry(int32_t node, float out[2]) const;
  // True when the line came from the file (false: the centre line).
  bool fromFile = false;

 private:
  std::vector<float> entries_;     // x, z per node
};

constexpr int32_t kAIDataRecordSlots = 24;
constexpr int32_t kAILineSpeedEntry = 17;  // install-path entry of ".lsp" files

// Creates the record table and the line-speed record (file name from
// TRACK_NAME and REVERSE, node count from the sim path).
void AIDataRecords_Create();
void AIDataRecords_LoadAll();
void AIDataRecords_FreeLineSpeed();
AIDataRecord_LineSpeed_t* AIDataRecords_LineSpeed();
// The racing line at a node, or the node's centre when there is no record.
void AI_RacingLineAt(int32_t node, float out[2]);
// "<name><digit>.lsp"; false for a name that is not a plain file name.
bool AI_LineSpeedFileName(const char* track, int32_t reverse, char out[64]);

// ---- personalities, scripts, glue ----
constexpr int32_t kAIPersonalityRows = 9;
constexpr int32_t kAIPersonalityIndexWords = 14;
constexpr int32_t kAIPersonalityWords = 21;
constexpr int32_t kAIScriptKinds = 7;
constexpr int32_t kAIScriptSteps = 4;
constexpr int32_t kAIGlueValues = 21;

// Record words the AI reads.
enum AIPersonalityWord {
  kAIPersLookDistance = 2,
  kAIPersBias0 = 3,          // .. 6
  kAIPersRedrawDivisor = 7,
  kAIPersBraking = 8,
  kAIPersRampFloor = 15,
  kAIPersRampRate = 16,
};

struct AIScript {
  uint8_t bits[kAIScriptSteps];
  uint8_t durations[kAIScriptSteps];  // units of 16 ticks
};

// Fills a personality record from its 14 index words (indices outside 0..3
// become 0; returns false when any did).
bool AI_DecodePersonality(const int32_t index[kAIPersonalityIndexWords], float out[kAIPersonalityWords]);
const float* AI_PersonalityRecord(int32_t row);
const AIScript* AI_Script(int32_t set, int32_t kind);
const float* AI_GlueValues();
// ".PERSONALITY" mod 5; a negative value gives 0.
int32_t AI_PersonalityIndex(int32_t setupValue);
// Reads the personality, script and glue files and gives every car its
// personality.
void AI_LoadPersonalities();
// The readers behind the loads, over an open sequential reader (null: the
// file is missing); true when the data was whole and valid.
bool AI_ReadPersonalities(UdffReader* reader);
bool AI_ReadScripts(UdffReader* reader);
bool AI_ReadGlue(UdffReader* reader, const char* name);
bool AI_ReadTuning(UdffReader* reader);

// ---- tuning and driving parameters ----
constexpr int32_t kAIWeatherEntries = 65;
void AI_LoadTuning();
void AI_FreeTuning();
// The "aiwther" table (null when not loaded).
const float* AI_WeatherTable();

struct AIDriveSet {
  float lateralGain, lateralLimit, slipGain, unused3, headingGain, yawRateLimit, yawGain, unused7,
      slowSpeed, slowLateralFactor, slowYawFactor;
};
struct AIDriveParams {
  int32_t reverseLookNodes, minLookAhead, maxLookAhead;
  float unused[2];
  AIDriveSet normal, manoeuvre;
};
// The 27 built-in words of the traffic driving parameters.
const std::vector<uint8_t>& AI_DriveParamsBlock();
// Reads driving parameters from a block (false when it is short).
bool AI_ReadDriveParams(const uint8_t* data, size_t size, AIDriveParams* out);
void AI_LoadDriveParams();
const AIDriveParams& AI_DriveParams();

// 16.16 and int/1024 words as floats.
float AI_Fixed16(int32_t raw);
float AI_Int1024(int32_t raw);
