// The command screens of the track-records page and the knockout pages.
// The records page adds one command, "RESETRECORDS": the master track list
// is copied over the working copy of the records and the table is read
// again.  The knockout screen adds none; making it cancels a running
// knockout.  Main thread only.
#pragma once

#include "frontend/common/fe_callbacklist.h"

class FETrackRecordsCallBackList : public FECallBackList {
 public:
  explicit FETrackRecordsCallBackList(const char* id);
};

class FEKnockoutScreen : public FECallBackList {
 public:
  explicit FEKnockoutScreen(const char* id);
};

// Registers "ID_TRACKRECORDSCREEN" and "ID_KNOCKOUTSCREEN".
void FERecordsScreens_Register();
