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
