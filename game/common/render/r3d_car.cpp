#include "game/common/render/r3d_car.h"

#include <cmath>

#include "game/common/app/setup_block.h"
#include "game/common/sim/car.h"
#include "game/common/sim/car_data.h"
#include "kiln/cmn/bytes.h"
#include "kiln/cmn/error.h"
#include "support/utility/udata_file.h"

R3DCar::R3DCar(Car_tObj* car, int32_t, int32_t, int32_t mode) : car_(car), mode_(mode) {}

bool R3DCar::Load(const char* path) {
  std::vector<uint8_t> bytes;
  if (!CarData_LoadPath(path, &bytes, true)) return false;
  return LoadFromMemory(bytes.data(), bytes.size());
}

bool R3DCar::LoadFromMemory(const uint8_t* data, size_t size) {
  contactPointCount = 0;
  UDataFile pack;
  if (!data || !pack.LoadFromMemory(data, size, false)) {
    KILN_ERROR("R3DCar::Load - the model is not a valid pack\n");
    return false;
  }
  const UDataEntry* root = pack.Root();
  const bool tiny = car_ && car_->setup && car_->setup->tinyCar != 0;
  const uint32_t tag = UDATA_TAG('B', 'n', 'd', 'P');
  for (const UDataEntry* e = root->Items(); e && e != root->ItemsEnd(); ++e) {
    if (e->Tag() != tag) continue;
    const uint8_t* d = e->ItemData();
    uint32_t n = e->Value();
    uint64_t need = 8 + uint64_t(n) * 16;
    if (!d || e->DataSize() < need) {
      KILN_ERROR("R3DCar::Load - contact group of %u points does not fit its item\n", n);
      contactPointCount = 0;
      return false;
    }
    ByteReader r(d, e->DataSize());
    uint32_t sw = r.u32();
    int32_t required = r.i32();
    bool take;
    if (sw < 120) take = car_ && car_->setup ? car_->setup->geomConfig[sw] == required : required == -1;
    else take = required == -1;
    if (!take) continue;
    for (uint32_t i = 0; i < n; ++i) {
      Vec3 p{r.f32(), r.f32(), r.f32()};
      r.u32();
      if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
        KILN_ERROR("R3DCar::Load - contact point is not a number\n");
        contactPointCount = 0;
        return false;
      }
      if (contactPointCount >= kMaxContactPoints) continue;
      if (tiny) p = Vec3{p.x * 0.4f, p.y * 0.4f, p.z * 0.4f};
      contactPoints[contactPointCount++] = p;
    }
  }
  if (contactPointCount == 0) return true;
  Vec3 lo = contactPoints[0], hi = contactPoints[0];
  for (int i = 1; i < contactPointCount; ++i) {
    const Vec3& p = contactPoints[i];
    lo = Vec3{std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z)};
    hi = Vec3{std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z)};
  }
  Vec3 half{(hi.x - lo.x) / 2, (hi.y - lo.y) / 2, (hi.z - lo.z) / 2};
  float groundOffset = lo.y + half.y;
  for (int i = 0; i < contactPointCount; ++i) contactPoints[i].y -= groundOffset;
  if (car_) {
    car_->halfExtent = half;
    car_->boundRadius = std::sqrt(half.x * half.x + half.y * half.y + half.z * half.z);
  }
  return true;
}
