// Writers of the flare files the renderer reads (light_flares.h,
// sun_flares.h): "flare.dat", a run of 140-byte flare type records in the
// order given (the game wants them in ascending key order), and
// "flarepos.dat", 14 floats.  The sample set: a lamp glow, a blinking
// light, the sun and a few of its lens-flare elements, all drawn with the
// common bank's "BLUR" shape.
#pragma once

#include <string>
#include <vector>

#include "game/common/render/light_flares.h"

std::vector<uint8_t> FlareWriter_Table(const std::vector<FlareType>& types);
std::vector<uint8_t> FlareWriter_Positions(const float at[14]);
// The sample types, in ascending key order.
std::vector<FlareType> FlareWriter_SampleTypes();
// Writes "<dir>/flare.dat" and "<dir>/flarepos.dat" (the default positions).
bool FlareWriter_WriteSampleFiles(const std::string& dir);
