// Night lighting: the player's headlights and a police car's turning beacon
// light the world.  Both are projectors of one 128 x 128 intensity pattern
// (image "nght" of the shape bank "night.psh" in install path 27; row r is
// the distance ahead, column c the offset to the side, c = 64 straight
// ahead) laid over the world from a car, seen from above.
//
// The world's materials carry the headlight layers (made by the game layer
// factory, Headlights_CreateLayer): the vertex-light layers add the
// projected light to their vertex colours, the UV-light layer projects the
// headlight texture "HEAD" of the common pool onto the scene.  Night
// lighting is on once a material has made a vertex-light layer and stays on;
// while it is off every step here does nothing.
//
// Without the pattern (bank or image missing, or smaller than 128 x 128,
// reported once at load) every intensity is 0.  Main thread only.
#pragma once

#include <cstdint>

#include "game/common/render/render_context.h"

namespace BMGL {
class Layer;
}
class GameRenderView;
class Texture;
struct Car_tObj;

// Factory numbers of the headlight layers.
constexpr int32_t kHeadlightVertexLight = 32770;
constexpr int32_t kHeadlightVertexLightOpaque = 32771;
constexpr int32_t kHeadlightUVLight = 32772;
constexpr int32_t kHeadlightVertexLightAmbient = 32785;

constexpr int32_t kHeadlightPatternSize = 128;
// Positions one draw may light (the intensity and projection arrays).
constexpr int32_t kHeadlightMaxPositions = 256;

// A projector: world to projector, the colours of its front and back
// halves (0xAARRGGBB), its depth and side scales and the car it follows.
struct HeadlightProjector {
  CameraMatrix matrix{};
  uint32_t front = 0, back = 0;
  float depthScale = 0, sideScale = 0;
  Car_tObj* car = nullptr;
};

// The layer of a headlight factory number (null for other numbers).
// Making a vertex-light layer switches night lighting on.
BMGL::Layer* Headlights_CreateLayer(int32_t number, int32_t id);

// Render set-up (culler creation, after the track load set the player's
// car): when on, loads the pattern; always looks "HEAD" up and forgets the
// beacon car.
void NightLighting_Load();
// Frees the pattern and forgets both cars.
void NightLighting_Free();
// Track load: the local player's car (setup car index) lights the road.
void NightLighting_SetPlayerCar(int32_t carIndex);
void NightLighting_SetPlayerCarObject(Car_tObj* car);
// First step of every view: the projectors of the player and the beacon.
void NightLighting_UpdateView(GameRenderView* view);

bool NightLighting_IsOn();
// Switches night lighting off and forgets the pattern (tests only: a race
// never switches it off).
void NightLighting_Forget();
// The loaded pattern (128 rows of 128 bytes) or null.
const uint8_t* NightLighting_Pattern();
// Uses `pattern` (128 x 128 bytes, kept by the caller) in place of a loaded
// one (tests and tools).
void NightLighting_SetPattern(const uint8_t* pattern);
Texture* NightLighting_HeadTexture();
const HeadlightProjector& NightLighting_Player();
// The beacon's projector; its car is null when no beacon lights this view.
const HeadlightProjector& NightLighting_Beacon();
// The headlight-texture matrix of the player's projector.
const float* NightLighting_TextureMatrix();

// Player projector intensities of `count` 16-byte positions (at most
// kHeadlightMaxPositions), first through the object matrix (a 4 x 4 row-
// vector matrix; skipped when its three diagonal elements are exactly 1).
// Null matrix: none.  Intensities may be negative.
void Headlights_LightVertices(int32_t count, const float* positions, const float* objectMatrix,
                              float* intensities);
// The beacon intensity of one position in the beacon's space and whether
// it falls in the back half (z < 0).
float Headlights_BeaconIntensity(const float local[3]);
// The beacon's light of `positions` (count, 16 bytes each, through the
// object matrix as above) and, with `add`, added to the diffuse words of the
// current render control's `vertices` output vertices (stride bytes), each
// through the index stream when there is one.
void Headlights_AddBeacon(int32_t positionCount, int32_t vertices, const float* positions,
                          bool add, int32_t stride, const uint8_t* index,
                          const float* objectMatrix);
// Set by the vertex-light layers when a vertex of this draw was lit.
bool Headlights_LitThisDraw();
