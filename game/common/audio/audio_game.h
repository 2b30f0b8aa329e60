// Game audio as the program's spine calls it: the audio modules' headers.
#pragma once

#include "game/common/audio/audio_cmn.h"
#include "game/common/audio/audio_engine.h"
#include "game/common/audio/audio_music.h"
#include "game/common/audio/audio_sfx.h"
#include "game/common/audio/audio_speech.h"
#include "game/common/audio/audio_car.h"
#include "game/common/audio/audio_track.h"
