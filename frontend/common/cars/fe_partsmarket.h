// The parts market's data: part prices by year, resale values by wear,
// repair and replacement costs, the player's stock of parts not fitted to a
// car (with its profile module "PartsMarket"), and the moves of parts and
// money between the stock, the cars and the player's cash.
//
// Part records are the car simulation's (game/common/sim/car_parts.h); the
// parts table is the one CarParts_Load reads.  Every part the player owns is
// the player's own copy of a table row; only its wear changes.
//
// Money goes through a cash callback (the player's cash, later); a negative
// amount is a payment.  Prices are computed in 64 bits.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "game/common/sim/car_parts.h"

class ByteReader;
class ByteWriter;
class FEPlayerCar;

using PartsCashCallback = std::function<void(int64_t amount)>;
using PartRecord = std::unique_ptr<Parts_tCarParts>;

constexpr int kPartsYearlyRises = 62;

// A copy of a part record; its wear held to 0..100 (not a number: 0).
PartRecord Parts_Copy(const Parts_tCarParts& part);
// Holds a wear value to 0..100; not a number gives 0.
float Parts_HeldWear(float wear);
// True for the body part: type 10 named "Body".
bool Parts_IsBody(const Parts_tCarParts& part);

// base + base x (the sum of the yearly rises of the years after the part's
// first year, at most all 62) / 100.
int64_t Parts_Price(const Parts_tCarParts& part, int32_t year);
// With w = (int)(wear x 2 + 20): 0 when w > 100, else (100 - max(w, 0)) x
// price / 100.
int64_t Parts_Value(const Parts_tCarParts& part, int32_t year);
// (int)(wear x 2) x price / 100.
int64_t Parts_RepairCost(const Parts_tCarParts& part, int32_t year);
// price - value (w held to 100); 0 when below 1.
int64_t Parts_ReplaceCost(const Parts_tCarParts& part, int32_t year);
// The string id of the category name of a part type (0 for none).
int32_t Parts_CategoryName(const Parts_tCarParts& part);

// Pays the repair cost, then sets the wear to 0.
void Parts_Repair(Parts_tCarParts& part, int32_t year, const PartsCashCallback& cash);
// Pays the replacement cost, then sets the wear to 0.
void Parts_Replace(Parts_tCarParts& part, int32_t year, const PartsCashCallback& cash);

// The stock: made empty by Init, freed by Shutdown (re-runnable).
void PartsMarket_Init();
void PartsMarket_Shutdown();
const std::vector<PartRecord>& PartsMarket_Stock();

// Appends a copy of a table row to the stock and pays its price.
void Parts_Buy(const Parts_tCarParts& row, int32_t year, const PartsCashCallback& cash);
// Credits the value of a stock part and deletes it; a part not in the
// stock is left alone and credits nothing.
void Parts_Sell(const Parts_tCarParts* stockPart, int32_t year, const PartsCashCallback& cash);
// Fits a stock part to the car: first a fitted part of the same type and
// name goes to the end of the stock (the first one only), then the stock
// part (when it is in the stock) goes to the end of the car's fitted list.
void Parts_Install(const Parts_tCarParts* stockPart, FEPlayerCar& car);
// A fitted part goes to the end of the stock.
void Parts_Uninstall(const Parts_tCarParts* fittedPart, FEPlayerCar& car);

// The table rows the car can take in the year (compatible number, sold by
// then, not the body), sorted by the part order.  Null rows are never listed.
void Parts_ListCompatible(std::vector<const Parts_tCarParts*>& out, const FEPlayerCar& car, int32_t year);
// The stock parts the car can take, in stock order (a number the car lists
// twice gives its parts twice).
void Parts_ListStockForCar(std::vector<const Parts_tCarParts*>& out, const FEPlayerCar& car);
// The stock without body parts, in stock order.
std::vector<const Parts_tCarParts*> Parts_StockList();

// Profile module "PartsMarket": a signed 32-bit count, then the stock
// records of 360 bytes.  Load replaces the stock; a count that is negative
// or larger than the bytes hold is refused (reported, the stock left as it
// was).  Loaded records have their texts ended and their wear held to
// 0..100.  Read hands back what replaces the stock (fe_savemodules.h).
void PartsMarket_Save(ByteWriter& out);
bool PartsMarket_Read(ByteReader& in, std::function<void()>* apply);
bool PartsMarket_Load(ByteReader& in);
