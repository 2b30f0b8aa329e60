// The loading screen shown while a race loads: a 640 x 480 picture centred
// on the display, made of an era backdrop, the track's picture with its
// start marker, a text overlay in the chosen language, a progress bar and,
// in a network race, a box per player with the player's picture and loading
// bar.
//
// Steps: 0 opens the screen; 1 to 9 mark progress (race start-up, the
// renderer's start-up and the race session's set-up call them); 10 closes
// it; -1 redraws without progress (the network start barrier while it
// waits).  Steps other than 0 do nothing while the screen is closed.  In a
// network race every step above 0 is also sent to the game as the local
// car's .LOADINGAMOUNT, even when NOLOADINGSCREEN is set.
//
// The picture is built in a 640 x 480 memory window made on first use and
// kept for the rest of the run, so each step draws only what changes.
// Main thread only; the player boxes are drawn under the session's lock.
#pragma once

#include <cstdint>

struct DrawWindow;

void LoadingScreen_Show(int32_t step);

// The window the picture is built in (null until the first step 0).
DrawWindow* LoadingScreen_Window();
// Frees the window and closes the screen (shut-down and tests).
void LoadingScreen_Reset();

// Where the loading screen's picture goes on the display (tests).
constexpr int32_t kLoadingWidth = 640;
constexpr int32_t kLoadingHeight = 480;

// 16.16 fixed point: value / 65536, and value * 65536 truncated toward 0.
float Fixed16_ToFloat(int32_t value);
int32_t Fixed16_FromFloat(float value);
