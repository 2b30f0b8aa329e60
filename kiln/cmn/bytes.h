// Bounds-checked little-endian readers and writers for file and wire formats.
//
// Files and packets are read field by field through these, never by casting
// bytes to structs: our records have 64-bit pointers and the formats were
// laid out for 32 bits.  A read past the end returns 0 and sets the reader's
// failed flag; callers check ok() once after a group of reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

class ByteReader {
 public:
  ByteReader() = default;
  ByteReader(const void* data, size_t size)
      : p_(static_cast<const uint8_t*>(data)), size_(data ? size : 0) {}

  size_t size() const { return size_; }
  size_t pos() const { return pos_; }
  size_t remaining() const { return failed_ ? 0 : size_ - pos_; }
  bool ok() const { return !failed_; }
  void fail() { failed_ = true; }
  const uint8_t* data() const { return p_; }

  // Moves to an absolute offset; an offset past the end fails the reader.
  bool seek(size_t offset) {
    if (offset > size_) { failed_ = true; return false; }
    pos_ = offset;
    return true;
  }
  bool skip(size_t n) { return need(n) ? (pos_ += n, true) : false; }

  uint8_t u8() { return need(1) ? p_[pos_++] : 0; }
  uint16_t u16() { return static_cast<uint16_t>(le(2)); }
  uint32_t u32() { return static_cast<uint32_t>(le(4)); }
  uint64_t u64() { return le(8); }
  int8_t i8() { return static_cast<int8_t>(u8()); }
  int16_t i16() { return static_cast<int16_t>(u16()); }
  int32_t i32() { return static_cast<int32_t>(u32()); }
  float f32() { uint32_t b = u32(); float f; std::memcpy(&f, &b, 4); return f; }
  uint16_t u16be() { return static_cast<uint16_t>(be(2)); }
  uint32_t u24be() { return static_cast<uint32_t>(be(3)); }
  uint32_t u32be() { return static_cast<uint32_t>(be(4)); }

  // Copies n bytes out; on a short input copies nothing and fails.
  bool bytes(void* out, size_t n) {
    if (!need(n)) return false;
    if (n) std::memcpy(out, p_ + pos_, n);
    pos_ += n;
    return true;
  }
  // A pointer to the next n bytes inside the buffer, or null (and failed).
  const uint8_t* view(size_t n) {
    if (!need(n)) return nullptr;
    const uint8_t* v = p_ + pos_;
    pos_ += n;
    return v;
  }
  // A NUL-terminated text that must end inside the buffer.
  std::string cstr() {
    if (failed_) return {};
    const void* z = std::memchr(p_ + pos_, 0, size_ - pos_);
    if (!z) { failed_ = true; return {}; }
    size_t n = static_cast<const uint8_t*>(z) - (p_ + pos_);
    std::string s(reinterpret_cast<const char*>(p_ + pos_), n);
    pos_ += n + 1;
    return s;
  }

 private:
  bool need(size_t n) {
    if (failed_ || n > size_ - pos_) { failed_ = true; return false; }
    return true;
  }
  uint64_t le(int n) {
    if (!need(n)) return 0;
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) v |= static_cast<uint64_t>(p_[pos_ + i]) << (8 * i);
    pos_ += n;
    return v;
  }
  uint64_t be(int n) {
    if (!need(n)) return 0;
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | p_[pos_ + i];
    pos_ += n;
    return v;
  }

  const uint8_t* p_ = nullptr;
  size_t size_ = 0;
  size_t pos_ = 0;
  bool failed_ = false;
};

class ByteWriter {
 public:
  std::vector<uint8_t>& buffer() { return buf_; }
  const std::vector<uint8_t>& buffer() const { return buf_; }
  size_t size() const { return buf_.size(); }

  void u8(uint8_t v) { buf_.push_back(v); }
  void u16(uint16_t v) { le(v, 2); }
  void u32(uint32_t v) { le(v, 4); }
  void u64(uint64_t v) { le(v, 8); }
  void i8(int8_t v) { u8(static_cast<uint8_t>(v)); }
  void i16(int16_t v) { u16(static_cast<uint16_t>(v)); }
  void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
  void f32(float f) { uint32_t b; std::memcpy(&b, &f, 4); u32(b); }
  void u16be(uint16_t v) { be(v, 2); }
  void u24be(uint32_t v) { be(v, 3); }
  void u32be(uint32_t v) { be(v, 4); }
  void bytes(const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    buf_.insert(buf_.end(), b, b + n);
  }
  void cstr(std::string_view s) { bytes(s.data(), s.size()); u8(0); }
  void zeros(size_t n) { buf_.insert(buf_.end(), n, 0); }
  void pad_to(size_t alignment) {
    while (alignment && buf_.size() % alignment) buf_.push_back(0);
  }
  // Overwrites an earlier 32-bit field (for sizes and offsets known later).
  void patch_u32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) buf_.at(at + i) = static_cast<uint8_t>(v >> (8 * i));
  }
  void patch_u32be(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) buf_.at(at + i) = static_cast<uint8_t>(v >> (8 * (3 - i)));
  }

 private:
  void le(uint64_t v, int n) {
    for (int i = 0; i < n; ++i) buf_.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void be(uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i) buf_.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  std::vector<uint8_t> buf_;
};
