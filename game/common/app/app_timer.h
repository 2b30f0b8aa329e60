// The 128 Hz timer the game clock runs on, and the task pump of the wait
// loops.
//
// STAND-IN: the KILN timer thread and task list are being built; until then
// this is a std::thread that calls its callbacks 128 times a second from a
// steady schedule, and a task pump with no tasks.
#pragma once

#include <cstdint>

void AppTimer_Start(int32_t rate);
void AppTimer_Stop();
bool AppTimer_Running();
void AppTimer_AddCallback(void (*callback)());
void AppTimer_RemoveCallback(void (*callback)());
// Ticks since start (0 while stopped).
int32_t AppTimer_Ticks();
// Waits until `ticks` more ticks have passed, pumping the tasks; returns at
// once while the timer is off.
void AppTimer_Wait(int32_t ticks);
// The task pump of every wait loop.
void AppTasks_Run();
