// The sun as the car lighting reads it.
//
// STAND-IN: the sun and its flares are the sky's; until they are in, the
// sun stands at a fixed world position (high, ahead and to the side of the
// track origin), which tests may move.
#pragma once

void SunFlares_SunPosition(float out[3]);
void SunFlares_SetSunPosition(float x, float y, float z);
