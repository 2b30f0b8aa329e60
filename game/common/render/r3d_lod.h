// Levels of detail of a car: LOD number n (1-7) gathers from every article
// ('Arti') of the model pack the piece meant for it and draws those pieces
// with the car's materials, wheel offsets, per-file rotations, vertex
// animation and damage deformation.
//
// An article's 'Base' record: flags at 0 (bit 0: pieces for the second
// pass), first and end LOD entry (end exclusive) at 8 and 12; car bytes 68
// switch number, 69 required value, 70 sort key, 72 wheel (-1 none), 75
// animation kind (0 none, 6/7 doors, else the model file whose rotations
// turn it), 77 vertex-animation channel, 78 flags (8 deformable, 0xF0 piece
// kind), 80 light, 81 drawn inside, 82 hidden outside; LOD entries of 12
// bytes from 100 {has pieces, has effects, -, -, first 'pr', end 'pr',
// vertex chunk, far distance}.  Every table index an article gives is
// checked when the LOD is built (its light effects' flare types and twin
// lights among them, r3d_lod_lights.h); an article that fails is skipped
// with a report.
//
// Lights: DrawLightFlares draws, for each piece whose LOD entry has
// effects, the flare of every light effect whose light (the article's
// byte 80) the car has switched on, and its mirrored twin when the record
// asks for one and the twin's light is on; in a race at night a light
// marked for it also casts a headlight beam.  The car object sets its
// lights each frame through R3DCarState::SetLight.
#pragma once

#include <cstdint>
#include <vector>

#include "game/common/render/geom_chunks.h"
#include "kiln/cmn/math.h"

class MaterialSet;
class MatrixStack;
struct Matrix4;

// What a car's LODs read and write of the car.
struct R3DCarState {
  static constexpr int kSwitches = 120;
  static constexpr int kChannels = 8;
  static constexpr int kZones = 10;
  static constexpr int kFiles = 24;
  static constexpr int kLights = 14;

  struct Channel {
    int32_t frame = 0, next = 1;
    float fraction = 0, length = 0;
    bool changed = false;
  };

  int32_t switches[kSwitches] = {};
  Channel channels[kChannels];
  Vec3 wheelValues[4] = {};
  float wheelHeights[4] = {};  // the car's wheel height offsets
  Vec3 filePositions[kFiles] = {};
  uint8_t lightSwitches[kLights] = {};
  float lightIntensities[kLights] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  float visibleDamage[kZones] = {};
  bool damageChanged[kZones] = {};
  Vec3 doorAxis{0, 1, 0};
  int32_t carDetail = 2;
  bool frontend = false, tiny = false, mirrored = false;
  MaterialSet* materials = nullptr;

  float groundHeight = 0;  // the road under the car, for the flares' road glow

  void SetVertexAnimLength(int c, float n);
  void SetVertexAnimPosition(int c, float p);
  // The car's lights as it sets them each frame: light i (0-13) on or off,
  // at an intensity (0-1) that scales its flares.  Other numbers are ignored.
  void SetLight(int32_t light, bool on, float intensity);
  // The blink phase of the indicators: one phase per half second of a
  // timer running at `rate` ticks a second (0 for a rate below 2).
  static int64_t BlinkPhase(int64_t ticks, int64_t rate);
};

struct LODPiece {
  const UDataEntry* article = nullptr;
  GeomChunkSet chunks;
  std::vector<float> buffer;  // animated or deformed copy (4 floats a vertex)
  const uint8_t* base = nullptr;
  uint32_t baseFlags = 0;
  uint16_t firstPiece = 0, endPiece = 0, vertexChunk = 0;
  uint8_t hasPieces = 0, hasEffects = 0;
  int8_t sortKey = 0, wheel = -1;
  uint8_t animKind = 0, channel = 0, flags = 0, light = 0, inside = 0, hiddenOutside = 0;
  bool damaged = false;
  uint32_t frames = 0;  // an animated piece's vertex frames
};

class R3DCarLOD {
 public:
  static constexpr uint32_t kBaseEntries = 100;
  static constexpr uint32_t kEntryBytes = 12;
  static constexpr uint32_t kFrameStep = 16;         // 'vt' index step between animation frames
  static constexpr uint32_t kDamageChunk = 0x8000;   // 'vt' index offset of the displacements
  static constexpr uint8_t kDeformable = 8;

  R3DCarLOD(R3DCarState* car, int32_t number) : car_(car), number_(number) {}
  void Build(const UDataEntry* root);
  // Draws passes 0 and 1 of the pieces whose kind bits meet the mask.
  // Pieces with a 'tr' transform, a wheel or a rotation push the stack.
  void Draw(MatrixStack* stack, uint32_t mask, bool interior);
  // The lights' flares and beams over the object's world matrix, depth
  // writes off while they draw.
  void DrawLightFlares(const Matrix4& world);
  // The box of every piece's vertices (through their transforms); it
  // always contains the origin.
  void GetBounds(float min[3], float max[3]);
  void Clear();
  int32_t IsBuilt() const { return int32_t(pieces_.size()); }
  void ApplyVertexAnimation();
  void ApplyDamage();
  void UpdateWheels();
  std::vector<LODPiece>& Pieces() { return pieces_; }
  int32_t Number() const { return number_; }

 private:
  bool CheckArticle(const UDataEntry* article, const uint8_t* base, uint32_t size, uint32_t vertexChunk,
                    uint32_t vertexCount);
  void PieceMatrix(const LODPiece& p, float out[16]);
  R3DCarState* car_;
  int32_t number_;
  std::vector<LODPiece> pieces_;
  const UDataEntry* wheelSlots_[4] = {};
};
