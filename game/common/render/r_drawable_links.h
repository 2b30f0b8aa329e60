// What the drawable world faces need of modules that are built alongside
// them: the loaded world's material set (loaded with the track's pack) and
// the world's particle emitters.
//
// STAND-IN: the particle systems keep the world's emitters by a stable key
// the faces do not give yet; until then a touched emitter is only counted.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kiln/cmn/vec_ops.h"

class MaterialSet;

// The material set of the loaded world (null without a world); tests put
// their own set in its place (null: back to the world's).
MaterialSet* DrawableLinks_WorldMaterials();
void DrawableLinks_OverrideWorldMaterials(MaterialSet* set);

// A world emitter drawn this view, with its squared distance; a movable one
// with its placed position and whether the article restarted it.
void DrawableLinks_TouchEmitter(const uint8_t* source, size_t size, float distanceSq);
void DrawableLinks_TouchMovableEmitter(const uint8_t* source, size_t size, float distanceSq,
                                       const Vec3& position, bool restart);
// Emitters touched since the last call (tests), then cleared.
int32_t DrawableLinks_TakeEmitterTouches();
