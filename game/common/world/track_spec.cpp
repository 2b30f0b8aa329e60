/*
 * Loads the track's weather and time record and tests sight lines against the track's visibility
 * segments. TrackSpec_Select turns a weather and time into a record number for TrackSpec_Load,
 * which fills the shared current record and copies its values back into the game set-up.
 * Separately, VisSegments reads its segments from track data; UpdateFlags marks those too far from
 * a position, and IsHidden skips the marked ones.
 */
#include "game/common/world/track_spec.h"

#include <cmath>
#include <cstring>
#include <string>

#include "game/common/app/app_print.h"
#include "game/common/app/install_paths.h"
#include "game/common/app/setup_block.h"
#include "game/common/world/geom_util.h"
#include "kiln/cmn/bytes.h"
#include "kiln/cmn/error.h"
#include "kiln/pc/datapath.h"
#include "support/utility/udata.h"

namespace {
TrackSpecRecord gCurrent{};

// The record stays as raw file bytes, low byte first, so it is read and written a byte at a time
// whatever the machine's byte order.
int16_t Get16(const uint8_t* b) { return static_cast<int16_t>(b[0] | (b[1] << 8)); }
void Put16(uint8_t* b, int16_t v) {
  b[0] = static_cast<uint8_t>(v);
  b[1] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
}

// The record used when the file has no spec for the request: the set-up's
// weather and time, the rest zero.
void ResetToSetup() {
  std::memset(gCurrent.bytes, 0, sizeof gCurrent.bytes);
  gCurrent.SetWeather(static_cast<int16_t>(gGameSetup.weather));
  gCurrent.SetNight(static_cast<int16_t>(gGameSetup.time));
}
}  // namespace

int16_t TrackSpecRecord::Weather() const { return Get16(bytes + 2); }
int16_t TrackSpecRecord::Night() const { return Get16(bytes + 8); }
void TrackSpecRecord::SetWeather(int16_t v) { Put16(bytes + 2, v); }
void TrackSpecRecord::SetNight(int16_t v) { Put16(bytes + 8, v); }

TrackSpecRecord& TrackSpec_Current() { return gCurrent; }
void TrackSpec_Reset() { std::memset(gCurrent.bytes, 0, sizeof gCurrent.bytes); }

void TrackSpec_Select(int32_t weather, int32_t time) {
  if ((weather != 0 && weather != 1) || (time != 0 && time != 1)) {
    App_Print("REQUEST FOR SPEC WITH WEATHER %d AND TIME %d: NO SUCH SPEC\n", weather, time);
    ResetToSetup();
    return;
  }
  // Records are ordered by weather, then time: weather 1 with time 0 is record 2.
  TrackSpec_Load(2 * weather + time);
}

// A missing file or a count that does not fit leaves the record and the set-up as they were. A
// number out of range refills the record from the set-up, and success copies the record into the
// set-up.
bool TrackSpec_Load(int32_t n) {
  const char* folder = InstallPaths_Get(6);
  char name[512];
  std::snprintf(name, sizeof name, "%sTr%02d.bin", folder ? folder : "", 0);
  std::vector<uint8_t> file;
  const bool found = DataPath_LoadBytes(name, &file);
  App_Print("-----------------------------------------------\n");
  if (!found) return false;
  ByteReader r(file.data(), file.size());
  r.skip(4);
  const int32_t count = r.i32();
  // The reader is checked first because size - 8 would wrap for a shorter file. Dividing the size,
  // not multiplying the count, avoids overflow.
  if (!r.ok() || count < 0 ||
      static_cast<uint64_t>(count) > (file.size() - 8) / TrackSpecRecord::kSize) {
    KILN_WARNING("TrackSpec_Load - %s: %d specs do not fit its %zu bytes\n", name,
                 r.ok() ? count : 0, file.size());
    return false;
  }
  if (n >= 0 && n < count) {
    App_Print("FOUND TRACK SPEC FILE WITH %d SPECS!\n", count);
    std::memcpy(gCurrent.bytes, file.data() + 8 + static_cast<size_t>(n) * TrackSpecRecord::kSize,
                TrackSpecRecord::kSize);
    gGameSetup.weather = gCurrent.Weather();
    gGameSetup.time = gCurrent.Night();
    return true;
  }
  App_Print("REQUEST FOR SPEC FILE %d WHEN ONLY %d EXIST\n", n, count);
  ResetToSetup();
  return false;
}

// ---- visibility segments ---------------------------------------------------

void VisSegment::Set(const Vec3& a, const Vec3& b) {
  // The first point's y serves as a flag here, not as a height; the second point's y is not used.
  midGround = a.y != 0.0f;
  startX = a.x;
  startZ = a.z;
  dx = b.x - a.x;
  dz = b.z - a.z;
  lengthSq = dx * dx + dz * dz;
  invLengthSq = 1.0f / lengthSq;
}

// The limit is a squared distance. The sum adds the squared offset from the line to the squared
// overrun past an end: from (0,0) to (10,0), the point (13,4) has t = 1.3 and gives 16 + 9 = 25.
bool VisSegment::IsFar(float x, float z, float limit) const {
  const float fx = x - startX, fz = z - startZ;
  // A segment of no length is a point: its distance is the distance to it.
  const float t = lengthSq > 0 ? (fx * dx + fz * dz) * invLengthSq : 0.0f;
  const float ex = fx - t * dx, ez = fz - t * dz;
  float m = 0;
  if (t >= 1) {
    m = (t - 1) * (t - 1) * lengthSq;
  } else if (t <= 0) {
    m = t * t * lengthSq;
  }
  return ex * ex + ez * ez + m > limit;
}

// No root or no "Vis " item counts as success with no segments. On an error the set stays empty,
// because the new segments are kept aside until all have passed.
bool VisSegments::Load(const UDataEntry* root) {
  Clear();
  if (!root) return true;
  const UDataEntry* e = root->FindItem(UDATA_TAGS("Vis "));
  if (!e || e == root->ItemsEnd()) return true;
  const uint32_t count = e->Value();
  const uint8_t* data = e->ItemData();
  const size_t size = data ? e->DataSize() : 0;
  // A segment takes 24 bytes, two points of three floats.
  if (static_cast<uint64_t>(count) > size / 24) {
    KILN_ERROR("VisSegments::Load - %u segments do not fit the %zu bytes of \"Vis \"\n", count,
               size);
    return false;
  }
  ByteReader r(data, size);
  std::vector<VisSegment> segs(count);
  for (VisSegment& s : segs) {
    // Braces guarantee that the three reads happen from left to right; the arguments of a function
    // call would not.
    Vec3 a{r.f32(), r.f32(), r.f32()};
    Vec3 b{r.f32(), r.f32(), r.f32()};
    if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(a.z) ||
        !std::isfinite(b.x) || !std::isfinite(b.z)) {
      KILN_ERROR("VisSegments::Load - segment %zu has a point that is not a number\n",
                 static_cast<size_t>(&s - segs.data()));
      return false;
    }
    s.Set(a, b);
  }
  segments_ = std::move(segs);
  // With the flags at 0, IsHidden tests every segment until UpdateFlags runs.
  far_.assign(segments_.size(), 0);
  return true;
}

void VisSegments::Clear() {
  segments_.clear();
  far_.clear();
}

void VisSegments::UpdateFlags(float x, float z, float limit) {
  for (size_t i = 0; i < segments_.size(); ++i) far_[i] = segments_[i].IsFar(x, z, limit);
}

// Heights are dropped, so a segment blocks the line between p and c however high either lies. With
// midGround set, only segments carrying that flag can hide the point; otherwise any near one can.
bool VisSegments::IsHidden(const Vec3& p, const Vec3& c, bool midGround) const {
  const Vec3 sight[2] = {Vec3{p.x, 0, p.z}, Vec3{c.x, 0, c.z}};
  for (size_t i = 0; i < segments_.size(); ++i) {
    if (far_[i]) continue;
    const VisSegment& s = segments_[i];
    const Vec3 seg[2] = {Vec3{s.startX, 0, s.startZ}, Vec3{s.startX + s.dx, 0, s.startZ + s.dz}};
    Vec3 hit;
    if (!GeomUtil_SegmentsCrossXZ(seg, sight, &hit)) continue;
    if (!midGround || s.midGround) return true;
  }
  return false;
}
