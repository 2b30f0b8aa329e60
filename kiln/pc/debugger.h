// Declared in kiln/cmn/debug_output.h (the seam the portable half of KILN calls);
// kiln/pc/debugger.cpp fills it.
#pragma once

#include "kiln/cmn/debug_output.h"
