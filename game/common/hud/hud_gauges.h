// The gauges as the overlay factory makes and drives them: the overlay of a
// gauge class (null for a panel class), and the class operations of the
// race time and the track map (false when the overlay is not of the class).
#pragma once

#include "game/common/hud/hud_overlay_factory.h"

HOverlay* HudGauges_Create(HudOverlayClass cls);
bool HudGauges_TimeFlash(HOverlay* time);
bool HudGauges_TimeAddPenalty(HOverlay* time);
bool HudGauges_TimeResetPenalties(HOverlay* time);
bool HudGauges_MapSetReadouts(HOverlay* map, bool slice, bool coords);
