/*
 * Turns one static table of sample tournaments into two outputs that have to agree: the tournament
 * records and the strings those records name by id. The record builder and the string builder walk
 * the same table with the same id formula, so a record's ids land on the texts of its own row. The
 * byte writer takes a list of records and joins them back to back with no count in front.
 */
#include "tools/lib/career_writer.h"

#include <iterator>
#include <string>

#include "kiln/cmn/bytes.h"
#include "tools/lib/list_writer.h"

namespace tools {

namespace {

struct SampleTournament {
  int16_t track;
  const char* shortName;
  const char* name;
  const char* description;
  int16_t laps;
  uint8_t reverse;
  int32_t fee, prize;
};
constexpr SampleTournament kSample[] = {
    {kListFarmlandId, "Sprint", "Farmland sprint", "One lap of the farmland circuit; the winner takes the prize.", 1, 0,
     kCareerSampleFirstFee, kCareerSampleFirstPrize},
    {kListFarmlandId, "Reverse", "Farmland reverse", "Two laps of the farmland circuit the other way round.", 2, 1,
     1000, 4000},
    {kListAutobahnId, "Autobahn", "Autobahn run", "One lap of the autobahn, under its roof and out again.", 1, 0, 1500,
     6000},
};
constexpr const char* kRestriction = "Any car of your garage";

}  // namespace

std::vector<TournamentRecord> CareerWriter_SampleTournaments() {
  std::vector<TournamentRecord> out;
  for (size_t i = 0; i < std::size(kSample); ++i) {
    const SampleTournament& s = kSample[i];
    // Each row owns a block of ten ids and uses the first four: row 2 starts at 7900 + 20 = 7920
    // and takes 7920 to 7923. CareerWriter_Strings repeats this formula, so change both together.
    const int32_t strings = kCareerSampleStrings + 10 * int32_t(i);
    TournamentRecord r;
    r.trackCount = 1;
    r.trackIds[0] = s.track;
    r.shortName = strings, r.name = strings + 1, r.description = strings + 2, r.restriction = strings + 3;
    r.entryFee = s.fee;
    r.prizeMoney = s.prize;
    r.events[0].laps = s.laps;
    r.events[0].reverse = s.reverse;
    out.push_back(r);
  }
  return out;
}

std::vector<uint8_t> CareerWriter_Bytes(const std::vector<TournamentRecord>& tournaments) {
  ByteWriter w;
  for (const TournamentRecord& t : tournaments) TournamentRecord_Write(w, t);
  return w.buffer();
}

std::vector<FETextString> CareerWriter_Strings() {
  std::vector<FETextString> out;
  for (size_t i = 0; i < std::size(kSample); ++i) {
    const uint16_t strings = uint16_t(kCareerSampleStrings + 10 * int32_t(i));
    const char* texts[4] = {kSample[i].shortName, kSample[i].name, kSample[i].description, kRestriction};
    // All seven slots of an entry get the same text. The order of texts must match the offsets 0
    // to 3 given to the record's fields.
    for (uint16_t k = 0; k < 4; ++k) out.push_back({uint16_t(strings + k), std::vector<std::string>(7, texts[k])});
  }
  return out;
}

}  // namespace tools
