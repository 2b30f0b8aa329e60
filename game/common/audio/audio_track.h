// Track ambience: the scene's sound emitters heard through sixteen shared
// voices.
#pragma once

#include "kiln/cmn/vec_ops.h"

// An animatable object started moving (its bounding sphere): the scene's
// nearest sound emitter of play mode 1, by the plan distance max(|dx|, |dz|)
// + 0.25 min(|dx|, |dz|) and no farther than kAudioTriggerReach, is marked
// triggered; the next ambience step sounds it.
constexpr float kAudioTriggerReach = 5.0f;
void AudioTrack_TriggerNearest(const Vec3& centre, float radius);
