// The setup record stream: 32-bit words holding records back to back, ended
// by a word 0.  A record is {code, [car index], payload} laid out by the
// code's kind (setup_keys.h).  Streams come from the setup text, from the
// frontend, from replays and from network peers, so every reader here walks
// them bounded: a record must end inside the words it is given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class ByteReader;
class ByteWriter;

// Streams are cut off with an error beyond this many words (16 MB).
constexpr size_t kFEDataStreamMaxWords = size_t{1} << 22;

struct FEDataStream {
  // Records, then a word 0 once the stream is finished.  Texts are packed
  // little-endian: character i is byte i % 4 of word i / 4 of the text.
  std::vector<uint32_t> words;
};

// The stream's write position: appends records.  When a record would take
// the stream past its size limit it is not written, an error is reported
// once and full() becomes true.
class SetupStreamWriter {
 public:
  explicit SetupStreamWriter(FEDataStream& stream, size_t maxWords = kFEDataStreamMaxWords)
      : s_(stream), max_(maxWords) {}

  bool Int(int32_t code, int32_t value);
  bool Text(int32_t code, std::string_view text);
  bool CarText(int32_t code, int32_t car, std::string_view text);
  bool List(int32_t code, const std::vector<int32_t>& values);
  bool CarList(int32_t code, int32_t car, const std::vector<int32_t>& values);
  bool Binding(int32_t code, int32_t word);
  bool CarInt(int32_t code, int32_t car, int32_t value);
  // Appends the end word 0.
  bool Finish();
  bool full() const { return full_; }
  FEDataStream& stream() { return s_; }

 private:
  bool Room(size_t words);
  void PutText(std::string_view text);
  FEDataStream& s_;
  size_t max_;
  bool full_ = false;
};

// The record's length in words, or -1 (reported) when it does not end
// inside the avail words it is given: a text without its NUL, a negative
// count or a count past the end.
int32_t GameSetup_RecordSize(const uint32_t* record, size_t avail);

// Applies one record to its key's variable.  Texts are cut to their field
// with a NUL, lists to their field's capacity.  Refused (false, reported):
// a record that does not fit in avail, a car index outside 0..8.
bool GameSetup_ApplyRecord(const uint32_t* record, size_t avail);

// Checks that the words hold whole records up to a word 0; returns the
// number of words up to and including the word 0, or -1 (reported).
int64_t GameSetup_CheckStream(const uint32_t* words, size_t count);
// Checks the stream, then applies every record.  Returns the number of
// records applied, or -1 (nothing applied) when the stream is malformed.
int32_t GameSetup_ApplyStream(const uint32_t* words, size_t count);

// The text of a string record (its characters up to the NUL).  The record
// must have passed GameSetup_RecordSize.
std::string GameSetup_RecordText(const uint32_t* record);

// Streams as bytes (little-endian words), as replays and peers carry them.
void GameSetup_StreamToBytes(const FEDataStream& stream, ByteWriter& out);
bool GameSetup_StreamFromBytes(ByteReader& in, size_t bytes, FEDataStream& stream);
