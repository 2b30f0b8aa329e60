// Writes ".bnk" sound bank images, the ADPCM encoder and WAV files.
//
// A bank is built from sample specs: each sample is a list of layers, each
// layer a list of chunks.  Chunks carry plain values (big-endian, of a given
// width), raw payloads (optionally with the 255 long-length form), fillers
// and markers, references to shared tables (a 4-byte self-relative offset
// to a table placed once after the entries, so several samples can share
// it) and references to data blocks (the absolute offset of a block placed
// after the bank size).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

struct BnkChunk {
  enum Kind { kValue, kRaw, kFiller, kMarker, kTable, kData } kind = kValue;
  int tag = 0;
  int32_t value = 0;
  int width = 4;
  std::vector<uint8_t> payload;
  bool longlength = false;   // length byte 255 followed by a 4-byte length
  int ref = -1;              // table or data block id
};

BnkChunk bnk_value(int tag, int32_t value, int width = 4);
BnkChunk bnk_raw(int tag, std::vector<uint8_t> payload, bool longlength = false);
BnkChunk bnk_filler();
BnkChunk bnk_marker(int marker);   // 253 (ignored)
BnkChunk bnk_table(int tag, int table);
BnkChunk bnk_data(int tag, int block);

struct BnkLayerSpec {
  std::vector<BnkChunk> chunks;
};

struct BnkSampleSpec {
  bool present = true;      // false: table entry 0
  bool longhead = false;    // 8-byte entry header
  std::vector<BnkLayerSpec> layers;
};

class BnkWriter {
 public:
  explicit BnkWriter(int version = 4) : version_(version) {}
  int addtable(std::vector<uint8_t> bytes);
  int adddata(std::vector<uint8_t> bytes);
  int adddata16(const std::vector<int16_t>& samples);
  void addsample(BnkSampleSpec sample) { samples_.push_back(std::move(sample)); }
  // Overrides the sample count field (for malformed-bank tests); -1 = real.
  void setcountfield(int count) { countfield_ = count; }
  std::vector<uint8_t> build() const;
  // Offset of a data block in the last build.
  uint32_t dataoffset(int block) const { return block >= 0 && block < static_cast<int>(dataoff_.size()) ? dataoff_[block] : 0; }

 private:
  int version_;
  int countfield_ = -1;
  std::vector<BnkSampleSpec> samples_;
  std::vector<std::vector<uint8_t>> tables_, datas_;
  mutable std::vector<uint32_t> dataoff_;
};

// One mono layer of 16-bit PCM (format 8) over a data block, with the
// rate, length and any further chunks.
BnkLayerSpec bnk_pcmlayer(int block, int32_t length, int32_t rate, std::vector<BnkChunk> more = {});
// One mono layer of ADPCM (format 10).
BnkLayerSpec bnk_adpcmlayer(int block, int32_t length, int32_t rate, std::vector<BnkChunk> more = {});

// ADPCM encoder: 15-byte blocks of 28 samples.  Each block's predictor and
// shift are chosen by least error against the decoder's own float
// reconstruction, which is tracked across blocks and returned in *decoded
// (one float per input sample).  `history` gives the starting y1, y2.
std::vector<uint8_t> adpcm_encode(const std::vector<int16_t>& samples, std::vector<float>* decoded,
                                  float y1 = 0.0f, float y2 = 0.0f);

// WAV files of 16-bit PCM.  The writer saves to a temporary name and renames.
bool wav_write(const std::string& path, int32_t rate, int32_t channels, const std::vector<int16_t>& samples);
// Reads a 16-bit PCM WAV file; false (reported) for anything else.
bool wav_read(const std::string& path, int32_t* rate, int32_t* channels, std::vector<int16_t>* samples);
bool wav_parse(const std::vector<uint8_t>& bytes, int32_t* rate, int32_t* channels, std::vector<int16_t>* samples);

// A small sample bank for tools and tests: sample 0 a 16-bit PCM tone,
// sample 1 the same tone in ADPCM, sample 2 two layers split by note
// (notes 0..59 and 60..127), sample 3 a looping tone, sample 4 absent.
std::vector<uint8_t> bnk_sample_bank();
// The 16-bit tone of sample 0 (and the source of sample 1).
std::vector<int16_t> bnk_sample_tone(int32_t frames = 1000);

}  // namespace tools
