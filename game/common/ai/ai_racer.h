// Racer driving: an AI opponent (or a human car with .AIDRIVE) produces
// driver inputs directly.  AIRacer_TargetSpeed decides how fast to go from
// the branch chosen at junctions, the road's curvature ahead, the car's
// corner-speed table, damage, surface, skill and catch-up;
// AIRacer_Controls turns that speed and an aim point on the racing line into
// the throttle, brake and steering bytes of the car's AI control block and
// asks for a reset when the car is stuck.
//
// Per-car skill values (".SKILLSLOW" ... ".SKILLRANGEDEFAULT") are 16.16
// fixed-point set-up values, as the car's other tuning keys (1,0 is 1.0).
#pragma once

#include <cstdint>

struct Car_tObj;
struct SimPathJunction;

void AIRacer_TargetSpeed(Car_tObj* car);
void AIRacer_Controls(Car_tObj* car);

// The branch of a junction a racer takes for a 16-bit draw r at a "SKILL"
// (-1 when none qualifies); reverse picks among the branches that end
// sections.
int32_t AIRacer_ChooseBranch(const SimPathJunction& junction, uint32_t r, int32_t skill, int32_t reverse);
// The corner factor of a track at a node (1.0 outside its ranges).
float AIRacer_TrackCornerFactor(const char* trackName, int32_t node);

// The race is running once the start countdown is over.
constexpr int32_t kAIRaceStartTick = 448;
