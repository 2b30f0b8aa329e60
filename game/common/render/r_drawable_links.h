// What the drawable world faces need of modules that are built alongside
// them: the loaded world's material set and the world's particle emitters.
//
// STAND-IN: the world loads its own material set and the particle systems
// keep the world's emitters; until both are in, the world's set is loaded
// here from the loaded track pack's root on first use (and freed with the
// last drawable face), and a touched emitter is only counted.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kiln/cmn/vec_ops.h"

class MaterialSet;

// The material set of the loaded world (null without a world); tests put
// their own set in its place (null: back to the world's).
MaterialSet* DrawableLinks_WorldMaterials();
void DrawableLinks_OverrideWorldMaterials(MaterialSet* set);
// Frees the set loaded for the world (the last drawable face went).
void DrawableLinks_ReleaseWorldMaterials();

// A world emitter drawn this view, with its squared distance; a movable one
// with its placed position and whether the article restarted it.
void DrawableLinks_TouchEmitter(const uint8_t* source, size_t size, float distanceSq);
void DrawableLinks_TouchMovableEmitter(const uint8_t* source, size_t size, float distanceSq,
                                       const Vec3& position, bool restart);
// Emitters touched since the last call (tests), then cleared.
int32_t DrawableLinks_TakeEmitterTouches();
