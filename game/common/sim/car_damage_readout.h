// The damage figures the HUD's damage gauges show, in the names the HUD
// uses (each is one of the car simulation's own damage values).
#pragma once

struct Car_tObj;

// (damage zone 0 + damage zone 2) x 0.5.
float CarDamage_Zone02Mean(const Car_tObj* car);
// (sum of damage zones 0 to 8) x 1/12.
float CarDamage_BodySum(const Car_tObj* car);
// Over the car's parts of types 4, 5 and 8: wear + the part's share of the
// damage of its zones; the mean when there are two or more such parts.
float CarDamage_PartTypeDamage(const Car_tObj* car);
