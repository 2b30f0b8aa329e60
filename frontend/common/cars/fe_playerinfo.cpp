/*
 * Keeps the player's state in file-level variables: the owned cars, cash, driver, names, progress
 * flags and custom colours. Purchases, sales and prizes change the owned list and then rebuild a
 * filtered list of plain pointers, which is what the game type and career year let the player see.
 * A car goes through Release before it is deleted, so the used-car market lets go of it first.
 * Loading has two steps: PlayerInfo_Read parses into temporary values, and the function it hands
 * back replaces the live state.
 */
#include "frontend/common/cars/fe_playerinfo.h"

#include <array>
#include <algorithm>
#include <cstring>
#include <limits>

#include "frontend/common/cars/fe_career.h"
#include "frontend/common/cars/fe_usedcars.h"
#include "kiln/cmn/bytes.h"
#include "kiln/cmn/error.h"

namespace {

// Sole owner of the player's cars; other lists only point at them.
std::vector<std::unique_ptr<FEPlayerCar>> gOwned;
// Borrowed pointers into gOwned. They dangle once a car is deleted, so code that removes a car
// must clear or rebuild this list.
std::vector<FEPlayerCar*> gFiltered;
int32_t gCash = kPlayerInfoStartCash;
int32_t gDriver = kPlayerInfoStartDriver;
char gName[kPlayerInfoNameChars + 1] = {};
char gNetName[kPlayerInfoNameChars + 1] = {};
uint8_t gCareerBegun = 0, gFactoryWelcome = 0, gFactoryFirst = 0;
uint32_t gColours[kPlayerInfoColours] = {};
PlayerInfoHooks gHooks;

// The smallest saved car: the 1880-byte image and two 4-byte part counts, 1888 bytes with no parts
// at all.
constexpr size_t kMinSavedCar = kPlayerCarImageSize + 8;

// Null gives an empty name, and a long one is cut to fit with its terminator. The text is copied
// to a string first, so passing the destination buffer itself also works.
void CopyName(char (&to)[kPlayerInfoNameChars + 1], const char* from, const char* what) {
  const std::string text = from ? from : "";
  if (text.size() > kPlayerInfoNameChars)
    KILN_WARNING("PlayerInfo - the %s \"%s\" is longer than %zu characters; it is cut", what, text.c_str(),
                 kPlayerInfoNameChars);
  const size_t n = std::min(text.size(), kPlayerInfoNameChars);
  memcpy(to, text.data(), n);
  to[n] = '\0';
}

int32_t GameType() { return gHooks.gameType ? gHooks.gameType() : 0; }
void Sound(int32_t id) {
  if (gHooks.sound) gHooks.sound(id);
}
void Dialog(int32_t text) {
  if (gHooks.dialog) gHooks.dialog(text, kPlayerInfoDialogButton);
}

// Takes a car off the market before the player info lets go of it, so the
// market never holds a deleted car.
void Release(std::unique_ptr<FEPlayerCar>& car) {
  UsedCarMarket_Withdraw(car.get());
  car.reset();
}

// The filtered list is emptied as well, because its pointers lead to the cars just deleted.
void DeleteOwned() {
  for (auto& car : gOwned) Release(car);
  gOwned.clear();
  gFiltered.clear();
}

// The cars in their models' order (the exchange sort of the car lists).
void SortOwned() {
  // Swapping the owning pointers does not move the cars, so plain pointers to them stay valid.
  for (size_t i = 0; i < gOwned.size(); ++i)
    for (size_t j = i + 1; j < gOwned.size(); ++j)
      if (gOwned[j]->LessThan(*gOwned[i])) std::swap(gOwned[i], gOwned[j]);
}

// The cash and garage checks of a purchase; false after its dialog.
bool CanBuy(int64_t price) {
  // Cash is checked first, so a player short of both cash and space sees only the cash dialog. A
  // price equal to the cash is accepted.
  if (gCash < price) {
    Dialog(kPlayerInfoNoCashText);
    return false;
  }
  if (gOwned.size() >= kPlayerInfoMaxCars) {
    Dialog(kPlayerInfoGarageFullText);
    return false;
  }
  return true;
}

// The caller must have passed CanBuy already; nothing is checked again here. The rebuild comes
// last so that the filtered list takes in the new car in sorted order.
void AddBought(std::unique_ptr<FEPlayerCar> car, int64_t price) {
  gOwned.push_back(std::move(car));
  SortOwned();
  Sound(kPlayerInfoBuySound);
  PlayerInfo_AddCash(-price);
  PlayerInfo_RebuildOwnedList();
}

// Returns null if a standard part is unknown. The half-built car is then destroyed, which also
// takes it out of the live-car registry.
std::unique_ptr<FEPlayerCar> MakeCar(const CarListEntry& model, const PlayerCarChoice& c) {
  auto car = std::make_unique<FEPlayerCar>();
  if (!car->Init(model, c.exterior, c.interior, c.stripe1, c.stripe2, c.package, c.decal)) return nullptr;
  return car;
}

}  // namespace

void PlayerInfo_SetHooks(PlayerInfoHooks hooks) { gHooks = std::move(hooks); }

// Starts a new player but leaves the player and network names as they were.
void PlayerInfo_Init() {
  DeleteOwned();
  gCash = kPlayerInfoStartCash;
  std::fill(std::begin(gColours), std::end(gColours), 0u);
  gCareerBegun = gFactoryWelcome = gFactoryFirst = 0;
  gDriver = kPlayerInfoStartDriver;
  PlayerInfo_RebuildOwnedList();
}

void PlayerInfo_Free() {
  DeleteOwned();
  gOwned.shrink_to_fit();
  gFiltered.shrink_to_fit();
}

const char* PlayerInfo_GetName() { return gName; }
const char* PlayerInfo_GetNetworkName() { return gNetName; }
void PlayerInfo_SetName(const char* name) { CopyName(gName, name, "player name"); }
void PlayerInfo_SetNetworkName(const char* name) { CopyName(gNetName, name, "network name"); }

int32_t PlayerInfo_GetCash() { return gCash; }

// Limits the step, then the total. The sum is made in 64 bits, so a balance of 2,147,483,000 and a
// step of 1,000 stop at 2,147,483,647 instead of wrapping. The balance may go below zero.
void PlayerInfo_AddCash(int64_t amount) {
  const int64_t step = std::clamp<int64_t>(amount, -kPlayerInfoMaxCashStep, kPlayerInfoMaxCashStep);
  gCash = static_cast<int32_t>(std::clamp<int64_t>(int64_t{gCash} + step, std::numeric_limits<int32_t>::min(),
                                                   std::numeric_limits<int32_t>::max()));
}

int32_t PlayerInfo_GetDriverIndex() { return gDriver; }
void PlayerInfo_SetDriverIndex(int32_t index) { gDriver = index; }

bool PlayerInfo_IsCareerBegun() { return gCareerBegun != 0; }
void PlayerInfo_SetCareerBegun() { gCareerBegun = 1; }
bool PlayerInfo_IsFactoryWelcomeSeen() { return gFactoryWelcome != 0; }
void PlayerInfo_SetFactoryWelcomeSeen() { gFactoryWelcome = 1; }
bool PlayerInfo_IsFactoryFirstSeen() { return gFactoryFirst != 0; }
void PlayerInfo_SetFactoryFirstSeen() { gFactoryFirst = 1; }

// A colour of 0 marks an empty slot, and a slot out of range reads as empty too.
uint32_t PlayerInfo_GetCustomColour(int32_t slot) {
  return slot >= 0 && slot < kPlayerInfoColours ? gColours[slot] : 0;
}

void PlayerInfo_SetCustomColour(int32_t slot, uint32_t colour) {
  if (slot >= 0 && slot < kPlayerInfoColours) gColours[slot] = colour;
}

void PlayerInfo_ClearCustomColours() { std::fill(std::begin(gColours), std::end(gColours), 0u); }

int32_t PlayerInfo_CountCustomColours() {
  return static_cast<int32_t>(std::count_if(std::begin(gColours), std::end(gColours), [](uint32_t c) { return c != 0; }));
}

// Counts only filled slots. With slots {0, A, 0, B} and the rest empty, n = 1 returns B and sets
// *before to 1. An n out of range falls back to the first colour, and *before then reports 0. With
// no colours both results are 0.
uint32_t PlayerInfo_GetNthCustomColour(int32_t n, int32_t* before) {
  const int32_t count = PlayerInfo_CountCustomColours();
  if (n < 0 || n >= count) n = 0;
  if (before) *before = 0;
  int32_t seen = 0;
  for (uint32_t c : gColours) {
    if (c == 0) continue;
    if (seen == n) {
      if (before) *before = seen;
      return c;
    }
    ++seen;
  }
  return 0;
}

// The reverse step, from a slot to its place among the filled ones: in {0, A, 0, B}, slot 3 gives
// 1.
int32_t PlayerInfo_CountCustomColoursBefore(int32_t slot) {
  if (slot < 0 || slot >= kPlayerInfoColours) return 0;
  return static_cast<int32_t>(std::count_if(gColours, gColours + slot, [](uint32_t c) { return c != 0; }));
}

const std::vector<std::unique_ptr<FEPlayerCar>>& PlayerInfo_OwnedCars() { return gOwned; }
const std::vector<FEPlayerCar*>& PlayerInfo_GetOwnedList() { return gFiltered; }

// The filter is applied only here, so the list does not follow a change of game type or career
// year until the next call. In a career, a car with firstYear 1973 stays hidden in 1970 but is
// still owned.
void PlayerInfo_RebuildOwnedList() {
  gFiltered.clear();
  const bool career = GameType() == kGameTypeCareer;
  const int32_t year = Career_GetYear();
  for (const auto& car : gOwned)
    if (!career || car->GetModel().firstYear <= year) gFiltered.push_back(car.get());
}

// Loading brings back only the forSale mark and the price; this call is what puts the marked cars
// on the market.
void PlayerInfo_OfferMarkedCars() {
  for (const auto& car : gOwned)
    if (car->forSale) UsedCarMarket_PutUpForSale(car.get(), car->price);
  PlayerInfo_RebuildOwnedList();
}

bool PlayerInfo_BuyDealerCar(const CarListEntry& model, const PlayerCarChoice& choice) {
  const int64_t price = FECarList_GetDealerPrice(model, Career_GetYear());
  // The checks and the building of the car come before any cash is taken, so a failed purchase
  // costs nothing.
  if (!CanBuy(price)) return false;
  std::unique_ptr<FEPlayerCar> car = MakeCar(model, choice);
  if (!car) return false;
  car->purchasePrice = static_cast<int32_t>(price);
  AddBought(std::move(car), price);
  return true;
}

bool PlayerInfo_BuyUsedCar(FEPlayerCar* stockCar) {
  const std::vector<FEPlayerCar*> stock = UsedCarMarket_StockList();
  // Compares the pointer with the current stock before using it, so a car that has already left
  // the market is refused without being read.
  if (!stockCar || std::find(stock.begin(), stock.end(), stockCar) == stock.end()) return false;
  const int64_t price = stockCar->price;
  if (!CanBuy(price)) return false;
  const int32_t paid = stockCar->price;
  // The market hands over ownership here. This must follow CanBuy, or a refused purchase would
  // still take the car out of the stock.
  std::unique_ptr<FEPlayerCar> car = UsedCarMarket_Withdraw(stockCar);
  car->purchasePrice = paid;
  AddBought(std::move(car), price);
  return true;
}

// A null pointer or a car the player does not own matches nothing and is ignored.
void PlayerInfo_SellCar(FEPlayerCar* car) {
  auto it = std::find_if(gOwned.begin(), gOwned.end(), [&](const auto& c) { return c.get() == car; });
  if (it == gOwned.end()) return;
  // Held here because erasing the entry would delete the car at once, while its offer is still to
  // be paid and the market still has to let go of it.
  std::unique_ptr<FEPlayerCar> sold = std::move(*it);
  gOwned.erase(it);
  PlayerInfo_AddCash(sold->offerAmount);
  Sound(kPlayerInfoSellSound);
  Release(sold);
  SortOwned();
  PlayerInfo_RebuildOwnedList();
}

bool PlayerInfo_AwardPrizeCar(int32_t carId, const PlayerCarChoice& choice) {
  const CarListEntry* model = CarList_GetById(carId);
  if (!model) {
    KILN_WARNING("PlayerInfo_AwardPrizeCar - no car list to award car %d from", carId);
    return false;
  }
  std::unique_ptr<FEPlayerCar> car = MakeCar(*model, choice);
  if (!car) return false;
  // A prize skips the cash and garage checks and keeps a purchase price of 0. It stands at the end
  // of the list until the next purchase or sale sorts it in.
  gOwned.push_back(std::move(car));
  PlayerInfo_RebuildOwnedList();
  return true;
}

bool PlayerInfo_CurrentCarLacksParts(const FEPlayerCar* mergedCar, const FEPlayerCar* ownedCar,
                                     const std::function<std::string(int32_t)>& strings, std::string* message) {
  const int32_t type = GameType();
  // Game types 0 to 3 check the merged car and a career checks the owned one. For other types, or
  // a null car, the answer is false and *message is untouched.
  const FEPlayerCar* car = type >= 0 && type <= 3 ? mergedCar : type == kGameTypeCareer ? ownedCar : nullptr;
  return car && !car->CheckRequiredParts(strings, message);
}

// The order must match PlayerInfo_Read. Names are written with their terminator, which is how the
// reader finds where they end.
void PlayerInfo_Save(ByteWriter& out) {
  out.i32(static_cast<int32_t>(gOwned.size()));
  for (const auto& car : gOwned) car->Save(out);
  out.i32(gCash);
  out.i32(gDriver);
  out.bytes(gName, strlen(gName) + 1);
  out.bytes(gNetName, strlen(gNetName) + 1);
  out.u8(gCareerBegun);
  out.u8(gFactoryWelcome);
  out.u8(gFactoryFirst);
  for (uint32_t c : gColours) out.i32(static_cast<int32_t>(c));
}

// Leaves the live state alone, so a false result costs the player nothing. *apply is set only on
// success.
bool PlayerInfo_Read(ByteReader& in, std::function<void()>* apply) {
  const int64_t count = in.i32();
  // Refuses an impossible count before any car is built: 5000 remaining bytes can hold at most 2
  // cars of 1888 bytes.
  if (!in.ok() || count < 0 || static_cast<uint64_t>(count) > in.remaining() / kMinSavedCar) {
    KILN_ERROR("PlayerInfo_Load - %lld owned cars do not fit the %zu bytes that follow\n",
               static_cast<long long>(count), in.remaining());
    in.fail();
    return false;
  }
  // Shared, as a std::function must be copyable; only the apply moves it.
  auto owned = std::make_shared<std::vector<std::unique_ptr<FEPlayerCar>>>();
  for (int64_t i = 0; i < count; ++i) {
    auto car = std::make_unique<FEPlayerCar>();
    // One car that cannot be loaded rejects the whole save, and the cars read so far are freed
    // with the list.
    if (!car->Load(in)) return false;
    owned->push_back(std::move(car));
  }
  const int32_t cash = in.i32();
  const int32_t driver = in.i32();
  const std::string name = in.cstr();
  const std::string netName = in.cstr();
  const uint8_t begun = in.u8(), welcome = in.u8(), first = in.u8();
  int32_t colours[kPlayerInfoColours];
  for (int32_t& c : colours) c = in.i32();
  // One check covers the values read since the cars, so none of them may be used before it.
  if (!in.ok()) {
    KILN_ERROR("PlayerInfo_Load - the player's values after the cars are cut short or a name is not ended\n");
    return false;
  }
  std::array<uint32_t, kPlayerInfoColours> colourWords;
  for (int i = 0; i < kPlayerInfoColours; ++i) colourWords[size_t(i)] = static_cast<uint32_t>(colours[i]);
  *apply = [owned, cash, driver, name, netName, begun, welcome, first, colourWords] {
    // The old cars are removed before the new ones move in, since DeleteOwned empties the whole
    // list.
    DeleteOwned();
    for (std::unique_ptr<FEPlayerCar>& car : *owned) gOwned.push_back(std::move(car));
    // The cars have moved out for good, so the function is to be run once: a second run would
    // delete them and bring none back.
    owned->clear();
    // Filters by the game type and career year in force when the function runs, not when the data
    // was read.
    PlayerInfo_RebuildOwnedList();
    gCash = cash;
    gDriver = driver;
    // Goes through the setter, so a saved name that is too long is cut like any other.
    PlayerInfo_SetName(name.c_str());
    PlayerInfo_SetNetworkName(netName.c_str());
    gCareerBegun = begun;
    gFactoryWelcome = welcome;
    gFactoryFirst = first;
    for (int i = 0; i < kPlayerInfoColours; ++i) gColours[i] = colourWords[size_t(i)];
  };
  return true;
}

// Reads and applies in one go, for callers with nothing else to check in between.
bool PlayerInfo_Load(ByteReader& in) {
  std::function<void()> apply;
  if (!PlayerInfo_Read(in, &apply)) return false;
  apply();
  return true;
}
