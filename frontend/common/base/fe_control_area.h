// A control's sub-area: a named rectangle inside a control (a list box's
// button strip, a slider's thumb, an input box's text field) bound to the
// "pos" and "size" of one part of the control, so the template places it.
// Positions are relative to an origin the caller gives (normally the
// control's screen position).  Unlike a control, an area holds its left and
// top edges but not its right and bottom ones.
//
// An area made for a part the control lacks (or whose "pos" or "size" is
// not a point) reads 0 for what is missing and is never hit; its setters
// change nothing that is missing.
#pragma once

#include <cstdint>

#include "frontend/fert/control.h"

class FEControlArea {
 public:
  FEControlArea(FERT::Control* control, FERT::PointAttribute* pos, FERT::PointAttribute* size)
      : pos_(pos), size_(size), control_(control) {}

  bool HitTest(const FERT::Rect& origin, int32_t x, int32_t y) const;
  int32_t GetX(FERT::Point origin) const;
  int32_t GetY(FERT::Point origin) const;
  int32_t GetRight(FERT::Point origin) const;
  int32_t GetBottom(FERT::Point origin) const;
  int32_t GetWidth() const { return size_ ? size_->X() : 0; }
  int32_t GetHeight() const { return size_ ? size_->Y() : 0; }
  // Written through the attributes' setters, so they survive a refresh.
  void SetX(int32_t x, FERT::Point origin);
  void SetWidth(int32_t w);
  void SetHeight(int32_t h);

  bool Usable() const { return pos_ && size_; }
  FERT::Control* GetControl() const { return control_; }

 private:
  FERT::PointAttribute* pos_;
  FERT::PointAttribute* size_;
  FERT::Control* control_;
};

// Null when mustExist is set and the control has no part of that name.
// Part names of any length.
FEControlArea* FEControlArea_Create(FERT::Control* control, const char* partName, bool mustExist);
