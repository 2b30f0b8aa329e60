// How many batches RenderControl::DepthSort has put in depth order since the
// program started (game loop thread only).
#pragma once

#include <cstdint>

uint64_t RenderControl_SortedBatches();
