// The rendering-driver backend: the calls the portable half of KILN makes
// into the bound driver.  kiln/pc/quarry.cpp fills them (binding, opening,
// display modes); the driver interface itself is quarry_driver.h, the
// header of the quarry_abi target that KILN and every driver link.
#pragma once

#include <cstdint>

#include "quarry_driver.h"

// The live entry table: one slot per entry point plus the aliases.  The
// float-state alias (setstatef) and a second setstate alias; two getstate
// aliases.  Slots are null while no driver is bound.
struct QuarryEntries {
#define QUARRY_SLOT(name, type, required) type name;
  QUARRY_ENTRY_LIST(QUARRY_SLOT)
#undef QUARRY_SLOT
  quarry_setstate_fn setstatef;
  quarry_setstate_fn setstate2;
  quarry_getstate_fn getstatef;
  quarry_getstate_fn getstate2;
};

// The live table.  Call through the wrappers below where a driver may be
// missing; they answer 0 without one.
QuarryEntries& QUARRY_entries();

// The display size last set (defaults 640 x 480) and depth.
int32_t QUARRY_displaywidth();
int32_t QUARRY_displayheight();
int32_t QUARRY_displaydepth();

// The index of the driver mode that best fits the size, depth and page
// count (exact depth first); 0 when none does.
int32_t QUARRY_findmode(int32_t width, int32_t height, int32_t depth, int32_t pages,
                        int32_t depth_kind);

// --- Null-safe calls into the live table --------------------------------
const QuarryDescription* QUARRY_about();
int32_t QUARRY_setstate(uint32_t state, quarry_value value);
int32_t QUARRY_setstatef(uint32_t state, float value);
quarry_value QUARRY_getstate(uint32_t state);
