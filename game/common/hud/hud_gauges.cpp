// The gauge classes the overlay factory makes; see hud_gauges.h.
#include "game/common/hud/hud_gauges.h"

#include "game/common/hud/hud_gauge_countdown.h"
#include "game/common/hud/hud_gauge_damage.h"
#include "game/common/hud/hud_gauge_dial.h"
#include "game/common/hud/hud_gauge_map.h"
#include "game/common/hud/hud_gauge_mirror.h"
#include "game/common/hud/hud_gauge_position.h"
#include "game/common/hud/hud_gauge_text.h"

// Makes a fresh overlay with new for each call, so whoever takes the pointer has to see to its
// deletion. The switch names the concrete classes, and callers need only HOverlay. A new gauge
// class needs its header and a case here.
HOverlay* HudGauges_Create(HudOverlayClass cls) {
  switch (cls) {
    case HudOverlayClass::Gear: return new HGear();
    case HudOverlayClass::Speed: return new HSpeed();
    case HudOverlayClass::Time: return new HTime();
    case HudOverlayClass::MultiTime: return new HMultiTime();
    case HudOverlayClass::TextDamage: return new HTextDamage();
    case HudOverlayClass::Position: return new HPosition();
    case HudOverlayClass::GraphicDamage: return new HGraphicDamage();
    case HudOverlayClass::Speedometer: return new HSpeedometer();
    case HudOverlayClass::Tach: return new HTach();
    case HudOverlayClass::TachDigital: return new HTachDigital();
    case HudOverlayClass::TrackMap: return new HTrackMap();
    case HudOverlayClass::Leader: return new HLeader();
    case HudOverlayClass::Rearview: return new HRearview();
    case HudOverlayClass::Countdown: return new H321Go();
    // Any class without a case ends here, so callers must test for null before using the result.
    default: return nullptr;
  }
}

// The cast checks the real type at run time; a null overlay casts to null too, so it gives false
// like an overlay of another class.
bool HudGauges_TimeFlash(HOverlay* o) {
  HTime* t = dynamic_cast<HTime*>(o);
  if (t) t->Flash();
  return t != nullptr;
}
bool HudGauges_TimeAddPenalty(HOverlay* o) {
  HTime* t = dynamic_cast<HTime*>(o);
  if (t) t->AddPenalty();
  return t != nullptr;
}
bool HudGauges_TimeResetPenalties(HOverlay* o) {
  HTime* t = dynamic_cast<HTime*>(o);
  if (t) t->ResetPenalties();
  return t != nullptr;
}
// The flags only switch readouts on: a false flag leaves that readout as it is. The result tells
// whether the overlay is a track map, so it is true even with both flags false.
bool HudGauges_MapSetReadouts(HOverlay* o, bool slice, bool coords) {
  HTrackMap* m = dynamic_cast<HTrackMap*>(o);
  if (!m) return false;
  if (slice) m->EnableNodeReadout();
  if (coords) m->EnablePositionReadout();
  return true;
}
