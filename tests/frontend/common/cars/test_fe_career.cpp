// The career's screen logic: the tournament hub's fields, offers and test
// drive, the factory's profiles and pages, the chronicle's icon table and
// media, the movie boxes' demo loop, the credits scroll, the end-of-era
// sequence and the two career profile modules.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "frontend/common/accessors/fe_accessor.h"
#include "frontend/common/accessors/fe_accessor_kinds.h"
#include "frontend/common/accessors/fe_caraccessor.h"
#include "frontend/common/accessors/fe_cardata.h"
#include "frontend/common/accessors/fe_chronicle.h"
#include "frontend/common/accessors/fe_factory.h"
#include "frontend/common/accessors/fe_savemodules.h"
#include "frontend/common/accessors/fe_tournament.h"
#include "frontend/common/base/fe_dialog.h"
#include "frontend/common/base/fe_heap.h"
#include "frontend/common/base/fe_shape_cache.h"
#include "frontend/common/base/fe_strings.h"
#include "frontend/common/cars/fe_career.h"
#include "frontend/common/cars/fe_carlist.h"
#include "frontend/common/cars/fe_partsmarket.h"
#include "frontend/common/cars/fe_playerinfo.h"
#include "frontend/common/cars/fe_usedcars.h"
#include "frontend/common/controls/fe_credits.h"
#include "frontend/common/controls/fe_movie_choice.h"
#include "frontend/common/screens/fe_career_screens.h"
#include "frontend/common/screens/fe_endofera.h"
#include "kiln/cmn/bytes.h"
#include "tests/common/error_capture.h"
#include "tests/frontend/common/fe_folder.h"
#include "tools/lib/car_writer.h"
#include "tools/lib/career_writer.h"
#include "tools/lib/fe_text_writer.h"
#include "tools/lib/list_writer.h"

namespace {

using testing_support::warnings;

// The sample string bank, the car list of the reference car, an empty
// market, a fresh player and the career accessors.
class CareerTest : public ::testing::Test, protected FEFolder {
 protected:
  void SetUp() override {
    MakeFolder();
    ASSERT_GE(FEHeap_Create(), 2);
    UseBank(tools::FETextWriter_SampleStrings());
    const std::vector<uint8_t> parts = tools::CarPartsBytes(tools::SampleCarParts());
    CarParts_LoadBytes(parts.data(), parts.size());
    const std::vector<uint8_t> cars = tools::ListWriter_CarBytes({tools::ListWriter_RefCar()});
    CarList_LoadBytes(cars.data(), cars.size());
    UsedCarMarket_Init();
    PlayerInfo_SetHooks({[] { return kGameTypeCareer; }, nullptr, [this](int32_t s) { sounds.push_back(s); }});
    PlayerInfo_Init();
    AccessorRegistry_Create();
    Tournament_CreateAccessors();
    Factory_CreateAccessors();
    testing_support::clear_warnings();
  }
  void TearDown() override {
    Factory_DestroyAccessors();
    Tournament_DestroyAccessors();
    Tournament_SetDealerCarSource(nullptr);
    AccessorRegistry_Destroy();
    PlayerInfo_Free();
    UsedCarMarket_Free();
    PlayerInfo_SetHooks({});
    CarList_Free();
    CarParts_Free();
    FEStrings_Free();
    FEHeap_Destroy();
    FreeFolder();
  }
  void UseBank(const std::vector<tools::FETextString>& strings) {
    FEStrings_Free();
    Write("text", "FEStrings.loc", tools::FETextWriter_Bank(strings));
    ASSERT_TRUE(FEStrings_Load());
  }
  // An owned car on sale with an offer of `amount`.
  FEPlayerCar* CarWithOffer(int32_t amount, int32_t asking) {
    EXPECT_TRUE(PlayerInfo_AwardPrizeCar(tools::kListRefCarId, {}));
    FEPlayerCar* car = PlayerInfo_OwnedCars().back().get();
    UsedCarMarket_PutUpForSale(car, asking);
    car->offer = 1;
    car->offerAmount = amount;
    return car;
  }
  std::vector<int32_t> sounds;
};

// A question that records what it is asked and answers when told to.
class FakeQuestion : public FEOfferQuestion {
 public:
  bool IsClosed() override { return !open; }
  void Ask(const std::string& text) override {
    asked.push_back(text);
    open = true;
  }
  bool TakeAnswer(bool* yes) override {
    if (!answer) return false;
    *yes = *answer == 1;
    answer.reset();
    open = false;
    return true;
  }
  std::vector<std::string> asked;
  bool open = false;
  std::optional<int> answer;
};

}  // namespace

TEST_F(CareerTest, TournamentFieldsAndFallbacks) {
  FEAccessor* data = AccessorRegistry_Find("Tournament.Data");
  auto* tourny = AccessorRegistry_FindAs<FEPositionableAccessor>("Tournament.Tournament");
  auto* types = AccessorRegistry_FindAs<FEPositionableAccessor>("Tournament.EventType");
  ASSERT_TRUE(data && tourny && types);
  const struct {
    int64_t cashStep;
    FEAccessor* accessor;
    const char* keyword;
    const char* text;
  } cases[] = {
      {1234567 - 11000, data, "CASH", "1,234,567"}, {-11000 + 999, data, "CASH", "999"},
      {0, data, "DEALERCARPRICE", "0"},             {0, data, "ENDERAHEADER", ""},
      {0, data, "cash", "NOT FOUND"},               {0, tourny, "ENTRYFEE", "0"},
      {0, tourny, "DESCRIPTION", ""},               {0, tourny, "CASH", "This is a bug"},
  };
  for (const auto& c : cases) {
    PlayerInfo_Init();
    PlayerInfo_AddCash(c.cashStep);
    EXPECT_STREQ(c.accessor->GetField(c.keyword), c.text) << c.keyword;
  }
  EXPECT_STREQ(data->GetText(), "");
  // The dealer's car at its 1950 price, grouped.
  const CarListEntry ref = tools::ListWriter_RefCar();
  Tournament_SetDealerCarSource([&] { return &ref; });
  EXPECT_STREQ(data->GetField("DEALERCARPRICE"), "5,000");
  tourny->Refresh();
  EXPECT_EQ(tourny->GetCount(), 0);
  EXPECT_STREQ(tourny->ItemText(0), "");
  EXPECT_EQ(types->GetCount(), 4);
  EXPECT_STREQ(types->ItemText(1), "Sprint cup");
  EXPECT_STREQ(types->ItemShortText(1), "Sprint");
}

// The career's tournaments from its list file: the sample's two read back
// field by field, and the accessor lists them by name with the chosen
// one's fields; its choice is the career's event (track, laps, direction,
// fee, prize).  A cut file keeps its whole records, a record out of range
// is left out, and a file of too many records keeps the first 64, each
// with a warning; no file leaves no tournament.
TEST_F(CareerTest, TournamentsFromTheListFile) {
  const std::vector<uint8_t> sample = tools::CareerWriter_Bytes(tools::CareerWriter_SampleTournaments());
  ASSERT_EQ(sample.size(), 3 * kTournamentRecordSize);
  Career_LoadBytes(sample.data(), sample.size());
  auto* tourny = AccessorRegistry_FindAs<FEPositionableAccessor>("Tournament.Tournament");
  ASSERT_NE(tourny, nullptr);
  tourny->Refresh();
  EXPECT_EQ(tourny->GetCount(), 3);
  EXPECT_STREQ(tourny->ItemText(0), "Farmland sprint");
  EXPECT_STREQ(tourny->ItemText(1), "Farmland reverse");
  EXPECT_STREQ(tourny->ItemText(2), "Autobahn run");
  EXPECT_STREQ(tourny->ItemShortText(1), "Reverse");
  struct Chosen {
    int32_t index;
    const char* fee;
    const char* prize;
    int32_t laps;
    bool reverse;
    int16_t track;
  } chosen[] = {{1, "1,000", "4,000", 2, true, tools::kListFarmlandId},
                {2, "1,500", "6,000", 1, false, tools::kListAutobahnId},
                {0, "500", "2,000", 1, false, tools::kListFarmlandId}};
  for (const Chosen& c : chosen) {
    SCOPED_TRACE(c.index);
    tourny->SetIndex(c.index);
    EXPECT_EQ(Career_GetTournamentIndex(), c.index);
    EXPECT_STREQ(tourny->GetField("ENTRYFEE"), c.fee);
    EXPECT_STREQ(tourny->GetField("PRIZEMONEY"), c.prize);
    EXPECT_STREQ(tourny->GetField("CARRESTRICTION"), "Any car of your garage");
    EXPECT_STREQ(tourny->GetField("TIMESCOMPLETED"), "0");
    int16_t track = 0;
    int32_t laps = 0;
    bool reverse = false, mirror = true;
    ASSERT_TRUE(Career_GetEventRace(&track, &laps, &reverse, &mirror));
    EXPECT_EQ(track, c.track);
    EXPECT_EQ(laps, c.laps);
    EXPECT_EQ(reverse, c.reverse);
    EXPECT_FALSE(mirror);
    EXPECT_EQ(Career_GetEntryFee(), c.index == 0 ? 500 : c.index == 1 ? 1000 : 1500);
    EXPECT_EQ(Career_GetPrizeMoney(), c.index == 0 ? 2000 : c.index == 1 ? 4000 : 6000);
  }
  EXPECT_TRUE(warnings().empty());

  // Damaged files.
  std::vector<TournamentRecord> bad = tools::CareerWriter_SampleTournaments();
  bad[0].trackCount = kTournamentMaxEvents + 1;
  std::vector<TournamentRecord> fee = tools::CareerWriter_SampleTournaments();
  fee[1].entryFee = -5;
  std::vector<TournamentRecord> laps = tools::CareerWriter_SampleTournaments();
  laps[0].events[0].laps = 1000;
  std::vector<uint8_t> cut = sample;
  cut.resize(sample.size() - 100);
  std::vector<uint8_t> many;
  for (int32_t i = 0; i < kTournamentMaxRecords / 3 + 1; ++i) many.insert(many.end(), sample.begin(), sample.end());
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
    int32_t kept;
    const char* warning;
  } files[] = {
      {"cut", cut, 2, "not whole records"},
      {"track count", tools::CareerWriter_Bytes(bad), 2, "out of range"},
      {"negative fee", tools::CareerWriter_Bytes(fee), 2, "out of range"},
      {"laps", tools::CareerWriter_Bytes(laps), 2, "out of range"},
      {"too many", many, kTournamentMaxRecords, "the first 64 are kept"},
      {"none", {}, 0, nullptr},
  };
  for (const auto& f : files) {
    SCOPED_TRACE(f.what);
    testing_support::clear_warnings();
    Career_LoadBytes(f.bytes.data(), f.bytes.size());
    EXPECT_EQ(Career_GetTournamentCount(), f.kept);
    if (f.warning)
      EXPECT_TRUE(testing_support::warning_contains(f.warning));
    else
      EXPECT_TRUE(warnings().empty());
  }
  // Without tournaments there is no event to enter.
  EXPECT_EQ(Career_GetEvent(), nullptr);
  EXPECT_FALSE(Career_GetEventRace(nullptr, nullptr, nullptr, nullptr));
  EXPECT_FALSE(Career_CanCarEnterEvent());
  EXPECT_EQ(Career_GetEntryFee(), 0);
}

// Two offers are put in turn: yes sells to the offer (cash, sound 10), no
// clears the offer and keeps the car; the buttons are off while asking.
TEST_F(CareerTest, TwoOffersAreAskedInTurn) {
  FEPlayerCar* first = CarWithOffer(5000, 6000);
  FEPlayerCar* second = CarWithOffer(7000, 9000);
  FakeQuestion question;
  std::vector<bool> buttons;
  FETournamentOffers offers(&question, [&](bool on) { buttons.push_back(on); });
  ASSERT_EQ(offers.Pending(), first);
  offers.Update();
  ASSERT_EQ(question.asked.size(), 1u);
  EXPECT_EQ(question.asked[0], "A buyer offers 5000 for your REF Reference Coupe (asking 6000). Sell it?");
  EXPECT_EQ(buttons, std::vector<bool>{false});
  offers.Update();  // unanswered: nothing more
  EXPECT_EQ(question.asked.size(), 1u);

  question.answer = 1;
  offers.Update();
  EXPECT_EQ(PlayerInfo_GetCash(), kPlayerInfoStartCash + 5000);
  EXPECT_EQ(sounds, std::vector<int32_t>{kPlayerInfoSellSound});
  EXPECT_EQ(PlayerInfo_OwnedCars().size(), 1u);
  EXPECT_EQ(offers.Pending(), second);
  EXPECT_EQ(buttons, (std::vector<bool>{false, true}));
  offers.Update();  // the second at once
  ASSERT_EQ(question.asked.size(), 2u);
  EXPECT_NE(question.asked[1].find("7000"), std::string::npos);

  question.answer = 0;
  offers.Update();
  EXPECT_EQ(second->offer, 0);
  EXPECT_EQ(second->offerAmount, 0);
  EXPECT_EQ(PlayerInfo_OwnedCars().size(), 1u);
  EXPECT_EQ(PlayerInfo_GetCash(), kPlayerInfoStartCash + 5000);
  EXPECT_EQ(offers.Pending(), nullptr);
  offers.Update();
  EXPECT_EQ(question.asked.size(), 2u);
}

// The hub puts the offers through its own yes/no dialog: the first button
// sells, the second clears the offer; the forfeit question opens on its
// command.
TEST_F(CareerTest, TournamentScreenAsksThroughItsDialog) {
  CarWithOffer(5000, 6000);
  FEPlayerCar* second = CarWithOffer(7000, 9000);
  FECallBackListRegistry_ClearRegistrations();
  FECallBackListRegistry_RegisterBuiltIns();
  FECallBackListRegistry_Build();
  {
    std::unique_ptr<FECallBackList> made(FECallBackListRegistry_Create("ID_TOURNYSCREEN"));
    auto* hub = dynamic_cast<FETournamentCallBackList*>(made.get());
    ASSERT_NE(hub, nullptr);
    EXPECT_TRUE(hub->CanPlayNow());
    FEDialogTwoItem* q = hub->OfferQuestion();
    EXPECT_TRUE(q->IsClosed());
    hub->Update();
    EXPECT_FALSE(q->IsClosed());
    q->Answer(1);
    hub->Update();
    EXPECT_EQ(PlayerInfo_GetCash(), kPlayerInfoStartCash + 5000);
    EXPECT_EQ(sounds, std::vector<int32_t>{kPlayerInfoSellSound});
    hub->Update();  // the second offer
    EXPECT_FALSE(q->IsClosed());
    q->Answer(2);
    hub->Update();
    EXPECT_EQ(second->offer, 0);
    EXPECT_EQ(PlayerInfo_OwnedCars().size(), 1u);
    hub->Update();
    EXPECT_TRUE(q->IsClosed());
    EXPECT_TRUE(hub->ForfeitQuestion()->IsClosed());
    EXPECT_TRUE(hub->RunCommand("FORFEITTOURNY"));
    EXPECT_FALSE(hub->ForfeitQuestion()->IsClosed());
  }
  FECallBackListRegistry_Free();
  FECallBackListRegistry_ClearRegistrations();
}

// The hub is a quick fix: its command map holds GOTOQUICKFIX (every repair
// switch off) and QUICKFIX.  A car sold on the hub leaves the choice on the
// first car left (not on whatever took the sold car's row); a new event type
// sends the tournament choice back to the first.
TEST_F(CareerTest, TournamentScreenIsAQuickFixAndFollowsSalesAndEventTypes) {
  FEdaCar_Area()->CreateAccessors();
  CarWithOffer(5000, 6000);
  ASSERT_TRUE(PlayerInfo_AwardPrizeCar(tools::kListRefCarId, {}));
  ASSERT_TRUE(PlayerInfo_AwardPrizeCar(tools::kListRefCarId, {}));
  FEPlayerCar* second = PlayerInfo_OwnedCars()[1].get();
  auto* owned = AccessorRegistry_FindAs<FEOwnedCarAccessor>("OwnedCars.Car");
  auto* engine = AccessorRegistry_FindAs<FEBoolAccessor>("QUICKFIX.ENGINE");
  auto* eventType = AccessorRegistry_FindAs<FEPositionableAccessor>("Tournament.EventType");
  auto* tournament = AccessorRegistry_FindAs<FEPositionableAccessor>("Tournament.Tournament");
  ASSERT_TRUE(owned && engine && eventType && tournament);
  owned->Refresh();
  owned->SetIndex(1);
  FECallBackListRegistry_ClearRegistrations();
  FECallBackListRegistry_RegisterBuiltIns();
  FECallBackListRegistry_Build();
  {
    std::unique_ptr<FECallBackList> made(FECallBackListRegistry_Create("ID_TOURNYSCREEN"));
    auto* hub = dynamic_cast<FETournamentCallBackList*>(made.get());
    ASSERT_NE(hub, nullptr);
    engine->SetIndex(1);
    EXPECT_TRUE(hub->RunCommand("GOTOQUICKFIX"));
    EXPECT_FALSE(engine->IsTrue());
    EXPECT_TRUE(hub->RunCommand("QUICKFIX"));

    hub->Update();
    hub->OfferQuestion()->Answer(1);
    hub->Update();
    ASSERT_EQ(PlayerInfo_OwnedCars().size(), 2u);
    EXPECT_EQ(owned->GetIndex(), 0);
    EXPECT_EQ(owned->GetSelectedCar(), second);

    tournament->SetCount(3);
    tournament->SetIndex(2);
    hub->Update();
    EXPECT_EQ(tournament->GetIndex(), 2);  // the event type has not moved
    eventType->SetIndex(2);
    hub->Update();
    EXPECT_EQ(tournament->GetIndex(), 0);
  }
  FECallBackListRegistry_Free();
  FECallBackListRegistry_ClearRegistrations();
  FEdaCar_Area()->DestroyAccessors();
}

// The offer question is a format from the bank: used only when it takes
// (number, text, number); anything else is never formatted with the offer.
TEST_F(CareerTest, OfferTextOnlyFromAFittingFormat) {
  FEPlayerCar* car = CarWithOffer(5000, 6000);
  const std::string fallback = "An offer of 5000 for your REF Reference Coupe (asking 6000). Sell?";
  const struct {
    const char* bank;
    std::string text;
  } cases[] = {
      {"%d|%s|%d", "5000|REF Reference Coupe|6000"}, {"%5d%%", fallback},
      {"%s %d %d", fallback},                        {"%d %s %d %n", fallback},
      {"%d %s", fallback},                           {"%d %.3s %d", fallback},
  };
  for (const auto& c : cases) {
    UseBank({{807, std::vector<std::string>(7, c.bank)}});
    testing_support::clear_warnings();
    EXPECT_EQ(Tournament_OfferText(*car), c.text) << c.bank;
    EXPECT_EQ(warnings().empty(), c.text != fallback) << c.bank;
  }
}

TEST_F(CareerTest, TestDriveNeedsACarAndFallsBackWhenRefused) {
  std::vector<int32_t> types;
  int starts = 0;
  auto set = [&](int32_t t) { types.push_back(t); };
  EXPECT_FALSE(Tournament_TestDrive(set, [&] { return ++starts, false; }));
  EXPECT_TRUE(types.empty());
  EXPECT_EQ(starts, 0);
  ASSERT_TRUE(PlayerInfo_AwardPrizeCar(tools::kListRefCarId, {}));
  EXPECT_TRUE(Tournament_TestDrive(set, [&] { return ++starts, false; }));
  EXPECT_EQ(types, (std::vector<int32_t>{kGameTypeTournamentTestDrive, kGameTypeCareer}));
  types.clear();
  EXPECT_TRUE(Tournament_TestDrive(set, [&] { return ++starts, true; }));
  EXPECT_EQ(types, std::vector<int32_t>{kGameTypeTournamentTestDrive});
}

TEST_F(CareerTest, FactoryProfilesPagesAndFields) {
  FEAccessor* data = AccessorRegistry_Find("Factory.Data");
  auto* profile = AccessorRegistry_FindAs<FEPositionableAccessor>("Factory.ProfileNum");
  auto* cheat = AccessorRegistry_FindAs<FEIntAccessor>("Factory.MissionCheat");
  ASSERT_TRUE(data && profile && cheat);
  EXPECT_EQ(cheat->GetValue(), 1);
  EXPECT_EQ(cheat->GetMaximum(), kFactoryMissionCount);
  profile->SetIndex(5);
  EXPECT_STREQ(data->GetField("profilename"), "Works driver 6");
  Factory_StepProfile(+1);
  EXPECT_EQ(Factory_GetProfile(), 0);
  EXPECT_STREQ(data->GetField("profilename"), "Works driver 1");
  EXPECT_STREQ(data->GetField("profiletitle"), "Rookie");
  EXPECT_EQ(Factory_ProfilePictureShape(Factory_GetProfile()), 2);
  Factory_StepProfile(-1);
  EXPECT_EQ(Factory_GetProfile(), 5);
  Factory_StepProfile(-1);
  EXPECT_STREQ(data->GetField("profiledesc"), "A Navigator of the works team.");
  EXPECT_EQ(Factory_ProfilePictureShape(4), 4);
  EXPECT_EQ(Factory_ProfilePictureShape(3), 1);
  // No mission: its texts are empty; an unknown keyword says so.
  EXPECT_STREQ(data->GetField("MISSONDESC"), "");
  EXPECT_STREQ(data->GetField("NARRNAME"), "");
  EXPECT_STREQ(data->GetField("PROFILENAME"), "NOT FOUND");
  // A fresh profile sees the welcome once, then the brief.
  EXPECT_STREQ(Factory_FirstPage(), "factwelcome");
  EXPECT_TRUE(PlayerInfo_IsFactoryWelcomeSeen());
  EXPECT_STREQ(Factory_FirstPage(), "missionbrief");
  EXPECT_STREQ(Factory_FirstPage(), "missionbrief");
  EXPECT_FALSE(PlayerInfo_IsFactoryFirstSeen());
}

// The career's command screens: Escape eaten on the opening, the factory's
// profile commands wrapping, the credits in the alternative colours.
TEST_F(CareerTest, CareerCommandScreens) {
  FECallBackListRegistry_ClearRegistrations();
  FECallBackListRegistry_RegisterBuiltIns();
  FECallBackListRegistry_Build();
  std::unique_ptr<FECallBackList> first(FECallBackListRegistry_Create("ID_CAREERFIRST"));
  EXPECT_TRUE(first->OnKey(FERT::KeyPressEvent(kCareerFirstEatenKey)));
  EXPECT_FALSE(first->OnKey(FERT::KeyPressEvent('a')));
  std::unique_ptr<FECallBackList> factory(FECallBackListRegistry_Create("ID_FACTORYCBL"));
  AccessorRegistry_FindAs<FEPositionableAccessor>("Factory.ProfileNum")->SetIndex(5);
  EXPECT_TRUE(factory->RunCommand("PROFILEINC"));
  EXPECT_EQ(Factory_GetProfile(), 0);
  EXPECT_TRUE(factory->RunCommand("PROFILEDEC"));
  EXPECT_EQ(Factory_GetProfile(), 5);
  EXPECT_TRUE(factory->RunCommand("CHEATFACTORY"));
  std::unique_ptr<FECallBackList> credits(FECallBackListRegistry_Create("ID_CREDITS"));
  EXPECT_TRUE(credits->UsesAltColours());
  EXPECT_FALSE(first->UsesAltColours());
  EXPECT_TRUE(warnings().empty());  // all three registered
  FECallBackListRegistry_Free();
  FECallBackListRegistry_ClearRegistrations();
}

// Texts fed the player's name are formatted only when "%s" is all they take.
TEST(CareerFormat, PlayerNameOnlyIntoAFittingText) {
  const struct {
    const char* text;
    const char* out;
    bool warned;
  } cases[] = {
      {"Hello %s!", "Hello Ann!", false}, {"100%% for %s", "100% for Ann", false}, {"plain", "plain", false},
      {"%d laps, %s", "%d laps, %s", true}, {"%s and %s", "%s and %s", true},     {"%n%s", "%n%s", true},
  };
  for (const auto& c : cases) {
    testing_support::clear_warnings();
    EXPECT_EQ(Factory_FormatWithName(c.text, "Ann"), c.out) << c.text;
    EXPECT_EQ(!warnings().empty(), c.warned) << c.text;
  }
}

TEST(Chronicle, IconNamesYearsAndKinds) {
  const struct {
    const char* name;
    bool kept;
    int32_t year, kind;
  } cases[] = {
      {"52p?", true, 1952, 0}, {"52M1", true, 1952, 1}, {"52m1", true, 1952, 1}, {"00V?", true, 2000, 2},
      {"99v1", true, 1999, 2}, {"48x1", true, 1948, 0}, {"47p1", false, 0, 0},   {"52p", false, 0, 0},
      {"", false, 0, 0},       {"a2p1", false, 0, 0},
  };
  for (const auto& c : cases) {
    int32_t year = 0, kind = 0;
    EXPECT_EQ(Chronicle_ParseIconName(c.name, &year, &kind), c.kept) << c.name;
    if (c.kept) {
      EXPECT_EQ(year * 10 + kind, c.year * 10 + c.kind) << c.name;
    }
  }
}

TEST(Chronicle, IconTableFirstAndLastYears) {
  Chronicle_ResetIcons();
  FEShape shapes[12];
  Chronicle_AddIcon(1, "60p1", &shapes[0]);
  Chronicle_AddIcon(1, "55M1", &shapes[1]);
  Chronicle_AddIcon(1, "5p", &shapes[2]);    // short: skipped
  Chronicle_AddIcon(1, "30p1", &shapes[3]);  // before 1948: skipped
  EXPECT_EQ(Chronicle_FirstYear(1), 1955);
  EXPECT_EQ(Chronicle_PageStartYear(1), 1955);
  EXPECT_EQ(Chronicle_PageStartYear(0), kChronicleFirstYear);  // no icons
  // Pictures of 1996 filling slots 0..10: the third slot grows the
  // timeline to 1997; later pair starts are before the new end; the 11th
  // shape finds the entry full.
  for (int i = 0; i < 11; ++i) Chronicle_AddIcon(3, "96p1", &shapes[i]);
  EXPECT_EQ(Chronicle_LastYear(3), 1997);
  Chronicle_AddIcon(3, "97M1", &shapes[0]);  // media do not grow it
  EXPECT_EQ(Chronicle_LastYear(3), 1997);
  Chronicle_SetPage(3);
  EXPECT_EQ(Chronicle_GetIcon(96, 0, 2, true), &shapes[5]);
  EXPECT_EQ(Chronicle_GetIcon(96, 0, 4, true), &shapes[9]);
  EXPECT_EQ(Chronicle_GetIcon(96, 0, 5, false), nullptr);
  EXPECT_EQ(Chronicle_GetIcon(96, 1, 0, false), nullptr);
  EXPECT_STREQ(Chronicle_GetMainMovieName(), "Ch2");
  EXPECT_STREQ(Chronicle_MainMovieName(7), "Ch0");
  Chronicle_SetPage(kChronicleStartPage);
  Chronicle_ResetIcons();
}

// Media sheets load n = 1, 2, ... and stop at the first missing one.
TEST(Chronicle, MediaStopAtTheFirstGap) {
  Chronicle_SetPage(2);  // letter A
  const std::set<std::string> present = {"pA521a", "pA522a", "pA523a", "pA525a", "vA521b"};
  std::vector<std::string> released;
  auto load = [&](const std::string& n) { return present.count(n) > 0; };
  auto release = [&](const std::string& n) { return released.push_back(n), true; };
  ASSERT_TRUE(Chronicle_LoadMediaWith(0, 1952, 0, load, release));
  ASSERT_EQ(Chronicle_MediaCount(), 3);
  EXPECT_STREQ(Chronicle_GetMediaSheet(2), "pA523a");
  EXPECT_EQ(Chronicle_GetMediaSheet(3), nullptr);
  EXPECT_TRUE(Chronicle_GetMediaMovie().empty());
  ASSERT_TRUE(Chronicle_LoadMediaWith(2, 1952, 1, load, release));
  EXPECT_EQ(released, (std::vector<std::string>{"pA521a", "pA522a", "pA523a"}));
  EXPECT_EQ(Chronicle_GetMediaMovie(), "vA521b");
  EXPECT_FALSE(Chronicle_LoadMediaWith(1, 2000, 0, load, release));
  EXPECT_EQ(Chronicle_MediaName(1, 4, 2000, 3, 2), "mE003c");
  Chronicle_LoadMediaWith(0, 1952, 0, [](const std::string&) { return false; }, release);
}

TEST(Chronicle, PictureTilesFollowTheFirstRow) {
  const struct {
    std::vector<std::string> names;
    int32_t perRow, rows;
  } cases[] = {
      {{"1111", "1111", "1111", "2", "2", "2"}, 3, 2},
      {{"1111", "1111", "a", "b", "c"}, 2, 3},
      {{"1111"}, 1, 1},
      {{"x", "1111"}, 0, 0},  // no first tile "1111": nothing tiled
      {{}, 0, 0},
  };
  for (const auto& c : cases) {
    const ChronicleTiling t = Chronicle_TileRows(c.names);
    EXPECT_EQ(t.perRow, c.perRow) << c.names.size();
    EXPECT_EQ(t.rows, c.rows) << c.names.size();
  }
}

// The timeline's columns: the next pair of a year while it has an icon of
// any kind, else the next year's pair 0; years past 2000 have no icons.
TEST(Chronicle, TimelineColumnsTakePairsThenYears) {
  Chronicle_ResetIcons();
  FEShape s[12];
  // 1950: pair 0 a picture, pair 1 media and video icons, pair 2 only a
  // video icon (the fifth video shape fills slot 4, pair 2's first).
  Chronicle_AddIcon(0, "50p1", &s[0]);
  Chronicle_AddIcon(0, "50M1", &s[1]);
  Chronicle_AddIcon(0, "50M2", &s[2]);
  Chronicle_AddIcon(0, "50M3", &s[3]);
  for (int i = 0; i < 5; ++i) Chronicle_AddIcon(0, "50V1", &s[4 + i % 2]);
  // 1999: all five pairs of pictures.
  for (int i = 0; i < 10; ++i) Chronicle_AddIcon(0, "99p1", &s[i]);
  Chronicle_SetPage(0);
  using Cols = std::vector<std::pair<int32_t, int32_t>>;
  const struct {
    int32_t year;
    Cols columns;  // {year, pair}
  } cases[] = {
      {1950, {{1950, 0}, {1950, 1}, {1950, 2}, {1951, 0}, {1952, 0}}},
      {1949, {{1949, 0}, {1950, 0}, {1950, 1}, {1950, 2}, {1951, 0}}},
      {1999, {{1999, 0}, {1999, 1}, {1999, 2}, {1999, 3}, {1999, 4}}},
      {1998, {{1998, 0}, {1999, 0}, {1999, 1}, {1999, 2}, {1999, 3}}},
      {2000, {{2000, 0}, {2001, 0}, {2002, 0}, {2003, 0}, {2004, 0}}},
  };
  for (const auto& c : cases) {
    ChronicleColumn cols[kChronicleColumns];
    Chronicle_TimelineColumns(c.year, cols);
    Cols got;
    for (const ChronicleColumn& col : cols) got.push_back({col.year, col.pair});
    EXPECT_EQ(got, c.columns) << c.year;
  }
  // Years outside the table have no icons and name no slot.
  for (int32_t year : {1947, 2001, 2099, -5})
    for (int32_t kind = 0; kind < kChronicleKinds; ++kind)
      EXPECT_EQ(Chronicle_GetIconOfYear(year, kind, 0, false), nullptr) << year;
  EXPECT_EQ(Chronicle_GetIconOfYear(1999, 0, 4, true), &s[9]);
  Chronicle_SetPage(1);  // the icons are the current page's
  EXPECT_FALSE(Chronicle_PairHasIcon(1950, 0));
  Chronicle_SetPage(kChronicleStartPage);
  Chronicle_ResetIcons();
}

TEST(MovieChoice, DemoLoopAndSources) {
  std::vector<std::string> played;
  int32_t index = 0;
  for (int i = 0; i < 6; ++i) {
    index = MovieChoice_ClampDemoIndex(index, MovieChoice_CareerHighestDemoIndex());
    played.push_back(MovieChoice_DemoMovie(index));
    ++index;
  }
  EXPECT_EQ(played, (std::vector<std::string>{"ch6", "er1pc-av", "er2pc-av", "er3pc-av", "er4pc-av", "ch6"}));
  const int32_t thresholds[3] = {1960, 1970, 1980};
  const struct {
    int32_t progress;
    bool flag;
    int32_t highest;
  } cases[] = {{1950, false, 0}, {1950, true, 1}, {1960, false, 2}, {1975, true, 3}, {1980, false, 4}};
  for (const auto& c : cases)
    EXPECT_EQ(MovieChoice_HighestDemoIndex(c.progress, thresholds, c.flag), c.highest) << c.progress;
  EXPECT_EQ(MovieChoice_ClampDemoIndex(2, 1), 0);
  EXPECT_EQ(MovieChoice_ForSource("careerfirst", 3), "er1pc-av");
  EXPECT_EQ(MovieChoice_ForSource("demoloop", 3), "er3pc-av");
  Chronicle_SetPage(0);
  EXPECT_EQ(MovieChoice_ForSource("chroniclemain", 0), "ch5");
  Chronicle_SetPage(kChronicleStartPage);
}

TEST(Credits, SpeedFromTheButtons) {
  EXPECT_EQ(Credits_SpeedFromButtons(true, true), -3);
  EXPECT_EQ(Credits_SpeedFromButtons(true, false), -3);
  EXPECT_EQ(Credits_SpeedFromButtons(false, true), 3);
  EXPECT_EQ(Credits_SpeedFromButtons(false, false), 1);
}

// Steps come more than 4 ticks apart; lines wrap 6000 -> 6466 backwards and
// 6467 -> 6001 forwards; a line lower than 12 pixels counts 12.
TEST(Credits, ScrollStepsAndWraps) {
  FECreditsScroll scroll;
  uint32_t now = 1000;
  scroll.Start(now);
  const auto twenty = [](int32_t) { return 20; };
  scroll.Update(now + 4, 3, twenty);
  EXPECT_EQ(scroll.Offset(), 0);
  scroll.Update(now += 5, 3, twenty);
  EXPECT_EQ(scroll.Offset(), 3);
  scroll.Update(now + 4, 3, twenty);  // 4 after the last step: not yet
  EXPECT_EQ(scroll.Offset(), 3);

  scroll.Start(now);
  int32_t steps = 0;
  while (scroll.FirstLine() == kCreditsFirstLine && steps < 100) scroll.Update(now += 5, -3, twenty), ++steps;
  EXPECT_EQ(scroll.FirstLine(), 6466);
  EXPECT_EQ(steps, 7);  // past -20 after 21 pixels
  EXPECT_EQ(scroll.Offset(), -1);

  // Tiny lines: 12 pixels each, so a step of 25 moves two lines.
  scroll.Start(now);
  int32_t before = 0;
  for (steps = 0; scroll.FirstLine() != kCreditsLastLine && steps < 1000; ++steps) {
    before = scroll.FirstLine();
    scroll.Update(now += 5, 25, [](int32_t) { return 0; });
  }
  EXPECT_EQ(before, 6465);
  scroll.Update(now += 5, 12, [](int32_t) { return 0; });
  EXPECT_EQ(scroll.FirstLine(), 6001);
  EXPECT_EQ(Credits_WrapLine(5999), 6466);
  EXPECT_EQ(Credits_WrapLine(6468), 6001);
}

TEST_F(CareerTest, CreditsBankHoldsTheCheatLine) {
  int found = 0;
  for (int32_t id = kCreditsFirstLine; id <= kCreditsLastLine; ++id) found += Credits_IsCheatLine(FEStrings_Get(id));
  EXPECT_EQ(found, 1);
  EXPECT_TRUE(Credits_IsCheatLine("CORVANE TEST DRIVERS"));
  EXPECT_FALSE(Credits_IsCheatLine("Corvane test driver"));
}

TEST(EndOfEra, TablesBySequenceAndSpeech) {
  const struct {
    int32_t era;
    const char* movie;
    int32_t ticks;
    const char* first;
  } cases[] = {{521, "er2pc-av", 2560, "C1"}, {522, "er3pc-av", 2560, "G1"}, {523, "er4pc-av", 3840, "M1"},
               {999, "er2pc-av", 2560, "C1"}};
  for (const auto& c : cases) {
    const EndOfEraTable& t = EndOfEra_Table(EndOfEra_Index(c.era));
    EXPECT_STREQ(t.movie, c.movie) << c.era;
    EXPECT_EQ(t.movieTicks, c.ticks) << c.era;
    EXPECT_STREQ(t.firstSheet, c.first) << c.era;
  }
  EXPECT_EQ(EndOfEra_SpeechVariant(523, 523), 2);
  EXPECT_EQ(EndOfEra_SpeechVariant(522, 523), 1);
  EXPECT_EQ(EndOfEra_SpeechVariant(521, 0), 0);

  const std::string eras[3] = {"A", "B", "C"};
  const std::vector<EndOfEraItem> items = EndOfEra_BuildSequence(eras, "Well!", 400, 300);
  // Three pulsing headings of 11 items, then 5 letters, 9 beats, 7 fades
  // and 10 flicker pairs.
  ASSERT_EQ(items.size(), 3u * 11 + 5 + 9 + 7 + 20);
  EXPECT_EQ(items[11].text, "B");
  EXPECT_EQ(items[3].scale, 2.5f);
  EXPECT_EQ(items[10].alpha, 25);
  EXPECT_EQ(items[33].text, "W");
  EXPECT_EQ(items[36].text, "Well");
  EXPECT_EQ(items[38].scale, 1.8f);
  EXPECT_TRUE(items[38].shadow);
  EXPECT_EQ(items[items.size() - 2].alpha, 255 - 230);
  EXPECT_EQ(items.back().alpha, 0);
}

// Era 521: items every 12 ticks, the movie from item N - 10, the screen
// leaving once the movie has run longer than 2560 ticks; Escape at once.
TEST(EndOfEra, TimelineLeavesAfterTheMovieOrOnEscape) {
  const int32_t n = 30;
  FEEndOfEraTimeline t(n, 2560);
  uint32_t now = 500;
  t.Frame(now);
  EXPECT_EQ(t.Item(), 0);
  t.Frame(now + 11);
  EXPECT_EQ(t.Item(), 0);
  t.Frame(now + 12 * 19);
  EXPECT_EQ(t.Item(), 19);
  EXPECT_FALSE(t.MovieStarted());
  t.Frame(now + 12 * 20);
  EXPECT_TRUE(t.MovieStarted());
  const uint32_t movieStart = now + 12 * 20;
  EXPECT_EQ(t.MovieAlpha(movieStart + 320), 127);
  EXPECT_EQ(t.MovieAlpha(movieStart + 1000), 255);
  EXPECT_EQ(t.MovieAlpha(movieStart + 2560 - 320), 127);
  EXPECT_TRUE(t.TakeSpeechDue(now + 128));
  EXPECT_FALSE(t.TakeSpeechDue(now + 200));
  t.Frame(now + 12 * n);
  EXPECT_TRUE(t.Finished());
  EXPECT_FALSE(t.Update(movieStart + 2560));
  EXPECT_TRUE(t.Update(movieStart + 2561));
  EXPECT_FALSE(t.Update(movieStart + 2562));  // once

  FEEndOfEraTimeline skipped(n, 2560);
  skipped.Frame(0);
  EXPECT_FALSE(skipped.OnKey('a'));
  EXPECT_FALSE(skipped.Update(1));
  EXPECT_TRUE(skipped.OnKey(kEndOfEraEscapeKey));
  EXPECT_TRUE(skipped.Update(2));
}

// The career modules keep nothing, and a profile round trip is byte-identical.
TEST(CareerModules, TournamentAndMissionsRoundTrip) {
  FESaveModules_Init();
  for (const char* name : {"Tournament", "Missions"}) {
    const FESaveModule* m = FESaveModules_Find(name);
    ASSERT_NE(m, nullptr) << name;
    ByteWriter first;
    ASSERT_TRUE(m->saver(first));
    ByteReader in(first.buffer().data(), first.buffer().size());
    FESaveModuleApply apply;
    ASSERT_TRUE(m->loader(in, &apply)) << name;
    if (apply) apply();
    EXPECT_EQ(in.remaining(), 0u) << name;
    ByteWriter second;
    ASSERT_TRUE(m->saver(second));
    EXPECT_EQ(first.buffer(), second.buffer()) << name;
    EXPECT_TRUE(first.buffer().empty()) << name;
  }
  FESaveModules_Free();
}
