// The frontend's setup record writers.
//
// Everything the frontend hands to the race travels as records of the setup
// record stream (game/common/app/setup_stream.h): {code, [car index],
// payload} in 32-bit words, ended by a word 0.  The seven writers below each
// append one record at a cursor; the cursor owns the space check for all of
// them and grows the caller's block as records arrive, so no caller sizes a
// block first and no record can run past it.
//
// A record that cannot be written whole is not written at all: a code whose
// kind does not match the writer, a car index outside 0..8, a negative
// count, missing values, or a record that would take the stream past the
// cursor's word limit.  Each refusal is a warning, the cursor stays usable
// for the records that follow, and Refused() tells the caller something was
// dropped.  Texts are written up to their first NUL.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "game/common/app/setup_stream.h"

class FEDataStreamCursor {
 public:
  // Writes from the block's start: what the block held is dropped.
  static FEDataStreamCursor AtStart(std::vector<uint32_t>& block, size_t maxWords = kFEDataStreamMaxWords);
  // Writes after the records the block already holds (over their end
  // word).  A block that holds no well-formed stream is started afresh
  // (a warning when it held words that were not a stream).
  static FEDataStreamCursor AfterRecords(std::vector<uint32_t>& block,
                                         size_t maxWords = kFEDataStreamMaxWords);

  // The word index the next record goes to.
  size_t Position() const { return pos_; }
  // The most words the stream may hold, its end word included.
  size_t MaxWords() const { return max_; }
  // True once some record was refused.
  bool Refused() const { return refused_; }

  // Grants room for `words` more words (keeping one for the end word); the
  // block grows as they are put.  False, with a warning naming `writer`,
  // when the limit would be passed.
  bool Reserve(const char* writer, int64_t words);
  // Puts one word at the cursor, inside the room last granted (a word past
  // it is refused and reported).
  void Put(uint32_t word);
  // Puts a text's bytes and a NUL, padded with zero bytes to whole words.
  void PutText(std::string_view text);
  // Notes a refused record.
  void Refuse() { refused_ = true; }

  // Writes the end word and trims the block to the words written.  The
  // block then holds a stream that GameSetup_CheckStream accepts.
  void Finish();

 private:
  FEDataStreamCursor(std::vector<uint32_t>& block, size_t start, size_t maxWords);
  std::vector<uint32_t>* block_;
  size_t pos_;
  size_t max_;
  size_t granted_ = 0;  // Put writes below this word index
  bool refused_ = false;
};

// The words a text record's text takes: its bytes and a NUL, padded to
// whole words (a text of length L takes L / 4 + 1 words).
size_t FEDataStream_TextWords(std::string_view text);

// {code, value}: integer keys and input bindings.
bool FEDataStream_WriteInt(FEDataStreamCursor& cursor, int32_t code, int32_t value);
// {code, text}.
bool FEDataStream_WriteString(FEDataStreamCursor& cursor, int32_t code, std::string_view text);
// {code, count, values}.
bool FEDataStream_WriteIntList(FEDataStreamCursor& cursor, int32_t code, int32_t count, const int32_t* values);
// {code, car, value}.
bool FEDataStream_WriteCarInt(FEDataStreamCursor& cursor, int32_t code, int32_t car, int32_t value);
// {code, car, text}.
bool FEDataStream_WriteCarString(FEDataStreamCursor& cursor, int32_t code, int32_t car, std::string_view text);
// {code, car, count, values}.
bool FEDataStream_WriteCarIntList(FEDataStreamCursor& cursor, int32_t code, int32_t car, int32_t count,
                                  const int32_t* values);
// {code, car, count, values} with the values given in place; the count is
// the number of values given, so it cannot disagree with them.
bool FEDataStream_WriteCarIntListV(FEDataStreamCursor& cursor, int32_t code, int32_t car,
                                   std::initializer_list<int32_t> values);

// The car index the local player's per-car records carry: the network
// session's local slot while a session exists, has a connection that was
// not lost and holds a seat (0..8); otherwise 0, also while connected
// outside a game, where the session's slot is -1 or -2.
int32_t FEComms_GetLocalCarIndex();
