/*
 * Implements file streams over stdio, with "con:" names mapped to stdin and stdout. Reads go
 * through the stream's own buffer, while writes go straight to stdio. In a read stream, position
 * is the offset of the cursor, and the stdio file stands at the buffer's end, so a refill may
 * start only once the buffer is used up.
 */
#include <cstring>
#include <limits>
#include <new>

#include "kiln/cmn/fstream.h"

namespace {
bool is_console(const char* name) { return std::strncmp(name, "con:", 4) == 0; }

FileStream* make(FILE* f, int64_t size, int32_t write, int32_t console) {
  FileStream* s = new (std::nothrow) FileStream;
  if (!s) return nullptr;
  s->file = f;
  s->size = size;
  s->write = write;
  s->console = console;
  s->cursor = s->end = s->buffer;
  return s;
}

void empty(FileStream* s) { s->cursor = s->end = s->buffer; }
}  // namespace

FileStream* FSTREAM_openread(const char* name) {
  if (!name) return nullptr;
  if (is_console(name)) {
    FileStream* s = make(stdin, std::numeric_limits<int64_t>::max(), 0, 1);
    return s;
  }
  FILE* f = fopen(name, "r+b");
  // A file without write permission refuses "r+b", so plain reading is tried next.
  if (!f) f = fopen(name, "rb");
  if (!f) return nullptr;
  int64_t size = 0;
  if (fseeko(f, 0, SEEK_END) == 0) size = ftello(f);
  // A file whose size can't be found counts as empty, and reads from it return 0 bytes.
  if (size < 0 || fseeko(f, 0, SEEK_SET) != 0) size = 0;
  FileStream* s = make(f, size, 0, 0);
  if (!s) fclose(f);
  return s;
}

FileStream* FSTREAM_openwrite(const char* name) {
  if (!name) return nullptr;
  if (is_console(name)) return make(stdout, 0, 1, 1);
  FILE* f = fopen(name, "w+b");
  if (!f) f = fopen(name, "wb");
  if (!f) return nullptr;
  FileStream* s = make(f, 0, 1, 0);
  if (!s) fclose(f);
  return s;
}

int32_t FSTREAM_close(FileStream* stream) {
  if (!stream) return 1;
  // The console streams belong to the whole process, so they are flushed and left open.
  int rc = stream->console ? fflush(stream->file) : fclose(stream->file);
  delete stream;
  return rc == 0 ? 1 : 0;
}

int64_t FSTREAM_read(FileStream* stream, void* buffer, int64_t count) {
  if (!stream || !buffer || stream->write) return 0;
  uint8_t* out = static_cast<uint8_t*>(buffer);
  int64_t total = 0;
  while (count > 0) {
    int64_t avail = stream->end - stream->cursor;
    int64_t n = avail < count ? avail : count;
    if (n > 0) {
      std::memcpy(out, stream->cursor, static_cast<size_t>(n));
      stream->cursor += n;
      stream->position += n;
      out += n;
      total += n;
      count -= n;
    }
    if (count <= 0) break;
    int64_t left = stream->size - stream->position;
    // Reading stops at the size taken when the file was opened; for the console that limit is the
    // int64 maximum, so only fread ends the input.
    if (left < 1) break;
    size_t want = left < FSTREAM_BUFFER ? static_cast<size_t>(left) : FSTREAM_BUFFER;
    size_t got = fread(stream->buffer, 1, want, stream->file);
    if (got == 0) break;
    stream->cursor = stream->buffer;
    stream->end = stream->buffer + got;
  }
  return total;
}

int64_t FSTREAM_write(FileStream* stream, const void* buffer, int64_t count) {
  if (!stream || !buffer || !stream->write || count <= 0) return 0;
  size_t written = fwrite(buffer, 1, static_cast<size_t>(count), stream->file);
  stream->position += static_cast<int64_t>(written);
  // The size grows only when a write passes it: after a seek to 40 in 100 written bytes, writing
  // 10 more leaves it at 100.
  if (stream->position > stream->size) stream->size = stream->position;
  return static_cast<int64_t>(written);
}

int32_t FSTREAM_seek(FileStream* stream, int64_t position) {
  if (!stream) return 0;
  bool negative = position < 0;
  if (stream->write) {
    // A write stream still moves to 0 for a negative position but returns 0; a read stream clamps
    // to 0 or to the size and reports success.
    if (negative) position = 0;
    stream->position = position;
    return fseeko(stream->file, position, SEEK_SET) == 0 && !negative ? 1 : 0;
  }
  bool emptied = false;
  if (negative) {
    position = 0;
    emptied = true;
  } else if (position > stream->size) {
    position = stream->size;
    emptied = true;
  }
  if (!emptied) {
    // A target inside the buffer needs no file access. With the cursor 10 bytes in at position
    // 110, a seek to 105 gives offset 5. An offset equal to the buffered length also fits, since
    // the file already stands there for the next refill.
    int64_t offset = (stream->cursor - stream->buffer) + (position - stream->position);
    if (offset >= 0 && offset <= stream->end - stream->buffer) {
      stream->cursor = stream->buffer + offset;
      stream->position = position;
      return 1;
    }
  }
  stream->position = position;
  empty(stream);
  return fseeko(stream->file, position, SEEK_SET) == 0 ? 1 : 0;
}

int64_t FSTREAM_size(const FileStream* stream) { return stream ? stream->size : 0; }
int64_t FSTREAM_tell(const FileStream* stream) { return stream ? stream->position : 0; }
