// Asking the running frontend to leave its event loop from outside it.
//
// STAND-IN: FEApplication_LeaveRunning; until the frontend application exists, the request is only
// recorded; the frontend will end its event pump here (result 0 to race,
// 1 to quit) when it is built.
#pragma once

// Asks the running frontend to leave: to the race when toRace, else to quit.
void FEApplication_LeaveRunning(bool toRace);
// The last request not yet taken: -1 none, 0 to race, 1 to quit.  Clears it.
int FEApplication_TakeLeaveRequest();
