/*
 * Packs setup values into a stream of 32-bit records and carries such a stream back into the
 * game's variables. SetupStreamWriter appends to a stream it does not own, and its Finish adds the
 * end word 0. On the reading side GameSetup_RecordSize measures a record, and checking, applying
 * and walking a stream step by its result. GameSetup_ApplyStream checks the whole stream before it
 * touches a variable, then applies the records in order, so a later record for a key is written
 * over an earlier one.
 */
#include "game/common/app/setup_stream.h"

#include <algorithm>
#include <cstring>

#include "game/common/app/setup_block.h"
#include "game/common/app/setup_keys.h"
#include "kiln/cmn/bytes.h"
#include "kiln/cmn/error.h"

namespace {

// Picks byte i by shifting, so the packing does not depend on the machine's byte order: i = 5 is
// word 1, bits 8 to 15.
uint8_t ByteAt(const uint32_t* words, size_t i) {
  return static_cast<uint8_t>(words[i / 4] >> (8 * (i % 4)));
}

// Index of the first payload word after the code (and the car index).
size_t PayloadStart(int32_t code) { return GameSetup_RecordHasCarIndex(code) ? 2 : 1; }

// car is used as an index without a test, so the caller checks its range first. Null for places
// that have no address here (None, Bindings).
uint8_t* VariableAddress(const SetupVar& var, int32_t car) {
  switch (var.place) {
    case SetupVarPlace::Block:
      return reinterpret_cast<uint8_t*>(&gGameSetup) + var.offset;
    case SetupVarPlace::Car:
      return reinterpret_cast<uint8_t*>(&gGameSetup.cars[car]) + var.offset;
    case SetupVarPlace::External:
      return static_cast<uint8_t*>(var.external);
    default:
      return nullptr;
  }
}

}  // namespace

// ---- writer ----

bool SetupStreamWriter::Room(size_t words) {
  // Once one record has been refused, smaller ones that would still fit are refused too, so a full
  // stream holds an unbroken first part of the records.
  if (full_) return false;
  if (s_.words.size() + words > max_) {
    full_ = true;
    KILN_WARNING("SetupStreamWriter - the setup stream is full (%zu words); later records are dropped\n",
                 max_);
    return false;
  }
  return true;
}

void SetupStreamWriter::PutText(std::string_view text) {
  // The extra word leaves room for the NUL: 3 characters take 1 word, 4 take 2. resize fills with
  // zeros, which supplies the NUL and lets the characters be put in with |=.
  const size_t n = text.size() / 4 + 1;
  const size_t at = s_.words.size();
  s_.words.resize(at + n, 0);
  for (size_t i = 0; i < text.size(); ++i)
    s_.words[at + i / 4] |= static_cast<uint32_t>(static_cast<uint8_t>(text[i])) << (8 * (i % 4));
}

bool SetupStreamWriter::Int(int32_t code, int32_t value) {
  if (!Room(2)) return false;
  s_.words.push_back(static_cast<uint32_t>(code));
  s_.words.push_back(static_cast<uint32_t>(value));
  return true;
}

bool SetupStreamWriter::Binding(int32_t code, int32_t word) { return Int(code, word); }

bool SetupStreamWriter::CarInt(int32_t code, int32_t car, int32_t value) {
  if (!Room(3)) return false;
  s_.words.push_back(static_cast<uint32_t>(code));
  s_.words.push_back(static_cast<uint32_t>(car));
  s_.words.push_back(static_cast<uint32_t>(value));
  return true;
}

bool SetupStreamWriter::Text(int32_t code, std::string_view text) {
  // Readers stop at the first NUL, so words after one would be taken for the next record. Room is
  // asked for the whole record before its first word goes in, so a refusal leaves no partial
  // record.
  text = text.substr(0, std::min(text.find('\0'), text.size()));
  if (!Room(1 + text.size() / 4 + 1)) return false;
  s_.words.push_back(static_cast<uint32_t>(code));
  PutText(text);
  return true;
}

bool SetupStreamWriter::CarText(int32_t code, int32_t car, std::string_view text) {
  text = text.substr(0, std::min(text.find('\0'), text.size()));
  if (!Room(2 + text.size() / 4 + 1)) return false;
  s_.words.push_back(static_cast<uint32_t>(code));
  s_.words.push_back(static_cast<uint32_t>(car));
  PutText(text);
  return true;
}

bool SetupStreamWriter::List(int32_t code, const std::vector<int32_t>& values) {
  if (!Room(2 + values.size())) return false;
  s_.words.push_back(static_cast<uint32_t>(code));
  s_.words.push_back(static_cast<uint32_t>(values.size()));
  for (int32_t v : values) s_.words.push_back(static_cast<uint32_t>(v));
  return true;
}

bool SetupStreamWriter::CarList(int32_t code, int32_t car, const std::vector<int32_t>& values) {
  if (!Room(3 + values.size())) return false;
  s_.words.push_back(static_cast<uint32_t>(code));
  s_.words.push_back(static_cast<uint32_t>(car));
  s_.words.push_back(static_cast<uint32_t>(values.size()));
  for (int32_t v : values) s_.words.push_back(static_cast<uint32_t>(v));
  return true;
}

bool SetupStreamWriter::Finish() {
  // The end word is always written, even into a full stream.
  s_.words.push_back(0);
  return !full_;
}

// ---- reading ----

int32_t GameSetup_RecordSize(const uint32_t* record, size_t avail) {
  if (!record || avail == 0) {
    KILN_ERROR("GameSetup_RecordSize - no words left for a record\n");
    return -1;
  }
  const int32_t code = static_cast<int32_t>(record[0]);
  // size stays 0 when the words run out before the length is known; the test after the switch
  // reports that together with a record that is too long.
  size_t size = 0;
  switch (GameSetup_KindOfCode(code)) {
    case SetupKind::Integer:
    case SetupKind::Binding:
      size = 2;
      break;
    case SetupKind::CarInteger:
      size = 3;
      break;
    case SetupKind::String:
    case SetupKind::CarString: {
      const size_t start = PayloadStart(code);
      if (avail <= start) break;
      const size_t bytes = (avail - start) * 4;
      size_t len = 0;
      while (len < bytes && ByteAt(record + start, len) != 0) ++len;
      if (len == bytes) break;  // no NUL inside the stream
      size = start + len / 4 + 1;
      break;
    }
    case SetupKind::IntList:
    case SetupKind::CarIntList: {
      const size_t at = PayloadStart(code);
      if (avail <= at) break;
      const int32_t count = static_cast<int32_t>(record[at]);
      if (count < 0) {
        KILN_ERROR("GameSetup_RecordSize - record %d has a negative count %d\n", code, count);
        return -1;
      }
      size = at + 1 + static_cast<size_t>(count);
      break;
    }
  }
  if (size == 0 || size > avail) {
    KILN_ERROR("GameSetup_RecordSize - record %d runs past the end of the stream (%zu words left)\n",
               code, avail);
    return -1;
  }
  return static_cast<int32_t>(size);
}

std::string GameSetup_RecordText(const uint32_t* record) {
  const uint32_t* text = record + PayloadStart(static_cast<int32_t>(record[0]));
  std::string s;
  for (size_t i = 0;; ++i) {
    const uint8_t c = ByteAt(text, i);
    if (!c) break;
    s.push_back(static_cast<char>(c));
  }
  return s;
}

bool GameSetup_ApplyRecord(const uint32_t* record, size_t avail) {
  const int32_t size = GameSetup_RecordSize(record, avail);
  if (size < 0) return false;
  const int32_t code = static_cast<int32_t>(record[0]);
  const SetupKind kind = GameSetup_KindOfCode(code);

  // Bindings bypass the key table. The word is stored whatever its device kind, and the kind's
  // bind operation, if installed, gets the upper 24 bits: 7683 is 30 * 256 + 3, so kind 3 with
  // argument 30.
  if (kind == SetupKind::Binding) {
    const int32_t word = static_cast<int32_t>(record[1]);
    InputBindings[code] = word;
    const int32_t device = word & 0xFF;
    if (device < kInputDeviceKindCount) {
      const InputDeviceKindRow& row = GameSetup_DeviceKinds()[device];
      if (row.bind) row.bind(word >> 8);
    }
    return true;
  }

  const SetupKey* key = GameSetup_FindKeyByCode(code);
  if (!key || key->var.place == SetupVarPlace::None) return true;  // applied to nothing

  int32_t car = 0;
  if (GameSetup_RecordHasCarIndex(code)) {
    car = static_cast<int32_t>(record[1]);
    // Must come before VariableAddress, which indexes the cars with this number.
    if (car < 0 || car >= kGameSetupNumCars) {
      KILN_ERROR("GameSetup_ApplyRecord - %s: car %d is outside 0..8\n", key->name, car);
      return false;
    }
  }
  uint8_t* dest = VariableAddress(key->var, car);
  if (!dest) return true;
  const size_t width = key->var.width;

  switch (kind) {
    case SetupKind::Integer:
    case SetupKind::CarInteger: {
      const int32_t v = static_cast<int32_t>(record[size - 1]);
      std::memcpy(dest, &v, 4);
      break;
    }
    case SetupKind::String:
    case SetupKind::CarString: {
      const std::string text = GameSetup_RecordText(record);
      // One byte is kept for the NUL, and the rest of the field is cleared so nothing of a longer
      // earlier text stays. With width 8, a text of 10 keeps 7 characters and a text of 3 is
      // followed by 5 zeros.
      const size_t n = std::min(text.size(), width - 1);
      std::memcpy(dest, text.data(), n);
      std::memset(dest + n, 0, width - n);
      break;
    }
    case SetupKind::IntList:
    case SetupKind::CarIntList: {
      const size_t at = PayloadStart(code);
      // Entries past the record's count keep their earlier values: with width 16, a list of 6
      // stores its first 4 and a list of 2 leaves entries 2 and 3 as they were.
      const size_t count = std::min<size_t>(record[at], width / 4);
      for (size_t i = 0; i < count; ++i) {
        const int32_t v = static_cast<int32_t>(record[at + 1 + i]);
        std::memcpy(dest + 4 * i, &v, 4);
      }
      break;
    }
    case SetupKind::Binding:
      break;
  }
  return true;
}

int64_t GameSetup_CheckStream(const uint32_t* words, size_t count) {
  size_t pos = 0;
  while (pos < count) {
    // pos stands on the first word of a record, so a 0 here is the end word and not a value 0
    // inside a payload.
    if (words[pos] == 0) return static_cast<int64_t>(pos + 1);
    const int32_t size = GameSetup_RecordSize(words + pos, count - pos);
    if (size < 0) return -1;
    pos += static_cast<size_t>(size);
  }
  KILN_ERROR("GameSetup_CheckStream - the stream of %zu words has no end word\n", count);
  return -1;
}

int32_t GameSetup_ApplyStream(const uint32_t* words, size_t count) {
  const int64_t used = GameSetup_CheckStream(words, count);
  if (used < 0) return -1;
  int32_t applied = 0;
  size_t pos = 0;
  while (words[pos] != 0) {
    // The check has already measured these records, so size is valid and pos moves on even when a
    // record is refused for its car index; that record is just not counted.
    const size_t left = static_cast<size_t>(used) - pos;
    const int32_t size = GameSetup_RecordSize(words + pos, left);
    if (GameSetup_ApplyRecord(words + pos, left)) ++applied;
    pos += static_cast<size_t>(size);
  }
  return applied;
}

void GameSetup_StreamToBytes(const FEDataStream& stream, ByteWriter& out) {
  for (uint32_t w : stream.words) out.u32(w);
}

bool GameSetup_StreamFromBytes(ByteReader& in, size_t bytes, FEDataStream& stream) {
  // Tested before the resize, so a bad length neither allocates memory nor changes the stream. The
  // records are not looked at here; that is left to GameSetup_CheckStream.
  if (bytes % 4 != 0 || bytes > in.remaining() || bytes / 4 > kFEDataStreamMaxWords) {
    KILN_ERROR("GameSetup_StreamFromBytes - %zu bytes is not a stream of whole words that fits\n",
               bytes);
    return false;
  }
  stream.words.resize(bytes / 4);
  for (auto& w : stream.words) w = in.u32();
  return in.ok();
}
