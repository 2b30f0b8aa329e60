// Parser entry of the sound bank fuzz target ("bnk"), shared with the test
// that runs every writer-made seed through it once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Starts the sound library on a stepped null device, adds the input as a
// bank, plays every sample at two notes and mixes a little, then shuts the
// library down; returns 1 when the bank was accepted.
int SND_fuzzbnk(const uint8_t* data, size_t size);
// Seeds: the sample bank and writer-made banks of every chunk form.
std::vector<std::vector<uint8_t>> SND_bnkseeds();

// Sound-stream files ("sndstream"): the input is queued as one memory request
// on a sound stream and played; returns 1 when it played to its last frame.
int SND_fuzzstream(const uint8_t* data, size_t size);
std::vector<std::vector<uint8_t>> SND_streamseeds();

// Frame codec data ("sndframe"): byte 0 is the frame count n (1..255), the
// rest a codec stream, decoded directly and through the resident reader;
// returns 1 when all n frames lie inside the data.
int SND_fuzzframe(const uint8_t* data, size_t size);
std::vector<std::vector<uint8_t>> SND_frameseeds();
// Voice codec frames ("sndvox"): the input as 14-byte frames through the
// decoder, and as 16-bit samples through the encoder; returns 1 when the
// input is whole frames.
int SND_fuzzvox(const uint8_t* data, size_t size);
std::vector<std::vector<uint8_t>> SND_voxseeds();
// Reverb presets ("sndfx"): built and run over a mixed voice; returns 1
// when the preset was taken.
int SND_fuzzfx(const uint8_t* data, size_t size);
std::vector<std::vector<uint8_t>> SND_fxseeds();
// Time-stretch blocks ("sndstretch"): the stage over a counting source at
// the shortest, recorded and longest durations; returns 1 when the block
// was taken.
int SND_fuzzstretch(const uint8_t* data, size_t size);
std::vector<std::vector<uint8_t>> SND_stretchseeds();
