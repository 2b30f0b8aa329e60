// Whole transfers over POSIX descriptors.  read(2) and write(2) may move
// fewer bytes than asked (a pipe, a socket, a signal arriving mid-way) or
// fail with EINTR before moving any; these calls go on until the whole
// length is moved, the end of the file is reached (reads) or a real error
// occurs, so no caller repeats that loop.
#pragma once

#include <cstdint>
#include <cstdio>

// Reads up to `length` bytes into `buffer`: at `offset` with pread(2), or
// from the descriptor's position with read(2) when offset is negative.
// Returns the bytes read (fewer only at the end of the file or on an
// error); `*error` (optional) becomes the errno of the failure, else 0.
int64_t POSIXIO_readall(int fd, void* buffer, int64_t length, int64_t offset, int* error);
// Writes all `length` bytes, the same way (pwrite(2) at offset, write(2)
// when negative).  Returns the bytes written (fewer only on an error).
int64_t POSIXIO_writeall(int fd, const void* buffer, int64_t length, int64_t offset, int* error);

// Data files are read only when they are regular files: a pipe, a device or
// a folder in a data file's place would hang a read or make no sense, so it
// counts as missing.
//
// True when `path` names a regular file (links followed).  Something else
// there is a warning naming `who` (the calling function); nothing there is
// quietly false.
bool POSIXIO_regularfile(const char* who, const char* path);
// fopen(path, "rb") for a regular file only, with the same warning; the
// open never waits (a pipe without a writer cannot hold it up).
std::FILE* POSIXIO_fopenread(const char* who, const char* path);
