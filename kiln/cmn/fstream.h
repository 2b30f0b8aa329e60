// Buffered file streams over the standard library's files, for code that
// reads text or records sequentially without the threaded file system.
// Reads go through a 4096-byte buffer; writes go straight to the file.
// The name "con:" (its first four characters) reads standard input or
// writes standard output.
#pragma once

#include <cstdint>
#include <cstdio>

constexpr int32_t FSTREAM_BUFFER = 4096;

struct FileStream {
  FILE* file = nullptr;
  int64_t position = 0;  // offset of the next byte read or written
  int64_t size = 0;      // length at opening (read); highest position written (write)
  uint8_t* cursor = nullptr;  // next unread byte in the buffer
  uint8_t* end = nullptr;     // end of the valid bytes in the buffer
  int32_t write = 0;
  int32_t console = 0;  // standard input or output: not closed
  uint8_t buffer[FSTREAM_BUFFER];
};

FileStream* FSTREAM_openread(const char* name);   // null on failure
FileStream* FSTREAM_openwrite(const char* name);  // null on failure
// 1 when the stream is null or closed cleanly, else 0.
int32_t FSTREAM_close(FileStream* stream);
int64_t FSTREAM_read(FileStream* stream, void* buffer, int64_t count);
int64_t FSTREAM_write(FileStream* stream, const void* buffer, int64_t count);
// Nonzero on success.  A negative position becomes 0; a read stream does
// not go past its size.  A move inside the buffered bytes of a read stream
// does not touch the file.
int32_t FSTREAM_seek(FileStream* stream, int64_t position);
int64_t FSTREAM_size(const FileStream* stream);
int64_t FSTREAM_tell(const FileStream* stream);
