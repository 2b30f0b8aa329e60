// Fuzz entry of the replay file: the image is read as Replay_Load reads it,
// then its frames are played back for two human cars until the data ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// 1 when the file's image is read (its frames are then played to their end).
int REPLAY_fuzzfile(const uint8_t* data, size_t size);
// Replay files recorded from scripted frames of one and of two humans.
std::vector<std::vector<uint8_t>> REPLAY_fileseeds();
