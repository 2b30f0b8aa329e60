// Animations of world objects and cameras, and the camera-animation manager.
//
// An Anim yields a placement matrix (rotation rows + translation) for the
// race clock's current tick.  QuatAnim plays a track of keys (quaternion,
// position, scale) sampled every frame-time seconds; CamAnim is the same for
// the track pack's camera tracks; SmackAnim follows the physics body of an
// object a car has knocked over.
//
// The race clock is the camera-animation manager's: a pointer to the race's
// tick counter and the tick length (1/64 s).  Animations read "now" through
// the manager and must only be evaluated while it exists; without it now is 0.
//
// Keys live in the track pack as 52-byte records; they are decoded once into
// AnimKey records (AnimKeys_Decode), never used as floats in place.  A track
// refers to its keys; the keys' owner (the manager, or the world's bundles)
// keeps them alive for the track's life.
#pragma once

#include "game/common/world/smack_body.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "kiln/cmn/vec_ops.h"

struct UDataEntry;

// One key of a track (the file record: quaternion 0..15, position 16..27,
// 4 unread bytes, scale 32..43, 8 unread bytes).
struct AnimKey {
  static constexpr size_t kFileSize = 52;
  float quat[4];  // x, y, z, w
  Vec3 position;
  Vec3 scale;
};

// Decodes count keys from size bytes; false (reported) when count is
// negative or the keys do not fit.
bool AnimKeys_Decode(const uint8_t* data, size_t size, int64_t count, std::vector<AnimKey>* out);

// A placement: 3x3 rotation rows with a translation (row-vector products:
// p' = p * rotation + translation).
struct AnimMatrix {
  Mat3 rotation;
  Vec3 translation;
};

enum AnimTrackFlags : uint32_t {
  kAnimLoop = 1,
  kAnimDirected = 8,   // a fixed turn about y by spin
  kAnimLandFlat = 0x10 // a turn about y that unwinds over the track
};

struct AnimTrack {
  uint32_t flags = 0;
  float frameTime = 0;          // seconds per key
  int32_t keyCount = 0;
  const AnimKey* keys = nullptr;  // not owned
  float spin = 0;               // turns
  Vec3 drift{};                 // added per elapsed key-tick
};

enum AnimState : int32_t { kAnimStopped = 0, kAnimRunning = 1, kAnimFinished = 2 };

class Anim {
 public:
  virtual ~Anim() = default;
  // The placement at the clock's now; out value may be null.  Returns the
  // state after the evaluation.
  virtual int32_t Evaluate(AnimMatrix* m, void* outValue) = 0;
  virtual int32_t GetDurationTicks() const { return 0; }
  virtual void SampleAt(AnimMatrix*, int32_t) const {}
  virtual bool IsRunning() const { return false; }
  virtual void Start() = 0;
  virtual void Finish() = 0;
  virtual void Stop() = 0;
  virtual float GetProgress() const { return 0.0f; }

  uint8_t keep = 0;        // kept over a reset of the animatable bundles
  int32_t startTick = 0;
  int32_t state = kAnimStopped;
};

class QuatAnim : public Anim {
 public:
  QuatAnim(int32_t keyCount, const AnimKey* keys, uint8_t keepFlag, uint32_t trackFlags,
           float frameTime, float spin);
  // Out value (an int32_t) becomes 0.
  int32_t Evaluate(AnimMatrix* m, void* outValue) override;
  int32_t GetDurationTicks() const override;
  // Samples the track at tick n; true while the sample lies before the
  // track's last key (always with the loop flag).
  bool Sample(AnimMatrix* m, int32_t n) const;
  void SampleAt(AnimMatrix* m, int32_t n) const override { Sample(m, n); }
  bool IsRunning() const override { return state == kAnimRunning; }
  void Start() override;
  void Finish() override { state = kAnimFinished; }
  void Stop() override { state = kAnimStopped; }

  AnimTrack track;

 protected:
  int32_t EvaluateTrack(AnimMatrix* m);
};

class CamAnim : public QuatAnim {
 public:
  using QuatAnim::QuatAnim;
  // As QuatAnim's; the out value (a float) becomes 90.0.
  int32_t Evaluate(AnimMatrix* m, void* outValue) override;
  bool IsRunning() const override { return false; }
};

// SmackAnim follows the pose of a smackable body (smack_body.h).
class SmackAnim : public Anim {
 public:
  explicit SmackAnim(const SmackBody* body);
  // Out value (an int32_t) becomes 0.
  int32_t Evaluate(AnimMatrix* m, void* outValue) override;
  int32_t GetDurationTicks() const override { return 1; }
  // Changed within the last 64 ticks.
  bool IsRunning() const override;
  void Start() override;
  void Finish() override { state = kAnimFinished; }
  void Stop() override { state = kAnimStopped; }
  // Plan distance moved from rest; 0 before the first evaluation.
  float GetProgress() const override;

  const SmackBody* body;
  Mat4 inversePlacement;
  int32_t lastChangeTick = 0;
  Vec3 lastPosition{};
  Mat3 lastRotation{};
  AnimMatrix lastMatrix{};
  bool evaluatedOnce = false;
};

// The camera tracks of the loaded track and the race clock.
class CamAnimManager {
 public:
  struct TrackRecord {
    uint32_t flags = 1;
    uint32_t kept = 0;   // the item's word at 36; not used
    std::vector<AnimKey> keys;
  };

  // Appends one record per "CmAn" item of the pack root; false when the root
  // has none.  An item whose key count does not fit its data is skipped
  // (reported).
  bool Load(const UDataEntry* root);
  // A new running CamAnim (the caller owns it) for track index; index 0 is
  // the next track in rotation.  Null when the index is out of range.
  CamAnim* CreateCamAnim(int32_t index);

  int32_t Now() const { return tickCounter ? *tickCounter : 0; }
  size_t TrackCount() const { return tracks.size(); }

  const int32_t* tickCounter = nullptr;
  float tickLength = 1.0f / 64.0f;
  std::vector<std::unique_ptr<TrackRecord>> tracks;
};

// Makes the manager (nothing when one exists).
void CamAnimManager_Create(const int32_t* tickCounter, float tickLength);
void CamAnimManager_Destroy();
CamAnimManager* CamAnimManager_Get();
// The rotation counter of CreateCamAnim(0) (a program-run value); tests
// reset it.
void CamAnimManager_ResetRotation();
