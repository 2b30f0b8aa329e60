/*
 * Builds sound bank images, encodes ADPCM, and writes and parses 16-bit PCM WAV files. For a bank,
 * the caller adds tables and data blocks, puts the indices this returns into chunks, groups the
 * chunks into layers and samples, and calls build(). That method first computes every position and
 * then writes the bytes, turning the indices into offsets. The ADPCM encoder runs the mixer's own
 * decoder after each block, so its history follows what playback will produce. The sample bank at
 * the end uses these parts together.
 */
#include "tools/lib/bnk_writer.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "kiln/cmn/bytes.h"
#include "kiln/cmn/error.h"
#include "sound/snd_mixer.h"

namespace tools {

namespace {

// Overwrites four bytes in place, low byte first; they must already exist in the vector.
void put32le(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Appends the low `width` bytes of v, high byte first. Negative values come out in two's
// complement: -2 in 4 bytes is FF FF FF FE.
void putbe(std::vector<uint8_t>& out, int64_t v, int width) {
  for (int i = width - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Bytes a chunk takes in the image.
size_t chunksize(const BnkChunk& c) {
  // Must match what build() writes for each kind, since all positions are computed from these
  // sizes. A value of width 4 takes 6 bytes: tag, length and value.
  switch (c.kind) {
    case BnkChunk::kFiller:
    case BnkChunk::kMarker: return 1;
    case BnkChunk::kValue: return 2 + static_cast<size_t>(c.width);
    case BnkChunk::kTable:
    case BnkChunk::kData: return 2 + 4;
    case BnkChunk::kRaw: return (c.longlength ? 6 : 2) + c.payload.size();
  }
  return 0;
}

}  // namespace

BnkChunk bnk_value(int tag, int32_t value, int width) {
  BnkChunk c;
  c.kind = BnkChunk::kValue;
  c.tag = tag;
  c.value = value;
  c.width = width;
  return c;
}
BnkChunk bnk_raw(int tag, std::vector<uint8_t> payload, bool longlength) {
  BnkChunk c;
  c.kind = BnkChunk::kRaw;
  c.tag = tag;
  c.payload = std::move(payload);
  // A length byte of 255 announces a four-byte length, so 254 bytes is the longest payload the
  // short form can hold.
  c.longlength = longlength || c.payload.size() >= 255;
  return c;
}
BnkChunk bnk_filler() {
  BnkChunk c;
  c.kind = BnkChunk::kFiller;
  c.tag = 252;
  return c;
}
BnkChunk bnk_marker(int marker) {
  BnkChunk c;
  c.kind = BnkChunk::kMarker;
  c.tag = marker;
  return c;
}
BnkChunk bnk_table(int tag, int table) {
  BnkChunk c;
  c.kind = BnkChunk::kTable;
  c.tag = tag;
  c.ref = table;
  return c;
}
BnkChunk bnk_data(int tag, int block) {
  BnkChunk c;
  c.kind = BnkChunk::kData;
  c.tag = tag;
  c.ref = block;
  return c;
}

// Returns the index to pass to bnk_table; it stays valid because tables are only appended here.
int BnkWriter::addtable(std::vector<uint8_t> bytes) {
  tables_.push_back(std::move(bytes));
  return static_cast<int>(tables_.size()) - 1;
}
int BnkWriter::adddata(std::vector<uint8_t> bytes) {
  datas_.push_back(std::move(bytes));
  return static_cast<int>(datas_.size()) - 1;
}
// Stores the samples as 16-bit little-endian and returns the block index for bnk_data.
int BnkWriter::adddata16(const std::vector<int16_t>& samples) {
  std::vector<uint8_t> b(samples.size() * 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    b[2 * i] = static_cast<uint8_t>(samples[i]);
    b[2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(samples[i]) >> 8);
  }
  return adddata(std::move(b));
}

// Works in two passes over the same samples: the first adds up sizes to fix each position, the
// second writes. A change to what the second pass writes needs the same change in the first, or
// the offsets point at the wrong bytes.
std::vector<uint8_t> BnkWriter::build() const {
  const size_t head = version_ == 4 ? 20 : 12;
  const size_t n = samples_.size();
  // Layout: header, table, entries, shared tables, then data blocks.
  std::vector<size_t> entrypos(n, 0);
  size_t at = head + 4 * n;
  for (size_t s = 0; s < n; ++s) {
    const BnkSampleSpec& spec = samples_[s];
    // An absent sample keeps its slot in the table, so later samples keep their numbers. Its
    // position stays 0, which no real entry can have because the header comes first.
    if (!spec.present) continue;
    entrypos[s] = at;
    at += spec.longhead ? 8 : 4;
    for (size_t l = 0; l < spec.layers.size(); ++l) {
      for (const BnkChunk& c : spec.layers[l].chunks) at += chunksize(c);
      at += 1;   // 254 or 255
    }
  }
  std::vector<size_t> tablepos;
  for (const auto& t : tables_) {
    tablepos.push_back(at);
    at += t.size();
  }
  // The size stored in the header ends here: it covers entries and shared tables but not the data
  // blocks.
  const size_t banksize = at;
  // The offsets are kept in a member, so those of an earlier build must be dropped first.
  dataoff_.clear();
  for (const auto& d : datas_) {
    at = (at + 3) & ~size_t{3};
    dataoff_.push_back(static_cast<uint32_t>(at));
    at += d.size();
  }
  std::vector<uint8_t> out;
  out.reserve(at);
  out.resize(head + 4 * n, 0);
  std::memcpy(out.data(), "BNKl", 4);
  out[4] = static_cast<uint8_t>(version_);
  // A non-negative countfield_ replaces only the count written in the header; the table still has
  // one slot per sample.
  const int count = countfield_ >= 0 ? countfield_ : static_cast<int>(n);
  out[6] = static_cast<uint8_t>(count);
  out[7] = static_cast<uint8_t>(count >> 8);
  put32le(out, 8, static_cast<uint32_t>(banksize));
  for (size_t s = 0; s < n; ++s) {
    const size_t e = head + 4 * s;
    // Offsets count from the slot itself, not from the start of the image. With a 12-byte header
    // and one sample, the entry at 16 is stored as 4.
    put32le(out, e, entrypos[s] ? static_cast<uint32_t>(entrypos[s] - e) : 0);
  }
  for (size_t s = 0; s < n; ++s) {
    const BnkSampleSpec& spec = samples_[s];
    if (!spec.present) continue;
    out.push_back(0);
    out.push_back(0);
    out.push_back(0);
    out.push_back(spec.longhead ? 0x02 : 0x00);
    if (spec.longhead) out.insert(out.end(), 4, 0);
    for (size_t l = 0; l < spec.layers.size(); ++l) {
      for (const BnkChunk& c : spec.layers[l].chunks) {
        out.push_back(static_cast<uint8_t>(c.tag));
        switch (c.kind) {
          case BnkChunk::kFiller:
          case BnkChunk::kMarker: break;
          case BnkChunk::kValue:
            out.push_back(static_cast<uint8_t>(c.width));
            putbe(out, c.value, c.width);
            break;
          case BnkChunk::kTable: {
            out.push_back(4);
            const size_t payload = out.size();
            // A table reference is relative to the first byte of this four-byte field, and is
            // taken after the tag and length have been written. Data references below are absolute
            // positions in the image. In both cases at() throws if the index was never added.
            const int64_t rel = static_cast<int64_t>(tablepos.at(static_cast<size_t>(c.ref))) - static_cast<int64_t>(payload);
            putbe(out, rel, 4);
            break;
          }
          case BnkChunk::kData:
            out.push_back(4);
            putbe(out, dataoff_.at(static_cast<size_t>(c.ref)), 4);
            break;
          case BnkChunk::kRaw:
            if (c.longlength) {
              out.push_back(255);
              putbe(out, static_cast<int64_t>(c.payload.size()), 4);
            } else {
              out.push_back(static_cast<uint8_t>(c.payload.size()));
            }
            out.insert(out.end(), c.payload.begin(), c.payload.end());
            break;
        }
      }
      // 254 says another layer follows and 255 ends the sample, so two layers end in 254 and then
      // 255.
      out.push_back(l + 1 < spec.layers.size() ? 254 : 255);
    }
  }
  for (const auto& t : tables_) out.insert(out.end(), t.begin(), t.end());
  for (size_t d = 0; d < datas_.size(); ++d) {
    // Fills the gap up to the aligned offset with zeros. This only ever grows the image, as the
    // offsets rise and were computed from the same sizes.
    out.resize(dataoff_[d], 0);
    out.insert(out.end(), datas_[d].begin(), datas_[d].end());
  }
  return out;
}

BnkLayerSpec bnk_pcmlayer(int block, int32_t length, int32_t rate, std::vector<BnkChunk> more) {
  BnkLayerSpec l;
  // The rate gets two bytes, so it must not exceed 65535. Chunks in `more` go after the standard
  // ones, in the given order.
  l.chunks = {bnk_value(160, 8, 1), bnk_value(132, rate, 2), bnk_value(133, length, 4), bnk_data(136, block)};
  l.chunks.insert(l.chunks.end(), more.begin(), more.end());
  return l;
}

BnkLayerSpec bnk_adpcmlayer(int block, int32_t length, int32_t rate, std::vector<BnkChunk> more) {
  BnkLayerSpec l;
  l.chunks = {bnk_value(160, 10, 1), bnk_value(132, rate, 2), bnk_value(133, length, 4), bnk_data(136, block)};
  l.chunks.insert(l.chunks.end(), more.begin(), more.end());
  return l;
}

// ---- ADPCM encoder ------------------------------------------------------------------------

std::vector<uint8_t> adpcm_encode(const std::vector<int16_t>& samples, std::vector<float>* decoded, float y1,
                                  float y2) {
  static const float K1[4] = {0.0f, 0.9375f, 1.796875f, 1.53125f};
  static const float K2[4] = {0.0f, 0.0f, -0.8125f, -0.859375f};
  // Rounds up, so a partly filled last block is still encoded; no samples give no blocks.
  const size_t blocks = (samples.size() + SND_ADPCM_SAMPLES - 1) / SND_ADPCM_SAMPLES;
  std::vector<uint8_t> out(blocks * SND_ADPCM_BLOCK, 0);
  if (decoded) decoded->clear();
  for (size_t b = 0; b < blocks; ++b) {
    float x[SND_ADPCM_SAMPLES];
    for (int k = 0; k < SND_ADPCM_SAMPLES; ++k) {
      const size_t i = b * SND_ADPCM_SAMPLES + k;
      // Fills the last block by repeating the final sample, because a jump to 0 would add error to
      // the choice of its coefficients.
      x[k] = i < samples.size() ? samples[i] : (samples.empty() ? 0.0f : samples.back());
    }
    double besterr = std::numeric_limits<double>::max();
    uint8_t best[SND_ADPCM_BLOCK] = {};
    // Tries all 4 predictors with all 13 shifts, 52 encodings per block, and keeps the one with
    // the smallest squared error.
    for (int p = 0; p < 4; ++p) {
      for (int s = 0; s <= 12; ++s) {
        uint8_t blk[SND_ADPCM_BLOCK] = {};
        // The header byte holds the predictor in its high half and the shift in its low half:
        // predictor 2 with shift 5 is 0x25.
        blk[0] = static_cast<uint8_t>(p << 4 | s);
        float a = y1, c = y2;
        double err = 0;
        for (int k = 0; k < SND_ADPCM_SAMPLES; ++k) {
          const float pred = K1[p] * a + K2[p] * c;
          // The step is 2^(12 - s), from 4096 at shift 0 down to 1 at shift 12. A difference of
          // 1000 at shift 4 is 3.9 steps of 256 and rounds to 4. The clamp to -8..7 keeps the
          // result within four signed bits.
          const double want = (x[k] - pred) / std::ldexp(1.0, 12 - s);
          const int n = static_cast<int>(std::lround(std::fmax(-8.0, std::fmin(7.0, want))));
          // Moves the four bits to the top and shifts back down to extend the sign, giving n x
          // 4096. With n = 4 and shift 4, v >> s is 1024.
          const int32_t v = static_cast<int32_t>(static_cast<uint32_t>(n & 15) << 28) >> 16;
          const float y = pred + static_cast<float>(v >> s);
          err += (x[k] - y) * static_cast<double>(x[k] - y);
          // Even samples use the high half of a byte and odd samples the low half.
          blk[1 + k / 2] |= static_cast<uint8_t>((k & 1) ? (n & 15) : ((n & 15) << 4));
          // Prediction continues from the reconstructed value, not the input sample, since the
          // decoder will have only the former.
          c = a;
          a = y;
        }
        // On a tie the earlier candidate stays: the lower predictor, then the lower shift.
        if (err < besterr) {
          besterr = err;
          std::memcpy(best, blk, sizeof best);
        }
      }
    }
    std::memcpy(out.data() + b * SND_ADPCM_BLOCK, best, SND_ADPCM_BLOCK);
    // The reconstruction is the decoder's own.
    float rec[SND_ADPCM_SAMPLES];
    SndAdpcmState st{1, y1, y2, best, rec};
    sndadpcmplain(&st);
    // The next block is predicted from the decoder's history, so rounding differences between the
    // search and the decoder cannot build up.
    y1 = st.y1;
    y2 = st.y2;
    if (decoded)
      for (int k = 0; k < SND_ADPCM_SAMPLES && b * SND_ADPCM_SAMPLES + k < samples.size(); ++k) decoded->push_back(rec[k]);
  }
  return out;
}

// ---- WAV ------------------------------------------------------------------------------------

bool wav_write(const std::string& path, int32_t rate, int32_t channels, const std::vector<int16_t>& samples) {
  std::vector<uint8_t> b(44);
  const uint32_t data = static_cast<uint32_t>(samples.size() * 2);
  std::memcpy(b.data(), "RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes: 100 samples make 200 data bytes, and 44 + 200
  // - 8 = 236.
  put32le(b, 4, 36 + data);
  std::memcpy(b.data() + 8, "WAVEfmt ", 8);
  put32le(b, 16, 16);
  b[20] = 1;
  b[22] = static_cast<uint8_t>(channels);
  put32le(b, 24, static_cast<uint32_t>(rate));
  put32le(b, 28, static_cast<uint32_t>(rate * channels * 2));
  b[32] = static_cast<uint8_t>(channels * 2);
  b[34] = 16;
  std::memcpy(b.data() + 36, "data", 4);
  put32le(b, 40, data);
  for (int16_t s : samples) {
    b.push_back(static_cast<uint8_t>(s));
    b.push_back(static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8));
  }
  const std::string tmp = path + ".tmp";
  FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) {
    KILN_ERROR("wav_write - unable to create %s\n", tmp.c_str());
    return false;
  }
  const bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
  // Closing before the rename gets buffered bytes out and reveals late write errors. On failure
  // only the temporary file is removed, so an existing file at path keeps its contents.
  if (std::fclose(f) != 0 || !ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
    std::remove(tmp.c_str());
    KILN_ERROR("wav_write - unable to write %s\n", path.c_str());
    return false;
  }
  return true;
}

// Walks the chunks up to the first data chunk and ignores what follows it. The rate and channel
// count are stored before the format is checked, so they may have changed even when the result is
// false.
bool wav_parse(const std::vector<uint8_t>& bytes, int32_t* rate, int32_t* channels, std::vector<int16_t>* samples) {
  ByteReader r(bytes.data(), bytes.size());
  uint8_t tag[4];
  r.bytes(tag, 4);
  r.u32();
  uint8_t wave[4];
  r.bytes(wave, 4);
  if (!r.ok() || std::memcmp(tag, "RIFF", 4) != 0 || std::memcmp(wave, "WAVE", 4) != 0) {
    KILN_ERROR("wav_parse - not a RIFF WAVE file\n");
    return false;
  }
  bool fmt = false;
  while (r.ok() && r.remaining() >= 8) {
    uint8_t id[4];
    r.bytes(id, 4);
    const uint32_t len = r.u32();
    // A chunk that claims more bytes than are left ends the walk, before its length is used to
    // size the sample vector.
    if (len > r.remaining()) break;
    if (std::memcmp(id, "fmt ", 4) == 0 && len >= 16) {
      const size_t start = r.pos();
      const uint16_t format = r.u16();
      *channels = r.u16();
      *rate = static_cast<int32_t>(r.u32());
      r.u32();
      r.u16();
      const uint16_t bits = r.u16();
      if (format != 1 || bits != 16 || *channels < 1) {
        KILN_ERROR("wav_parse - only 16-bit PCM is read\n");
        return false;
      }
      fmt = true;
      // Goes to the end of the chunk as its length states, which passes over extra format fields.
      // Chunks are padded to an even length, so an odd one has one more byte.
      r.seek(start + len + (len & 1));
    } else if (std::memcmp(id, "data", 4) == 0) {
      // Samples mean nothing without a format, so a data chunk that comes before it is refused.
      if (!fmt) break;
      // Two bytes per sample over all channels; an odd last byte is dropped.
      samples->resize(len / 2);
      for (auto& s : *samples) s = r.i16();
      return r.ok();
    } else {
      r.skip(len + (len & 1));
    }
  }
  KILN_ERROR("wav_parse - no fmt or data chunk\n");
  return false;
}

bool wav_read(const std::string& path, int32_t* rate, int32_t* channels, std::vector<int16_t>* samples) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    KILN_ERROR("wav_read - unable to open %s\n", path.c_str());
    return false;
  }
  std::vector<uint8_t> b;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) b.insert(b.end(), buf, buf + n);
  std::fclose(f);
  return wav_parse(b, rate, channels, samples);
}

// ---- Sample bank ------------------------------------------------------------------------------

std::vector<int16_t> bnk_sample_tone(int32_t frames) {
  std::vector<int16_t> s(static_cast<size_t>(frames));
  for (int32_t i = 0; i < frames; ++i) {
    // The tone fades in a straight line from full level towards 0: halfway through, the peak is
    // 6000 instead of 12000.
    const double env = 1.0 - static_cast<double>(i) / frames;
    s[static_cast<size_t>(i)] = static_cast<int16_t>(std::lround(12000.0 * env * std::sin(i * 0.0713)));
  }
  return s;
}

// Covers the main entry forms in one bank: a PCM sample, an ADPCM sample, a long-headed sample
// with two layers, one with values under tags 134 and 135, and an absent one. The PCM layers all
// refer to the same block, so its data is stored once.
std::vector<uint8_t> bnk_sample_bank() {
  BnkWriter w;
  const std::vector<int16_t> tone = bnk_sample_tone();
  const int pcm = w.adddata16(tone);
  const int adpcm = w.adddata(adpcm_encode(tone, nullptr));
  const int32_t len = static_cast<int32_t>(tone.size());
  BnkSampleSpec s0;
  s0.layers = {bnk_pcmlayer(pcm, len, 22050)};
  BnkSampleSpec s1;
  s1.layers = {bnk_adpcmlayer(adpcm, len, 22050)};
  BnkSampleSpec s2;
  s2.longhead = true;
  // The two layers split 0..127 between them under tags 3 and 4, as 0..59 and 60..127, with no gap
  // or overlap.
  s2.layers = {bnk_pcmlayer(pcm, len, 22050, {bnk_value(3, 0, 1), bnk_value(4, 59, 1), bnk_filler()}),
               bnk_pcmlayer(pcm, len, 22050, {bnk_value(3, 60, 1), bnk_value(4, 127, 1)})};
  BnkSampleSpec s3;
  s3.layers = {bnk_pcmlayer(pcm, len, 22050, {bnk_value(134, 100, 4), bnk_value(135, 899, 4)})};
  BnkSampleSpec s4;
  s4.present = false;
  w.addsample(s0);
  w.addsample(s1);
  w.addsample(s2);
  w.addsample(s3);
  w.addsample(s4);
  return w.build();
}

}  // namespace tools
