// The full-screen movie player, the start-up sequence (maker logo, intro
// movie, legal screen, loading screen) and the load-progress screen the
// frontend shows while it starts.
//
// Movies are read from the movie directory (install path 35), the legal
// screen "legal.fsh", the loading screen "loadscrn.fsh", the load-progress
// background "era0.fsh" and the language overlay "loadtext.fsh" from the art
// directory (install path 37); a missing file skips its part.
//
// Playback keeps time through FEMovie_Host() and decodes through
// FEMovie_Video() (fe_movie.h).  Main thread only.
#pragma once

#include <cstdint>
#include <string>

// From main, before the first frontend run (unless NOINTROMOVIES is set).
void FEIntro_PlayIntroSequence();
// The intro movie alone.
void FEIntro_PlayIntroMovie();
// The main menu's attract mode: the intro movie, then a wait until no key
// is pending and no mouse button is down (bounded).
void FEIntro_ReplayIntro();

// Plays one movie full screen until it ends or the player stops it (Escape
// or a mouse button).  With a scale mode other than 0 the picture is
// doubled.  *softwareOutput is set when the output blits in software.
// False when nothing was shown (missing file, no video chunk, a frame size
// outside 640 x 480 or not a multiple of 16).
bool FEIntro_ShowMad(const std::string& path, bool* softwareOutput, int32_t scaleMode);

// Draws the load-progress screen: the tiled background, the language
// overlay and, for step >= 0, a bar of step x 124 / 9 pixels (at most 124)
// at (302, 467); step 9 or more frees the pictures afterwards.
void FEIntro_ShowLoadProgress(int32_t step);

