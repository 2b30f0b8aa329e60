/*
 * Binds a rectangle inside a control to the position and size attributes of one of its parts. The
 * factory looks both up by name once and the area keeps the pointers, so the attributes must
 * outlive it. Reads add the caller's origin at each call, and SetX takes it off again.
 */
#include "frontend/common/base/fe_control_area.h"

#include <string>

namespace {

FERT::PointAttribute* PointOf(FERT::Control* control, const std::string& name) {
  return dynamic_cast<FERT::PointAttribute*>(control->FindAttribute(name.c_str()));
}

}  // namespace

FEControlArea* FEControlArea_Create(FERT::Control* control, const char* partName, bool mustExist) {
  if (!control || !partName) return nullptr;
  if (mustExist && control->FindPart(partName) < 0) return nullptr;
  const std::string part = partName;
  // The caller owns the new area.
  return new FEControlArea(control, PointOf(control, part + ".pos"), PointOf(control, part + ".size"));
}

bool FEControlArea::HitTest(const FERT::Rect& origin, int32_t x, int32_t y) const {
  if (!Usable()) return false;
  // Summed in 64 bits, so an origin near INT32_MAX cannot overflow.
  const int64_t left = int64_t(origin.left) + pos_->X(), top = int64_t(origin.top) + pos_->Y();
  return left <= x && x < left + size_->X() && top <= y && y < top + size_->Y();
}

int32_t FEControlArea::GetX(FERT::Point origin) const { return FERT::OffsetBy(origin.x, pos_ ? pos_->X() : 0); }

int32_t FEControlArea::GetY(FERT::Point origin) const { return FERT::OffsetBy(origin.y, pos_ ? pos_->Y() : 0); }

int32_t FEControlArea::GetRight(FERT::Point origin) const { return FERT::OffsetBy(GetX(origin), GetWidth()); }

int32_t FEControlArea::GetBottom(FERT::Point origin) const { return FERT::OffsetBy(GetY(origin), GetHeight()); }

void FEControlArea::SetX(int32_t x, FERT::Point origin) {
  if (!pos_) return;
  // Screen x 150 with origin 100 stores 50; the difference is clamped to the attribute's 32 bits.
  const int64_t rel = int64_t(x) - origin.x;
  pos_->SetValue(rel > INT32_MAX ? INT32_MAX : rel < INT32_MIN ? INT32_MIN : int32_t(rel), pos_->Y());
}

void FEControlArea::SetWidth(int32_t w) {
  if (size_) size_->SetValue(w, size_->Y());
}

void FEControlArea::SetHeight(int32_t h) {
  if (size_) size_->SetValue(size_->X(), h);
}
