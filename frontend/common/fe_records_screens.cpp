/*
 * Supplies the factories that build the track-records and knockout command screens from their
 * layout ids. Registration must run before a layout asks for either id.
 */
#include "frontend/common/fe_records_screens.h"

#include "frontend/common/fe_knockout.h"
#include "frontend/common/fe_tracklist.h"

FETrackRecordsCallBackList::FETrackRecordsCallBackList(const char* id) : FECallBackList(id) {
  AddCommand("RESETRECORDS", [](FECallBackList*) { TrackRecords_Reset(); });
}

FEKnockoutScreen::FEKnockoutScreen(const char* id) : FECallBackList(id) { Knockout_Cancel(); }

void FERecordsScreens_Register() {
  // The explicit return type makes the lambda yield the base pointer, which gives both factories
  // the same signature.
  FECallBackListRegistry_Register("ID_TRACKRECORDSCREEN",
                                  [](const char* id) -> FECallBackList* { return new FETrackRecordsCallBackList(id); });
  FECallBackListRegistry_Register("ID_KNOCKOUTSCREEN",
                                  [](const char* id) -> FECallBackList* { return new FEKnockoutScreen(id); });
}
