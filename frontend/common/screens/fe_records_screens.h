// The command screens of the track-records page and the knockout pages.
// The records page adds one command, "RESETRECORDS": the master track list
// is copied over the working copy of the records and the table is read
// again.  The knockout screen ("ID_KNOCKOUTSCREEN", where a knockout is
// set up) adds none; making it cancels a running knockout, and when it
// starts after the race that ended a knockout it tells the player how it
// ended (a dialog: won, or out in which race).  The knockout's race screen
// ("ID_KNOCKOUTRACESCREEN", the page a Run after a race of a running
// knockout opens) keeps the knockout going: its page's Race (PLAYGAME)
// launches the knockout's next race, and when it starts it points
// "Knockout.TrackNumber" at that race's slot.  Main thread only.
#pragma once

#include <string>

#include "frontend/common/app/fe_callbacklist.h"

struct FEKnockoutOutcome;

class FETrackRecordsCallBackList : public FECallBackList {
 public:
  explicit FETrackRecordsCallBackList(const char* id);
};

class FEKnockoutScreen : public FECallBackList {
 public:
  explicit FEKnockoutScreen(const char* id);
  void Start() override;
};

class FEKnockoutRaceScreen : public FECallBackList {
 public:
  explicit FEKnockoutRaceScreen(const char* id);
  void Start() override;
};

// The text that tells how a knockout ended ("" when it has not ended).
std::string FEKnockoutScreen_OutcomeText(const FEKnockoutOutcome& outcome);

// Registers "ID_TRACKRECORDSCREEN", "ID_KNOCKOUTSCREEN" and
// "ID_KNOCKOUTRACESCREEN".
void FERecordsScreens_Register();
