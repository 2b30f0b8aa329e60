// The whole program with its menus (FE=1, headless, the software driver) on
// the sample data, driven by frontend scripts through the career: a new
// player types a cheat code, checks for an update, buys a car, compares it
// and opens its showcase from the garage, fills the used-car lot from the
// garage's tricks (the cheat code opened them) and opens a used car's
// showcase, the hub's car choice and quick fix open and come back, the race
// set-up page compares and shows its car and a model of its colour page,
// and races after the career.  A second run of the same profile, with the
// reference car kept out of every mode but the career (availability 3),
// finds the car in the career's list.  The frames the scripts save are kept
// in CORVANE_FRAME_DIR when that is set.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "frontend/common/accessors/fe_dataarea.h"
#include "frontend/common/cars/fe_carlist.h"
#include "frontend/common/cars/fe_cheats.h"
#include "game/common/app/setup_stream.h"
#include "tests/common/env_word.h"
#include "tests/common/program_folder.h"
#include "tests/common/run_program.h"
#include "tests/common/sample_race.h"
#include "tests/common/temp_dir.h"
#include "tests/game/common/app/setup_records.h"
#include "tools/lib/cheat_writer.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kProfile = "Carla";
constexpr size_t kAvailabilityAt = 516;  // the record's availability, 16-bit

struct ProgramRun {
  int status = -1;
  std::string out;
};

// One run of the program in `dir` with the script `steps`.
ProgramRun RunScript(const fs::path& dir, const std::string& steps) {
  ProgramRun run;
  std::ofstream(dir / "career.fes", std::ios::trunc) << steps;
  testing_support::ProgramFolder in(dir);
  // The player's car drives itself, so the race of the first run ends.
  run.status = testing_support::run_program(
      "corvane", "FE=1 NOINTROMOVIES=1 LOCKSIM=1 TAVERLIN=1 'CAR[0].AIDRIVE=1' CONTROLSEED=1 CONTROLEXIT=2900 "
      "FESCRIPT=career.fes",
      &run.out);
  in.Leave();
  if (const char* keep = std::getenv("CORVANE_FRAME_DIR"))
    for (const auto& f : fs::directory_iterator(dir))
      if (f.path().extension() == ".tga")
        fs::copy_file(f.path(), fs::path(keep) / f.path().filename(), fs::copy_options::overwrite_existing);
  return run;
}

// The market steps the first run takes before the used-car lot, each a
// click on the garage tricks' restock button.
constexpr int kMarketSteps = 3;

std::string MarketSteps(int n) {
  std::string lines;
  for (int i = 0; i < n; ++i) lines += "click ID_USEDCARREFRESH\n";
  return lines;
}

// The credits' cheat code (it changes no race), typed as a new profile's
// name: the garage then offers its tricks.
std::string CreditsCheatCode() {
  for (const tools::PlainCheatCode& c : tools::CheatWriter_PlainCodes())
    if (c.bit == kCheatCreditsLine) return c.text;
  return "";
}

// The last per-car integer record of `key` for `car` in a Run's set-up
// stream as the script wrote it (little-endian words), or INT32_MIN.
int32_t CarIntOf(const fs::path& stream, const char* key, int32_t car) {
  return menutest::StreamIntOf(menutest::StreamRecords(stream), key, car);
}

bool Done(const ProgramRun& run) { return run.out.find("Frontend script: done") != std::string::npos; }

// Every kept record of the car list gets the availability.
bool SetAvailability(const fs::path& list, int16_t availability) {
  std::ifstream in(list, std::ios::binary);
  std::vector<char> b{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  in.close();
  bool any = false;
  for (size_t at = 0; at + kCarListEntrySize <= b.size(); at += kCarListEntrySize) {
    if (std::string(&b[at + 127]) != kCarListModelCode) continue;
    b[at + kAvailabilityAt] = char(availability & 0xFF);
    b[at + kAvailabilityAt + 1] = char(availability >> 8);
    any = true;
  }
  std::ofstream out(list, std::ios::binary | std::ios::trunc);
  out.write(b.data(), std::streamsize(b.size()));
  return any && static_cast<bool>(out);
}

}  // namespace

// The new car's set-up page: its engine (the one part it has) taken off
// from the parts list, so Back asks for it; "Leave as is" leaves anyway;
// back on the page the engine is fitted again from the stock, and Back
// leaves.
const std::string kFitting = "click ID_CARSETUP\n"
                             "page carsetup\n"
                             "wait item Parts.InstallList 0 Stock Engine\n"
                             "index Parts.InstallList 0\n"
                             "shot carsetup.tga\n"
                             "click ID_UNINSTALLBUTTON\n"
                             "click ID_BACK\n"
                             "answer Fit these parts first: Engine\n"
                             "page carsetup\n"
                             "click ID_BACKNOVALIDATION\n"
                             "page garage\n"
                             "click ID_CARSETUP\n"
                             "page carsetup\n"
                             "index Parts.InstallList 0\n"
                             "wait shown ID_INSTALLBUTTON\n"
                             "shot carsetup_fit.tga\n"
                             "click ID_INSTALLBUTTON\n"
                             "wait hidden ID_INSTALLBUTTON\n"
                             "click ID_BACK\n"
                             "page garage\n";

TEST(ProgramCareer, CareerCarsUsedLotQuickFixAndBackToARace) {
  const testing_support::TempDir folder("career");
  const fs::path dir = folder.path();
  ASSERT_TRUE(testing_support::WriteSampleRaceFolder(folder.str()));
  std::ofstream(dir / "fe.txt", std::ios::app) << "\nDRIVER = soft\n";

  // A new player: the career, a car from the dealership, the used-car lot
  // after the market's steps (its Show parts button is on only with stock),
  // the hub's car choice and quick fix, then a single race from the set-up
  // page (one press: alone in the machine's own game, the race starts).
  // The market's clock stands still, so its stock is the same every run.
  const std::string first = std::string("marketclock 1765000000\n") + "page selectname\n" +
                            "text UserList.NameInput " + CreditsCheatCode() + "\n" +
                            "click ID_CREATEPLAYEROKBUTTON\n"
                            "sleep 1\n"
                            "page selectname\n"
                            "mouse ID_DRIVERPICTURE3\n"
                            "sleep 1\n"
                            "shot selectname.tga\n"
                            "text UserList.NameInput " + kProfile + "\n" +
                            "click ID_CREATEPLAYEROKBUTTON\n"
                            "page gamesetup\n"
                            "click ID_MAINMENU\n"
                            "page mainmenu\n"
                            "click ID_CAREERBUTTON\n"
                            "page tournament\n"
                            "click ID_TRNGARAGE\n"
                            "page garage\n"
                            "click ID_NEWCARSBUTTON\n"
                            "page dealership\n"
                            "click ID_BUYCARBUTTON\n"
                            "shot dealership.tga\n"
                            "click ID_BACK\n"
                            "page garage\n"
                            "click ID_GARAGECOMPARE\n"
                            "page carcompare\n"
                            "click ID_BACK\n"
                            "page garage\n"
                            "click ID_GARAGESHOWCASE\n"
                            "page showcase\n"
                            "back\n"
                            "page garage\n"
                            + kFitting +
                            "wait shown ID_CHEATSBUTTON\n"
                            "click ID_CHEATSBUTTON\n"
                            "page garagecheats\n"
                            + MarketSteps(kMarketSteps) +
                            "shot garagecheats.tga\n"
                            "click ID_BACK\n"
                            "page garage\n"
                            "click ID_USEDCARSBUTTON\n"
                            "page usedcars\n"
                            "shot usedcars.tga\n"
                            "click ID_SHOWPARTSBUTTON\n"
                            "wait shown ID_PARTSBOX\n"
                            "wait item Parts.UsedDamageList 0 Engine\n"
                            "shot usedcars_parts.tga\n"
                            "click ID_SHOWDAMAGEBUTTON\n"
                            "wait hidden ID_PARTSBOX\n"
                            "page usedcars\n"
                            "click ID_USEDSHOWCASE\n"
                            "page showcase\n"
                            "back\n"
                            "page usedcars\n"
                            "click ID_BACK\n"
                            "page garage\n"
                            "click ID_BACK\n"
                            "page tournament\n"
                            "shot tournament.tga\n"
                            "click ID_CHOOSETOURNEYCAR\n"
                            "page tournycar\n"
                            "choose zMergedList.Car refcar\n"
                            "shot tournycar.tga\n"
                            "click ID_BACK\n"
                            "page tournament\n"
                            "click ID_TRNQUICKFIX\n"
                            "page tournyfix\n"
                            "shot tournyfix.tga\n"
                            "click ID_BACK\n"
                            "page tournament\n"
                            "back\n"
                            "page mainmenu\n"
                            "back\n"
                            "page gamesetup\n"
                            "click ID_SETUPCOMPARE\n"
                            "page carcompare\n"
                            "click ID_BACK\n"
                            "page gamesetup\n"
                            "click ID_SETUPSHOWCASE\n"
                            "page showcase\n"
                            "back\n"
                            "page gamesetup\n"
                            // A model the player does not own: its colour
                            // page compares it and shows its showcase.
                            "index zMergedList.Car 1\n"
                            "click ID_MERGEDLISTCOLOR\n"
                            "page carcolour\n"
                            "click ID_GENERICCOMPARE\n"
                            "page carcompare\n"
                            "click ID_BACK\n"
                            "page carcolour\n"
                            "click ID_GENERICSHOWCASE\n"
                            "page showcase\n"
                            "back\n"
                            "page carcolour\n"
                            "click ID_BACK\n"
                            "page gamesetup\n"
                            "index zMergedList.Car 0\n"
                            "choose Track1.Track farmland\n"
                            "index Track1.Laps 0\n"
                            "click ID_PLAY\n"
                            "wait run 2\n"
                            "page gamesetup\n"
                            "quit\n";
  const ProgramRun one = RunScript(dir, first);
  EXPECT_EQ(one.status, 0) << one.out;
  EXPECT_TRUE(Done(one)) << one.out;
  EXPECT_EQ(one.out.find("cannot enter this race"), std::string::npos) << one.out;
  EXPECT_EQ(one.out.find("terminate execution"), std::string::npos) << one.out;
  // The profile took the driver picture clicked (its file's digit), and
  // the race drove the player's car with it.
  EXPECT_TRUE(fs::exists(dir / "save" / (std::string("3") + kProfile + ".sav")));
  EXPECT_EQ(CarIntOf(dir / "career.fes.stream1", ".DRIVER", 0), 3);

  // The same player (chosen on the profiles page the program starts on),
  // the reference car now for the career alone: it is in the career's
  // list, and the hub's pages still open and close.
  ASSERT_TRUE(SetAvailability(dir / "lists" / "vlx5.car", 3));
  const std::string second = "page selectname\n"
                             "click ID_CONTINUEBUTTON\n"
                             "page gamesetup\n"
                             "click ID_MAINMENU\n"
                             "page mainmenu\n"
                             "click ID_CAREERBUTTON\n"
                             "page tournament\n"
                             "click ID_CHOOSETOURNEYCAR\n"
                             "page tournycar\n"
                             "choose GenericCar.Car refcar\n"
                             "click ID_BACK\n"
                             "page tournament\n"
                             "click ID_TRNQUICKFIX\n"
                             "page tournyfix\n"
                             "click ID_BACK\n"
                             "page tournament\n"
                             "quit\n";
  const ProgramRun two = RunScript(dir, second);
  EXPECT_EQ(two.status, 0) << two.out;
  EXPECT_TRUE(Done(two)) << two.out;
}

// A new career races its first event: the player buys the car the
// dealership sells at the start, finds the used-car lot empty, chooses the
// career's first event on the career page and races it (its entry fee
// paid, alone on the event's track, a career race of game type 4); after
// the race the career page comes back, the win paid the prize; the
// practice run races the event's track again for nothing; the used-car
// market has stepped: the lot has stock.  Back then retraces the way in.
TEST(ProgramCareer, ANewCareerRacesItsFirstEventAndTheMarketSteps) {
  const testing_support::TempDir folder("careerevent");
  const fs::path dir = folder.path();
  ASSERT_TRUE(testing_support::WriteSampleRaceFolder(folder.str()));
  std::ofstream(dir / "fe.txt", std::ios::app) << "\nDRIVER = soft\n";
  const std::string steps = "marketclock 1765000000\n"
                            "page selectname\n"
                            "text UserList.NameInput Nora\n"
                            "click ID_CREATEPLAYEROKBUTTON\n"
                            "page gamesetup\n"
                            "click ID_MAINMENU\n"
                            "page mainmenu\n"
                            "click ID_CAREERBUTTON\n"
                            "page tournament\n"
                            "click ID_TRNGARAGE\n"
                            "page garage\n"
                            "click ID_NEWCARSBUTTON\n"
                            "page dealership\n"
                            "click ID_BUYCARBUTTON\n"
                            "click ID_BACK\n"
                            "page garage\n"
                            "click ID_USEDCARSBUTTON\n"
                            "page usedcars\n"
                            "wait disabled ID_SHOWPARTSBUTTON\n"
                            "click ID_BACK\n"
                            "page garage\n"
                            "click ID_BACK\n"
                            "page tournament\n"
                            "wait item Tournament.Tournament 0 Farmland sprint\n"
                            "index Tournament.Tournament 0\n"
                            "wait field Tournament.Tournament ENTRYFEE 500\n"
                            "wait field Tournament.Data CASH 6,925\n"
                            "shot careerevent.tga\n"
                            "click ID_TRNRACE\n"
                            "wait run 2\n"
                            "page tournament\n"
                            // The fee (500) paid, the prize (2,000) won.
                            "wait field Tournament.Data CASH 8,425\n"
                            "shot careerafter.tga\n"
                            // The practice run: the event's track again,
                            // no fee, no prize, back on the career page.
                            "click ID_PRACTICERUN\n"
                            "wait run 3\n"
                            "page tournament\n"
                            "wait field Tournament.Data CASH 8,425\n"
                            // The third event runs on the autobahn: fee
                            // 1,500, prize 6,000.
                            "wait item Tournament.Tournament 2 Autobahn run\n"
                            "index Tournament.Tournament 2\n"
                            "wait field Tournament.Tournament ENTRYFEE 1,500\n"
                            "click ID_TRNRACE\n"
                            "wait run 4\n"
                            "page tournament\n"
                            "wait field Tournament.Data CASH 12,925\n"
                            "click ID_TRNGARAGE\n"
                            "page garage\n"
                            "click ID_USEDCARSBUTTON\n"
                            "page usedcars\n"
                            "click ID_SHOWPARTSBUTTON\n"
                            "wait shown ID_PARTSBOX\n"
                            "shot careerlot.tga\n"
                            "click ID_BACK\n"
                            "page garage\n"
                            "click ID_BACK\n"
                            "page tournament\n"
                            "back\n"
                            "page mainmenu\n"
                            "back\n"
                            "page gamesetup\n"
                            "quit\n";
  const ProgramRun run = RunScript(dir, steps);
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_TRUE(Done(run)) << run.out;
  EXPECT_EQ(run.out.find("cannot enter this race"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("terminate execution"), std::string::npos) << run.out;

  const auto records = menutest::StreamRecords(dir / "career.fes.stream1");
  ASSERT_FALSE(records.empty());
  auto plain = [&](const char* key) { return menutest::StreamIntOf(records, key, -1); };
  EXPECT_EQ(plain("FEGAME_TYPE"), 4);
  EXPECT_EQ(plain("COMM_MODE"), 0);
  EXPECT_EQ(plain("NUM_LAPS"), 1);
  EXPECT_EQ(plain("REVERSE"), 0);
  EXPECT_EQ(plain("NUMCARS"), 1);
  EXPECT_EQ(CarIntOf(dir / "career.fes.stream1", ".CLASS", 0), 1);
  // The race's standings panel counts the event alone: its winner takes a
  // point and the event's prize (2,000), which the fold then pays.
  EXPECT_EQ(plain("TOURNAMENTTOTALPOINTS1"), 0);
  EXPECT_EQ(plain("TOURNPLAYEREARNINGS1"), 0);
  EXPECT_EQ(plain("TOURNAMENTRACEPOINTS1"), 1);
  EXPECT_EQ(plain("TOURNRACEPRIZEMONEY1"), 2000);
  const auto practice = menutest::StreamRecords(dir / "career.fes.stream2");
  EXPECT_EQ(menutest::StreamIntOf(practice, "FEGAME_TYPE", -1), 5);
  EXPECT_EQ(menutest::StreamIntOf(practice, "NUMCARS", -1), 1);
  EXPECT_EQ(menutest::StreamIntOf(practice, "TOURNRACEPRIZEMONEY1", -1), 0);
  std::ifstream autobahn(dir / "career.fes.stream3", std::ios::binary);
  const std::string third((std::istreambuf_iterator<char>(autobahn)), std::istreambuf_iterator<char>());
  EXPECT_NE(third.find("autobahn"), std::string::npos) << "the third event's race is on the autobahn";
  EXPECT_NE(run.out.find("autobahn"), std::string::npos) << run.out;
}

// The offer a buyer makes for the car asked 4,750 (the market's clock
// stands still, so its draws are the same every run: the value, 4,035,
// haggled up, and held to what the car costs new), and the cash after it
// is taken.
constexpr const char* kOffer = "A buyer offers 4075 for your REF Reference Coupe (asking 4750). Sell it?";
constexpr const char* kCashAfter = "6,925";

// The money of a car bought and sold: the dealership sells the reference
// car new for 4,075 (two of them: 11,000 less 8,150); the garage values one
// at 4,035 (1% off for its condition), never more than it cost; put up for
// sale at 4,750, no buyer pays that (it is more than a new one costs) and
// the offer made is no more than the price paid: selling it back makes no
// money.
TEST(ProgramCareer, ACarBoughtNewSellsForNoMoreThanItCost) {
  const testing_support::TempDir folder("careermoney");
  const fs::path dir = folder.path();
  ASSERT_TRUE(testing_support::WriteSampleRaceFolder(folder.str()));
  std::ofstream(dir / "fe.txt", std::ios::app) << "\nDRIVER = soft\n";
  const std::string steps = "marketclock 1765000000\n"
                            "page selectname\n"
                            "text UserList.NameInput Mona\n"
                            "click ID_CREATEPLAYEROKBUTTON\n"
                            "page gamesetup\n"
                            "click ID_MAINMENU\n"
                            "page mainmenu\n"
                            "click ID_CAREERBUTTON\n"
                            "page tournament\n"
                            "click ID_TRNGARAGE\n"
                            "page garage\n"
                            "click ID_NEWCARSBUTTON\n"
                            "page dealership\n"
                            "wait field Tournament.Data DEALERCARPRICE 4,075\n"
                            "click ID_BUYCARBUTTON\n"
                            "wait field Tournament.Data CASH 6,925\n"
                            "click ID_BUYCARBUTTON\n"
                            "wait field Tournament.Data CASH 2,850\n"
                            "click ID_BACK\n"
                            "page garage\n"
                            "wait field OwnedCars.Car CURRENTVALUE 4,035\n"
                            "shot garagevalue.tga\n"
                            "click ID_SELLCARBUTTON\n"
                            "wait dialog Asking price for this car:\n"
                            "type 4750\n"
                            "sleep 1\n"
                            "shot askprice.tga\n"
                            "answer Asking price for this car:\n"
                            "wait shown ID_REMOVEFMBUTTON\n"
                            "click ID_BACK\n"
                            "wait dialog " + std::string(kOffer) + "\n"
                            "shot careeroffer.tga\n"
                            "answer " + kOffer + "\n"
                            "wait field Tournament.Data CASH " + kCashAfter + "\n"
                            "back\n"
                            "page mainmenu\n"
                            "quit\n";
  const ProgramRun run = RunScript(dir, steps);
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_TRUE(Done(run)) << run.out;
}

// A new player in the career without a car: Race says the garage is empty
// (not that the car may not enter), and the garage's turntable stands
// empty beside its "No car".
TEST(ProgramCareer, WithoutACarTheCareerSaysSo) {
  const testing_support::TempDir folder("careernocar");
  const fs::path dir = folder.path();
  ASSERT_TRUE(testing_support::WriteSampleRaceFolder(folder.str()));
  std::ofstream(dir / "fe.txt", std::ios::app) << "\nDRIVER = soft\n";
  const std::string steps = "page selectname\n"
                            "text UserList.NameInput Ines\n"
                            "click ID_CREATEPLAYEROKBUTTON\n"
                            "page gamesetup\n"
                            "click ID_MAINMENU\n"
                            "page mainmenu\n"
                            "click ID_CAREERBUTTON\n"
                            "page tournament\n"
                            "wait item Tournament.Tournament 0 Farmland sprint\n"
                            "index Tournament.Tournament 0\n"
                            "click ID_TRNRACE\n"
                            "wait dialog No cars in your garage\n"
                            "shot careernocar.tga\n"
                            "answer No cars in your garage\n"
                            "page tournament\n"
                            "wait field Tournament.Data CASH 11,000\n"
                            "click ID_TRNGARAGE\n"
                            "page garage\n"
                            "sleep 1\n"
                            "shot garagenocar.tga\n"
                            "click ID_BACK\n"
                            "page tournament\n"
                            "back\n"
                            "page mainmenu\n"
                            "quit\n";
  const ProgramRun run = RunScript(dir, steps);
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_TRUE(Done(run)) << run.out;
  EXPECT_EQ(run.out.find("cannot enter this race"), std::string::npos) << run.out;
}
