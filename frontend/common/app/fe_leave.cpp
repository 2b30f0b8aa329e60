/*
 * Records a leave request in one atomic slot, then passes it to any existing frontend.
 */
#include "frontend/common/app/fe_leave.h"

#include <atomic>

#include "frontend/common/app/fe_application.h"

namespace {
std::atomic<int> g_leaveRequest{-1};
}

void FEApplication_LeaveRunning(bool toRace) {
  g_leaveRequest.store(toRace ? 0 : 1);
  if (FEApplication* app = FEApplication_Get()) app->LeaveFrontend(toRace);
}

// Reads and clears in one step, so two callers cannot take the same request.
int FEApplication_TakeLeaveRequest() { return g_leaveRequest.exchange(-1); }
