// The player info: the career state of a profile that is not a car-list or
// market choice: cash, the cars the player owns (at most 80 bought; prize
// cars may pass that), the player's and network names (12 characters each),
// the driver index, three one-way progress flags and eight custom colours;
// buying, selling and prize cars; the profile module "PlayerInfo".
//
// What the screens provide (the game type of "Game.GameType", one-button
// dialogs, front-end sounds) comes through PlayerInfoHooks; an empty hook
// means game type 0, no dialog, no sound.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "frontend/common/cars/fe_playercar.h"

class ByteReader;
class ByteWriter;

constexpr int32_t kPlayerInfoStartCash = 11000;
constexpr int32_t kPlayerInfoStartDriver = 8;
constexpr size_t kPlayerInfoMaxCars = 80;
constexpr size_t kPlayerInfoNameChars = 12;
constexpr int kPlayerInfoColours = 8;
constexpr int32_t kPlayerInfoMaxCashStep = 999999999;
// Strings of the one-button dialogs and the front-end sounds.
constexpr int32_t kPlayerInfoNoCashText = 802;
constexpr int32_t kPlayerInfoGarageFullText = 61;
constexpr int32_t kPlayerInfoDialogButton = 702;
constexpr int32_t kPlayerInfoBuySound = 11;
constexpr int32_t kPlayerInfoSellSound = 10;
constexpr int32_t kGameTypeCareer = 4;

struct PlayerInfoHooks {
  std::function<int32_t()> gameType;                          // the index of "Game.GameType"
  std::function<void(int32_t text, int32_t button)> dialog;   // a one-button dialog
  std::function<void(int32_t sound)> sound;                   // a front-end sound
};
void PlayerInfo_SetHooks(PlayerInfoHooks hooks);

// The options a bought or awarded car is made with.
struct PlayerCarChoice {
  uint32_t exterior = 0, interior = 0, stripe1 = 0, stripe2 = 0;
  int32_t package = 0;
  int32_t decal = -1;
};

// Deletes the owned cars; cash 11000, driver 8, flags and colours cleared.
// The names keep their values.
void PlayerInfo_Init();
void PlayerInfo_Free();

const char* PlayerInfo_GetName();
const char* PlayerInfo_GetNetworkName();
// Longer names keep their first 12 characters (a warning); null is empty.
void PlayerInfo_SetName(const char* name);
void PlayerInfo_SetNetworkName(const char* name);

int32_t PlayerInfo_GetCash();
// The amount is held to +-999999999 and the total to the 32-bit range.
void PlayerInfo_AddCash(int64_t amount);
int32_t PlayerInfo_GetDriverIndex();
void PlayerInfo_SetDriverIndex(int32_t index);

bool PlayerInfo_IsCareerBegun();
void PlayerInfo_SetCareerBegun();
bool PlayerInfo_IsFactoryWelcomeSeen();
void PlayerInfo_SetFactoryWelcomeSeen();
bool PlayerInfo_IsFactoryFirstSeen();
void PlayerInfo_SetFactoryFirstSeen();

// The player's custom colours (ARGB words), read by the colour accessor:
// slots 0..7 (others: colour 0, set ignored); 0 is an empty slot.
uint32_t PlayerInfo_GetCustomColour(int32_t slot);
void PlayerInfo_SetCustomColour(int32_t slot, uint32_t colour);
// Empties every slot.
void PlayerInfo_ClearCustomColours();
int32_t PlayerInfo_CountCustomColours();
// The n-th non-empty colour from 0 (n outside the count: the first), and in
// *before (when given) the number of non-empty slots before it; no colours: 0.
uint32_t PlayerInfo_GetNthCustomColour(int32_t n, int32_t* before = nullptr);
// Non-empty slots before a slot; 0 for a slot outside 0..7.
int32_t PlayerInfo_CountCustomColoursBefore(int32_t slot);

// Every owned car, in order; and the list the owned-car accessors show.
const std::vector<std::unique_ptr<FEPlayerCar>>& PlayerInfo_OwnedCars();
const std::vector<FEPlayerCar*>& PlayerInfo_GetOwnedList();
// Every owned car, except under the career game type a car whose model's
// first year is after the career year.
void PlayerInfo_RebuildOwnedList();
// Puts every owned car marked for sale back on the market at its price.
void PlayerInfo_OfferMarkedCars();

// A new car of the model at its dealer price in the career year.  False with
// dialog 802 (cash) or 61 (80 cars), or when the model lacks a standard part.
bool PlayerInfo_BuyDealerCar(const CarListEntry& model, const PlayerCarChoice& choice);
// A stock car of the used-car market at its asking price (checks as above;
// false too when the car is not market stock).
bool PlayerInfo_BuyUsedCar(FEPlayerCar* stockCar);
// Sells an owned car to its offer; nothing when the car is not owned.
void PlayerInfo_SellCar(FEPlayerCar* car);
// A car of the car-list entry with that id, paid 0, appended unsorted and
// without the 80-car check.  False when there is no car list or the model
// lacks a standard part.
bool PlayerInfo_AwardPrizeCar(int32_t carId, const PlayerCarChoice& choice);
// For game types 0..3 the merged-list car, for 4 the owned-list car,
// otherwise none: true when that car lacks a standard part (the message the
// player is shown goes to *message).
bool PlayerInfo_CurrentCarLacksParts(const FEPlayerCar* mergedCar, const FEPlayerCar* ownedCar,
                                     const std::function<std::string(int32_t)>& strings, std::string* message);

// Profile module "PlayerInfo": the owned-car count and cars, cash, driver
// index, the two names (NUL-ended), the three flags and the eight colours.
// A count that is negative or more than the bytes can hold, a car that
// fails to load, or fields cut short refuse the module (reported; the
// player information left as it was).  A name over 12 characters keeps its
// first 12.  Read hands back what sets it all (fe_savemodules.h); Load
// reads and sets it.
void PlayerInfo_Save(ByteWriter& out);
bool PlayerInfo_Read(ByteReader& in, std::function<void()>* apply);
bool PlayerInfo_Load(ByteReader& in);
