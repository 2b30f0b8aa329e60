/*
 * Reads words, numbers and lines from a block of bytes, or collects formatted text when made as a
 * writer. The reads share one position that moves forward only. Number reads pass through
 * NumberToken, which fixes the extent of the text before the C library converts it, and after the
 * first failure they do nothing, so a caller can read many fields and check Failed once.
 */
#include "game/common/world/scene_text.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// Number tokens longer than this are not numbers a scene holds.
constexpr size_t kMaxNumber = 64;
}  // namespace

SceneText::SceneText(const void* data, size_t size)
    : data_(static_cast<const char*>(data)), size_(data ? size : 0) {}

SceneText::SceneText() : writing_(true) {}

void SceneText::Fail(const char* reason) {
  if (!failed_) reason_ = reason;
  failed_ = true;
}

void SceneText::SkipSpace() {
  while (pos_ < size_ && IsSpace(data_[pos_])) ++pos_;
}

bool SceneText::ReadWord(std::string* out) {
  out->clear();
  SkipSpace();
  if (pos_ >= size_) return false;
  while (pos_ < size_ && !IsSpace(data_[pos_])) {
    if (out->size() < kMaxWord) out->push_back(data_[pos_]);
    ++pos_;
  }
  return true;
}

// Moves pos_ only on success. A sign alone is no number, while ".5" and "5." are when fractions
// are allowed. An exponent counts only with a digit after it: "1.5e" gives "1.5" and leaves the
// "e" for the next read.
bool SceneText::NumberToken(bool allowFraction, std::string* token) {
  size_t p = pos_;
  auto take = [&](size_t n) { return p + n <= size_; };
  if (take(1) && (data_[p] == '+' || data_[p] == '-')) ++p;
  size_t digits = 0;
  while (take(1) && IsDigit(data_[p])) ++p, ++digits;
  if (allowFraction) {
    if (take(1) && data_[p] == '.') {
      ++p;
      while (take(1) && IsDigit(data_[p])) ++p, ++digits;
    }
    if (digits && take(1) && (data_[p] == 'e' || data_[p] == 'E')) {
      size_t q = p + 1;
      if (q < size_ && (data_[q] == '+' || data_[q] == '-')) ++q;
      if (q < size_ && IsDigit(data_[q])) {
        while (q < size_ && IsDigit(data_[q])) ++q;
        p = q;
      }
    }
  }
  if (!digits || p - pos_ > kMaxNumber) return false;
  token->assign(data_ + pos_, p - pos_);
  pos_ = p;
  return true;
}

bool SceneText::ReadInt(int32_t* v) {
  if (failed_) return false;
  SkipSpace();
  std::string t;
  if (!NumberToken(false, &t)) {
    Fail("a whole number was expected");
    return false;
  }
  // strtoll sets errno on overflow but does not clear it, so an old value would look like a
  // failure.
  errno = 0;
  const long long x = std::strtoll(t.c_str(), nullptr, 10);
  if (errno || x < INT32_MIN || x > INT32_MAX) {
    Fail("a whole number is out of range");
    return false;
  }
  *v = static_cast<int32_t>(x);
  return true;
}

bool SceneText::ReadUInt(uint32_t* v) {
  if (failed_) return false;
  SkipSpace();
  std::string t;
  if (!NumberToken(false, &t)) {
    Fail("a whole number was expected");
    return false;
  }
  const bool negative = t[0] == '-';
  errno = 0;
  // The sign is stepped over so that the range check sees the magnitude; strtoull would turn "-1"
  // into a huge 64-bit value and fail it. Here "-1" gives 4294967295.
  const unsigned long long x = std::strtoull(t.c_str() + (negative || t[0] == '+'), nullptr, 10);
  if (errno || x > UINT32_MAX) {
    Fail("a whole number is out of range");
    return false;
  }
  *v = negative ? static_cast<uint32_t>(0u - static_cast<uint32_t>(x)) : static_cast<uint32_t>(x);
  return true;
}

bool SceneText::ReadFloat(float* v) {
  if (failed_) return false;
  SkipSpace();
  std::string t;
  if (!NumberToken(true, &t)) {
    Fail("a number was expected");
    return false;
  }
  const float x = std::strtof(t.c_str(), nullptr);
  // Catches overflow such as "1e999", which strtof turns into infinity.
  if (!std::isfinite(x)) {
    Fail("a number is out of range");
    return false;
  }
  *v = x;
  return true;
}

void SceneText::ReadLine(char* out, size_t max) {
  size_t n = 0;
  if (max == 0) return;
  // The bound n + 1 keeps room for the terminator. The rest of a longer line stays for the next
  // read.
  while (n + 1 < max && pos_ < size_) {
    const char c = data_[pos_++];
    out[n++] = c;
    if (c == '\n') break;
  }
  out[n] = 0;
}

void SceneText::Printf(const char* format, ...) {
  char buf[1024];
  va_list ap;
  va_start(ap, format);
  const int n = std::vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  // vsnprintf returns the full length even when it cut the text, so the count is capped at the
  // 1023 characters the buffer holds.
  if (n > 0) out_.append(buf, std::min<size_t>(static_cast<size_t>(n), sizeof buf - 1));
}
