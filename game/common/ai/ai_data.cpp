/*
 * Turns the AI's data files into tables that the driving code reads through accessors: the racing
 * line, personalities, reaction scripts, glue values, weather factors and driving parameters.
 * Readers check that a file is long enough before taking values from it, and otherwise fill the
 * table with neutral or built-in ones, so the accessors have something to return. The racing line
 * lives in a record object: AIDataRecords_Create sizes it from the path, so the path must exist by
 * then, and AIDataRecords_LoadAll fills it. AI_LoadPersonalities also walks the car lists and ties
 * each car to its personality row.
 */
#include "game/common/ai/ai_data.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "game/common/ai/ai_lane.h"
#include "game/common/app/setup_block.h"
#include "game/common/sim/car.h"
#include "game/common/sim/car_data.h"
#include "game/common/sim/car_objects.h"
#include "game/common/sim/udff_reader.h"
#include "game/common/world/sim_path.h"
#include "kiln/cmn/bytes.h"
#include "kiln/cmn/error.h"
#include "kiln/cmn/pack.h"
#include "kiln/pc/datapath.h"

namespace {

// Owns the records; gLineSpeed is a second pointer to the one in slot 0. The destructors clear
// both, so a record may be deleted through either pointer.
AIDataRecord_t* gRecords[kAIDataRecordSlots];
AIDataRecord_LineSpeed_t* gLineSpeed = nullptr;

// A racing-line point further than this from its node is not believed.
constexpr float kLineMaxOffset = 100.0f;

// Cars refer to these rows through personalityRecord, so reading the file again changes the values
// under them.
float gPersonality[kAIPersonalityRows][kAIPersonalityWords];
AIScript gScripts[kAIPersonalityRows][kAIScriptKinds];
float gGlue[kAIGlueValues];
float* gWeather = nullptr;
AIDriveParams gDriveParams{};

// Built-in tables the personality index words select from.
constexpr float kLookDistance[4] = {90.0f, 160.0f, 210.0f, 250.0f};
// One index word picks both a row here and the redraw divisor: index 1 gives biases -1, -0.5, 0, 1
// and divisor 100.
constexpr float kBias[4][4] = {{0, 0, 0, 0}, {-1, -0.5f, 0, 1}, {-2, 0, 1, 2}, {-3, -1.5f, 1.5f, 3}};
constexpr float kRedrawDivisor[4] = {400, 100, 40, 10};
constexpr float kBraking[4] = {0.85f, 1.0f, 1.2f, 1.35f};
constexpr float kRampFloor[4] = {0.3f, 0.4f, 0.5f, 0.99f};
constexpr float kRampRate[4] = {0.00109375f, 0.0009375f, 0.000625f, 1.0f};
// Personality used when the file gives none: medium look distance, no bias.
constexpr int32_t kDefaultIndices[kAIPersonalityIndexWords] = {1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
// Record words that hold the indices no behaviour reads (index word -> record
// word); index word 7 is skipped.
constexpr int32_t kSpareIndexWord[9] = {0, 1, 5, 6, 8, 10, 11, 12, 13};
// Paired by position with the table above: the third pair copies index word 5 to record word 9.
constexpr int32_t kSpareRecordWord[9] = {0, 1, 9, 10, 11, 12, 13, 14, 17};

int32_t SetupReverse() { return gGameSetup.reverse != 0 ? 1 : 0; }

}  // namespace

// 16.16 fixed point: 98304 gives 1.5.
float AI_Fixed16(int32_t raw) { return static_cast<float>(raw) * (1.0f / 65536.0f); }
float AI_Int1024(int32_t raw) { return static_cast<float>(raw) / 1024.0f; }

// ---- data records ----

AIDataRecord_t::~AIDataRecord_t() {
  // The identity test keeps a record from clearing a slot that has since been given to another
  // one.
  if (slot >= 0 && slot < kAIDataRecordSlots && gRecords[slot] == this) gRecords[slot] = nullptr;
}

// With outsideData set there is nothing to read, as the bytes are already in memory. Otherwise
// data stays empty on failure, which the parser sees as a size of 0.
void AIDataRecord_t::Load() {
  if (outsideData) return;
  data.clear();
  if (!noLoad) {
    std::vector<uint8_t> bytes;
    if (CarData_LoadFile(kAILineSpeedEntry, fileName, &bytes, false)) {
      if (PACK_ispacked(bytes.data(), bytes.size())) {
        const uint32_t size = PACK_unpackedsize(bytes.data(), bytes.size());
        // The unpacked size must be the record's; anything else is not its data.
        if (size == static_cast<uint32_t>(dataSize)) {
          data.assign(size, 0);
          if (PACK_unpack(bytes.data(), bytes.size(), data.data(), data.size()) != size) data.clear();
        }
      } else {
        // An unpacked file is taken at whatever length it has; Parse compares that length with the
        // node count.
        data = std::move(bytes);
      }
    }
  }
}

AIDataRecord_LineSpeed_t::~AIDataRecord_LineSpeed_t() {
  if (gLineSpeed == this) gLineSpeed = nullptr;
}

void AIDataRecord_LineSpeed_t::Load() {
  // The base class fetches the bytes first; Parse then runs even without any, because it also
  // builds the centre-line fallback.
  AIDataRecord_t::Load();
  if (outsideData)
    Parse(outsideData, static_cast<size_t>(dataSize));
  else
    Parse(data.data(), data.size());
}

void AIDataRecord_LineSpeed_t::Parse(const uint8_t* src, size_t have) {
  if (nodeCount < 0) nodeCount = 0;
  const SimPath* path = SimPath_Get();
  entries_.assign(static_cast<size_t>(nodeCount) * 2, 0.0f);
  // A leading word, which is not used, and then two floats per node: 100 nodes need 804 bytes.
  // Extra bytes at the end are accepted.
  const uint64_t need = static_cast<uint64_t>(nodeCount) * 8u + 4u;
  fromFile = src && have >= need && nodeCount > 0;
  if (!fromFile) {
    KILN_WARNING("AIDataRecord_LineSpeed_t::Load - no racing line in \"%s\" (%zu of %llu bytes); the path's centre line is used\n",
                 fileName, have, static_cast<unsigned long long>(need));
  }
  int32_t refused = 0;
  for (int32_t n = 0; n < nodeCount; ++n) {
    float cx = 0.0f, cz = 0.0f;
    if (path && n < path->nodeCount) {
      cx = path->nodes[static_cast<size_t>(n)].position.x;
      cz = path->nodes[static_cast<size_t>(n)].position.z;
    }
    float x = cx, z = cz;
    if (fromFile) {
      ByteReader r(src + 4 + static_cast<size_t>(n) * 8, 8);
      const float fx = r.f32(), fz = r.f32();
      // Each axis is tested on its own, so an offset of (90, 90) passes and (101, 0) is refused. A
      // refused point costs only its own node, not the whole line.
      if (std::isfinite(fx) && std::isfinite(fz) && std::fabs(fx - cx) <= kLineMaxOffset &&
          std::fabs(fz - cz) <= kLineMaxOffset) {
        x = fx;
        z = fz;
      } else {
        ++refused;
      }
    }
    entries_[static_cast<size_t>(n) * 2] = x;
    entries_[static_cast<size_t>(n) * 2 + 1] = z;
  }
  if (refused)
    KILN_WARNING("AIDataRecord_LineSpeed_t::Load - %d racing-line points of \"%s\" refused; their nodes' centres are used\n",
                 refused, fileName);
}

// Nodes outside the line are clamped to its ends: with 100 nodes, node 120 reads node 99.
void AIDataRecord_LineSpeed_t::GetEntry(int32_t node, float out[2]) const {
  if (entries_.empty()) {
    out[0] = out[1] = 0.0f;
    return;
  }
  if (node < 0) node = 0;
  if (node >= nodeCount) node = nodeCount - 1;
  out[0] = entries_[static_cast<size_t>(node) * 2];
  out[1] = entries_[static_cast<size_t>(node) * 2 + 1];
}

bool AI_LineSpeedFileName(const char* track, int32_t reverse, char out[64]) {
  out[0] = 0;
  const int n = snprintf(out, 64, "%s%d.lsp", track, reverse != 0 ? 1 : 0);
  // A result of 64 or more means snprintf cut the name short. On failure the name is left empty,
  // and AIDataRecords_Create then marks the record noLoad.
  if (n <= 0 || n >= 64 || !DataPath_PlainName(out)) {
    out[0] = 0;
    return false;
  }
  return true;
}

void AIDataRecords_Create() {
  for (AIDataRecord_t*& r : gRecords) {
    delete r;
    r = nullptr;
  }
  gLineSpeed = nullptr;
  const SimPath* path = SimPath_Get();
  AIDataRecord_LineSpeed_t* rec = new (std::nothrow) AIDataRecord_LineSpeed_t();
  if (!rec) return;
  rec->nodeCount = path ? path->nodeCount : 0;
  // The same size that Parse asks for; a packed file must unpack to exactly this many bytes.
  rec->dataSize = rec->nodeCount * 8 + 4;
  if (!AI_LineSpeedFileName(gGameSetup.trackName, SetupReverse(), rec->fileName)) rec->noLoad = 1;
  rec->slot = 0;
  gRecords[0] = rec;
  gLineSpeed = rec;
}

void AIDataRecords_LoadAll() {
  for (AIDataRecord_t* r : gRecords)
    if (r) r->Load();
}

// The destructor clears the pointers, after which AI_RacingLineAt answers from the path's node
// centres.
void AIDataRecords_FreeLineSpeed() { delete gLineSpeed; }

AIDataRecord_LineSpeed_t* AIDataRecords_LineSpeed() { return gLineSpeed; }

// Uses the record if it has nodes, then the path, then (0, 0). Both sources clamp the node to
// their own range.
void AI_RacingLineAt(int32_t node, float out[2]) {
  if (gLineSpeed && gLineSpeed->nodeCount > 0) {
    gLineSpeed->GetEntry(node, out);
    return;
  }
  const SimPath* path = SimPath_Get();
  out[0] = out[1] = 0.0f;
  if (!path || path->nodeCount <= 0) return;
  if (node < 0) node = 0;
  if (node >= path->nodeCount) node = path->nodeCount - 1;
  out[0] = path->nodes[static_cast<size_t>(node)].position.x;
  out[1] = path->nodes[static_cast<size_t>(node)].position.z;
}

// ---- personalities, scripts, glue ----

bool AI_DecodePersonality(const int32_t in[kAIPersonalityIndexWords], float out[kAIPersonalityWords]) {
  bool ok = true;
  int32_t idx[kAIPersonalityIndexWords];
  for (int32_t i = 0; i < kAIPersonalityIndexWords; ++i) {
    idx[i] = in[i];
    // A bad index becomes 0 and only turns the result false; the rest of the record is still
    // decoded.
    if (idx[i] < 0 || idx[i] > 3) {
      idx[i] = 0;
      ok = false;
    }
  }
  for (int32_t w = 0; w < kAIPersonalityWords; ++w) out[w] = 0.0f;
  out[kAIPersLookDistance] = kLookDistance[idx[2]];
  for (int32_t k = 0; k < 4; ++k) out[kAIPersBias0 + k] = kBias[idx[3]][k];
  out[kAIPersRedrawDivisor] = kRedrawDivisor[idx[3]];
  out[kAIPersBraking] = kBraking[idx[4]];
  // Index word 9 sets floor and rate together: index 1 gives 0.4 and 0.0009375.
  out[kAIPersRampFloor] = kRampFloor[idx[9]];
  out[kAIPersRampRate] = kRampRate[idx[9]];
  for (int32_t k = 0; k < 9; ++k) out[kSpareRecordWord[k]] = static_cast<float>(idx[kSpareIndexWord[k]]);
  return ok;
}

const float* AI_PersonalityRecord(int32_t row) {
  if (row < 0 || row >= kAIPersonalityRows) row = 0;
  return gPersonality[row];
}

const AIScript* AI_Script(int32_t set, int32_t kind) {
  if (set < 0 || set >= kAIPersonalityRows) set = 0;
  if (kind < 0 || kind >= kAIScriptKinds) kind = 0;
  return &gScripts[set][kind];
}

const float* AI_GlueValues() { return gGlue; }

// Folds any value into 0..4: 7 becomes 2, and negative values become 0.
int32_t AI_PersonalityIndex(int32_t value) { return value < 0 ? 0 : value % 5; }

bool AI_ReadPersonalities(UdffReader* h) {
  // All or nothing: the leading word and every row must be there, or all rows take the default
  // indices.
  const bool whole = h && Udff_Remaining(h) >= 4u * (1 + kAIPersonalityRows * kAIPersonalityIndexWords);
  if (!whole)
    KILN_WARNING("AI_LoadPersonalities - \"prsonal.bin\" is %s; built-in personalities are used\n",
                 h ? "short" : "missing");
  bool indicesOk = true;
  if (whole) Udff_ReadInt(h);
  for (int32_t row = 0; row < kAIPersonalityRows; ++row) {
    int32_t idx[kAIPersonalityIndexWords];
    for (int32_t i = 0; i < kAIPersonalityIndexWords; ++i) idx[i] = whole ? Udff_ReadInt(h) : kDefaultIndices[i];
    // The decode stands before the && so that it still runs for the rows after a bad one; swapped,
    // those rows would not be filled.
    indicesOk = AI_DecodePersonality(idx, gPersonality[row]) && indicesOk;
  }
  if (!indicesOk) KILN_WARNING("AI_LoadPersonalities - index words outside 0..3 in \"prsonal.bin\" read as 0\n");
  return whole && indicesOk;
}

bool AI_ReadScripts(UdffReader* h) {
  const size_t words = 1 + static_cast<size_t>(kAIPersonalityRows) * kAIScriptKinds * kAIScriptSteps * 2;
  const bool whole = h && Udff_Remaining(h) >= 4 * words;
  if (!whole)
    KILN_WARNING("AI_LoadPersonalities - \"scripts.bin\" is %s; no reaction scripts\n", h ? "short" : "missing");
  if (whole) Udff_ReadInt(h);
  for (auto& set : gScripts)
    for (AIScript& s : set)
      for (int32_t step = 0; step < kAIScriptSteps; ++step) {
        // Bits and duration alternate in the file, and only the low byte of each word is kept: 256
        // is stored as 0.
        s.bits[step] = static_cast<uint8_t>(whole ? Udff_ReadInt(h) : 0);
        s.durations[step] = static_cast<uint8_t>(whole ? Udff_ReadInt(h) : 0);
      }
  return whole;
}

bool AI_ReadGlue(UdffReader* h, const char* name) {
  const bool whole = h && Udff_Remaining(h) >= 4u + 4u * kAIGlueValues;
  if (!whole) KILN_WARNING("AI_LoadPersonalities - \"%s\" is %s; glue values 1.0\n", name, h ? "short" : "missing");
  uint8_t bytes[4 * kAIGlueValues] = {};
  if (whole) {
    Udff_ReadInt(h);
    Udff_ReadBytes(h, bytes, sizeof bytes);
  }
  ByteReader r(bytes, sizeof bytes);
  for (float& g : gGlue) {
    const float v = r.f32();
    g = whole && std::isfinite(v) ? v : 1.0f;
    // With cops on, each value moves further from 1: 1.2 becomes 1.38 and 0.8 becomes 0.68.
    // Exactly 1.0 stays, so the fallback values are not touched.
    if (gGameSetup.cops != 0) {
      if (g > 1.0f) g *= 1.15f;
      else if (g < 1.0f) g *= 0.85f;
    }
  }
  return whole;
}

void AI_LoadPersonalities() {
  for (int32_t i = 0; i < gCarLists.allCount; ++i) {
    Car_tObj* car = gCarLists.all[i];
    car->ai.personality = car->setup ? car->setup->personality : 0;
  }
  UdffReader* h = Udff_Opena("prsonal.bin", nullptr, 0, 0);
  AI_ReadPersonalities(h);
  Udff_Close(h);
  h = Udff_Opena("scripts.bin", nullptr, 0, 0);
  AI_ReadScripts(h);
  Udff_Close(h);
  // A race of type 0 or 1 against a single opponent has its own glue file.
  const bool oneOpponent = (gGameSetup.raceType == 0 || gGameSetup.raceType == 1) && gCarLists.opponentCount == 1;
  const char* glue = oneOpponent ? "hhglue.bin" : "glue.bin";
  h = Udff_Opena(glue, nullptr, 0, 0);
  AI_ReadGlue(h, glue);
  Udff_Close(h);
  for (int32_t i = 0; i < gCarLists.allCount; ++i) {
    Car_tObj* car = gCarLists.all[i];
    if (car->ai.personality < 0)
      KILN_WARNING("AI_LoadPersonalities - car %d has .PERSONALITY %d; personality 0 is used\n", i,
                   car->ai.personality);
    // Must come before the two uses below: one indexes gPersonality with the value, the other sets
    // up the event memory from it.
    car->ai.personality = AI_PersonalityIndex(car->ai.personality);
    car->ai.personalityRecord = gPersonality[car->ai.personality];
    AIEventMemory_Init(&car->ai.eventMemory, car->ai.personality);
  }
}

// ---- tuning ----

void AI_LoadTuning() {
  UdffReader* h = Udff_Opena("tuning.bin", nullptr, 0, 0);
  AI_ReadTuning(h);
  Udff_Close(h);
}

bool AI_ReadTuning(UdffReader* h) {
  // Drops the old table first, so that reading again does not leak it.
  AI_FreeTuning();
  // word 0, 6 x 4, 22 x 3, 12 x 3, w, then three blocks of 16 bytes.
  constexpr size_t kWords = 1 + 24 + 66 + 36 + 1;
  // 128 words and three 16-byte blocks make 560 bytes.
  const bool whole = h && Udff_Remaining(h) >= 4 * kWords + 48;
  if (!whole) KILN_WARNING("AI_LoadTuning - \"tuning.bin\" is %s; weather factors 1.0\n", h ? "short" : "missing");
  float w = 0.0f;
  if (whole) {
    Udff_ReadInt(h);
    for (int32_t i = 0; i < 24; ++i) Udff_ReadInt(h);
    const bool opponents = gGameSetup.raceType == 0 && gCarLists.opponentCount > 0;
    // The table has a row per car type and a column per skill, clamped to 0..2. A row of -1
    // matches nothing and leaves aiReserved40 as it was.
    int32_t row = opponents && gCarLists.opponents[0]->setup ? gCarLists.opponents[0]->setup->type : -1;
    int32_t column = gGameSetup.skill < 0 ? 0 : (gGameSetup.skill > 2 ? 2 : gGameSetup.skill);
    // All 66 words are read even though at most one is kept, since the words after them are found
    // by position.
    for (int32_t r = 0; r < 22; ++r)
      for (int32_t c = 0; c < 3; ++c) {
        const int32_t v = Udff_ReadInt(h);
        if (opponents && r == row && c == column) gGameSetup.aiReserved40 = v;
      }
    for (int32_t i = 0; i < 36; ++i) Udff_ReadInt(h);
    w = AI_Fixed16(Udff_ReadInt(h));
    uint8_t block[16];
    for (int32_t i = 0; i < 3; ++i) Udff_ReadBytes(h, block, sizeof block);
  }
  gWeather = new (std::nothrow) float[kAIWeatherEntries];
  // Falls in a straight line with i, as 1 - w * i / 64: w = 0.5 gives 0.75 at entry 32. A missing
  // file leaves w at 0 and every factor at 1.
  if (gWeather)
    for (int32_t i = 0; i < kAIWeatherEntries; ++i) gWeather[i] = 1.0f - w * static_cast<float>(i) * 4.0f / 256.0f;
  return whole;
}

void AI_FreeTuning() {
  delete[] gWeather;
  gWeather = nullptr;
}

// Null before AI_ReadTuning, after AI_FreeTuning, or if the allocation failed.
const float* AI_WeatherTable() { return gWeather; }

// ---- driving parameters ----

const std::vector<uint8_t>& AI_DriveParamsBlock() {
  static const std::vector<uint8_t> block = [] {
    // Raw words in the order AI_ReadDriveParams takes them: three integers, two unused values and
    // two sets of eleven. The built-in numbers thus go through the same decoding as any other
    // block.
    const int32_t words[27] = {4,      12,      30,     45875,  720896,
                               524288, 2097152, 524288, 1572864, 81920, 52428, 327680, 52428, 1310720, 8519,  851,
                               0,      1048576, 524288, 1572864, 40960, 52428, 655360, 52428, 655360,  20971, 851};
    ByteWriter w;
    for (int32_t v : words) w.i32(v);
    return w.buffer();
  }();
  return block;
}

bool AI_ReadDriveParams(const uint8_t* data, size_t size, AIDriveParams* out) {
  UdffReader* h = Udff_Opena(nullptr, data, size, 1);
  if (!h) return false;
  // Filled on the side and copied out only on success, so a short block leaves *out unchanged.
  AIDriveParams p{};
  p.reverseLookNodes = Udff_ReadInt(h);
  p.minLookAhead = Udff_ReadInt(h);
  p.maxLookAhead = Udff_ReadInt(h);
  p.unused[0] = AI_Fixed16(Udff_ReadInt(h));
  p.unused[1] = AI_Fixed16(Udff_ReadInt(h));
  for (AIDriveSet* s : {&p.normal, &p.manoeuvre}) {
    // This order is the block's layout; moving a member here would shift values into the wrong
    // fields. Entries 5, 7 and 10 are in 1/1024 units, the rest 16.16: raw 524288 gives a
    // lateralGain of 8.0, raw 52428 a yawRateLimit of about 51.2.
    float* f[11] = {&s->lateralGain, &s->lateralLimit, &s->slipGain,  &s->unused3,   &s->headingGain,
                    &s->yawRateLimit, &s->yawGain,     &s->unused7,   &s->slowSpeed, &s->slowLateralFactor,
                    &s->slowYawFactor};
    for (int32_t i = 0; i < 11; ++i) {
      const int32_t raw = Udff_ReadInt(h);
      *f[i] = (i == 5 || i == 7 || i == 10) ? AI_Int1024(raw) : AI_Fixed16(raw);
    }
  }
  // One check after the last read covers them all, and it has to be made before the reader is
  // closed.
  const bool ok = !h->overrun;
  Udff_Close(h);
  if (!ok) {
    KILN_ERROR("AI_ReadDriveParams - block of %zu bytes is short\n", size);
    return false;
  }
  *out = p;
  return true;
}

void AI_LoadDriveParams() {
  const std::vector<uint8_t>& b = AI_DriveParamsBlock();
  // A short block leaves the drive parameters as they were.
  KilnWarningScope keep;
  AI_ReadDriveParams(b.data(), b.size(), &gDriveParams);
}

// All zero until AI_LoadDriveParams has run.
const AIDriveParams& AI_DriveParams() { return gDriveParams; }
