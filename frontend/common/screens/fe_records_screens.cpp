/*
 * Connects the track-records page and the two knockout pages to the shared records and knockout
 * state. Making the knockout screen cancels a running knockout, and starting it takes the last
 * outcome, turns it into text and shows that in a dialog if there is any. The race screen cancels
 * nothing and, when it starts, moves the track accessor to the current stage. The screens hold no
 * state of their own.
 */
#include "frontend/common/screens/fe_records_screens.h"

#include <algorithm>

#include "frontend/common/accessors/fe_accessor.h"
#include "frontend/common/app/fe_racestart.h"
#include "frontend/common/base/fe_dialog.h"
#include "frontend/common/cars/fe_knockout.h"
#include "frontend/common/cars/fe_tracklist.h"

FETrackRecordsCallBackList::FETrackRecordsCallBackList(const char* id) : FECallBackList(id) {
  AddCommand("RESETRECORDS", [](FECallBackList*) { TrackRecords_Reset(); });
}

FEKnockoutScreen::FEKnockoutScreen(const char* id) : FECallBackList(id) { Knockout_Cancel(); }

std::string FEKnockoutScreen_OutcomeText(const FEKnockoutOutcome& o) {
  switch (o.result) {
    case FEKnockoutOutcome::kWon: return FERaceStart_Message(kKnockoutWonString, {std::to_string(o.races)});
    case FEKnockoutOutcome::kOut:
      // The order of the arguments must fit the string: the race, the number of races, then how
      // many go through. Out in race 2 of 5 with 3 going through passes "2", "5", "3".
      return FERaceStart_Message(kKnockoutOutString,
                                 {std::to_string(o.race), std::to_string(o.races), std::to_string(o.through)});
    default: return "";
  }
}

void FEKnockoutScreen::Start() {
  const std::string text = FEKnockoutScreen_OutcomeText(Knockout_TakeOutcome());
  if (!text.empty()) FEDialogOneItemSelfDeletingFromText(text.c_str(), 0)->Open();  // the dialog stack owns it
}

FEKnockoutRaceScreen::FEKnockoutRaceScreen(const char* id) : FECallBackList(id) {}

void FEKnockoutRaceScreen::Start() {
  if (!Knockout_IsActive()) return;
  auto* slot = AccessorRegistry_FindAs<FEPositionableAccessor>("Knockout.TrackNumber");
  const int32_t last = slot ? slot->GetCount() - 1 : -1;
  // std::clamp needs its lower bound not to exceed the upper, so a missing or empty list, where
  // last is -1, is skipped. With four slots, stage 6 selects slot 3.
  if (last >= 0) slot->SetIndex(std::clamp(Knockout_GetStage(), 0, last));
}

void FERecordsScreens_Register() {
  FECallBackListRegistry_Register("ID_TRACKRECORDSCREEN",
                                  [](const char* id) -> FECallBackList* { return new FETrackRecordsCallBackList(id); });
  FECallBackListRegistry_Register("ID_KNOCKOUTSCREEN",
                                  [](const char* id) -> FECallBackList* { return new FEKnockoutScreen(id); });
  FECallBackListRegistry_Register("ID_KNOCKOUTRACESCREEN",
                                  [](const char* id) -> FECallBackList* { return new FEKnockoutRaceScreen(id); });
}
