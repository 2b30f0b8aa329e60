/*
 * Holds one process-wide hook table, replaced whole by each set.
 */
#include "frontend/common/base/fe_app_hooks.h"

namespace {
FEAppHooks g_hooks;
}

void FEAppHooks_Set(const FEAppHooks& hooks) { g_hooks = hooks; }
const FEAppHooks& FEAppHooks_Get() { return g_hooks; }
