// Writing a control's integer attribute by name (a part's shape index, a
// screen's "moveable"): through the attribute's setter, so the value
// survives a refresh.  Nothing when the control has no integer attribute of
// that name.
#pragma once

#include <cstdint>

#include "frontend/fert/attribute.h"
#include "frontend/fert/control.h"

inline void FEAttr_SetInt(FERT::Control* c, const char* name, int32_t value) {
  if (auto* a = c ? dynamic_cast<FERT::IntAttribute*>(c->FindAttribute(name)) : nullptr) a->SetValue(value);
}
