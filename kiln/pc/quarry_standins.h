// Former home of the driver binding's stand-ins for the window, the task
// list and debug print; those modules are real now.  Kept so that existing
// includes build: include the headers below directly instead.
#pragma once

#include "kiln/cmn/print.h"
#include "kiln/cmn/synctask.h"
#include "kiln/cmn/window.h"
#include "kiln/cmn/window_backend.h"
