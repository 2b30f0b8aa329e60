// Music: the play list and the song stream.
//
// STAND-IN: music is built later.  No song plays; the loaders never wait
// for the music stream (position and preload target are both 0).
#pragma once

#include <cstdint>

void AudioMusic_Toggle();
void AudioMusic_SetPlaylist(int32_t count, const int32_t* songs);
int32_t AudioMusic_GetStreamPosition();
int32_t AudioMusic_GetPreloadTarget();
