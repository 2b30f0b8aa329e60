// STAND-IN music; see audio_music.h.
#include "game/common/audio/audio_music.h"

#include "game/common/app/app_trace.h"

void AudioMusic_Toggle() { AppTrace_Add("AudioMusic_Toggle"); }
void AudioMusic_SetPlaylist(int32_t, const int32_t*) {}
int32_t AudioMusic_GetStreamPosition() { return 0; }
int32_t AudioMusic_GetPreloadTarget() { return 0; }
