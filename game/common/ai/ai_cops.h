// The cop file of a track and its index, the racers' speed limit, the cops on
// duty and the cops' distance test.
//
// Cop file "<cop path><TRACK_NAME>.cop": little-endian 32-bit words; word 0 is
// the entry count, entries follow back to back, each {type, node, ...}:
//   type 1 (20 bytes): direction, a word, moving flag: a cop on the road;
//   type 2 (20 bytes): never chosen;
//   type 3 (72 bytes): direction, waiting position (3 floats), orientation
//     (9 floats, body rows), speed (km/h), release distance factor, drive-to
//     node: a cop waiting off the road;
//   type 5 (64 + 20 n bytes): n at byte 56, n records of 20 bytes from byte
//     64: found and marked used, brings no cop into play.
// The index keeps the parsed entries (and the offset of a type-5 entry's
// records) on its own side; the file image is never written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kiln/cmn/math.h"

struct Car_tObj;

constexpr int32_t kCopEntriesMax = 100;
constexpr int32_t kCopCursors = 9;
constexpr int32_t kCopEntryReuseTicks = 2560;

struct CopEntry {
  int32_t type;
  int32_t node;
  int32_t direction;
  int32_t moving;
  Vec3 position;
  Mat3 orientation;
  float speed;          // km/h
  float releaseFactor;
  int32_t driveToNode;
  int32_t recordCount;  // type 5
  size_t recordsOffset; // type 5: byte offset of the records in the file
};

struct CopPlacementBlock {
  int32_t count;
  float inverseCount;
  CopEntry entries[kCopEntriesMax];  // sorted by node
  int32_t lastUsed[kCopEntriesMax];
  int32_t cursor[kCopCursors];
};

// Race start with COPS on: creates the block and loads and parses the file.
void CopData_Load();
// Restart: parses the loaded file again (lastUsed and cursors start over).
void CopData_Reparse();
void CopData_Free();
// The block (null while COPS is off or before the load).
CopPlacementBlock* CopData_Block();
// Parses a file image into the block; entries beyond the image, of unknown
// type or beyond 100 end the parse (reported); the good entries stay.  A
// type-3 entry whose waiting place is not inside the world (World_PointInside)
// or whose orientation holds a value that is not a number or beyond ±1.5 is
// left out with a warning, and the parse goes on.
void CopData_Parse(CopPlacementBlock* block, const uint8_t* data, size_t size);
// Installs a block parsed from bytes (tests and tools).
void CopData_SetForTest(const std::vector<uint8_t>& bytes);
int32_t CopData_FindEntry(int32_t carNumber, int32_t node);
const CopEntry* CopData_TakeEntry(int32_t index, bool* recent);

// The speed limit at a racer's node (m/s).
float AI_SpeedLimit(int32_t node);
bool AI_CopsFarFrom(int32_t node, float distance);
void AI_AssignCopDuty();
