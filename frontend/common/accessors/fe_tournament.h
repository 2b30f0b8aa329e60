// The career hub's logic: the tournament data area's accessors
// ("Tournament.Data", "Tournament.Tournament", "Tournament.EventType"), the
// offers the tournament screen puts to the player for cars on sale, its test
// drive, the career-first and victory screens' decisions and the profile
// module "Tournament".  The tournaments are the career's (fe_career.h); the
// era record is absent, so its fields are empty.
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "frontend/common/accessors/fe_accessor.h"
#include "frontend/common/accessors/fe_accessor_kinds.h"

class ByteReader;
class ByteWriter;
class FEDataArea;
struct CarListEntry;
class FEPlayerCar;

constexpr int32_t kGameTypeTournamentTestDrive = 5;
constexpr int32_t kGameTypeEraEvent = 10;
constexpr int32_t kGameTypeVictoryTestDrive = 11;
// Strings: the offer question (a format: offer amount, car name, asking
// price), the forfeit question and the yes/no buttons.
constexpr int32_t kTournamentOfferText = 807;
constexpr int32_t kTournamentForfeitText = 824;
constexpr int32_t kTournamentYesButton = 700;
constexpr int32_t kTournamentNoButton = 701;
// The key the career-first screen eats.
constexpr int32_t kCareerFirstEatenKey = 27;

// "Tournament.Data": texts by keyword; the plain text is empty.
//   "CASH"            the player's cash, grouped
//   "DEALERCARPRICE"  the dealer price of the dealer car source's car, grouped
//   "ENDERAHEADER", "ENDERADESCRIP"  the era record's texts (empty: no record)
//   anything else     "NOT FOUND"
class FETournamentDataAccessor : public FEAccessor {
 public:
  FETournamentDataAccessor();
  const char* GetText() override { return ""; }
  const char* GetField(const char* keyword) override;
  void Save(ByteWriter&) override {}
  bool Read(ByteReader&, std::function<void()>*) override { return true; }

 private:
  std::string field_;
};
// The car selected as the dealer's car (set by whoever shows the dealer's
// list); none answers a price of 0.
void Tournament_SetDealerCarSource(std::function<const CarListEntry*()> source);

// "Tournament.Tournament": the tournaments of the career: items their names;
// fields of the chosen one: "DESCRIPTION", "CARRESTRICTION", "SHORT" (texts),
// "ENTRYFEE", "PRIZEMONEY" (amounts, grouped), "TIMESCOMPLETED"; the track's
// "DIFFICULTY", "RECORDTIME" and "LOCATION" are empty.  Without a tournament
// the texts are empty and the amounts "0"; any other keyword "This is a bug".
class FETournyAccessor : public FEPositionableAccessor {
 public:
  FETournyAccessor();
  void Refresh() override;
  // The chosen tournament is the career's event (Career_SelectTournament).
  void SetIndex(int32_t index) override;
  const char* ItemText(int32_t index) override;
  const char* ItemShortText(int32_t index) override;
  const char* GetField(const char* keyword) override;

 private:
  std::string field_;
};

// The tournament data area: creates the three accessors; Destroy deletes
// them (both safe to repeat).
void Tournament_CreateAccessors();
void Tournament_DestroyAccessors();
// "Tourny Sim Data Area" of the data-area registry: the three accessors above.
FEDataArea* FEdaTournament_Area();

// The yes/no question the tournament screen asks about an offer; the
// screen gives the two-button dialog, tests a double.
class FEOfferQuestion {
 public:
  virtual ~FEOfferQuestion() = default;
  virtual bool IsClosed() = 0;
  virtual void Ask(const std::string& text) = 0;
  // True once when the player answered; *yes is the first button.
  virtual bool TakeAnswer(bool* yes) = 0;
};

// The offers for the player's cars on sale, put one at a time.  Each frame
// (Update) a pending offer whose question is closed is asked; while it is
// open the screen's buttons are disabled (the hook gets false), and when it
// is answered "yes" sells the car to its offer, "no" clears the offer, the
// next offer (if any) becomes pending and the buttons come back.
class FETournamentOffers {
 public:
  FETournamentOffers(FEOfferQuestion* question, std::function<void(bool enabled)> setButtonsEnabled);
  void Update();
  const FEPlayerCar* Pending() const { return pending_; }

 private:
  FEOfferQuestion* question_;
  std::function<void(bool)> setButtonsEnabled_;
  FEPlayerCar* pending_ = nullptr;
  bool asked_ = false;
};
// The question of an offer: string 807 fed the offer amount, the car's
// display name and its asking price, when its conversions are exactly
// those three (d, s, d); otherwise a built-in English question (a warning).
std::string Tournament_OfferText(const FEPlayerCar& car);

// "TESTDRIVE" of the tournament screen: without an owned car (the filtered
// list) nothing; otherwise game type 5 and a race start, and game type 4
// again when the start is refused.  Returns true when it tried a start.
bool Tournament_TestDrive(const std::function<void(int32_t)>& setGameType, const std::function<bool()>& startRace);
// Whether the tournament screen's car buttons (and the play button) are on.
bool Tournament_HasCar();

// Profile module "Tournament": the career records are absent, so nothing is
// kept; both succeed.
void Tournament_Save(ByteWriter& out);
bool Tournament_Load(ByteReader& in);
