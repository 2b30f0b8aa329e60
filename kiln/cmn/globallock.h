// The KILN global lock: one process-wide recursive lock shared by the thread
// layer and the network core.  The network core holds it around socket sends
// and receives, low-timer registration and taking over a TCP connection.
#pragma once

#include "kiln/cmn/lock.h"

// The lock, created on first use by whichever caller comes first (it is the
// thread layer's SystemLock, which lives until the process ends).  Never null.
LockNode* kiln_globallock();
