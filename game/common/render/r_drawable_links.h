// What the drawable world faces need of the loaded world: its material set
// (loaded with the track's pack).
#pragma once

class MaterialSet;

// The material set of the loaded world (null without a world); tests put
// their own set in its place (null: back to the world's).
MaterialSet* DrawableLinks_WorldMaterials();
void DrawableLinks_OverrideWorldMaterials(MaterialSet* set);
