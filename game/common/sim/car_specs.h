// A car's simulation spec (".sim", 452 bytes) and AI spec (".ais", 304
// bytes): the stored records, their reading and writing, and the load that
// converts units and applies parts, tuning keys and fixed adjustments.
//
// The records are read and written field by field; fields the game does not
// use are kept as raw bytes so a written file reads back to the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>

class ByteReader;
class ByteWriter;
struct GameSetupCar;
struct Parts_tCarParts;
struct Car_tObj;

constexpr size_t kCarSpecsFileSize = 452;
constexpr size_t kAISpecsFileSize = 304;
// Forward gears a spec may have; with reverse and neutral the gear tables
// hold eight entries.
constexpr int kCarMaxForwardGears = 6;
constexpr int kCarGearSlots = 8;
constexpr int kCarTorquePoints = 21;  // 0, 500 ... 10000 rpm

struct CarSpecs {
  uint8_t head[64];          // not read
  float mass;                // kg (the simulation mass is mass / 128)
  float wheelbase;           // file: mm; loaded: m
  uint8_t pad72[4];
  int32_t induction;         // 0 plain, 1 turbo, 2 supercharger
  int32_t gearCount;         // file: forward gears; loaded: + reverse and neutral
  int32_t shiftTime;         // drive steps of a gear change
  float driveForceScale;     // file: percent
  float frontDriveShare;     // file: percent
  float gearRatio[kCarGearSlots];  // file: ratios; loaded: engine rpm per m/s
  float finalDrive;
  float tyreWidth;           // mm
  float tyreAspect;          // percent
  float rimDiameter;         // inches
  float topSpeed;            // file: mph; loaded: m/s
  float maxRpm;
  float engineBrakeScale;    // file: percent
  float torque[kCarTorquePoints];
  float frontWeightShare;    // file: percent
  float grip;
  float cgHeight;            // file: percent
  float steeringLock;        // 1/256 turn
  float toe;
  float brakeForce;
  float brakeBias;           // file: percent
  float frontDownforce;      // file: x 1000
  float rearDownforce;       // file: x 1000
  float pitchDamping;        // file: percent
  float rollDamping;         // file: percent
  float pitchStiffness;
  float rideHeight;          // file: mm
  float suspensionTravel;    // file: mm
  float pitchCompliance;     // file: x 1000
  float rollCompliance;      // file: x 1000
  float rollStiffness;
  float pitchLimit;
  float rollLimit;
  float aiLookAheadScale;
  float aiSteerGain;
  float aiCornerScale;
  // Derived at load (their file bytes are ignored).
  float tyreCircumference;
  float invMaxRpm;
  float invGearTopSpeed[kCarGearSlots];
  float speedPerRpm[kCarGearSlots];
  float gearForce[kCarGearSlots];
  float dragCoeff;
  float yawToAxle;
  float invYawToAxle;
  float invGrip;
  int32_t tyreClass;         // 0 road, 1, 2 race
};

struct AISpecs {
  uint8_t head[32];
  float lookAhead[24];
  float cornerSpeed[40];
  uint8_t tail[16];
};

// ---- stored records ----
// Reads the first 452 bytes (a longer input is read only that far).  A
// shorter input, or values outside what the simulation can use (forward
// gears 1..6, positive mass, rpm limit up to 10000, tyre sizes, grip, top
// speed, non-finite numbers), is reported and refused.
bool CarSpecs_Read(const uint8_t* data, size_t size, CarSpecs* out);
void CarSpecs_Write(const CarSpecs& specs, ByteWriter& out);
// Reads the first 304 bytes; shorter or non-finite inputs are refused.
bool AISpecs_Read(const uint8_t* data, size_t size, AISpecs* out);
void AISpecs_Write(const AISpecs& specs, ByteWriter& out);

// ---- load stages (also used on their own by tests) ----
// Unit conversions and the tiny-car scaling of a freshly read record.
void CarSpecs_ConvertUnits(CarSpecs* s, const GameSetupCar& setup);
// Parts, tuning keys, gear tables and derived values.  `parts` holds
// kCarPartSlots pointers (null entries are skipped).  Returns the grip ratio
// (grip after the parts and adjustments / grip before the parts).
float CarSpecs_Modify(CarSpecs* s, const GameSetupCar& setup,
                      Parts_tCarParts* const* parts);
// Normalises the corner-speed table by the grip ratio and the track factor.
void AISpecs_Normalise(AISpecs* a, float gripRatio, float trackSpeedFactor);

// ---- loading for a car (".SPECNAME" / ".AISPECNAME") ----
// "%s%s.sim" from the sim data folder, else "default.sim" of that folder.
bool CarSpecs_Load(Car_tObj* car);
void CarSpecs_ApplyModifiers(Car_tObj* car);
bool AISpecs_Load(Car_tObj* car);

// Track factors of the AI spec, by the model code (".AISPECNAME", compared
// ignoring case) and the set-up's TRACK_NAME and REVERSE.
// True for the four model codes of the race class (tyre class 2).
bool AISpecs_IsRaceClass(const char* model);
// The car factor by track (scales the AI's steering gain).
float AISpecs_CarTrackFactor(const char* model);
// The model's group by era and class, 1..5 (5: every model not listed).
int AISpecs_ModelGroup(const char* model);
// Resets the AI's track speed segments and lane divisor (12.0), fills the
// segments of the track's row and returns the row's factor for the model's
// group; 1.0 for tracks without a row.
float AISpecs_TrackSpeedFactor(const char* model);
// The AI applies a segment's factor to the nodes strictly between its first
// and last node; unused segments are {0, 0, 1.0}.
constexpr int kAITrackSpeedSegments = 10;
struct AITrackSpeedSegment {
  int32_t firstNode;
  int32_t lastNode;
  float factor;
};
// The segments and the lane divisor set by the last AISpecs_TrackSpeedFactor.
const AITrackSpeedSegment* AISpecs_TrackSpeedSegments();
float AISpecs_LaneDivisor();

// Torque of the curve at an rpm, interpolated between the 500-rpm points;
// the rpm is clamped to the table (0 .. 10000).
float CarSpecs_TorqueAt(const float* torque, float rpm);
