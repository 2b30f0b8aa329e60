// Sound banks (".bnk" images used in place), sample playback by layers and
// the 100 Hz voice tick.
//
// A bank image is checked once when it is added: its table, every sample
// entry, every chunk, every table offset and every data range must lie
// inside the size the caller gives, or the bank is refused with a message.
// Playback parses the chunks again at each play, bounded by the same size.
#include <algorithm>
#include <climits>
#include <cstring>

#include "kiln/cmn/error.h"
#include "sound/snd_internal.h"
#include "sound/snd_mixer.h"

namespace {

// Tags from 252 up stand alone, with no length byte or payload. 252 and 253 are skipped, 254 ends
// a layer that has another after it, and 255 ends the last layer of a sample entry.
constexpr int32_t kFiller = 252, kIgnored = 253, kLayerEnd = 254, kEntryEnd = 255;
constexpr int32_t kCurveBytes = 128;
// A segment is a little-endian tick count followed by a little-endian target level, four bytes
// each.
constexpr int32_t kSegmentBytes = 8;
// Replaces a negative segment length. At 100 ticks a second it lasts about 248 days, so such a
// segment holds until the voice is stopped some other way.
constexpr int32_t kMaxTicks = 2147483647;

// The built-in envelope: one segment of 2147483647 ticks at level 127.
const uint8_t kBuiltinEnvelope[8] = {0xFF, 0xFF, 0xFF, 0x7F, 127, 0, 0, 0};

// The bytes are widened to unsigned before shifting, so a top byte of 0x80 or more does not shift
// into a sign bit. FF FF FF 7F gives 2147483647, and FF FF FF FF gives -1.
int32_t le32(const uint8_t* p) {
  uint32_t v = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
  return static_cast<int32_t>(v);
}

// These values stand for each chunk a layer leaves out, so sndlayerread must call this before it
// reads the first chunk.
void layerdefaults(SNDLAYER* l) {
  *l = SNDLAYER{};
  l->channels = 1;
  l->velhi = 127;
  l->notehi = 127;
  l->root = 60;
  l->tag8 = -1;
  l->segments = 1;
  l->pan = 64;
  l->volume = 127;
  l->format = 10;
  l->startlevel = 127;
  l->panspread = 1;
  l->rate = 22050;
  l->loopstart = -1;
  // A loop end of zero or below makes layercheck skip the loop tests, so a layer without loop
  // chunks passes.
  l->loopend = -1;
  // The address of this table also serves as a mark. It lies outside any bank, so layercheck
  // exempts it from the bounds test and playlayer gives it one segment.
  l->envtable = kBuiltinEnvelope;
}

// The sample table starts right behind the header, so each table address in this file is built on
// this value.
int32_t headerbytes(int32_t version) { return version == 4 ? 20 : 12; }

// Bytes of channel data a sample of `length` frames needs in a format.
int64_t databytes(int32_t format, int64_t length) {
  switch (format) {
    case 9: return length;
    // Rounds up to whole blocks, because a partly used block is still stored in full:
    // SND_ADPCM_SAMPLES + 1 frames need two blocks.
    case 10: return (length + SND_ADPCM_SAMPLES - 1) / SND_ADPCM_SAMPLES * SND_ADPCM_BLOCK;
    case 4:
    case 64: return 0;   // codec data: checked by its reader
    // The remaining formats are counted as two bytes a frame, so 1000 frames need 2000 bytes.
    default: return length * 2;
  }
}

// Tells whether n bytes from p lie in the bank. Both ends are tested before the subtraction, which
// would otherwise wrap as an unsigned value. In a 100-byte bank, offset 90 takes 10 bytes but not
// 11, and zero bytes at offset 100 still pass.
bool inside(const uint8_t* p, int64_t n, const SNDBANK& b) {
  return p >= b.image && n >= 0 && p <= b.image + b.size && static_cast<uint64_t>(n) <= b.size - (p - b.image);
}

// Checks one layer against its bank; returns null or the fault.
const char* layercheck(const SNDLAYER& l, const SNDBANK& b) {
  // Four is the size of the per-channel arrays that the loop below and playlayer index by channel.
  if (l.channels < 1 || l.channels > 4) return "CHANNEL COUNT OUT OF RANGE";
  if (l.length < 0) return "NEGATIVE LENGTH";
  // The upper limit lets playlayer and the voice keep the rate in 16 bits without loss.
  if (l.rate <= 0 || l.rate > 65535) return "SAMPLE RATE OUT OF RANGE";
  // The loop end is a frame inside the sample: with a length of 1000 the highest accepted value is
  // 999.
  if (l.loopend > 0 && (l.loopstart < 0 || l.loopstart > l.loopend || l.loopend >= l.length))
    return "LOOP OUTSIDE THE SAMPLE";
  // The voice counts its segments in eight bits, hence the limit of 255.
  if (l.segments < 1 || l.segments > 255) return "ENVELOPE SEGMENT COUNT OUT OF RANGE";
  // Three segments need 24 bytes here. sndvoicetick steps through the table without a bounds test
  // of its own and relies on this one.
  if (l.envtable != kBuiltinEnvelope && !inside(l.envtable, int64_t{l.segments} * kSegmentBytes, b))
    return "ENVELOPE TABLE OUTSIDE THE BANK";
  if (l.volcurve && !inside(l.volcurve, kCurveBytes, b)) return "VOLUME CURVE OUTSIDE THE BANK";
  if (l.bendcurve && !inside(l.bendcurve, kCurveBytes, b)) return "BEND CURVE OUTSIDE THE BANK";
  // The length is tested before it is used as a byte count, and 255 is the most that fits the
  // voice's eight-bit length and position.
  if (l.vmodtable && (l.vmodlen < 0 || l.vmodlen > 255 || !inside(l.vmodtable, l.vmodlen, b)))
    return "VOLUME MODULATION TABLE OUTSIDE THE BANK";
  if (l.pmodtable && (l.pmodlen < 0 || l.pmodlen > 255 || !inside(l.pmodtable, l.pmodlen, b)))
    return "PITCH MODULATION TABLE OUTSIDE THE BANK";
  const int64_t need = databytes(l.format, l.length);
  for (int32_t c = 0; c < l.channels; ++c) {
    // The offset is cut to the bank size before it is added, so the pointer stops at the end of
    // the image. The uncut offset is then compared as well, because a sample that needs zero bytes
    // would pass at the cut position even with an offset far outside.
    if (l.dataoffset[c] < 0 || !inside(b.image + std::min<int64_t>(l.dataoffset[c], b.size), need, b) ||
        static_cast<uint64_t>(l.dataoffset[c]) > b.size)
      return "SAMPLE DATA OUTSIDE THE BANK";
    if (l.format == 10) {
      const uint8_t* d = b.image + l.dataoffset[c];
      // The first byte of each block is tested here once, when the bank is added, and playlayer
      // does not repeat it.
      for (int64_t k = 0; k < need; k += SND_ADPCM_BLOCK)
        if (!sndadpcmheaderok(d[k])) return "ADPCM BLOCK WITH PREDICTOR ABOVE 3 OR SHIFT ABOVE 12";
    }
    if (l.stretch[c] && !inside(l.stretch[c], l.stretchlen[c], b)) return "TIME-STRETCH DATA OUTSIDE THE BANK";
  }
  return nullptr;
}

// The sample entry of a sample number, or null (no entry or out of range).
const uint8_t* sampleentry(const SNDBANK& b, int32_t sample) {
  // These header bytes and the table slot are read with no size test, so bankcheck must have
  // compared the header and the table with the image size before this is called.
  const int32_t version = b.image[4];
  const int32_t count = b.image[6] | b.image[7] << 8;
  if (sample < 0 || sample >= count) return nullptr;
  // Sample 2 of a version 4 bank has its slot at 20 + 8 = 28.
  const int64_t at = headerbytes(version) + int64_t{4} * sample;
  const int32_t off = le32(b.image + at);
  if (off == 0) return nullptr;
  // Offsets count from their own table slot, not from the start of the image: a slot at 28 that
  // holds 100 leads to an entry at 128. The sum is taken in 64 bits, and a negative offset that
  // reaches before the image is refused below.
  const int64_t e = at + off;
  if (e < 0 || e + 4 > static_cast<int64_t>(b.size)) return nullptr;
  const uint8_t* p = b.image + e;
  // Bit 1 of the fourth byte chooses an eight-byte entry head over a four-byte one. The chunks
  // begin after the head, and that is the position returned.
  const int32_t head = (p[3] & 0x02) ? 8 : 4;
  if (e + head > static_cast<int64_t>(b.size)) return nullptr;
  return p + head;
}

// Returns null or the text of the first fault found. Layers are read with sndlayerread, the same
// parser playback uses, so check and play agree on where each layer starts and ends. The samples
// count leaves out empty table slots.
const char* bankcheck(const SNDBANK& b, int32_t* samples) {
  *samples = 0;
  // Twelve bytes cover the size field at 8 to 11, the last header field read below.
  if (b.size < 12) return "IMAGE SHORTER THAN ITS HEADER";
  const int32_t version = b.image[4];
  const int32_t count = b.image[6] | b.image[7] << 8;
  const uint32_t banksize = static_cast<uint32_t>(le32(b.image + 8));
  // With the 16-bit count at its highest, the table of a version 4 bank ends at 20 + 4 * 65535 =
  // 262160.
  const int64_t tableend = headerbytes(version) + int64_t{4} * count;
  if (tableend > static_cast<int64_t>(b.size)) return "SAMPLE TABLE OUTSIDE THE IMAGE";
  // The field may be smaller than the size the caller gave, but it must cover the table.
  // SNDbanksize returns it and SNDbankmove copies that many bytes.
  if (banksize < tableend || banksize > b.size) return "BANK SIZE FIELD OUTSIDE THE IMAGE";
  for (int32_t s = 0; s < count; ++s) {
    const int64_t at = headerbytes(version) + int64_t{4} * s;
    // Empty slots are passed over here because sampleentry answers null for them and for bad
    // offsets alike, and just the latter are a fault.
    if (le32(b.image + at) == 0) continue;
    const uint8_t* p = sampleentry(b, s);
    if (!p) return "SAMPLE ENTRY OUTSIDE THE IMAGE";
    ++*samples;
    SNDLAYER l;
    int32_t more;
    int32_t layers = 0;
    do {
      // The call moves p to the next layer, so it has to run once per layer, before the tests of
      // what it read.
      more = sndlayerread(&p, b.image + b.size, &l);
      if (more < 0) return "CHUNK RUNS PAST THE END OF THE IMAGE";
      if (const char* why = layercheck(l, b)) return why;
      if (++layers > 1024) return "TOO MANY LAYERS";
    } while (more > 0);
  }
  return nullptr;
}

// ---- Playing -------------------------------------------------------------------

int32_t playlayer(const SNDLAYER& L, const SNDPLAYPARAMS& P, int32_t R, const SNDBANK& bank) {
  SndLibrary& lib = sndlib();
  // Layer values come from the bank: sums are taken in 64 bits, then clamped.
  const int32_t g = static_cast<int32_t>(std::clamp<int64_t>(int64_t{L.pan} + sndrandrange(L.panrand), 0, 127));
  int32_t pos = 0;
  int32_t result = SND_ERR_NOVOICE;
  while (const int32_t kind = sndstagenext(&pos, L.stagerequest, L.channels)) {
    int32_t first, end;
    sndvoicerange(kind, &first, &end);
    int32_t handle = -1;
    const int32_t m = sndvoicealloc(L.channels, std::clamp(L.priority, 0, 255), &handle, first, end);
    // No voice is free for this kind, so the next kind is tried.
    if (m < 0) continue;
    SNDVOICE& v = lib.voices[m];
    v.panspread = static_cast<uint8_t>(std::clamp(L.panspread, 0, 255));
    v.pan = static_cast<uint8_t>(std::clamp<int32_t>(P.pan, 0, 127));
    // The play's pan is taken as a distance from the centre, 64, scaled by the spread and added to
    // the layer's pan. With spread 1, play pan 96 and layer pan 64 this gives 96; with spread 0
    // the play's pan has no effect.
    const int32_t p = std::clamp(v.panspread * (v.pan - 64) + g, 0, 127);
    // Pitch counts 100 to a note: note 72 over root 60 gives 1200 plus the tuning. The sum stays
    // in 64 bits until it is clamped for the 16-bit field.
    int64_t pitch = int64_t{L.tuning} + (int64_t{P.note} - L.root) * 100;
    if (R) pitch += R;
    if (L.pitchrand) pitch += sndrandrange(L.pitchrand);
    v.basepitch = static_cast<int16_t>(std::clamp<int64_t>(pitch, -32768, 32767));
    v.volcurve = L.volcurve;
    v.bendcurve = L.bendcurve;
    // Volume and envelope levels carry 16 fraction bits, so fades and envelopes can move by less
    // than one level a tick. Full volume is 127 * 65536 = 8323072.
    v.volume = std::clamp<int32_t>(P.volume, 0, 127) * 65536;
    v.fadestep = 0;
    const int32_t w = static_cast<int32_t>(std::clamp<int64_t>(int64_t{L.volume} + sndrandrange(L.volrand), 0, 127));
    // Velocity scales the layer's volume: velocity 100 with volume 64 gives 6400 / 127 = 50.
    v.basevol = static_cast<uint8_t>(std::clamp<int32_t>(P.velocity, 0, 127) * w / 127);
    v.layerpan = static_cast<uint8_t>(g);
    v.bend = static_cast<uint8_t>(std::clamp<int32_t>(P.bend, 0, 127));
    v.bendrange = static_cast<int16_t>(std::clamp<int64_t>(int64_t{L.bendrange} * 100, -32768, 32767));
    v.envtable = L.envtable;
    // The built-in table holds one segment, whatever count the layer's own chunk gave. A higher
    // count would make sndvoicetick read beyond its eight bytes.
    v.envsegs = static_cast<uint8_t>(L.envtable == kBuiltinEnvelope ? 1 : L.segments);
    v.envseg = 0;
    v.envlevel = std::clamp(L.startlevel, 0, 127) * 65536;
    int32_t ticks = le32(v.envtable);
    if (ticks < 0) ticks = kMaxTicks;
    v.envticks = ticks;
    const int32_t level = std::clamp(le32(v.envtable + 4), 0, 127);
    // The step spreads the way to the target over the segment: from 127 down to 0 in 100 ticks it
    // is -83230. A zero-length first segment gets no step, which avoids the division, and the
    // first tick moves on to the next segment.
    v.envstep = ticks ? static_cast<int32_t>((int64_t{level} * 65536 - v.envlevel) / ticks) : 0;
    v.pmodtable = L.pmodlen > 0 ? L.pmodtable : nullptr;
    v.pmodlen = static_cast<uint8_t>(L.pmodlen);
    v.pmoddepth = static_cast<int16_t>(std::clamp(L.pmoddepth, -32768, 32767));
    v.vmodtable = L.vmodlen > 0 ? L.vmodtable : nullptr;
    v.vmodlen = static_cast<uint8_t>(L.vmodlen);
    v.vmodpos = 0;
    // The first remainder limits how far into the table the start may fall, and the second keeps
    // it inside the table. A random 1010 with range 64 and length 40 gives 50, then 10.
    if (L.vmodrandom > 0 && v.vmodlen) v.vmodpos = static_cast<uint8_t>(sndrandom() % L.vmodrandom % v.vmodlen);
    v.pmodpos = 0;
    // Here the bank value is just a switch: any nonzero value starts the pitch table at a random
    // position over its whole length.
    if (L.pmodrandom && v.pmodlen) v.pmodpos = static_cast<uint8_t>(sndrandom() % v.pmodlen);
    v.cachedratio = 0;
    v.stretch = P.stretch;
    v.pitchscale = P.pitch;
    // The calculations come after the fields are filled in and before sndchannelopen, which hands
    // the effective volume, among others, to the driver.
    sndcalcpitch(&v);
    v.layersend = static_cast<uint8_t>(std::clamp(L.send, 0, 127));
    v.playsend = static_cast<uint8_t>(std::clamp<int32_t>(P.send, 0, 127));
    sndcalcsends(&v);
    sndcalcvol(&v);
    v.sample = static_cast<uint16_t>(P.sample);
    v.bank = P.bank;
    if (P.positional) {
      v.azimuth = P.azimuth;
      v.elevation = std::clamp<int16_t>(P.elevation, -0x4000, 0x3FFF);
    } else {
      // Turns pan into an angle of 65536 to the turn, 256 for each pan step. 64 is straight ahead
      // at 0, 96 is 8192 or 45 degrees, and 0 wraps to 49152, a quarter turn to the other side.
      v.azimuth = static_cast<uint16_t>(((p - 64) * 256) & 0xFFFF);
      v.elevation = 0;
    }
    v.rate = static_cast<uint16_t>(L.rate);
    v.length = L.length;
    SndChannelSource src[4] = {};
    for (int32_t c = 0; c < L.channels; ++c) {
      src[c].data = bank.image + L.dataoffset[c];
      // This is the room up to the end of the bank, not the size of the sample, and is the limit
      // the reader is given.
      src[c].bytes = bank.size - static_cast<size_t>(L.dataoffset[c]);
      src[c].stretch = L.stretch[c];
      src[c].stretchlen = L.stretchlen[c];
      src[c].offset = L.posoffset[c];
    }
    // The layer's address doubles as the key under which SNDbankadd filed its static upload.
    const int32_t err = sndchannelopen(m, kind, L.format, L.loopstart, L.loopend, P.lowpass, P.highpass,
                                       L.channels, src, L.address);
    if (err < 0) {
      for (int32_t k = 0; k < 4; ++k)
        if (v.members[k] >= 0) sndvoicefree(v.members[k]);
      result = SND_ERR_NOVOICE;
      continue;
    }
    return handle;
  }
  return result;
}

// Finds an id for the voices of one play. Ids run from 1 to 255 and wrap past 0. If 255 tries find
// each one in use, the last tried is returned although a playing set still has it.
uint8_t newsetid() {
  SndLibrary& lib = sndlib();
  uint8_t id = lib.lastsetid;
  for (int32_t tries = 0; tries < 255; ++tries) {
    id = static_cast<uint8_t>(id >= 255 ? 1 : id + 1);
    bool used = false;
    for (int32_t v = 0; v < lib.totalvoices && !used; ++v)
      used = lib.voices[v].state != 0 && lib.voices[v].setid == id;
    if (!used) break;
  }
  lib.lastsetid = id;
  return id;
}

// Plays the layers of a sample whose velocity and note ranges include the request, each on its own
// voice, and returns the handle of the last one started. The caller holds the lock.
int32_t playsample(const SNDBANK& bank, const SNDPLAYPARAMS& P) {
  SndLibrary& lib = sndlib();
  const uint8_t* p = sampleentry(bank, P.sample);
  if (!p) return SND_ERR_HANDLE;
  const uint8_t id = newsetid();
  const uint8_t* end = bank.image + bank.size;
  int32_t handles[SND_MAXVOICES];
  int32_t played = 0;
  int32_t R = 0;
  bool firstlayer = true;
  int32_t more;
  do {
    SNDLAYER L;
    more = sndlayerread(&p, end, &L);
    if (more < 0) break;
    // Drawn once, from the first layer, so that layers sounding together shift by the same amount.
    // It is drawn even if that layer is then left out by its ranges.
    if (firstlayer && L.randpitch) R = sndrandrange(L.randpitch);
    firstlayer = false;
    // Both ends of a range are included. The jump goes to the loop test, so the last layer still
    // ends the loop.
    if (P.velocity < L.vello || P.velocity > L.velhi || P.note < L.notelo || P.note > L.notehi) continue;
    const int32_t h = playlayer(L, P, R, bank);
    // A play is all or nothing: if one matching layer gets no voice, those already started are
    // stopped and the error is returned.
    if (h < 0) {
      for (int32_t i = 0; i < played; ++i) SNDstop(handles[i]);
      return h;
    }
    if (played < SND_MAXVOICES) handles[played++] = h;
  } while (more > 0);
  if (played == 0) return SND_ERR_NOVOICE;
  // A lone voice needs no set. For several, the shared id ties them together and the last one is
  // flagged as the end of the set.
  if (played > 1) {
    for (int32_t i = 0; i < played; ++i) {
      const int32_t v = sndhandlevoice(handles[i]);
      // A handle that no longer leads to a voice is left out of the set.
      if (v < 0) continue;
      lib.voices[v].setid = id;
      lib.voices[v].lastofset = i == played - 1;
    }
  }
  return handles[played - 1];
}

}  // namespace

// ---- Chunks and layers --------------------------------------------------------------

const uint8_t* sndchunkread(const uint8_t* p, const uint8_t* end, int32_t* tag, int32_t* value,
                            const uint8_t** payload, int32_t* length) {
  // Reads one chunk and returns the position behind it, or null if the chunk does not fit before
  // end. The result value is written just for payloads of one to four bytes and otherwise keeps
  // what the caller had in it.
  if (p >= end) return nullptr;
  const int32_t t = *p++;
  *tag = t;
  *length = 0;
  *payload = p;
  if (t >= kFiller) return p;
  if (p >= end) return nullptr;
  int64_t n = *p++;
  // A length byte of 255 announces a four-byte big-endian length, so payloads of up to 254 bytes
  // need a single byte. The unsigned cast keeps large lengths from turning negative and slipping
  // past the next test.
  if (n == 255) {
    if (end - p < 4) return nullptr;
    n = static_cast<uint32_t>(sndbeint(p, 4));
    p += 4;
  }
  // Compared with the bytes left instead of adding to p, so no pointer beyond the end is formed.
  if (n > end - p) return nullptr;
  *payload = p;
  *length = static_cast<int32_t>(n);
  if (n >= 1 && n <= 4) *value = sndbeint(p, static_cast<int32_t>(n));
  return p + n;
}

// Reads chunks up to the end of one layer. Returns 1 if another layer follows, 0 after the last
// one and -1 if a chunk runs past the end; the caller's position moves just on success.
int32_t sndlayerread(const uint8_t** position, const uint8_t* end, SNDLAYER* l) {
  layerdefaults(l);
  const uint8_t* p = *position;
  // Kept as the layer's identity: static uploads are filed, found and forgotten under it.
  l->address = p;
  int32_t value = 0;
  int32_t request161 = 0;
  for (;;) {
    int32_t tag, length;
    const uint8_t* payload;
    p = sndchunkread(p, end, &tag, &value, &payload, &length);
    if (!p) return -1;
    if (tag == kFiller || tag == kIgnored) continue;
    if (tag == kLayerEnd || tag == kEntryEnd) {
      *position = p;
      // Tag 161 counts just when tag 140 gave no request. It is settled at the end of the layer so
      // that the order of the two chunks does not matter. Its bit 0x80 moves to 0x20 and the other
      // three stay: 0x81 becomes 0x21.
      if (l->stagerequest == 0 && request161) {
        int32_t r = 0;
        if (request161 & 0x01) r |= 0x01;
        if (request161 & 0x02) r |= 0x02;
        if (request161 & 0x80) r |= 0x20;
        if (request161 & 0x40) r |= 0x40;
        l->stagerequest = r;
      }
      return tag == kLayerEnd ? 1 : 0;
    }
    // Offsets counted from the payload itself stay right wherever the image is loaded or moved.
    const uint8_t* table = payload + value;   // table tags: self-relative offset
    switch (tag) {
      case 1: l->vello = value; break;
      case 2: l->velhi = value; break;
      case 3: l->notelo = value; break;
      case 4: l->notehi = value; break;
      case 6: l->priority = value; break;
      case 7: l->root = value; break;
      case 8: l->tag8 = value; break;
      case 9: l->segments = value; break;
      case 10: l->bendrange = value; break;
      case 12: l->pan = value; break;
      case 13: l->panrand = value; break;
      case 14: l->volume = value; break;
      case 15: l->volrand = value; break;
      case 16: l->tuning = value; break;
      case 17: l->pitchrand = value; break;
      case 18: l->volcurve = table; break;
      case 19: l->send = value; break;
      case 20:
        // Room for four attachments; later ones are skipped.
        if (l->attachcount < 4) {
          l->attach[l->attachcount] = payload;
          l->attachlen[l->attachcount++] = length;
        }
        break;
      case 23: l->bendcurve = table; break;
      case 25: l->envtable = table; break;
      case 28: l->startlevel = value; break;
      case 29: l->vmodtable = table; break;
      case 30: l->vmodlen = value; break;
      case 31: l->vmodrandom = value; break;
      case 32: l->pmodtable = table; break;
      case 33: l->pmodlen = value; break;
      case 34: l->pmoddepth = value; break;
      case 35: l->pmodrandom = value; break;
      case 36: l->randpitch = value; break;
      case 37: l->panspread = value; break;
      case 128: l->split = value; break;
      case 130: l->channels = value; break;
      case 132: l->rate = value; break;
      case 133: l->length = value; break;
      case 134: l->loopstart = value; break;
      case 135: l->loopend = value; break;
      case 136: l->dataoffset[0] = value; break;
      case 137: l->dataoffset[1] = value; break;
      case 148: l->dataoffset[2] = value; break;
      case 149: l->dataoffset[3] = value; break;
      case 140: l->stagerequest = value; break;
      // For these tags the payload is the data itself, not an offset to it, and its length is kept
      // in 16 bits.
      case 152: case 153: case 154: case 155:
        l->stretch[tag - 152] = payload;
        l->stretchlen[tag - 152] = length & 0xFFFF;
        break;
      case 156: case 157: case 158: case 159: l->posoffset[tag - 156] = value; break;
      case 160: l->format = value; break;
      case 161: request161 = value; break;
      // Unknown tags do no harm, because sndchunkread has already stepped over their payload.
      default: break;
    }
  }
}

// ---- Bank table -------------------------------------------------------------------------

int32_t SNDbankadd(int32_t* handle, const void* image, size_t size) {
  // Registers an image and returns 8 if it holds samples or 7 if it holds none; the bank's number
  // goes to *handle. The image is not copied, so the caller must keep it in memory until the bank
  // is removed or moved.
  SndLibrary& lib = sndlib();
  if (!lib.running.load()) return SND_ERR_NOTRUNNING;
  if (!image || !handle) {
    KILN_ERROR("SNDbankadd - NO IMAGE\n");
    return SND_ERR_HANDLE;
  }
  SndLockGuard hold;
  int32_t slot = -1;
  for (int32_t i = 0; i < lib.caps.banktablesize && slot < 0; ++i)
    if (!lib.banks[i].image) slot = i;
  if (slot < 0) return SND_ERR_NOVOICE;
  const SNDBANK b{static_cast<const uint8_t*>(image), size};
  int32_t samples = 0;
  // The check comes before the table is written, so a refused image leaves neither a bank nor a
  // handle behind.
  if (const char* why = bankcheck(b, &samples)) {
    KILN_ERROR("SNDbankadd - BAD BANK IMAGE: %s\n", why);
    return SND_ERR_HANDLE;
  }
  lib.banks[slot] = b;
  *handle = slot;
  lib.bankremover = SNDbankremove;
  // Static hardware stages get their uploads now.
  if (lib.statichw) {
    const int32_t count = b.image[6] | b.image[7] << 8;
    for (int32_t s = 0; s < count; ++s) {
      const uint8_t* p = sampleentry(b, s);
      if (!p) continue;
      int32_t more;
      do {
        SNDLAYER l;
        more = sndlayerread(&p, b.image + b.size, &l);
        // Multichannel layers get no upload, as sndchannelopen refuses them on hardware stages.
        if (more < 0 || l.channels != 1) continue;
        int32_t pos = 0;
        while (const int32_t kind = sndstagenext(&pos, l.stagerequest, 1)) {
          if (!(kind & SND_STAGE_HARDWARE) || !(kind & SND_STAGE_STATIC)) continue;
          // A layer that already has an upload under this address is not uploaded twice.
          if (snduploadfind(l.address) > 0) break;
          const int32_t row = sndupload(l.format, l.rate, l.length, l.loopstart, l.loopend,
                                        b.image + l.dataoffset[0], b.size - l.dataoffset[0]);
          // An upload that cannot be filed under its key could not be found again, so it is freed.
          // A failed upload does not fail the add.
          if (row > 0 && snduploadkey(l.address, row) < 0) snduploadfree(row);
          break;
        }
      } while (more > 0);
    }
  }
  return samples > 0 ? 8 : 7;
}

int32_t SNDbankremove(int32_t handle) {
  SndLibrary& lib = sndlib();
  if (!lib.running.load()) return SND_ERR_NOTRUNNING;
  SndLockGuard hold;
  // Handle -1 removes every bank. The inner calls take the lock again while it is held here, so
  // the lock has to allow nesting.
  if (handle == -1) {
    for (int32_t i = 0; i < lib.caps.banktablesize; ++i)
      if (lib.banks[i].image) SNDbankremove(i);
    return 0;
  }
  if (handle < 0 || handle >= lib.caps.banktablesize || !lib.banks[handle].image) return SND_ERR_HANDLE;
  // Voices read sample data straight from the image, so those playing from this bank stop before
  // the slot is given up.
  for (int32_t v = 0; v < lib.totalvoices; ++v) {
    const SNDVOICE& x = lib.voices[v];
    if (x.state != 0 && x.handle >= 0 && x.bank == handle) SNDstop(x.handle);
  }
  const SNDBANK& b = lib.banks[handle];
  // The upload keys are addresses in the image, so the layers must be walked while the image is
  // still readable and the slot still filled.
  if (lib.statichw) {
    const int32_t count = b.image[6] | b.image[7] << 8;
    for (int32_t s = 0; s < count; ++s) {
      const uint8_t* p = sampleentry(b, s);
      if (!p) continue;
      int32_t more;
      do {
        SNDLAYER l;
        more = sndlayerread(&p, b.image + b.size, &l);
        if (more >= 0) snduploadforget(l.address);
      } while (more > 0);
    }
  }
  // Just the slot is cleared; the image memory stays with the caller.
  lib.banks[handle] = SNDBANK{};
  return 0;
}

// Gives the size field of the bank header, which can be smaller than the size passed to
// SNDbankadd.
int32_t SNDbanksize(int32_t handle) {
  SndLibrary& lib = sndlib();
  if (!lib.running.load()) return SND_ERR_NOTRUNNING;
  if (handle < 0 || handle >= lib.caps.banktablesize || !lib.banks[handle].image) return SND_ERR_HANDLE;
  return le32(lib.banks[handle].image + 8);
}

// Copies the bank to block and makes the table point there. The block must hold as many bytes as
// SNDbanksize returns, and it may overlap the old image.
int32_t SNDbankmove(void* block, int32_t handle) {
  const int32_t size = SNDbanksize(handle);
  if (size < 0) return size;
  SndLibrary& lib = sndlib();
  std::memmove(block, lib.banks[handle].image, static_cast<size_t>(size));
  lib.banks[handle] = SNDBANK{static_cast<const uint8_t*>(block), static_cast<size_t>(size)};
  return 0;
}

int32_t SNDparamsinit(SNDPLAYPARAMS* p) {
  *p = SNDPLAYPARAMS{};
  p->sample = -1;
  // Bank 255 is the value sndchannelopen takes to mean a voice fed from a sample queue. SNDplay
  // replaces it with a real bank number.
  p->bank = 255;
  p->note = 60;
  p->velocity = 127;
  p->pan = 64;
  p->volume = 127;
  p->bend = 64;
  p->send = 127;
  p->positional = 0;
  p->pitch = 4096;
  p->stretch = 4096;
  p->third = 4096;
  // These two leave both hardware filters out: 65535 is at or above half of any 16-bit rate, and 0
  // is no high-pass.
  p->lowpass = 65535;
  p->highpass = 0;
  return 0;
}

int32_t SNDplay(int32_t bank, int32_t sample, SNDPLAYPARAMS* params) {
  SndLibrary& lib = sndlib();
  if (!lib.running.load()) return SND_ERR_NOTRUNNING;
  SndLockGuard hold;
  if (bank < 0 || bank >= lib.caps.banktablesize || !lib.banks[bank].image) return SND_ERR_HANDLE;
  SNDPLAYPARAMS local;
  if (!params) {
    SNDparamsinit(&local);
    params = &local;
  }
  // The bank and sample are written into the caller's own structure, so it must be writable and
  // shows them after the call.
  params->bank = static_cast<uint8_t>(bank);
  params->sample = sample;
  return playsample(lib.banks[bank], *params);
}

// ---- Voice tick ------------------------------------------------------------------------------

void sndvoicetick() {
  // Moves each playing voice on by one tick: pitch modulation, volume modulation, fade, then
  // envelope. The volume is worked out and sent once at the end, however many of these changed it.
  SndLibrary& lib = sndlib();
  ++lib.tickcount;
  // Hooks run before the voices, so what they change takes effect in the same tick.
  for (int32_t i = 0; i < lib.hookcount; ++i)
    if (lib.hooks[i]) lib.hooks[i]();
  for (int32_t i = 0; i < lib.totalvoices; ++i) {
    SNDVOICE& v = lib.voices[i];
    if (v.state != 1 || v.handle < 0) continue;
    bool changed = false;
    if (v.pmodtable && v.pmodlen) {
      if (++v.pmodpos >= v.pmodlen) v.pmodpos = 0;
      // The cached ratio is cleared first, as playlayer does before its own call to sndcalcpitch.
      v.cachedratio = 0;
      sndcalcpitch(&v);
      sndsendpitch(i);
    }
    if (v.vmodtable && v.vmodlen) {
      if (++v.vmodpos >= v.vmodlen) v.vmodpos = 0;
      changed = true;
    }
    if (v.fadestep != 0) {
      v.volume = static_cast<int32_t>(std::clamp<int64_t>(int64_t{v.volume} + v.fadestep, INT32_MIN, INT32_MAX));
      // Reaching or passing the target ends the fade exactly on it: from 10 with step -30 and
      // target 0, the volume becomes 0, not -20.
      if ((v.fadestep < 0 && v.volume <= v.fadetarget) || (v.fadestep > 0 && v.volume >= v.fadetarget)) {
        v.volume = v.fadetarget;
        v.fadestep = 0;
      }
      // A fade to a target below zero ends the voice, while a fade to exactly zero leaves it
      // running in silence.
      if (v.volume < 0) {
        SNDstop(v.handle);
        continue;
      }
      changed = true;
    }
    if (v.envstep != 0) {
      v.envlevel += v.envstep;
      changed = true;
    }
    if (v.envticks == 0) {
      // The voice ends with its envelope: when the last segment is used up there is nothing left
      // to play.
      if (++v.envseg >= v.envsegs) {
        SNDstop(v.handle);
        continue;
      }
      const uint8_t* seg = v.envtable + kSegmentBytes * v.envseg;
      int32_t ticks = le32(seg);
      if (ticks < 0) ticks = kMaxTicks;
      v.envticks = ticks;
      const int32_t level = std::clamp(le32(seg + 4), 0, 127);
      // The step starts from the level actually reached, so rounding from the previous segment
      // does not add up.
      v.envstep = ticks ? static_cast<int32_t>((int64_t{level} * 65536 - v.envlevel) / ticks) : 0;
    }
    --v.envticks;
    if (changed) {
      sndcalcvol(&v);
      // The state is tested again so that a voice that is no longer active after the calculation
      // is not sent.
      if (v.state != 0 && v.handle >= 0) sndsendvol(i);
    }
  }
}
