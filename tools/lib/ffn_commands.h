// kilntool's "ffn" subcommand and the "ffn" fuzz target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

// ffn <font.ffn> ["text" out.tga]: glyph count, flags, reader, ramp kind,
// metrics and the atlas; with a text, the text drawn by the software driver
// (white on black) into a window of its extent, written as a TGA.  The name
// "builtin" stands for the built-in font.
int KILNTOOL_ffn(int argc, char** argv, FILE* out);

// Creates a font from the input, lays out and draws every byte value and a
// few states into small windows; 1 when the font was accepted.
int FFN_fuzz(const uint8_t* data, size_t size);
std::vector<std::vector<uint8_t>> FFN_seeds();
