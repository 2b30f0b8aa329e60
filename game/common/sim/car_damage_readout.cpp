/*
 * Forwards each gauge query unchanged to the simulation's own damage functions, so no figure is
 * calculated or cached here.
 */
#include "game/common/sim/car_damage_readout.h"

#include "game/common/sim/car_contact.h"
#include "game/common/sim/car_sim.h"

float CarDamage_Zone02Mean(const Car_tObj* car) { return CarDamage_FrontCornerDamage(car); }
float CarDamage_BodySum(const Car_tObj* car) { return CarDamage_BodyDamage(car); }
float CarDamage_PartTypeDamage(const Car_tObj* car) { return CarDamage_SteeringDamage(car); }
