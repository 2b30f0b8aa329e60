// Lookups of a control's attributes by name and kind for the attributes a
// control class may find missing: each answers the fallback when the control
// has no attribute of that name and kind.
#pragma once

#include <cstdint>
#include <string>

#include "frontend/fert/attribute.h"
#include "frontend/fert/control.h"

inline int32_t FEAttr_Int(const FERT::Control* c, const char* name, int32_t fallback) {
  const auto* a = c ? dynamic_cast<const FERT::IntAttribute*>(c->FindAttribute(name)) : nullptr;
  return a ? a->Value() : fallback;
}

inline std::string FEAttr_String(const FERT::Control* c, const char* name, const char* fallback = "") {
  const auto* a = c ? dynamic_cast<const FERT::StringAttribute*>(c->FindAttribute(name)) : nullptr;
  return a ? a->Value() : fallback;
}

inline uint32_t FEAttr_Colour(const FERT::Control* c, const char* name, uint32_t fallback) {
  const auto* a = c ? dynamic_cast<const FERT::ColorAttribute*>(c->FindAttribute(name)) : nullptr;
  return a ? a->Value() : fallback;
}

inline bool FEAttr_Has(const FERT::Control* c, const char* name) { return c && c->FindAttribute(name); }

// Sets an integer attribute when the control has one of that name.
inline void FEAttr_SetInt(FERT::Control* c, const char* name, int32_t value) {
  if (auto* a = c ? dynamic_cast<FERT::IntAttribute*>(c->FindAttribute(name)) : nullptr) a->SetValue(value);
}
