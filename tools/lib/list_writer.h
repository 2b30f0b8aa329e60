// Writers of the frontend's list files and the sample lists:
//   "vlx5.car"  car list records (1648 bytes each),
//   "vlx5.trk"  track list and track records (1192 bytes each),
//   "vlx5.per"  opponent personalities (44 bytes each),
//   "vlx5.trn"  the career's tournaments (career_writer.h).
//
// The sample car list holds the reference car "refcar" (the one record the
// frontend keeps), the same model with its model code in other letter case,
// a roadster of another model, a traffic van and a police car.  The sample
// track list holds "farmland" (a circuit with three best times), "Skidpad"
// and "quarry" (whose pack the sample folder does not have).  The sample
// personalities are three of each difficulty 0, 1 and 2.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frontend/common/cars/fe_carlist.h"
#include "frontend/common/cars/fe_personality.h"
#include "frontend/common/cars/fe_tracklist.h"

namespace tools {

// Reference car values the tests check against.
inline constexpr int16_t kListRefCarId = 1;
inline constexpr int32_t kListRefCarBasePrice = 5000;  // a new career (11000) buys two
inline constexpr int16_t kListRefCarFirstYear = 1950;
inline constexpr int16_t kListRefCarLastYear = 1958;
inline constexpr float kListRefCarPrice1952 = 95.5f;  // price table [2]
// The sample data's reference car is first made sixteen years before the
// career's 1950: old enough for the used-car market to restock it at
// nearly every step (a model is restocked from two years on, never at ages
// 7 to 10, and at ages 16 to 52 eleven steps in twelve).  Its dealer price
// in 1950 is then base x table[16] (81.5) / 100.
inline constexpr int16_t kListSampleRefCarFirstYear = 1934;
inline constexpr int32_t kListSampleRefCarPrice1950 = 4075;
// The sample data's reference car is a racing coupe: its set-up page shows
// the gear ratios (the class the car set-up page opens its gear panel for).
inline constexpr int32_t kListSampleRefCarClass = 504;
inline constexpr int16_t kListFarmlandId = 10;
// The sample tracks' string bases (name, +40 short name, +60 full name),
// clear of the credits' 6000-6467 and the drivers' names from 7000.
inline constexpr int32_t kListFarmlandStrings = 7500, kListSkidpadStrings = 7600, kListQuarryStrings = 7700;
inline constexpr int16_t kListSkidpadId = 11;
inline constexpr int16_t kListQuarryId = 12;
inline constexpr int16_t kListAutobahnId = 13;
inline constexpr int32_t kListAutobahnStrings = 7800;

// A car record with the texts and values given; every other field zero.
CarListEntry ListWriter_Car(int16_t id, const char* modelCode, const char* shortName, const char* showcaseBank,
                            int16_t kind);
// The reference car: era 521, class 1, years 1950 to 1958, availability 0,
// base price 5000 (table: 100, 97, 95.5, then 1 point less each year),
// standard parts 106 101 102 103 105 and compatible parts 100 to 106 of the
// sample parts table, two exterior schemes and one interior colour.
CarListEntry ListWriter_RefCar();
// The sample list: the reference car first made in kListSampleRefCarFirstYear
// and of class kListSampleRefCarClass,
// the same with its model code in other letters (dropped by the model filter),
// a roadster, a van (traffic) and a cruiser (police).
std::vector<CarListEntry> ListWriter_SampleCars();
std::vector<uint8_t> ListWriter_CarBytes(const std::vector<CarListEntry>& cars);

// A track record: file, picture and wall names, string base, circuit flag;
// best times all empty (time 0).
TrackListEntry ListWriter_Track(int16_t id, const char* fileName, int32_t stringBase, int16_t circuit);
std::vector<TrackListEntry> ListWriter_SampleTracks();
std::vector<uint8_t> ListWriter_TrackBytes(const std::vector<TrackListEntry>& tracks);

std::vector<PersonalityRecord> ListWriter_SamplePersonalities();
std::vector<uint8_t> ListWriter_PersonalityBytes(const std::vector<PersonalityRecord>& records);

// Writes "vlx5.car", "vlx5.trk", "vlx5.per" and "vlx5.trn" into the folder (made when
// missing), each through a temporary name.  False (reported) on failure.
bool ListWriter_WriteFolder(const std::string& dir);

}  // namespace tools
