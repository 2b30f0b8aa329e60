// What the weather reads of the sky: the rain and snow amounts of the sky's
// atmosphere track at the camera's place on the track.
// They are the sky manager's (no sky: 0 and 0) unless WeatherSky_SetAmounts
// put values of its own in their place.
#pragma once

#include <cstdint>

class GameRenderView;

struct WeatherAmounts {
  float rain = 0.0f;
  float snow = 0.0f;
};

// The amounts at the camera's place for `view`.  The sky manager follows the
// camera with its own draw; when the sky is not drawn (setup key "SKYOFF")
// the race views still move the sky's place with every view
// (Sky_FollowView), so the rain follows the track.
WeatherAmounts WeatherSky_Amounts(const GameRenderView* view);
// The amounts at the sky's current place (track load).
WeatherAmounts WeatherSky_CurrentAmounts();
// Sets what the two calls above answer (tests and tools); UseSky goes back
// to the sky's values.
void WeatherSky_SetAmounts(float rain, float snow);
void WeatherSky_UseSky();
// How many times WeatherSky_Amounts moved the sky's place itself (tests).
int32_t WeatherSky_PlaceMoves();
void WeatherSky_ResetPlaceMoves();
