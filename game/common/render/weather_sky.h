// What the weather reads of the sky: the rain and snow amounts of the sky's
// atmosphere track at the camera's place on the track.
//
// STAND-IN: the sky manager answers these from its atmosphere track at its
// current node; until it is wired here the amounts are the values last given
// to WeatherSky_SetAmounts (0 and 0 at start).
#pragma once

#include <cstdint>

class GameRenderView;

struct WeatherAmounts {
  float rain = 0.0f;
  float snow = 0.0f;
};

// The amounts at the camera's place for `view`.  The sky manager follows the
// camera with its own draw; when the sky is not drawn (setup key "SKYOFF")
// this call moves the sky's place to the view's camera first, so the rain
// still follows the track.
WeatherAmounts WeatherSky_Amounts(const GameRenderView* view);
// The amounts at the sky's current place (track load).
WeatherAmounts WeatherSky_CurrentAmounts();
// Sets what the two calls above answer (tests and tools).
void WeatherSky_SetAmounts(float rain, float snow);
// How many times WeatherSky_Amounts moved the sky's place itself (tests).
int32_t WeatherSky_PlaceMoves();
void WeatherSky_ResetPlaceMoves();
