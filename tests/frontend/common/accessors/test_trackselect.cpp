#include "frontend/common/accessors/fe_trackselect.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "frontend/common/accessors/fe_accessor_kinds.h"
#include "frontend/common/accessors/fe_forwarding.h"
#include "frontend/common/base/fe_draw.h"
#include "frontend/common/base/fe_heap.h"
#include "frontend/common/base/fe_strings.h"
#include "frontend/common/cars/fe_knockout.h"
#include "frontend/common/controls/fe_trackcontrols.h"
#include "kiln/cmn/bytes.h"
#include "tests/frontend/common/fe_accessor_fixture.h"
#include "tests/frontend/common/fe_folder.h"
#include "tests/frontend/fert/fert_fixture.h"
#include "tools/lib/list_writer.h"
#include "tools/lib/loc_writer.h"

namespace {

// Frontend texts the track accessors show.
const std::vector<std::pair<uint16_t, std::string>> kTexts = {
    {tools::kListFarmlandStrings, "Farmland"}, {tools::kListFarmlandStrings + 40, "Farm"},
    {tools::kListFarmlandStrings + 60, "Farmland Valley"}, {tools::kListSkidpadStrings, "Skidpad"},
    {400, "Heavy"},     {403, "None"},   {410, "Forward"},          {412, "Mirror"},
    {421, "2 laps"},    {422, "3 laps"}, {425, "6 laps"},           {432, "mirrored run"},
    {435, "heavy traffic"}, {438, "no traffic"}, {451, "Medium"},
};

class TrackSelectTest : public fe_accessor_test::AccessorTest, protected FEFolder {
 protected:
  void SetUp() override {
    MakeFolder();
    AccessorTest::SetUp();
    LoadStrings(kTexts);
    LoadTracks(1);
    Knockout_Cancel();
    gameType_ = new FEIntAccessor("Game.GameType", 0, 0, 0, 12, 0, nullptr);
    races_ = new FEIntAccessor("Game.NumKOOpponents", 0, 4, 1, 7, 2, nullptr);
    FEdaTrack_Area()->CreateAccessors();
  }
  void TearDown() override {
    FEdaTrack_Area()->DestroyAccessors();
    delete races_;
    delete gameType_;
    Knockout_Cancel();
    Track_SetNetworkSource({});
    TrackList_Free();
    TrackRecords_Free();
    FEStrings_Free();
    FEHeap_Destroy();
    FEStrings_SetLanguageSource(nullptr);
    AccessorTest::TearDown();
    FreeFolder();
  }
  // The sample tracks, farmland's circuit flag as given; the mode list holds
  // farmland alone.
  static void LoadTracks(int16_t farmlandCircuit) {
    std::vector<TrackListEntry> tracks = tools::ListWriter_SampleTracks();
    tracks[0].circuit = farmlandCircuit;
    const std::vector<uint8_t> b = tools::ListWriter_TrackBytes(tracks);
    TrackListSettings s;
    s.gameType = 0;
    s.trackPacks = [] { return std::vector<std::string>{"farmland", "Skidpad", "quarry"}; };
    TrackList_LoadBytes(b.data(), b.size(), s);
    ASSERT_TRUE(TrackRecords_LoadBytes(b.data(), b.size()));
  }
  static FEPositionableAccessor* A(const std::string& name) {
    return AccessorRegistry_FindAs<FEPositionableAccessor>(name.c_str());
  }
  static void SetSlot(int slot, int traffic, int direction, int laps) {
    const std::string t = "Track" + std::to_string(slot);
    A(t + ".Traffic")->SetIndex(traffic);
    A(t + ".Direction")->SetIndex(direction);
    A(t + ".Laps")->SetIndex(laps);
  }
  // A running knockout of `races` races at `stage`.
  static void RunKnockout(int32_t stage, int32_t races) {
    ByteWriter w;
    w.u8(1);
    for (int i = 0; i < 3; ++i) w.u8(0);
    w.i32(stage);
    w.i32(races);
    for (int i = 0; i < kKnockoutCars; ++i) w.u8(i <= races ? 1 : 0);
    for (int i = 0; i < 7; ++i) w.u8(0);
    for (int i = 0; i < kKnockoutMaxOpponents; ++i) w.i32(0);
    for (int i = 0; i < 2 * kKnockoutCars; ++i) w.i32(-1);
    ByteReader r(w.buffer().data(), w.buffer().size());
    ASSERT_TRUE(Knockout_Load(r));
    ASSERT_TRUE(Knockout_IsActive());
  }
  FEIntAccessor* gameType_ = nullptr;
  FEIntAccessor* races_ = nullptr;
};

}  // namespace

// What slot 1's choices make of each game type's race.
TEST_F(TrackSelectTest, RaceSettingsByGameType) {
  const struct {
    int32_t type;
    int16_t circuit;
    int traffic, direction, laps;
    bool track;
    TrackRaceSettings want;
  } rows[] = {
      {0, 1, 0, 0, 3, true, {4, false, false, 0}},
      {0, 0, 0, 0, 3, true, {1, false, false, 0}},  // point to point: one lap
      {0, 1, 1, 0, 0, true, {1, false, false, 2}},
      {0, 1, 2, 1, 0, true, {1, true, false, 5}},
      {1, 1, 3, 2, 7, true, {8, false, true, 7}},   // the circuit choice
      {3, 1, 3, 3, 1, true, {2, true, true, 0}},    // a network race has no traffic
      {6, 1, 3, 3, 3, true, {1, false, false, 5}},  // test drives: 5 cars, nothing else
      {4, 1, 3, 3, 3, false, {1, false, false, 0}}, // no tournament records
      {9, 1, 3, 3, 3, false, {1, false, false, 0}}, // no missions
      {10, 1, 3, 3, 3, true, {1, false, false, 0}}, // the era event: the first track
      {12, 1, 3, 3, 3, false, {1, false, false, 0}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(::testing::Message() << "type " << r.type << " circuit " << r.circuit);
    FEdaTrack_Area()->DestroyAccessors();
    LoadTracks(r.circuit);
    FEdaTrack_Area()->CreateAccessors();
    SetSlot(1, r.traffic, r.direction, r.laps);
    TrackRaceSettings got{99, true, true, 99};
    const TrackListEntry* t = Track_GetRaceSettings(r.type, &got);
    ASSERT_EQ(t != nullptr, r.track);
    if (t) {
      EXPECT_EQ(t->id, tools::kListFarmlandId);
    }
    EXPECT_EQ(got.laps, r.want.laps);
    EXPECT_EQ(got.reverse, r.want.reverse);
    EXPECT_EQ(got.mirror, r.want.mirror);
    EXPECT_EQ(got.trafficCars, r.want.trafficCars);
  }
}

// A knockout at stage 2 races slot 3's choices; without a running knockout
// the track the aliases point at, with nothing else chosen.
TEST_F(TrackSelectTest, KnockoutRacesTheSlotOfItsStage) {
  SetSlot(1, 0, 0, 0);
  SetSlot(3, 3, 2, 5);
  A("Knockout.TrackNumber")->SetIndex(2);
  TrackRaceSettings got;
  ASSERT_NE(Track_GetRaceSettings(2, &got), nullptr);
  EXPECT_EQ(got.laps, 1);
  EXPECT_EQ(got.trafficCars, 0);

  A("Knockout.TrackNumber")->SetIndex(0);
  RunKnockout(2, 4);
  const TrackListEntry* t = Track_GetRaceSettings(2, &got);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(got.laps, 6);
  EXPECT_EQ(got.trafficCars, 7);
  EXPECT_TRUE(got.mirror);
  EXPECT_FALSE(got.reverse);
  EXPECT_TRUE(Track_IsCircuit(2, 2));
  EXPECT_FALSE(Track_IsCircuit(2, 7));
}

// The slot number points the four aliases at its slot's accessors.
TEST_F(TrackSelectTest, KnockoutAliasesFollowTheSlotNumber) {
  auto* laps = AccessorRegistry_FindAs<FEAliasedPositionableAccessor>("Knockout.Laps");
  ASSERT_NE(laps, nullptr);
  EXPECT_EQ(laps->GetTarget(), A("Track1.Laps"));
  A("Knockout.TrackNumber")->SetIndex(2);
  laps->Next();
  EXPECT_EQ(A("Track3.Laps")->GetIndex(), 2);
  EXPECT_EQ(A("Track1.Laps")->GetIndex(), 1);
  EXPECT_EQ(laps->GetCount(), 8);
  EXPECT_STREQ(laps->ItemShortText(2), "3 laps");  // the target's long text
  // The short text is the target's long text of the alias's own loaded
  // index, whatever the target has moved to since.
  const std::vector<uint8_t> two = {2, 0, 0, 0};
  ByteReader in(two.data(), two.size());
  ASSERT_TRUE(laps->Load(in));
  laps->Next();
  EXPECT_EQ(A("Track3.Laps")->GetIndex(), 3);
  EXPECT_STREQ(laps->ShortText(), "3 laps");
  for (const char* kind : {"Track", "Traffic", "Direction"}) {
    auto* alias = AccessorRegistry_FindAs<FEAliasedPositionableAccessor>((std::string("Knockout.") + kind).c_str());
    EXPECT_EQ(alias->GetTarget(), A(std::string("Track3.") + kind)) << kind;
  }
  // An alias without a target reads as empty.
  FEAliasedPositionableAccessor lone("T.Alias", nullptr);
  lone.Next();
  EXPECT_EQ(lone.GetCount(), 0);
  EXPECT_EQ(lone.GetIndex(), -1);
  EXPECT_EQ(lone.ItemText(0), nullptr);
}

// The knockout list's fields: slots below the number of races ("Game.NumKOOpponents").
TEST_F(TrackSelectTest, KnockoutFields) {
  SetSlot(3, 3, 2, 5);
  auto* number = AccessorRegistry_FindAs<FEKnockoutTrackNumberAccessor>("Knockout.TrackNumber");
  const struct {
    const char* keyword;
    const char* text;
  } rows[] = {
      {"3TRACKNUMBER", "4"},   {"5TRACKNUMBER", ""},         {"TRACKNUMBER", ""},
      {"0TRACKNAME", "Farmland Valley"}, {"TRACKNAME", "Farmland Valley"}, {"5TRACKNAME", ""},
      {"2TRACKDIRECTION", "mirrored run"}, {"0TRACKDIRECTION", FEStrings_Get(430)}, {"TRACKDIRECTION", ""},
      {"2TRACKTRAFFIC", "heavy traffic"},  {"1TRACKTRAFFIC", "no traffic"},
      {"2TRACKLAPS", "6 laps"}, {"1TRACKLAPS", "2 laps"}, {"5TRACKLAPS", ""},
      {"DIFFICULTY", "Medium"}, {"RECORDTIME", "01:02.50"}, {"7TRACKNUMBER", "NOT FOUND"}, {"LONG", "NOT FOUND"},
  };
  for (const auto& r : rows) EXPECT_STREQ(number->GetField(r.keyword), r.text) << r.keyword;
  // Laps show only on a circuit.
  FEdaTrack_Area()->DestroyAccessors();
  LoadTracks(0);
  FEdaTrack_Area()->CreateAccessors();
  number = AccessorRegistry_FindAs<FEKnockoutTrackNumberAccessor>("Knockout.TrackNumber");
  EXPECT_STREQ(number->GetField("1TRACKLAPS"), "");
}

// The race the knockout page edits reads as the list numbers its rows,
// from 1 (the value stays the slot): slot 0 is race "1", slot 3 race "4".
TEST_F(TrackSelectTest, TheEditedRaceReadsAsTheListNumbersIt) {
  auto* number = AccessorRegistry_FindAs<FEKnockoutTrackNumberAccessor>("Knockout.TrackNumber");
  ASSERT_NE(number, nullptr);
  for (const auto& [slot, text] : std::vector<std::pair<int32_t, std::string>>{{0, "1"}, {3, "4"}, {6, "7"}}) {
    number->SetIndex(slot);
    EXPECT_EQ(number->GetIndex(), slot);
    EXPECT_EQ(std::string(number->GetText()), text);
    EXPECT_EQ(std::string(number->GetField((std::to_string(slot) + "TRACKNUMBER").c_str())),
              slot < 4 ? text : "");  // four races: the list's rows 1 .. 4
  }
  EXPECT_STREQ(number->ItemText(0), "1");
  EXPECT_STREQ(number->ItemText(1), "2");
  EXPECT_EQ(number->ItemText(7), nullptr);
}

// The reset puts every slot on no traffic, forward, two laps, the first track.
TEST_F(TrackSelectTest, ResetSelections) {
  for (int s = 1; s <= kTrackSlots; ++s) SetSlot(s, 3, 3, 7);
  A("Knockout.TrackNumber")->SetIndex(5);
  Track_ResetSelections();
  for (int s = 1; s <= kTrackSlots; ++s) {
    SCOPED_TRACE(s);
    const std::string t = "Track" + std::to_string(s);
    EXPECT_EQ(AccessorRegistry_FindAs<FELocalizedTextAccessor>((t + ".Traffic").c_str())->GetStringId(), 403);
    EXPECT_EQ(AccessorRegistry_FindAs<FELocalizedTextAccessor>((t + ".Direction").c_str())->GetStringId(), 410);
    EXPECT_EQ(AccessorRegistry_FindAs<FELocalizedTextAccessor>((t + ".Laps").c_str())->GetStringId(), 421);
    EXPECT_EQ(A(t + ".Track")->GetIndex(), 0);
  }
  EXPECT_EQ(A("Knockout.TrackNumber")->GetIndex(), 0);
  EXPECT_EQ(AccessorRegistry_FindAs<FEAliasedPositionableAccessor>("Knockout.Laps")->GetTarget(), A("Track1.Laps"));
}

// The track accessor's texts and fields; a joined machine's circuit test
// reads the track the host sent.
TEST_F(TrackSelectTest, TrackAccessorTextsAndTheJoinedMachinesTrack) {
  auto* track = AccessorRegistry_FindAs<FETrackAccessor>("Track1.Track");
  ASSERT_EQ(track->GetCount(), 1);
  EXPECT_STREQ(track->ItemText(5), "Farmland");  // past the list: item 0
  EXPECT_STREQ(track->GetField("SHORT"), "Farm");
  EXPECT_STREQ(track->GetField("DIFFICULTY"), "Medium");
  EXPECT_STREQ(track->GetField("PERCENT"), "this is a bug");
  EXPECT_STREQ(AccessorRegistry_FindAs<FEPositionableAccessor>("Record.Track")->GetText(), "Farmland");

  static int32_t applied = 0;
  static bool joined = false;
  Track_SetNetworkSource({[] { return applied; }, [] { return joined; }});
  const struct {
    bool joined;
    int32_t applied;
    bool circuit;
  } rows[] = {{false, tools::kListSkidpadStrings, true},
              {true, tools::kListSkidpadStrings, false},
              {true, tools::kListFarmlandStrings, true},
              {true, 1234, true}};
  for (const auto& r : rows) {
    joined = r.joined;
    applied = r.applied;
    EXPECT_EQ(Track_IsCircuit(3, 0), r.circuit) << r.joined << " " << r.applied;
  }
}

// The knockout list: rows are a seventh of its height; a click on one of the
// knockout's races chooses its slot, a click below them changes nothing.
TEST_F(TrackSelectTest, KnockoutTrackListChoosesARaceRow) {
  SymbolTable_Free();
  SymbolTable_Init();
  FEDraw_Init();
  {
    FEKnockoutTrackListControl list;
    fert_test::Build(&list, {"T", "d", {{"size", "210,140"}}, {}, {}}, {{"name", "ID_KO", ""}, {"pos", "10,20", ""}});
    list.Refresh();
    auto* slot = A("Knockout.TrackNumber");
    auto click = [&list](int32_t y) { return list.OnMouseUp(FERT::MouseButtonEvent(FERT::EVENT_MOUSEUP, 0, 50, y)); };
    const struct {
      int32_t y;
      bool taken;
      int32_t slot;
    } rows[] = {{20 + 2 * 20 + 5, true, 2}, {20 + 5 * 20 + 5, false, 2}, {20 + 3 * 20 + 19, true, 3},
                {20 + 4 * 20, false, 3}, {15, false, 3}, {20, true, 0}};
    for (const auto& r : rows) {
      EXPECT_EQ(click(r.y), r.taken) << r.y;
      EXPECT_EQ(slot->GetIndex(), r.slot) << r.y;
    }
    // A chosen slot past the races goes back to the first when drawn.
    slot->SetIndex(5);
    list.Draw({0, 0});
    EXPECT_EQ(slot->GetIndex(), 0);
  }
  FEDraw_Shutdown();
  SymbolTable_Free();
}
