// The used-car market: the market's own stock of second-hand cars (owned by
// the market) and the player's cars put up for sale (owned by the player
// info, only referenced here), in one list in insertion order; the value
// formula, the market step that sells, prices and restocks, the making of a
// used car, and the profile module "UsedCarMarket".
//
// Random draws come from a generator of this module's own, seeded at each
// step from the clock (nanoseconds of the system clock; tests replace it)
// and the number of steps since Init, mixed: every clock value and every
// step draws apart.  The program's shared generator is never used or
// reseeded here.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "frontend/common/cars/fe_playercar.h"

class ByteReader;
class ByteWriter;

constexpr int32_t kUsedCarStartYear = 1950;
// The first year of the model price tables (index 0).
constexpr int32_t kUsedCarPriceTableYear = 1948;
constexpr size_t kUsedCarStockLimit = 25;

// A time since some start (any unit); null restores the system clock.
using UsedCarClock = int64_t (*)();
void UsedCarMarket_SetClock(UsedCarClock clock);
// The models restocked from; empty restores CarList_InstalledList.
void UsedCarMarket_SetModels(std::function<const std::vector<const CarListEntry*>*()> models);
// The car renderer's colour-package count; empty restores CarPaint_PackageCount.
void UsedCarMarket_SetPackageCount(std::function<int32_t()> count);

// Market year 1950, empty list, the generator and the step count as at the
// program's start.  Free destroys the stock cars.
void UsedCarMarket_Init();
void UsedCarMarket_Free();
int32_t UsedCarMarket_Year();
// The market list: stock cars and the player's cars on sale.
const std::vector<FEPlayerCar*>& UsedCarMarket_List();

// The car's value in the market year: the base value (the model's price
// table at the market year - 1948, the index held to its 53 years, a table
// value that is not a number 0; never above the model's dealer price in
// that year) plus the mileage term (its table's percentage, negated), less
// the condition percentage, plus a percent a win and the fitted parts'
// worth above the standard ones (less for worn ones); never above the
// dealer price (a used car is never worth more than a new one), never below
// 5% of the base value; held to the 32-bit range.
int32_t UsedCarMarket_Value(const FEPlayerCar& car);
// The sale score of a car priced `price` with value `value`: the percentage
// of the value the price is under it (0 when the value is 0), less the
// overall wear, plus 100, the age-table points for the mileage and wins / 5.
int64_t UsedCarMarket_SaleScore(const FEPlayerCar& car, int64_t value, int64_t price);
// The restocking threshold of a model of that age (ages past 60 take age
// 60's, below 0 age 0's).
int32_t UsedCarMarket_RestockThreshold(int64_t age);

// One step in the year: offers and sales, sold stock destroyed, stock
// repriced, restocking.  A player's car sells at its asking price only when
// that is at most the model's dealer price; an offer is never above it.
void UsedCarMarket_Step(int32_t year);
// Restocks from the models with the generator as it stands (the step seeds
// it first).
void UsedCarMarket_AddNewCars();
// Appends a stock car; when the list already holds 25 or more cars, its
// first stock car is destroyed first (the player's cars are never evicted).
void UsedCarMarket_AddStockCar(std::unique_ptr<FEPlayerCar> car);
// A new stock car of the model; null (a warning) when a standard part of the
// model is not in the parts table.
std::unique_ptr<FEPlayerCar> UsedCarMarket_MakeUsedCar(const CarListEntry& entry);
// Replaces the fitted parts with a random share of the compatible parts plus
// the standard parts, and draws damage and wear.
void UsedCarMarket_RandomiseParts(FEPlayerCar& car);

// Puts a player's car on sale at the asking price (appended to the list).
void UsedCarMarket_PutUpForSale(FEPlayerCar* car, int32_t askingPrice);
// Takes the car off the market (price, flags and offer cleared).  Returns
// the car when it was the market's own stock (the caller owns it now),
// else null.
std::unique_ptr<FEPlayerCar> UsedCarMarket_Withdraw(FEPlayerCar* car);
void UsedCarMarket_ClearOffer(FEPlayerCar* car);
std::vector<FEPlayerCar*> UsedCarMarket_StockList();
std::vector<FEPlayerCar*> UsedCarMarket_OnSaleList();
std::vector<FEPlayerCar*> UsedCarMarket_OffersList();

// Profile module "UsedCarMarket": the stock count, the market year, the
// stock cars.  Load empties the market and fills it; a count that is
// negative or more than the bytes can hold, or a car that fails to load,
// refuses the whole payload (reported, the market left as it was).  Read
// hands back what empties and fills the market (fe_savemodules.h).
void UsedCarMarket_Save(ByteWriter& out);
bool UsedCarMarket_Read(ByteReader& in, std::function<void()>* apply);
bool UsedCarMarket_Load(ByteReader& in);
