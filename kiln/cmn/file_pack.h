// File-level calls for packed files: load a file and unpack it in one call
// (files that are not packed pass through unchanged), and report a file's
// unpacked size.  The reporting forms send their failures through the
// library error callback; the quiet forms only return 0 or null.
#pragma once

#include <cstdint>

// Unpacked size of the file, 0 when it is not packed or cannot be read.
uint32_t FILE_unpacksize(const char* name);
uint32_t FILE_unpacksizequiet(const char* name);
// A new memory block holding the file unpacked (or as it is when not
// packed), or null.
void* FILE_loadpack(const char* name, uint32_t memflags);
void* FILE_loadpackquiet(const char* name, uint32_t memflags);
void* FILE_loadpackfile(const char* name, uint32_t memflags);
// Unpacks the file into the caller's buffer: at most maximum bytes (0 or
// less: the whole unpacked file, which the buffer must hold).  Returns the
// bytes placed, 0 on failure.
int64_t FILE_loadpackat(const char* name, void* buffer, int64_t maximum);
int64_t FILE_loadpackatquiet(const char* name, void* buffer, int64_t maximum);
void* FILE_loadpackinto(const char* name, void* buffer);
void* FILE_loadpackintoquiet(const char* name, void* buffer);
