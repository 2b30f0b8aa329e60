// The render object of a car, as far as the car simulation needs it.
//
// STAND-IN: the game renderer is built later.  This R3DCar loads only what
// the simulation reads from a car model pack (".crp"): the contact points of
// the 'BndP' items (groups {switch number, required value, points of 16
// bytes}; a group is taken when the car's geometry table entry at the switch
// number equals the required value, or when the switch number lies outside
// the table and the required value is -1), at most 32 points, scaled by 0.4
// for a tiny car.  From the points it also writes the car's half extents and
// bounding radius (the box of the points) and moves the points in height so
// that the box is centred on the body origin: the model's ground offset,
// which is the y half extent for a model whose ground lies at y = 0.
// Nothing is drawn.
#pragma once

#include <cstdint>
#include <vector>

#include "kiln/cmn/math.h"

struct Car_tObj;

class R3DCar {
 public:
  static constexpr int kMaxContactPoints = 32;

  R3DCar(Car_tObj* car, int32_t modelFiles, int32_t lights, int32_t mode);
  void SetBodyStyle(int32_t style) { bodyStyle_ = style; }
  void ApplyColourPackage(int32_t package) { colourPackage_ = package; }
  void SetRaceCar(bool on) { raceCar_ = on; }
  // Loads the model pack at the path; false (reported) when it cannot be
  // read, is not a valid pack, or holds a malformed contact-point group.
  bool Load(const char* path);
  bool LoadFromMemory(const uint8_t* data, size_t size);

  int32_t contactPointCount = 0;
  Vec3 contactPoints[kMaxContactPoints] = {};
  int32_t mode() const { return mode_; }

 private:
  Car_tObj* car_;
  int32_t mode_;
  int32_t bodyStyle_ = 0;
  int32_t colourPackage_ = 0;
  bool raceCar_ = false;
};
