// STAND-IN frontend application; see fe_application.h.
#include "frontend/common/fe_application.h"

#include <cstring>

#include "game/common/app/app_print.h"
#include "game/common/app/app_trace.h"

FEApplication::FEApplication() { AppTrace_Add("FEApplication::FEApplication"); }
FEApplication::~FEApplication() { AppTrace_Add("FEApplication::~FEApplication"); }

int32_t FEApplication::Run(const char* screen, std::vector<uint32_t>& records, int32_t) {
  AppTrace_Add("FEApplication::Run");
  if (std::strcmp(screen, "options") == 0) {
    // Replaces whatever the vector held with a single 0 word: the end mark with no records before
    // it.
    records.assign(1, 0u);
    return 0;
  }
  // Every other screen name ends here, with `records` left as the caller passed it.
  App_Print("The frontend is not part of this build; set FE=0 to run a race\n");
  return 1;
}
