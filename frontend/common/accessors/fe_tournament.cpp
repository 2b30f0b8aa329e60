// The career hub's logic; see fe_tournament.h.
#include "frontend/common/accessors/fe_tournament.h"

#include <cstring>
#include <memory>
#include <vector>

#include "frontend/common/accessors/fe_dataarea.h"
#include "frontend/common/accessors/fe_profiles.h"
#include "frontend/common/base/fe_number.h"
#include "frontend/common/base/fe_strings.h"
#include "frontend/common/cars/fe_career.h"
#include "frontend/common/cars/fe_carlist.h"
#include "frontend/common/cars/fe_playerinfo.h"
#include "frontend/common/cars/fe_usedcars.h"
#include "kiln/cmn/error.h"

namespace {

// Empty until Tournament_SetDealerCarSource is called, so it is tested before each call; calling
// an empty std::function throws.
std::function<const CarListEntry*()> gDealerCar;

// The event types: long texts and their short forms, 0-ended.
constexpr int32_t kEventTypeLong[] = {470, 471, 472, 473, 0};
// Long and short forms pair by position, 471 with 476 for example, so an entry added to one table
// needs its partner in the other.
constexpr int32_t kEventTypeShort[] = {470, 476, 477, 478, 0};

// What the data area made, deleted in reverse.
std::vector<std::unique_ptr<FEAccessor>>& Made() {
  static std::vector<std::unique_ptr<FEAccessor>> made;
  return made;
}

// The built-in offer question, used when the bank's text does not take the
// offer's three values.
constexpr const char* kOfferFallback = "An offer of %d for your %s (asking %d). Sell?";

}  // namespace

void Tournament_SetDealerCarSource(std::function<const CarListEntry*()> source) { gDealerCar = std::move(source); }

FETournamentDataAccessor::FETournamentDataAccessor() : FEAccessor("Tournament.Data", 0, 0, nullptr) {}

// Formatted numbers are kept in field_, so the returned pointer holds until the next call that
// formats one; a caller that needs two values at once must copy the first.
const char* FETournamentDataAccessor::GetField(const char* keyword) {
  if (!keyword) return "NOT FOUND";
  if (std::strcmp(keyword, "CASH") == 0) return field_ = FEText_FormatGroupedNumber(PlayerInfo_GetCash()), field_.c_str();
  if (std::strcmp(keyword, "DEALERCARPRICE") == 0) {
    const CarListEntry* car = gDealerCar ? gDealerCar() : nullptr;
    const int32_t price = car ? FECarList_GetDealerPrice(*car, Career_GetYear()) : 0;
    return field_ = FEText_FormatGroupedNumber(price), field_.c_str();
  }
  // The era record's header and description: no era record here.
  if (std::strcmp(keyword, "ENDERAHEADER") == 0 || std::strcmp(keyword, "ENDERADESCRIP") == 0) return "";
  return "NOT FOUND";
}

FETournyAccessor::FETournyAccessor()
    : FEPositionableAccessor("Tournament.Tournament", 0, Career_GetTournamentCount(), 0, false, nullptr, nullptr) {}

void FETournyAccessor::Refresh() {
  SetCount(Career_GetTournamentCount());
  Career_SelectTournament(GetIndex());
}

// The career is given GetIndex() and not the argument, so it follows the index the base class
// actually stored.
void FETournyAccessor::SetIndex(int32_t index) {
  FEPositionableAccessor::SetIndex(index);
  Career_SelectTournament(GetIndex());
}

namespace {
// An id of 0 or less means the record has no such text. That and a failed lookup both become "",
// so callers get no null pointer.
const char* TextOf(int32_t id) {
  const char* text = id > 0 ? FEStrings_Get(id) : nullptr;
  return text ? text : "";
}
}  // namespace

const char* FETournyAccessor::ItemText(int32_t index) {
  const TournamentRecord* t = Career_GetTournament(index);
  return t ? TextOf(t->name) : "";
}
const char* FETournyAccessor::ItemShortText(int32_t index) {
  const TournamentRecord* t = Career_GetTournament(index);
  return t ? TextOf(t->shortName) : "";
}

const char* FETournyAccessor::GetField(const char* keyword) {
  static const char* const kTrackTexts[] = {"DIFFICULTY", "RECORDTIME", "LOCATION"};
  if (!keyword) return "This is a bug";
  const TournamentRecord* t = Career_GetTournament(GetIndex());
  auto is = [keyword](const char* k) { return std::strcmp(keyword, k) == 0; };
  // The tournament's remaining tracks are not listed here: their fields are empty.
  for (const char* k : kTrackTexts)
    if (is(k)) return "";
  if (is("DESCRIPTION")) return t ? TextOf(t->description) : "";
  if (is("CARRESTRICTION")) return t ? TextOf(t->restriction) : "";
  if (is("SHORT")) return t ? TextOf(t->shortName) : "";
  if (is("ENTRYFEE") || is("PRIZEMONEY")) {
    // The missing record is tested first, which keeps the two field reads behind it from touching
    // a null pointer.
    const int32_t amount = !t ? 0 : is("ENTRYFEE") ? t->entryFee : t->prizeMoney;
    return field_ = FEText_FormatGroupedNumber(amount), field_.c_str();
  }
  if (is("TIMESCOMPLETED")) return field_ = std::to_string(t ? t->timesCompleted : 0), field_.c_str();
  return "This is a bug";
}

void Tournament_CreateAccessors() {
  // A non-empty list means the accessors exist already, and making them again would register the
  // same names twice.
  if (!Made().empty()) return;
  Made().emplace_back(new FETournamentDataAccessor());
  Made().emplace_back(new FETournyAccessor());
  Made().emplace_back(
      new FELocalizedTextAccessor("Tournament.EventType", 0, kEventTypeLong, kEventTypeShort, 0, nullptr, nullptr));
}

// Popping from the back fixes the order of deletion, which vector::clear does not promise. The
// emptied list lets Tournament_CreateAccessors build the set again.
void Tournament_DestroyAccessors() {
  while (!Made().empty()) Made().pop_back();
}

namespace {
class FEdaTournament : public FEDataArea {
 public:
  void CreateAccessors() override { Tournament_CreateAccessors(); }
  void DestroyAccessors() override { Tournament_DestroyAccessors(); }
};
}  // namespace

FEDataArea* FEdaTournament_Area() {
  static FEdaTournament area;
  return &area;
}

// The arguments stand in the order of the "dsd" pattern: offer, name, asking price. With an offer
// of 900 and a price of 1200 the built-in text reads "An offer of 900 for your ... (asking 1200).
// Sell?".
std::string Tournament_OfferText(const FEPlayerCar& car) {
  std::string text;
  const std::vector<FETextArg> args = {car.offerAmount, car.model.displayName, car.price};
  if (FEText_FormatChecked(FEStrings_Get(kTournamentOfferText), "dsd", args, &text)) return text;
  KILN_WARNING("Tournament - offer text %d does not take (amount, name, price); using the built-in one\n",
               kTournamentOfferText);
  FEText_FormatChecked(kOfferFallback, "dsd", args, &text);
  return text;
}

FETournamentOffers::FETournamentOffers(FEOfferQuestion* question, std::function<void(bool)> setButtonsEnabled)
    : question_(question), setButtonsEnabled_(std::move(setButtonsEnabled)) {
  const std::vector<FEPlayerCar*> offers = UsedCarMarket_OffersList();
  pending_ = offers.empty() ? nullptr : offers.front();
}

// Runs as a two-step state machine over frames. With asked_ false it waits for a closed dialog and
// puts the question; with asked_ true it polls for the answer, acts on it and picks the next
// offer.
void FETournamentOffers::Update() {
  if (!pending_ || !question_) return;
  if (!asked_) {
    if (!question_->IsClosed()) return;
    question_->Ask(Tournament_OfferText(*pending_));
    asked_ = true;
    if (setButtonsEnabled_) setButtonsEnabled_(false);
    return;
  }
  bool yes = false;
  // No answer yet leaves the state as it is, and the next frame polls again.
  if (!question_->TakeAnswer(&yes)) return;
  if (yes) {
    PlayerInfo_SellCar(pending_);
    // The sold car has left the garage: the choice goes to the first car.
    if (auto* owned = AccessorRegistry_FindAs<FEPositionableAccessor>("OwnedCars.Car")) {
      owned->Refresh();
      owned->SetIndex(0);
    }
  } else {
    UsedCarMarket_ClearOffer(pending_);
  }
  // Saved after a sale and after a refusal alike, since both change what the player owns or has on
  // offer.
  FEProfiles_SavePresent();
  asked_ = false;
  // The list is fetched afresh because the answer has just changed it; after a sale the old
  // pending_ must not be used again.
  const std::vector<FEPlayerCar*> offers = UsedCarMarket_OffersList();
  pending_ = offers.empty() ? nullptr : offers.front();
  // The buttons come back even when another offer follows; a later Update disables them again when
  // it asks that question.
  if (setButtonsEnabled_) setButtonsEnabled_(true);
}

bool Tournament_HasCar() { return !PlayerInfo_GetOwnedList().empty(); }

bool Tournament_TestDrive(const std::function<void(int32_t)>& setGameType, const std::function<bool()>& startRace) {
  if (!Tournament_HasCar()) return false;
  // The game type is set before the start because startRace takes no argument that would tell it
  // which race is meant. A refused start still returns true.
  setGameType(kGameTypeTournamentTestDrive);
  if (!startRace()) setGameType(kGameTypeCareer);
  return true;
}

// Neither function touches its stream, which keeps the two in step: anything written here would
// need a matching read in Tournament_Load.
void Tournament_Save(ByteWriter&) {}
bool Tournament_Load(ByteReader&) { return true; }
