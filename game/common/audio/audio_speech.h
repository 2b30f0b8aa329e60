// On-demand banks and the speech of the race.
//
// STAND-IN: the on-demand bank cache and the speech queue are built later.
// No on-demand bank is ever cached (AudioSfx_RequestBank answers -1), so
// track, per-car and speech sounds stay silent; the countdown speech is
// only recorded (app_trace.h).
#pragma once

#include <cstdint>

void AudioSpeech_Load();
void AudioSpeech_Free();
void AudioSpeech_Countdown(int32_t stage);
