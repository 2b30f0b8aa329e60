// The sample career's tournaments, "vlx5.trn" beside the other list files:
// two one-event tournaments on the sample's circuit ("farmland"), open to
// any car of the garage, so a new player races the first with the car the
// dealership sells at the start.  Their names, descriptions and car
// restriction are strings of the sample text bank.
#pragma once

#include <cstdint>
#include <vector>

#include "frontend/common/cars/fe_career.h"
#include "tools/lib/fe_text_writer.h"

namespace tools {

// The sample tournaments' string ids: short name, name, description, car
// restriction from kCareerSampleStrings + 10 x tournament.
inline constexpr int32_t kCareerSampleStrings = 7900;
inline constexpr int32_t kCareerSampleFirstFee = 500, kCareerSampleFirstPrize = 2000;

std::vector<TournamentRecord> CareerWriter_SampleTournaments();
std::vector<uint8_t> CareerWriter_Bytes(const std::vector<TournamentRecord>& tournaments);
std::vector<FETextString> CareerWriter_Strings();

}  // namespace tools
