// The career's backdrop era: the era whose artwork the career screens and
// the loading screen show (521, 522 or 523).
#pragma once

#include <cstdint>

// Nothing in this program sets the era yet, so it answers 0 (no era).
int32_t Career_GetBackdropEra();
