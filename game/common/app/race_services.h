// Parts of the race that the spine calls and that are built later: the
// loading screen.
//
// STAND-IN: the loading screen records its steps.
#pragma once

#include <cstdint>

// ---- loading screen ----
void LoadingScreen_Show(int32_t step);
