// The car renderer's shared resources as far as the car models, their
// materials and their lighting need them: the model cache, the car texture
// pool (the car folder's "carcmn.fsh": specular, sky-map, shadow and flare
// textures by name) and the track's environment table.  CarRender_Init and
// CarRender_Shutdown (render_race.h) make and free them, for every race and
// for the frontend.
#pragma once

#include "game/common/render/tex_pool.h"

// The car texture pool, or null outside CarRender_Init .. CarRender_Shutdown.
TexturePool* CarRender_TexturePool();
