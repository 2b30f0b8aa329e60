// The game's use of the KILN timer (kiln/cmn/timer.h) and task list
// (kiln/cmn/synctask.h): the 128 Hz timer the game clock runs on and the
// task pump of every wait loop.
#pragma once

#include <cstdint>

void AppTimer_Start(int32_t rate);
void AppTimer_Stop();
bool AppTimer_Running();
void AppTimer_AddCallback(void (*callback)());
void AppTimer_RemoveCallback(void (*callback)());
// Waits until `ticks` more ticks have passed, pumping the task list;
// returns at once while the timer is off.
void AppTimer_Wait(int32_t ticks);
// One pass of the task list.
void AppTasks_Run();
