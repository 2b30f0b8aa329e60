/*
 * Works out where animated objects and cameras stand at the current tick. Keyed tracks turn
 * elapsed ticks into a key index and a fraction, blend the two keys and apply the track's turns;
 * knocked-over objects instead take their matrix from a physics body, relative to its pose when
 * the animation was made. Both read the clock through the one global manager, which also owns the
 * decoded camera keys. The manager must therefore be created before animations start and outlive
 * the camera animations it hands out.
 */
#include "game/common/world/anim.h"

#include <cmath>
#include <cstring>

#include "game/common/world/geom_util.h"
#include "kiln/cmn/bytes.h"
#include "kiln/cmn/error.h"
#include "support/utility/udata.h"

namespace {

CamAnimManager* gManager = nullptr;
int32_t gRotation = 0;

int32_t Now() { return gManager ? gManager->Now() : 0; }
float TickLength() { return gManager ? gManager->tickLength : 1.0f / 64.0f; }

// The bit-pattern square root: half the exponent, re-biased.
float FastSqrt(float x) {
  // Halving the bits halves the exponent, and the constant restores its bias. 4.0 (0x40800000)
  // becomes 0x40000000, exactly 2.0, but 2.0 becomes 1.5, so the result is only an estimate. Zero
  // gives 2^-64, not 0.
  uint32_t b;
  std::memcpy(&b, &x, 4);
  b = (b >> 1) + 0x1FC00000u;
  float r;
  std::memcpy(&r, &b, 4);
  return r;
}

Mat4 ToMat4(const Mat3& r, const Vec3& t) {
  return Mat4{{r.m[0], r.m[1], r.m[2], 0, r.m[3], r.m[4], r.m[5], 0, r.m[6], r.m[7], r.m[8], 0,
               t.x, t.y, t.z, 1}};
}

Mat4 Translation(const Vec3& t) { return ToMat4(Mat3{{1, 0, 0, 0, 1, 0, 0, 0, 1}}, t); }

AnimMatrix FromMat4(const Mat4& m) {
  AnimMatrix a;
  a.rotation = Mat3{{m.m[0], m.m[1], m.m[2], m.m[4], m.m[5], m.m[6], m.m[8], m.m[9], m.m[10]}};
  a.translation = Vec3{m.m[12], m.m[13], m.m[14]};
  return a;
}

// M = M x Ry(turns): the rotation rows and the translation turn together.
void TurnAboutY(AnimMatrix* m, float turns) {
  if (turns == 0.0f) return;
  Mat3 ry;
  MAT3_setrotationy(&ry, turns);
  MAT3_multiply(&m->rotation, &ry, &m->rotation);
  VEC3_mulmat3(&m->translation, &ry, &m->translation);
}

// Placement between keys a and b at t, with the track's turns for the
// position k + t along it.
void Compose(const AnimTrack& tr, const AnimKey& a, const AnimKey& b, float k, float t,
             AnimMatrix* m) {
  // Scale goes onto the rotation rows before the turns, so it acts along the object's own axes.
  // The turns come last because they swing the position as well as the rotation.
  float q[4];
  Vec3 pos;
  GeomUtil_LerpKey(a.quat, b.quat, a.position, b.position, t, q, &pos);
  const Vec3 scale{(1 - t) * a.scale.x + t * b.scale.x, (1 - t) * a.scale.y + t * b.scale.y,
                   (1 - t) * a.scale.z + t * b.scale.z};
  GeomUtil_QuatToMatrix(q, &m->rotation);
  MAT3_scalerows(&m->rotation, &scale, &m->rotation);
  m->translation = pos;
  // With both flags the two turns add up: 2.5 keys into a 10-key track, spin - 0.75 * spin leaves
  // a quarter of the spin, growing from none at the start.
  if (tr.flags & kAnimDirected) TurnAboutY(m, tr.spin);
  if ((tr.flags & kAnimLandFlat) && tr.keyCount > 0)
    TurnAboutY(m, (1.0f - (k + t) / static_cast<float>(tr.keyCount)) * -tr.spin);
}

void Identity(AnimMatrix* m) {
  m->rotation = Mat3{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
  m->translation = Vec3{0, 0, 0};
}

}  // namespace

bool AnimKeys_Decode(const uint8_t* data, size_t size, int64_t count, std::vector<AnimKey>* out) {
  out->clear();
  // Dividing the size avoids the overflow that count * 52 could cause, and the negative test has
  // to precede the unsigned cast. 110 bytes hold 2 keys; the 6 left over are ignored.
  if (count < 0 || (data == nullptr && count > 0) ||
      static_cast<uint64_t>(count) > size / AnimKey::kFileSize) {
    KILN_ERROR("AnimKeys_Decode - %lld keys do not fit %zu bytes\n",
               static_cast<long long>(count), size);
    return false;
  }
  ByteReader r(data, size);
  out->resize(static_cast<size_t>(count));
  for (AnimKey& k : *out) {
    for (float& f : k.quat) f = r.f32();
    // Braced initialisers are evaluated left to right, which keeps the reads in x, y, z order;
    // function arguments would not promise that.
    k.position = Vec3{r.f32(), r.f32(), r.f32()};
    r.skip(4);
    k.scale = Vec3{r.f32(), r.f32(), r.f32()};
    r.skip(8);
  }
  return r.ok();
}

// ---- QuatAnim ----------------------------------------------------------------

QuatAnim::QuatAnim(int32_t keyCount, const AnimKey* keys, uint8_t keepFlag, uint32_t trackFlags,
                   float frameTime, float spin) {
  keep = keepFlag;
  track.flags = trackFlags;
  track.frameTime = frameTime;
  // Null keys force the count to 0, so sampling takes the identity path and never follows the
  // pointer.
  track.keyCount = keys ? std::max(keyCount, 0) : 0;
  track.keys = keys;
  track.spin = spin;
}

bool QuatAnim::Sample(AnimMatrix* m, int32_t n) const {
  const AnimTrack& tr = track;
  if (tr.keyCount <= 0) {
    Identity(m);
    return false;
  }
  // Ticks per key: 1/28 s keys on a 1/64 s clock last about 2.286 ticks, so tick 10 is q = 4.375,
  // which is key 4 with t = 0.375.
  const float tpk = tr.frameTime / TickLength();
  // A key time that is zero, negative or not a number holds key 0.
  double q = (tpk > 0 && std::isfinite(tpk)) ? static_cast<double>(std::max(n, 0)) / tpk : 0.0;
  // Very short key times can make q huge; the cap keeps the conversion to int64_t in range.
  q = std::min(q, 1e9);
  int64_t k = static_cast<int64_t>(q);
  float t = static_cast<float>(q - static_cast<double>(k));
  const int64_t count = tr.keyCount;
  bool hold = false;
  if (tr.flags & kAnimLoop) {
    // The last key repeats the first, so a loop cycles over count - 2
    // intervals; shorter tracks cycle over their first interval.
    k %= std::max<int64_t>(count - 2, 1);
  } else if (k >= count - 2) {
    // A 10-key track jumps to key 9 once k reaches 8, and stays there. A single key is held from
    // the start.
    k = count - 1;
    t = 0;
    hold = true;
  }
  const AnimKey& a = tr.keys[k];
  const AnimKey& b = (hold || k + 1 >= count) ? a : tr.keys[k + 1];
  Compose(tr, a, b, static_cast<float>(k), t, m);
  const float ticks = static_cast<float>(n) * tpk;
  m->translation += tr.drift * ticks;
  return (tr.flags & kAnimLoop) || k + 1 < count;
}

int32_t QuatAnim::EvaluateTrack(AnimMatrix* m) {
  if (state == kAnimStopped) {
    if (track.keyCount > 0) {
      Compose(track, track.keys[0], track.keys[0], 0, 0, m);
    } else {
      Identity(m);
    }
    return kAnimStopped;
  }
  // A start tick ahead of the clock counts as no time elapsed. The state is then worked out afresh
  // from the elapsed ticks, replacing the previous running or finished state.
  const int32_t n = std::max(Now() - startTick, 0);
  state = Sample(m, n) ? kAnimRunning : kAnimFinished;
  return state;
}

int32_t QuatAnim::Evaluate(AnimMatrix* m, void* outValue) {
  if (outValue) *static_cast<int32_t*>(outValue) = 0;
  return EvaluateTrack(m);
}

int32_t QuatAnim::GetDurationTicks() const {
  // 30 keys of 1/28 s last 68.57 ticks, returned as 68. The negated test below also turns a NaN
  // into 0.
  const double d = static_cast<double>(track.keyCount) * track.frameTime / TickLength();
  if (!(d > 0)) return 0;
  return d >= 2147483647.0 ? 2147483647 : static_cast<int32_t>(d);
}

void QuatAnim::Start() {
  // A finished animation ignores Start; it needs Stop first, or it would keep its old start tick.
  if (state != kAnimStopped) return;
  state = kAnimRunning;
  startTick = Now();
}

int32_t CamAnim::Evaluate(AnimMatrix* m, void* outValue) {
  // The caller's pointer must suit the class: a float is written here, where QuatAnim writes an
  // int32_t.
  if (outValue) *static_cast<float*>(outValue) = 90.0f;
  return EvaluateTrack(m);
}

// ---- SmackAnim ---------------------------------------------------------------

SmackAnim::SmackAnim(const SmackBody* b) : body(b) {
  // The inverse of a rigid placement: transposed rotation, turned-back
  // negative translation.
  Mat3 rt;
  // The body is read at once and its pointer kept, so it must be valid now and outlive this
  // object. Its pose at this moment becomes the reference for later matrices.
  MAT3_transpose(&b->Rotation(), &rt);
  Vec3 t;
  const Vec3 neg = -b->Position();
  VEC3_mulmat3(&neg, &rt, &t);
  inversePlacement = ToMat4(rt, t);
  Identity(&lastMatrix);
  // No real rotation is all zero bits, so the first Evaluate cannot match the cache and has to
  // compute.
  std::memset(&lastRotation, 0, sizeof lastRotation);
}

int32_t SmackAnim::Evaluate(AnimMatrix* m, void* outValue) {
  const bool same = std::memcmp(&body->Rotation(), &lastRotation, sizeof(Mat3)) == 0 &&
                    body->Position().x == lastPosition.x && body->Position().y == lastPosition.y &&
                    body->Position().z == lastPosition.z;
  if (same) {
    *m = lastMatrix;
  } else {
    // A point is shifted by the offset, placed by the current pose, taken back through the
    // starting pose and shifted back. While the body has not moved the middle two cancel, leaving
    // the identity up to rounding.
    const Mat4 p = ToMat4(body->Rotation(), body->Position());
    Mat4 r = Translation(body->offset);
    MAT4_multiply(&r, &p, &r);
    MAT4_multiply(&r, &inversePlacement, &r);
    const Mat4 back = Translation(-body->offset);
    MAT4_multiply(&r, &back, &r);
    *m = FromMat4(r);
    lastRotation = body->Rotation();
    lastPosition = body->Position();
    lastChangeTick = Now();
    lastMatrix = *m;
    // Only x and z count, so purely vertical motion does not start it. A stopped or finished
    // animation becomes running again here if its pose changes while it is away from rest.
    if (state != kAnimRunning && (std::fabs(body->restPosition.x - body->Position().x) > 0.01f ||
                                  std::fabs(body->restPosition.z - body->Position().z) > 0.01f))
      state = kAnimRunning;
  }
  if (outValue) *static_cast<int32_t*>(outValue) = 0;
  return state;
}

// Judged by recent pose changes seen in Evaluate, not by state, so it relies on Evaluate being
// called.
bool SmackAnim::IsRunning() const { return Now() - lastChangeTick < 64; }

void SmackAnim::Start() {
  if (state != kAnimStopped) return;
  state = kAnimRunning;
  startTick = Now();
}

float SmackAnim::GetProgress() const {
  if (lastPosition.x == 0 && lastPosition.z == 0) return 0.0f;
  return FastSqrt(DistSqXZ(body->restPosition, lastPosition));
}

// ---- CamAnimManager -------------------------------------------------------------

bool CamAnimManager::Load(const UDataEntry* root) {
  if (!root) return false;
  constexpr uint32_t kTag = UDATA_TAGS("CmAn");
  const UDataEntry* e = root->FindItem(kTag);
  const UDataEntry* end = root->ItemsEnd();
  if (!e || e == end) return false;
  // Takes the unbroken run of matching items and stops at the first other tag.
  for (; e != end && e->Tag() == kTag; ++e) {
    const uint8_t* data = e->ItemData();
    const size_t size = data ? e->DataSize() : 0;
    ByteReader r(data, size);
    r.skip(36);
    auto rec = std::make_unique<TrackRecord>();
    rec->kept = r.u32();
    const int32_t count = r.i32();
    // The reader must be checked first: for an item shorter than its 44 header bytes, size - 44
    // would wrap round.
    if (!r.ok() || !AnimKeys_Decode(data + 44, size - 44, count, &rec->keys)) {
      KILN_ERROR("CamAnimManager::Load - camera track %zu: %d keys do not fit its %zu bytes\n",
                 tracks.size(), count, size);
      continue;
    }
    tracks.push_back(std::move(rec));
  }
  // True even if the items found were skipped, so TrackCount can still be 0.
  return true;
}

CamAnim* CamAnimManager::CreateCamAnim(int32_t index) {
  const int32_t count = static_cast<int32_t>(tracks.size());
  if (index == 0 && count > 0) {
    // Steps before use: with 3 tracks a fresh counter yields 1, 2, 0, 1.
    gRotation = (gRotation + 1) % count;
    index = gRotation;
  }
  if (index < 0 || index >= count) return nullptr;
  const TrackRecord& rec = *tracks[static_cast<size_t>(index)];
  // The keys are borrowed from the record. Records sit behind unique_ptr, so loading more tracks
  // does not move them. Flags of 0 make the track play once and hold its last key.
  auto* a = new CamAnim(static_cast<int32_t>(rec.keys.size()), rec.keys.data(), 0, 0,
                        1.0f / 28.0f, 0.0f);
  a->state = kAnimRunning;
  a->startTick = Now();
  return a;
}

void CamAnimManager_Create(const int32_t* tickCounter, float tickLength) {
  if (gManager) return;
  gManager = new CamAnimManager;
  gManager->tickCounter = tickCounter;
  // The tick length is used as a divisor, so zero or less falls back to the default.
  gManager->tickLength = tickLength > 0 ? tickLength : 1.0f / 64.0f;
}

void CamAnimManager_Destroy() {
  // This frees the keys that camera animations point to, so those must no longer be evaluated. The
  // rotation counter lives on.
  delete gManager;
  gManager = nullptr;
}

CamAnimManager* CamAnimManager_Get() { return gManager; }

void CamAnimManager_ResetRotation() { gRotation = 0; }
