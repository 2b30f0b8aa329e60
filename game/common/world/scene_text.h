// The text stream scene elements read and write themselves through.
//
// Reading works over a file's bytes in memory the way formatted input reads
// a text file: numbers are separated by any white space, a word ends at white
// space, a line read stops after its newline.  Every read is bounded: words
// hold at most 255 characters (a longer word is read whole and cut), lines
// at most the caller's buffer.  A number that cannot be read, is out of its
// type's range or is not finite marks the stream as failed and leaves the
// value unchanged; the loader refuses a file whose stream failed.
//
// Writing appends formatted text ("%d", "%u", "%f") to a string.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class SceneText {
 public:
  static constexpr size_t kMaxWord = 255;

  // A reader over size bytes (not copied; they must outlive the stream).
  SceneText(const void* data, size_t size);
  // A writer.
  SceneText();

  bool Writing() const { return writing_; }
  bool Failed() const { return failed_; }
  bool AtEnd() const { return pos_ >= size_; }
  size_t Position() const { return pos_; }
  // Marks the stream failed with a reason (the first reason is kept).
  void Fail(const char* reason);
  const std::string& Reason() const { return reason_; }

  // The next word, at most kMaxWord characters; false at the end.
  bool ReadWord(std::string* out);
  bool ReadInt(int32_t* v);
  // "%u": an optional sign; a negative number wraps as unsigned.
  bool ReadUInt(uint32_t* v);
  bool ReadFloat(float* v);
  // A line read into out (room for max characters and a NUL): at most
  // max - 1 characters, stopping after a newline.  Nothing read at the end.
  void ReadLine(char* out, size_t max);

  void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  const std::string& Text() const { return out_; }

 private:
  void SkipSpace();
  // The characters of a number token at pos_ (no leading space); false when
  // none.
  bool NumberToken(bool allowFraction, std::string* token);

  const char* data_ = nullptr;
  size_t size_ = 0;
  size_t pos_ = 0;
  bool writing_ = false;
  bool failed_ = false;
  std::string reason_;
  std::string out_;
};
