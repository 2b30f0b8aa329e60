// The lights of a car model: the flares its LODs draw over lit lamps and
// the headlight beams at night.
//
// A car light is an effect chunk ('ef  ') of an article whose kind word is
// 5; from byte 8 it holds an 80-byte flare record, little-endian:
//   floats 0-3   position (x, y, z, w)
//   floats 4-6   vector A (its length sizes the flare), float 7 unused
//   floats 8-10  vector B (the flare's stretch axis), float 11 unused
//   floats 12-15 a fourth vector
//   bytes 64, 68 the two layer colours (ARGB)
//   byte 72      flags (8: a mirrored twin is drawn too)
//   byte 76      flare type (a row of CarFlareType_Get)
//   byte 78      the twin's light number
//   byte 79      casts a headlight beam at night
// The article's light number (its record's byte 80) switches the flare.
//
// A flare is a camera-facing quad per layer, stretched along B as seen on
// screen, as bright as the light's intensity times how squarely the light
// faces the eye (a directional type only within about 18 degrees of its
// axis).  Its textures are named by its type and taken from the car
// texture pool; a missing texture leaves that layer out.  In the rain a
// bright flare also lays a glow on the road (the light flares' road glow).
// The beam is a faint tube of 18 vertices from the lamp forward along the
// car.  Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "game/common/render/render_context.h"
#include "kiln/cmn/vec_ops.h"
#include "library/bmgl2/include/camera.h"

class Texture;

struct CarFlareRecord {
  static constexpr size_t kBytes = 80;
  static constexpr uint32_t kEffectKind = 5;
  static constexpr size_t kEffectOffset = 8;  // where the record starts in its effect chunk
  static constexpr uint8_t kTwin = 8;

  float v[16] = {};  // position, A, B, the fourth vector
  uint32_t colours[2] = {};
  uint8_t flags = 0;
  uint8_t type = 0;
  uint8_t twinLight = 0;
  uint8_t beam = 0;
  uint8_t spare[4] = {};  // bytes 73-75 and 77 as read

  // False when fewer than kBytes remain or a float is not finite.
  static bool Read(const uint8_t* data, size_t size, CarFlareRecord* out);
  // The mirrored twin: position x, A, B x and the fourth vector's x negated.
  CarFlareRecord Twin() const;
};

struct CarFlareType {
  static constexpr int kRows = 20;  // 0-9 race types, 10-19 frontend types
  bool directional;
  const char* layers[2];  // four-character texture names; null: no layer
};
// The row of a type, or null past the table.
const CarFlareType* CarFlareType_Get(uint32_t type);

// What the lights need of the view they are drawn in.
struct CarLightView {
  CameraMatrix camera{};  // b: the right, up and forward rows; p: the eye
  Matrix4 viewProjection{};
  float depthFactor = 0;
  float rain = 0;  // the sky's rain amount
  bool frontend = false;
  // A texture of the car texture pool by its four-character name, or null.
  Texture* (*texture)(const char* name) = nullptr;
};
// The view being drawn; false outside a view.
bool CarLightView_Current(CarLightView* out);
// Draws in this view instead of the current one (tests; null: back to the
// current one).
void CarLights_SetView(const CarLightView* view);

// One flare over the matrix m (the object's world matrix, with the piece's
// transform), at the light's intensity; `ground` is the height of the road
// under the car.
void CarLightFlare_Draw(const CarFlareRecord& record, float ground, const Matrix4& m, float intensity);
// The beam: the lamp placed by `position`, aimed along the forward axis of
// `direction`.
void CarLightBeam_Draw(const CarFlareRecord& record, const Matrix4& position, const Matrix4& direction);

// What the flares and beams drew since the last take (tests; at most 1024
// kept): a flare layer is 4 vertices with its texture and depth bias, a
// beam 18 untextured vertices.
struct CarLightDrawn {
  bool beam = false;
  int32_t count = 0;
  Vec4 vertices[18] = {};
  uint32_t colours[18] = {};
  Texture* texture = nullptr;
  int32_t bias = 0;
};
std::vector<CarLightDrawn> CarLights_TakeDrawn();
