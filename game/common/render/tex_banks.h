// The two shared texture pools: "common.fsh" (shadow, blur, headlight and
// splash textures, the skid mark) and "particle.fsh", both of class 4 on
// the render context's texture manager, loaded from install path 27 at the
// renderer's race set-up and freed at its de-init.  Main thread only.
#pragma once

class TexturePool;

// Makes the two pools and loads their banks (stage bits 0); a bank that
// cannot be loaded leaves its pool empty.  Frees earlier pools first.
void SharedBanks_Load();
void SharedBanks_Free();
// The pools (null before SharedBanks_Load and after SharedBanks_Free).
// Shared textures are found in the first with owner 0, e.g. "SHAD".
TexturePool* SharedBanks_Common();
TexturePool* SharedBanks_Particles();
