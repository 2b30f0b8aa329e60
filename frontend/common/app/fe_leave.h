// Asking the running frontend to leave its event loop from outside it (the
// online updater, on its request to launch an update).
#pragma once

// Asks the running frontend to leave (FEApplication::LeaveFrontend): to the
// race when toRace, else to quit.  The request is also kept for callers
// that look for it outside a Run.
void FEApplication_LeaveRunning(bool toRace);
// The last request not yet taken: -1 none, 0 to race, 1 to quit.  Clears it.
int FEApplication_TakeLeaveRequest();
