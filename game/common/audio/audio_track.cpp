// Track ambience; see audio_track.h.
#include "game/common/audio/audio_track.h"

#include <algorithm>
#include <cmath>

#include "game/common/audio/audio_elem.h"
#include "game/common/world/scene_file.h"

void AudioTrack_TriggerNearest(const Vec3& centre, float /*radius*/) {
  CAudioElem* nearest = nullptr;
  float best = kAudioTriggerReach;
  for (CSceneElem* e : Scene_GetElements()) {
    auto* a = dynamic_cast<CAudioElem*>(e);
    if (!a || a->GetPlayMode() != 1) continue;
    const float dx = std::fabs(a->Position().x - centre.x);
    const float dz = std::fabs(a->Position().z - centre.z);
    const float d = std::max(dx, dz) + 0.25f * std::min(dx, dz);
    if (d <= best) {
      best = d;
      nearest = a;
    }
  }
  if (nearest) nearest->SetTriggered(1);
}
