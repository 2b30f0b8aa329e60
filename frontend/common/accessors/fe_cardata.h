// The car data areas: the accessors the car screens bind their controls to.
//
// "CarDA" (FEdaCar) makes the car lists and their colours, the era's prize
// car, the rival cars,
// the merged list the player races from, the car-compare view, the quick-fix
// switches, "CARSETTINGS.CAR", the three car features and the six part
// lists "Parts.*" (fe_partslists.h); "Car Setup Info"
// (FEdaCarSetup) makes the 17 set-up values of a car, one float accessor
// each, in the car record's order.
//
// The three feature accessors write their own index only while the model
// chosen in "CARSETTINGS.CAR" has the feature (anti-lock brakes, traction
// control, a folding roof); otherwise their record carries 0.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "frontend/common/accessors/fe_accessor.h"
#include "frontend/common/accessors/fe_caraccessor.h"
#include "frontend/common/accessors/fe_dataarea.h"

// "PrizeCars.Car": the prize car of the current era.  Every car operation
// answers from the car-list entry of the era's prize car id (the list's
// lookup falls back to its first model): its model code and body style,
// the first exterior scheme's body and stripe colours and the first
// interior colour.  The end-of-era logo and the era prize the results fold
// awards read it.
class FEPrizeCarAccessor : public FEGenericCarAccessor {
 public:
  explicit FEPrizeCarAccessor(const char* name);
};

// Record-value callbacks of "Car.ABS", "Car.Traction" and "Car.Roof": false
// (the accessor writes its index) while the chosen model has the feature;
// otherwise *out = 0 and true.
bool CarFeature_ABS(FEPositionableAccessor* accessor, int32_t* out);
bool CarFeature_Traction(FEPositionableAccessor* accessor, int32_t* out);
bool CarFeature_Roof(FEPositionableAccessor* accessor, int32_t* out);

// One set-up value's accessor: name, range, step and decimals.
struct CarSetupAccessorRow {
  const char* name;
  float minimum, maximum, step;
  int32_t decimals;
};
// The 17 rows in the car record's set-up order.
const std::vector<CarSetupAccessorRow>& CarSetup_AccessorRows();

// "CarDA" and "Car Setup Info" of the data-area registry.
FEDataArea* FEdaCar_Area();
FEDataArea* FEdaCarSetup_Area();
