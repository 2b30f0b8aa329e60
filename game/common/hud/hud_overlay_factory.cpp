// The overlays of the HUD and the class operations the manager asks of
// them; see hud_overlay_factory.h.
#include "game/common/hud/hud_overlay_factory.h"

#include "game/common/hud/hud_cheat.h"
#include "game/common/hud/hud_congrats.h"
#include "game/common/hud/hud_gauges.h"
#include "game/common/hud/hud_panels.h"
#include "game/common/hud/hud_replay.h"
#include "game/common/hud/hud_results.h"
#include "game/common/hud/hud_wrong_way.h"

namespace {

// Asked before the built-in classes when set. A null answer from it falls through to them, so a
// maker may replace just some overlays.
HudOverlayMaker gMaker = nullptr;

constexpr int32_t kLeaveRace = 5;

// Gives null for a real overlay and for a null pointer, so the operations below can try this cast
// on whatever they are handed and do nothing when it fails.
HRecordingOverlay* StandIn(HOverlay* o) { return dynamic_cast<HRecordingOverlay*>(o); }

// Relies on the enum's order: each class up to and including Rearview counts as a gauge, so a new
// class must be placed on the right side of it.
bool IsGauge(HudOverlayClass c) { return c <= HudOverlayClass::Rearview; }

}  // namespace

// Pause and the gauges get their own answer here; the other classes keep the member's default. A
// test can change it later, since HandleInput reads it on each call.
HRecordingOverlay::HRecordingOverlay(HudOverlayClass c, const HudOverlayArgs& a)
    : HOverlay(a.continueFlag), cls(c), args(a) {
  if (c == HudOverlayClass::Pause) answer = kLeaveRace;
  if (IsGauge(c)) answer = 0;
}

// Gauges return before the base class is reached, so they never touch the shared space-bar latch.
// For the rest, an answer of 0 or more is repeated on every call while the overlay is not hidden.
// A negative answer, or a hidden overlay, leaves the decision to the space bar and the continue
// flag.
int32_t HRecordingOverlay::HandleInput(int32_t x, int32_t y, int32_t kind) {
  if (IsGauge(cls)) return 0;
  if (answer >= 0 && state_ != kOverlayHidden) return answer;
  return HOverlay::HandleInput(x, y, kind);
}

void HudOverlayFactory_SetMaker(HudOverlayMaker maker) { gMaker = maker; }

// Tries the maker, then the gauges, then the panels in the switch; the first non-null result wins.
// No pointer is kept here, so the caller has to delete what it gets. Of the panels in the switch,
// only Info, RaceSummary and Replay take anything from args.
HOverlay* HudOverlayFactory_Create(HudOverlayClass cls, const HudOverlayArgs& args) {
  if (gMaker)
    if (HOverlay* o = gMaker(cls, args)) return o;
  if (HOverlay* gauge = HudGauges_Create(cls)) return gauge;
  switch (cls) {
    case HudOverlayClass::Pause:
      return new HPause();
    case HudOverlayClass::Exit:
      return new HExit();
    case HudOverlayClass::YesNo:
      return new HYesNoOverlay();
    case HudOverlayClass::Info:
      return new HInfo(args.continueFlag);
    case HudOverlayClass::Cheat:
      return new HCheat();
    case HudOverlayClass::Congrats:
      return new HCongrats();
    case HudOverlayClass::WrongWay:
      return new HWrongWay();
    case HudOverlayClass::RaceSummary:
      return new HRaceSummary(HudPanel_Text(args.title));
    case HudOverlayClass::MissionSummary:
      return new HMissionSummary();
    case HudOverlayClass::TournamentStandings:
      return new HTournamentStandings();
    case HudOverlayClass::TrackRecords:
      return new HTrackRecords();
    case HudOverlayClass::ReplaySave:
      return new HReplaySave();
    case HudOverlayClass::Replay:
      return new HReplay(args.network);
    default:
      return nullptr;  // every class is made above
  }
}

void HudOverlays_TimeFlash(HOverlay* o) {
  if (HudGauges_TimeFlash(o)) return;
  if (HRecordingOverlay* s = StandIn(o)) ++s->flashes;
}
void HudOverlays_TimeAddPenalty(HOverlay* o) {
  if (HudGauges_TimeAddPenalty(o)) return;
  if (HRecordingOverlay* s = StandIn(o)) ++s->penalties;
}
void HudOverlays_TimeResetPenalties(HOverlay* o) {
  if (HudGauges_TimeResetPenalties(o)) return;
  if (HRecordingOverlay* s = StandIn(o)) s->penalties = 0;
}
void HudOverlays_MissionAddCone(HOverlay* o) {
  if (auto* m = dynamic_cast<HMissionSummary*>(o)) m->AddCone();
  if (HRecordingOverlay* s = StandIn(o)) ++s->cones;
}
void HudOverlays_MissionResetCones(HOverlay* o) {
  if (auto* m = dynamic_cast<HMissionSummary*>(o)) m->ResetCones();
  if (HRecordingOverlay* s = StandIn(o)) s->cones = 0;
}
void HudOverlays_CongratsSetPlace(HOverlay* o, int32_t place) {
  if (HRecordingOverlay* s = StandIn(o)) s->place = place;
  if (auto* medal = dynamic_cast<HCongrats*>(o)) medal->SetPlace(place);
}
void HudOverlays_CongratsSetPodium(HOverlay* o, bool podium) {
  if (HRecordingOverlay* s = StandIn(o)) s->podium = podium;
  if (auto* medal = dynamic_cast<HCongrats*>(o)) medal->SetPodium(podium);
}
// The cast is to HBillBoard, which the switch above does not create by that name, so the setting
// reaches whichever panels derive from it.
void HudOverlays_SetAutoClose(HOverlay* o, bool on) {
  if (HRecordingOverlay* s = StandIn(o)) s->autoClose = on;
  if (auto* b = dynamic_cast<HBillBoard*>(o)) b->SetAutoClose(on);
}
void HudOverlays_InfoSetMessage(HOverlay* o, int32_t id) {
  if (HRecordingOverlay* s = StandIn(o)) s->message = id;
  if (auto* info = dynamic_cast<HInfo*>(o)) info->SetMessage(HudPanel_Text(id));
}
void HudOverlays_YesNoSetLines(HOverlay* o, int32_t first, int32_t second) {
  if (HRecordingOverlay* s = StandIn(o)) s->lines[0] = first, s->lines[1] = second;
  if (auto* q = dynamic_cast<HYesNoOverlay*>(o)) q->SetLines(first, second);
}
void HudOverlays_ReplaySetForcedShown(HOverlay* o) {
  if (auto* bar = dynamic_cast<HReplay*>(o)) bar->SetForcedShown();
  if (HRecordingOverlay* s = StandIn(o)) s->forcedShown = true;
}
void HudOverlays_ReplayClearForcedShown(HOverlay* o) {
  if (auto* bar = dynamic_cast<HReplay*>(o)) bar->ClearForcedShown();
  if (HRecordingOverlay* s = StandIn(o)) s->forcedShown = false;
}
void HudOverlays_ReplaySetPaused(HOverlay* o) {
  if (auto* bar = dynamic_cast<HReplay*>(o)) bar->SetPaused();
  if (HRecordingOverlay* s = StandIn(o)) s->paused = true;
}
void HudOverlays_ReplayClearPaused(HOverlay* o) {
  if (auto* bar = dynamic_cast<HReplay*>(o)) bar->ClearPaused();
  if (HRecordingOverlay* s = StandIn(o)) s->paused = false;
}
bool HudOverlays_ReplayIsPaused(HOverlay* o) {
  if (auto* bar = dynamic_cast<HReplay*>(o)) return bar->IsPaused();
  HRecordingOverlay* s = StandIn(o);
  return s && s->paused;
}
void HudOverlays_ReplaySaveConfirmed(HOverlay* o, bool overwrite) {
  if (auto* save = dynamic_cast<HReplaySave*>(o)) save->SaveConfirmed(overwrite);
  if (HRecordingOverlay* s = StandIn(o)) ++s->saves, s->overwrite = overwrite;
}
int32_t HudOverlays_StandingsLocalPlace(HOverlay* o) {
  if (auto* standings = dynamic_cast<HTournamentStandings*>(o)) return standings->GetLocalPlace();
  HRecordingOverlay* s = StandIn(o);
  return s ? s->localPlace : 0;
}
void HudOverlays_WrongWayReset(HOverlay* o) {
  if (HRecordingOverlay* s = StandIn(o)) ++s->resets;
  if (auto* sign = dynamic_cast<HWrongWay*>(o)) sign->Reset();
}
bool HudOverlays_CheatSliceReadout(HOverlay* o) {
  if (auto* cheat = dynamic_cast<HCheat*>(o)) return cheat->IsShowSlice();
  HRecordingOverlay* s = StandIn(o);
  return s && s->sliceReadout;
}
bool HudOverlays_CheatCoordReadout(HOverlay* o) {
  if (auto* cheat = dynamic_cast<HCheat*>(o)) return cheat->IsShowXYZ();
  HRecordingOverlay* s = StandIn(o);
  return s && s->coordReadout;
}
void HudOverlays_MapSetReadouts(HOverlay* o, bool slice, bool coords) {
  if (HudGauges_MapSetReadouts(o, slice, coords)) return;
  HRecordingOverlay* s = StandIn(o);
  if (!s) return;
  if (slice) s->sliceReadout = true;
  if (coords) s->coordReadout = true;
}
