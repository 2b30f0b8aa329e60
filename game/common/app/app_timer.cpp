/*
 * Forwards the game's timer and task calls to KILN; the timer counts as running while TIMERHZ is
 * not zero.
 */
#include "game/common/app/app_timer.h"

#include "kiln/cmn/synctask.h"
#include "kiln/cmn/timer.h"

void AppTimer_Start(int32_t rate) { TIMER_init(rate); }
void AppTimer_Stop() { TIMER_stop(); }
bool AppTimer_Running() { return TIMERHZ.load() != 0; }
void AppTimer_AddCallback(void (*callback)()) { TIMER_addcallback(callback); }
void AppTimer_RemoveCallback(void (*callback)()) { TIMER_removecallback(callback); }
void AppTimer_Wait(int32_t ticks) { TIMER_wait(ticks); }
void AppTasks_Run() { SYNCTASK_run(0); }
