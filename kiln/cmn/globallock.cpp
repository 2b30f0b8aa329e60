/*
 * Forwards to the thread layer and keeps no state here.
 */
#include "kiln/cmn/globallock.h"

#include "kiln/cmn/thread.h"

LockNode* kiln_globallock() { return THREAD_systemlock(); }
