// Declared in kiln/cmn/dialog_backend.h (the seam the portable half of KILN calls);
// kiln/pc/dialog.cpp fills it.
#pragma once

#include "kiln/cmn/dialog_backend.h"
