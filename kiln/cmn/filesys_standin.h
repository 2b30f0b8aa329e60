// Stands in for the file system's set-up until the file system is built: the
// memory start-up ends by calling it.
#pragma once

#include <cstdint>

// Sets the file system up (file-table size, ignored, operation count);
// returns 1.  Standing in: does nothing yet.
int32_t FILESYS_init(int32_t filetablesize, int32_t ignored, int32_t opcount);
