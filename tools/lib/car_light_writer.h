// The reference car's lights, for the car writer to add to its model: two
// light-only articles in LOD 1 (the LOD whose lights are drawn), the
// headlights (light 0, mirrored twin on light 1, beams at night) at the
// front (model -z) and the tail lights (light 2, twin on light 3) at the
// back, each facing out of its end of the body box.
#pragma once

#include "tools/lib/crp_writer.h"

// Adds the two articles to the model root; `front` and `back` are the body
// box's z ends (front < back), `height` the lights' height, `halfWidth`
// the lights' distance from the middle.
void CarLightWriter_AddLights(CrpNode& root, float front, float back, float height, float halfWidth);
