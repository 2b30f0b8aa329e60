// The lighting record of a 3D object: what the object lighting layers read
// while the object draws.  A car rewrites it every frame before it is drawn
// (R3DLighting_UpdateCar): colours from the track's pre-lit shade under the
// car scaled by the environment table, the light direction (straight down
// under a roof, from the sun in the open), the reflection textures of the
// track stretch, the reflection's scroll, and the nearest lamp's projected
// texture.
#pragma once

#include <cstdint>

#include "game/common/render/env_table.h"

class Texture;
struct Car_tObj;

struct R3DLighting {
  static constexpr float kCoveredSpecularFactor = 5.0f;
  static constexpr float kOpenSpecularFactor = 10.0f;
  // Reflection scroll: track distances are divided by this.
  static constexpr float kScrollScale = 6.0f;

  float skyNormalOffset = 3.33f;
  float skyUScale = 0.25f;
  float skyVFactor = 1.0f;
  EnvColour base[3] = {};  // ambient x shade; interior and light-decal variants
  float lightDirection[3] = {0.0f, -1.0f, 0.0f};
  EnvColour lit[3] = {};   // diffuse light colour x shade; variants
  uint8_t valid = 0;
  uint8_t specularEnable = 0;
  EnvColour specular{};
  EnvColour specularLevel[3] = {};
  float specularFactor = 1.0f;
  Texture* skyMap[3] = {};
  Texture* specularTexture[3] = {};
  float skyOrigin[4] = {0, 0, 0, 1};
  float skyMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  float skyUOffset = 0.0f, skyVOffset = 0.0f;
  float lightMatrix[16] = {};
  Texture* lightTexture = nullptr;
  uint8_t override = 0;  // every texture layer off (mirror view, reflections)

  // The colour table the light layer indexes: 0-2 base colours, 4-6 lit
  // colours; null for any other index.
  const EnvColour* Colour(int32_t index) const;
  // Store the texture of level k (0-2; others ignored); a texture gets its
  // own stage states back with tiling on.
  void SetSkyMapTexture(int k, Texture* texture);
  void SetSpecularTexture(int k, Texture* texture);
  // Copies a 64-byte light record (16 little-endian words).
  void SetLightMatrix(const uint8_t* record);
  void SetLightTexture(Texture* texture) { lightTexture = texture; }
};

// The per-frame update of a car's record (see the header comment).  Reads
// the environment table, the light registry, the setup's "CARCHROME",
// "REPLAY" and "SPECULAR", the sun and the current view.
void R3DLighting_UpdateCar(R3DLighting* lighting, Car_tObj* car);
