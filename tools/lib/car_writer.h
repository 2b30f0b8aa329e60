// Writers of the car data files (".sim" specs of 452 bytes, ".ais" specs of
// 304 bytes, the parts table "vlx5.prt" of 360-byte records, car model packs
// with their contact points) and the reference car, and the sample data
// folder the program runs on.
//
// The reference car: 1,400 kg, 400 N.m at 5,000 rpm, 7,000 rpm limit, final
// drive 3.5, six gears, 225/45 R17 tyres, 150 mph top speed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game/common/sim/car_parts.h"
#include "game/common/sim/car_specs.h"
#include "kiln/cmn/math.h"
#include "tools/lib/cop_writer.h"

struct TrackGenModel;

struct GameSetupCar;

namespace tools {

// File values of the reference car (units as stored in the file).
CarSpecs ReferenceCarSpecs();
AISpecs ReferenceAISpecs();
std::vector<uint8_t> CarSimBytes(const CarSpecs& specs);
std::vector<uint8_t> CarAisBytes(const AISpecs& specs);

// A part record with the given number, type and name; everything else at
// the values of a cleared block.
Parts_tCarParts MakeCarPart(int16_t number, int16_t type, const char* name);
std::vector<uint8_t> CarPartsBytes(const std::vector<Parts_tCarParts>& parts);
// A few parts of every kind (numbers 100 to 106, in that order): a turbo
// engine, brakes, a gearbox, tyres, a rear wing, the "Body" and the
// reference car's "Engine (Standard)" (106: base price 1000, first sold in
// 1950).  Each has a base price, a first year, a label and a display-name
// string kSamplePartNameBase + its place in the list.
inline constexpr int32_t kSamplePartNameBase = 3100;
std::vector<Parts_tCarParts> SampleCarParts();

// Contact points of the reference car's model in model coordinates (the
// model's ground at y = 0; the four wheel points lowest).
std::vector<Vec3> ReferenceContactPoints();
// A model pack holding one 'BndP' group {switch, required value, points}.
std::vector<uint8_t> CarModelPack(const std::vector<Vec3>& points, uint32_t switchNumber = 0xFFFFFFFFu,
                                  int32_t required = -1);

// The reference car's whole model pack: the contact points, four window
// points ('Wndo'), an unlit textured method "body" of library layers
// (coordinates, colours, UVs, texture, states, draw) with a lit variant
// (variant bit 1 adds the object light layer), materials 0 (red body) and 1
// (white stripe) over an inline bank ('sf  ' 0: "body", "strp"), and in
// each of the 7 LODs a body box ('vt', 'df', 'uv', one quad-list piece)
// the width and length of the contact points' box, from 0.3 up to the
// roof, and four wheels (articles with wheel numbers 0-3 turned by model
// files 1-4) under it, inside the body's width and length so the car's
// half extents are the body's; LOD 1 also has the two doors and their
// doorways, its body's sides standing in under them so that it is no
// wider than the others, and the hood and trunk lids; LODs 1 to
// kRefCarSpoilerLods have the moving spoiler of body style 2 (material 2,
// the wing page 3), the pop-up headlights, and body style 3's open body
// with its folding top and driver (tools/lib/car_door_writer.h); LOD 1
// the head and tail lights (tools/lib/car_light_writer.h).
// The body boxes deform with damage (CarWriter_BodyDamage).
std::vector<uint8_t> ReferenceCarModelPack();
// The body box's 24 corners as the pack holds them: four a face (fronts,
// backs, sides, roof, floor), with their texture coordinates on the painted
// page: each face shows the page upright and unmirrored to a viewer outside
// (the roof read from behind the car, the floor from below).
struct BodyCorner {
  float at[3] = {};
  float u = 0, v = 0;
};
std::vector<BodyCorner> CarWriter_BodyCorners();
// The body box's damage: one displacement a corner (x, y, z, 0: kBodyDent
// in towards the middle, the roof's corners down too) and the 'dz' list of
// the nine zones (0 front right, 1 front, 2 front left, 3 right, 4 rear
// left, 5 rear, 6 rear right, 7 left, 8 roof; the car's front is the
// model's -z, its right the model's -x), each listing its corners.
inline constexpr float kBodyDent[3] = {0.3f, 0.25f, 0.45f};
struct BodyDamage {
  std::vector<float> displacement;
  std::vector<uint8_t> zones;
};
BodyDamage CarWriter_BodyDamage(const std::vector<BodyCorner>& corners);
// The model file whose bank paints the spoiler's wing page.
inline constexpr uint16_t kRefCarWingFile = 23;
inline constexpr uint16_t kRefCarSpoilerLods = 3;
// The head and tail lights' height and distance from the middle.
inline constexpr float kRefCarLightHeight = 0.6f, kRefCarLightX = 0.6f;
// The shared car bank "carcmn.fsh": the lighting, shadow and flare textures
// by name (SPC1-3, FEDU, "FE  ", FESH, SHAD, CARG, SPIK, GLNT, FEGL); the
// shadow "SHAD" a packed shape.  The sample folder holds it as a whole
// packed file (LZ).
std::vector<uint8_t> CarCommonBank();
std::vector<uint8_t> PackedCarCommonBank();
// The stadium's environment maps: "stadium.env" (shapes "ENV0" open sky,
// "ENVC" under cover; the night's sky dark) and the text of "stadium.map"
// (one section).
std::vector<uint8_t> StadiumEnvBank(bool night = false);
std::string StadiumEnvMap();

// The tuning keys that leave a spec as stored: downforce 50, brake bias 50,
// shock rate 1, suspension travel 0, tyre pressures 30 (all 16.16), ride
// height 100 mm, ratios 0; plus the reference car's file names, automatic
// gearbox, class Human.
void SetReferenceSetupCar(GameSetupCar* car);

// Names of the reference car's files.
inline constexpr const char* kRefCarName = "refcar";
inline constexpr const char* kRefCarModel = "refcar.crp";

// Writes a sample data folder: "install.txt" (folder prefixes relative to
// the folder, the program's installation folder: entry 2 "ai/", 3 "sim/",
// 4 "ai/", 6 and 17 "tracks/", 24 "cars/", 43 "models/", 48 "save/"), "fe.txt" (a
// race on the stadium loop with the reference car as the local player and
// one computer opponent), the stadium track and its wet night
// "stadium_night" (track, AI data, plain rain sky; "fe_rainnight.txt" races
// on it), "fe_skilltest.txt", "fe_autobahn.txt" and "fe_mission.txt" (the
// stadium's factory mission: game type 9 with its time, cone and damage
// limits and its giver's messages), a cop file "<track>.cop" for each (install entry 22 is the
// folder itself: SampleCopEntries), the reference car's ".sim",
// ".ais", model pack, "default.sim", "default.ais", "vlx5.prt" and the
// frontend's list files (list_writer.h) in "lists/", the frontend rooms'
// scene models and the placeholder car (fe_rooms_writer.h), the AI's
// data files and the stadium's racing line (ai_writer.h), and the sound
// files (snd_sample_sounds.h).  Files are
// written through a temporary name.  False (reported) on failure.
bool WriteSampleDataFolder(const std::string& dir);
// The sample cop file's entries for `track`: cops every 20 nodes from node
// 40 to 280, every third one waiting off the road on the outer verge (type
// 3, kCopWaitHeight above the ground there), the others moving on the road.
constexpr float kCopWaitHeight = 0.6f;
std::vector<CopFileEntry> SampleCopEntries(const TrackGenModel& track);

}  // namespace tools
