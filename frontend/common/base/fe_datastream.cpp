/*
 * Appends setup records to a caller's word vector, each written whole or dropped. A writer checks
 * the code's kind, then any car and list arguments, then reserves the whole record at the cursor,
 * and only after that puts its words. The cursor's position equals the block's size until Finish
 * adds the end word, so Finish comes last and nothing else may resize the block meanwhile. A
 * refusal sets a flag that stays set, yet later records can still be written.
 */
#include "frontend/common/base/fe_datastream.h"

#include <algorithm>

#include "game/common/app/setup_block.h"
#include "game/common/app/setup_keys.h"
#include "game/common/net/net_session.h"
#include "kiln/cmn/error.h"

namespace {

bool ValidCar(const char* writer, int32_t code, int32_t car) {
  if (car >= 0 && car < kGameSetupNumCars) return true;
  KILN_WARNING("%s - record %d: car %d is outside 0..%d; the record is not written\n", writer, code, car,
               kGameSetupNumCars - 1);
  return false;
}

// The writer's kind against the code's: a record of the wrong layout would
// make every record after it unreadable.
bool KindMatches(const char* writer, int32_t code, SetupKind want, SetupKind alsoWant) {
  // The range test comes first, so GameSetup_KindOfCode is asked about codes from 1 to
  // kSetupMaxCode alone.
  if (code >= 1 && code <= kSetupMaxCode) {
    const SetupKind kind = GameSetup_KindOfCode(code);
    if (kind == want || kind == alsoWant) return true;
  }
  KILN_WARNING("%s - code %d is not a key this writer writes; the record is not written\n", writer, code);
  return false;
}
bool KindMatches(const char* writer, int32_t code, SetupKind want) { return KindMatches(writer, code, want, want); }

// A null pointer is accepted with a count of 0, which writes an empty list.
bool ValidList(const char* writer, int32_t code, int32_t count, const int32_t* values) {
  if (count >= 0 && (count == 0 || values)) return true;
  KILN_WARNING("%s - record %d: a count of %d %s; the record is not written\n", writer, code, count,
               count < 0 ? "is negative" : "without its values");
  return false;
}

// Without a NUL, find gives npos, which min turns into the full size.
std::string_view UpToNul(std::string_view text) { return text.substr(0, std::min(text.find('\0'), text.size())); }

}  // namespace

// ---- the cursor ----

FEDataStreamCursor::FEDataStreamCursor(std::vector<uint32_t>& block, size_t start, size_t maxWords)
    : block_(&block), pos_(start), max_(std::clamp<size_t>(maxWords, 1, kFEDataStreamMaxWords)) {
  // Cuts the block at the start position, so a former end word is gone before the first append.
  block_->resize(pos_);
}

FEDataStreamCursor FEDataStreamCursor::AtStart(std::vector<uint32_t>& block, size_t maxWords) {
  return FEDataStreamCursor(block, 0, maxWords);
}

FEDataStreamCursor FEDataStreamCursor::AfterRecords(std::vector<uint32_t>& block, size_t maxWords) {
  size_t start = 0;
  if (!block.empty()) {
    int64_t used;
    {
      KilnWarningScope scope;  // a bad block is started afresh, not the end of the run
      used = GameSetup_CheckStream(block.data(), block.size());
    }
    if (used > 0) {
      // One integer record, {code, value, 0}, gives used 3 and start 2, so the next record takes
      // the place of the 0.
      start = size_t(used) - 1;  // over the end word
    } else {
      KILN_WARNING("FEDataStreamCursor - the block of %zu words holds no stream; records start afresh\n",
                   block.size());
    }
  }
  // Made only after the stream check, because the constructor cuts the block.
  FEDataStreamCursor c(block, start, maxWords);
  if (start + 1 > c.max_) {
    // The records already there fill the limit: keep room for the end word.
    KILN_WARNING("FEDataStreamCursor - the block's %zu words of records fill the stream; records start afresh\n",
                 start);
    // Reset together with the block, since Put appends at the block's end while pos_ does the
    // counting.
    c.pos_ = 0;
    block.clear();
  }
  return c;
}

// With a limit of 8 and 5 words written, 2 more fit (5 + 2 + 1 = 8) and 3 do not. A grant replaces
// the former one, so unused room does not carry over.
bool FEDataStreamCursor::Reserve(const char* writer, int64_t words) {
  // pos_ + words + the end word, in 64 bits against the limit.
  if (words < 0 || int64_t(pos_) + words + 1 > int64_t(max_)) {
    KILN_WARNING("%s - the setup stream is full (%zu of %zu words); the record is not written\n", writer, pos_,
                 max_);
    refused_ = true;
    return false;
  }
  granted_ = pos_ + size_t(words);
  return true;
}

void FEDataStreamCursor::Put(uint32_t word) {
  if (pos_ >= granted_) {
    // A writer that puts more than it reserved: the word would pass the
    // checked space.
    KILN_ERROR("FEDataStreamCursor::Put - a word past the reserved space at word %zu\n", pos_);
    refused_ = true;
    return;
  }
  block_->push_back(word);
  ++pos_;
}

// Bytes go lowest first: "abc" becomes 0x00636261, and "abcd" takes two words, the second 0. The
// word count stops at the first NUL but the byte loop goes by the full size, so the writers pass
// text already cut there.
void FEDataStreamCursor::PutText(std::string_view text) {
  const size_t n = FEDataStream_TextWords(text);
  for (size_t w = 0; w < n; ++w) {
    uint32_t word = 0;
    for (size_t b = 0; b < 4; ++b) {
      const size_t i = w * 4 + b;
      // Without the uint8_t step a negative char would sign-extend over the word's higher bytes.
      if (i < text.size()) word |= uint32_t(uint8_t(text[i])) << (8 * b);
    }
    Put(word);
  }
}

// Calling it twice is harmless: the resize drops the end word added before.
void FEDataStreamCursor::Finish() {
  block_->resize(pos_);
  block_->push_back(0);
  block_->shrink_to_fit();
}

size_t FEDataStream_TextWords(std::string_view text) { return UpToNul(text).size() / 4 + 1; }

// ---- the writers ----

bool FEDataStream_WriteInt(FEDataStreamCursor& c, int32_t code, int32_t value) {
  const char* w = "FEDataStream_WriteInt";
  // Both kinds share the {code, value} layout. Refuse is called here because Reserve, which marks
  // its own refusals, has not been reached.
  if (!KindMatches(w, code, SetupKind::Integer, SetupKind::Binding)) return c.Refuse(), false;
  if (!c.Reserve(w, 2)) return false;
  c.Put(uint32_t(code));
  c.Put(uint32_t(value));
  return true;
}

bool FEDataStream_WriteString(FEDataStreamCursor& c, int32_t code, std::string_view text) {
  const char* w = "FEDataStream_WriteString";
  if (!KindMatches(w, code, SetupKind::String)) return c.Refuse(), false;
  // Cut before the words are put, or bytes behind a NUL could land in the last word's padding.
  text = UpToNul(text);
  if (!c.Reserve(w, 1 + int64_t(FEDataStream_TextWords(text)))) return false;
  c.Put(uint32_t(code));
  c.PutText(text);
  return true;
}

bool FEDataStream_WriteIntList(FEDataStreamCursor& c, int32_t code, int32_t count, const int32_t* values) {
  const char* w = "FEDataStream_WriteIntList";
  if (!KindMatches(w, code, SetupKind::IntList) || !ValidList(w, code, count, values)) return c.Refuse(), false;
  // The 64-bit sum keeps a count near INT32_MAX from overflowing before Reserve can refuse it.
  if (!c.Reserve(w, 2 + int64_t(count))) return false;
  c.Put(uint32_t(code));
  c.Put(uint32_t(count));
  for (int32_t i = 0; i < count; ++i) c.Put(uint32_t(values[i]));
  return true;
}

bool FEDataStream_WriteCarInt(FEDataStreamCursor& c, int32_t code, int32_t car, int32_t value) {
  const char* w = "FEDataStream_WriteCarInt";
  if (!KindMatches(w, code, SetupKind::CarInteger) || !ValidCar(w, code, car)) return c.Refuse(), false;
  if (!c.Reserve(w, 3)) return false;
  c.Put(uint32_t(code));
  c.Put(uint32_t(car));
  c.Put(uint32_t(value));
  return true;
}

bool FEDataStream_WriteCarString(FEDataStreamCursor& c, int32_t code, int32_t car, std::string_view text) {
  const char* w = "FEDataStream_WriteCarString";
  if (!KindMatches(w, code, SetupKind::CarString) || !ValidCar(w, code, car)) return c.Refuse(), false;
  text = UpToNul(text);
  if (!c.Reserve(w, 2 + int64_t(FEDataStream_TextWords(text)))) return false;
  c.Put(uint32_t(code));
  c.Put(uint32_t(car));
  c.PutText(text);
  return true;
}

bool FEDataStream_WriteCarIntList(FEDataStreamCursor& c, int32_t code, int32_t car, int32_t count,
                                  const int32_t* values) {
  const char* w = "FEDataStream_WriteCarIntList";
  // The checks stop at the first failure, so one bad record gives one warning.
  if (!KindMatches(w, code, SetupKind::CarIntList) || !ValidCar(w, code, car) || !ValidList(w, code, count, values))
    return c.Refuse(), false;
  if (!c.Reserve(w, 3 + int64_t(count))) return false;
  c.Put(uint32_t(code));
  c.Put(uint32_t(car));
  c.Put(uint32_t(count));
  for (int32_t i = 0; i < count; ++i) c.Put(uint32_t(values[i]));
  return true;
}

bool FEDataStream_WriteCarIntListV(FEDataStreamCursor& c, int32_t code, int32_t car,
                                   std::initializer_list<int32_t> values) {
  // An empty list passes with a count of 0, even if begin() is null.
  return FEDataStream_WriteCarIntList(c, code, car, int32_t(values.size()), values.begin());
}

// ---- the local car ----

int32_t FEComms_GetLocalCarIndex() {
  NetSession* s = NetSession_Get();
  if (!s || !s->Connected() || s->dropped.load()) return 0;
  // One read: the receive thread may change the seat between two.
  const int32_t slot = s->localSlot.load();
  return slot >= 0 && slot < kGameSetupNumCars ? slot : 0;
}
