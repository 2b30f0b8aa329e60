// Body contact with the ground (a car on its side or roof), impact zones and
// impact damage, and the damage values the drivetrain and tyres read.
//
// The wall test and the car-car and car-object collisions are not part of
// this build: the collision callback only counts down the object cool-down,
// so cars take no impacts from walls, objects or each other.
#pragma once

#include "kiln/cmn/math.h"

struct Car_tObj;

void CarSim_BodyContact(Car_tObj* car, const Vec3& normal, const Vec3& planePoint, float friction);
void CarSim_ContactImpulse(Car_tObj* car, const Vec3& point, const Vec3& pointVelocity,
                           const Vec3& normal, float friction);
void CarSim_ImpactZone(Car_tObj* car, const Vec3& normal, int mode);
void CarSim_ImpactDamage(Car_tObj* car, float strength, int zone, int mode);
void CarSim_RefreshSlip(Car_tObj* car);
void CarSim_DampAfterContact(Car_tObj* car);
