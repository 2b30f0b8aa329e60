// Light flares and billboards: the glow sprites of track lamps, car lights
// and the sun, drawn as camera-facing quads, and the road glow under car
// lights.
//
// Flare types come from "flare.dat" (install path 27): a plain run of
// 140-byte records, 35 little-endian words each, stored in ascending key
// order; at most kMaxTypes are kept.  A record: key (four characters, first
// in the high byte; 'null' marks no type or no texture), the texture names
// of sprites 1 and 2, reserved, their colours (ARGB, word 7 and 8), reserved,
// their sizes (floats, words 13 and 14), reserved, flags (word 19), blink
// phase, on-time and off-time (words 20-22), reserved to word 34.  A missing
// file gives one 'null' type with the defaults; a file with more records
// than kMaxTypes or with a partial record at its end keeps what fits and
// reports the rest.
//
// A flare in the world (the payload of an effect chunk of kind 2) is a
// FlareInstance: position x, y, z and a fourth word passed to the vertices,
// direction x, y, z (the way the light faces), the type's key and a blink
// phase, 36 bytes.
//
// The blink clock is the race tick counter (64 a second); tests give their
// own.  Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kiln/cmn/vec_ops.h"

class Texture;
struct StateBlock;

// A key from its four characters, first character in the high byte.
constexpr uint32_t FlareKey(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 |
         uint32_t(uint8_t(s[2])) << 8 | uint32_t(uint8_t(s[3]));
}
constexpr uint32_t kFlareNull = FlareKey("null");

enum FlareFlags : uint32_t {
  kFlareFadeByFacing = 1,
  kFlareSharpFade = 2,
  kFlareRotate = 4,
  kFlareFlicker = 8,
  kFlareInstancePhase = 16,
  kFlareScaleByFacing = 32,
  kFlareSharpSize = 64,
};

struct FlareType {
  static constexpr size_t kRecordBytes = 140;
  uint32_t key = kFlareNull;
  uint32_t textures[2] = {kFlareNull, kFlareNull};
  uint32_t colours[2] = {0xFFFFFFFFu, 0xFFFFFFFFu};
  float sizes[2] = {100.0f, 100.0f};
  uint32_t flags = kFlareRotate;
  int32_t blinkPhase = 0, onTime = 0, offTime = 0;

  // Reads one record; false when fewer than kRecordBytes remain.
  static bool Read(const uint8_t* data, size_t size, FlareType* out);
  void Write(std::vector<uint8_t>* out) const;
};

class FlareTable {
 public:
  static constexpr size_t kMaxTypes = 200;
  struct Entry {
    FlareType type;
    Texture* sprites[2] = {nullptr, nullptr};
  };

  // Takes the records of a file image (the rules above); a null image is a
  // missing file.  `who` names the file in reports.
  void Load(const uint8_t* data, size_t size, const char* who);
  // The entry of the key (binary search over the file order), or null.
  const Entry* Find(uint32_t key) const;
  size_t Size() const { return entries_.size(); }
  std::vector<Entry>& Entries() { return entries_; }

 private:
  std::vector<Entry> entries_;
};

// The race's table: created and loaded from install path 27 at the end of
// the race set-up, its textures resolved (the sky's table first, then the
// common pool), freed at de-init.
void FlareTable_Create();
void FlareTable_Free();
FlareTable* FlareTable_Get();
// A texture name as the common pool keeps it (the key's bytes reversed),
// looked up in the sky's texture table first; null for 'null'.
Texture* FlareType_ResolveTexture(uint32_t name);

struct FlareInstance {
  static constexpr size_t kBytes = 36;
  Vec3 position{};
  uint32_t fourth = 0;
  Vec3 direction{};
  uint32_t key = kFlareNull;
  int32_t phase = 0;
  // False when the payload is short or a coordinate is not finite.
  static bool Read(const uint8_t* data, size_t size, FlareInstance* out);
};

// Blinking: with an on-time or off-time, t = phase + ticks; the flare is
// lit while t mod (on + off) is at most the on-time.
bool Flare_BlinkLit(const FlareType& type, int32_t extraPhase, int32_t ticks);

// The fade rules, in order (flicker, facing fades, size by facing, fog);
// false when the sprite is not drawn.  `alpha` and `size` are updated;
// `random` draws the flicker's [0, 1) value.
bool FlareVisibility(const FlareType& type, float facing, float* size, float* alpha, float distance,
                     bool fogOn, float (*random)());

// The race's flare drawing: the quad batch, its state block and UVs, the
// blink clock and the "BLUR" texture (render set-up to de-init).
void Flares_Init();
void Flares_Shutdown();
// The blink clock (null: the race tick counter).
void Flares_SetClock(const int32_t* ticks);
// A world flare under the camera's current model matrix, seen from the
// current view; a flare at the eye is not drawn.
void DrawFlare(const FlareInstance& instance);
struct CameraMatrix;
void DrawFlareInView(const FlareInstance& instance, const CameraMatrix& camera, float depthFactor);
// A flare type's sprites at a screen position {x, y, 0, 1} in pixel
// projection, faded by the intensity.
void DrawFlareSprites(uint32_t key, const float position[4], float intensity, StateBlock* states);
// The glow a car light throws on the road.
void DrawLightReflection(const Vec3& light, float surfaceHeight, float size, uint32_t colour,
                         float intensity);
// Once per view before drawing: the road height under the race camera.
void UpdateCameraRoadHeight();
float Flares_CameraRoadHeight();

// What a flare or sprite draw hands the batch (tests read the last ones).
struct FlareQuad {
  Vec4 corners[4];
  uint32_t colours[4];
  Texture* texture;
};
// The quads drawn since the last call, then cleared (at most 4096 kept).
std::vector<FlareQuad> Flares_TakeDrawn();

// A camera-facing quad per point: 4 positions and 4 colours each, in the
// space of the camera's current model matrix.  Reported, nothing made, for
// a count of 0 or a missing array.
struct BillboardPoint {
  float x = 0, y = 0, z = 0;
  uint32_t fourth = 0;
  float size = 0;
  uint32_t colour = 0;
  float angle = 0;  // degrees
};
bool Billboard_MakeQuads(int32_t count, const BillboardPoint* points, Vec4* positions, uint32_t* colours);
// The same from given view axes (right, up, forward in model space).
void Billboard_MakeQuadsFromAxes(int32_t count, const BillboardPoint* points, const Vec3& right,
                                 const Vec3& up, const Vec3& forward, Vec4* positions, uint32_t* colours);

// The renderer's calls: race set-up and de-init, and each view.
void LightFlares_Init();
void LightFlares_Free();
class GameRenderView;
void LightFlares_PrepareView(GameRenderView* view);
