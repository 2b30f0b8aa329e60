/*
 * Drives the sound library's parsers and decoders with arbitrary bytes, and builds well-formed
 * seeds for each of them. The bank and stream targets run the whole library on a null device that
 * they step by hand; the others call single stages or the mixer, with a FuzzArena as sound memory
 * where they need it. Each target works on its own copy of the input and undoes its global setup
 * before returning, so that one input does not affect the next. The return value says whether the
 * input was accepted or played as a whole, by a test that differs per target.
 */
#include "tools/lib/snd_fuzz.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "sound/snd.h"
#include "sound/snd_codec.h"
#include "sound/snd_device.h"
#include "sound/snd_internal.h"
#include "sound/snd_mixer.h"
#include "tools/lib/bnk_writer.h"
#include "tools/lib/snd_codec_writer.h"
#include "tools/lib/snd_sample_sounds.h"
#include "tools/lib/snd_stream_writer.h"

int SND_fuzzbnk(const uint8_t* data, size_t size) {
  // An exact-size copy, so a read past the image is caught by the sanitizer.
  std::vector<uint8_t> image(data, data + size);
  // The device and manual mode are set before SNDinit and reset after SNDshutdown. The library
  // must let go of dev before it is destroyed on return.
  std::unique_ptr<SndStepDevice> dev = SNDdevicenull();
  SNDsetdevice(dev.get());
  SNDsetmanual(1);
  std::vector<uint8_t> arena(262144);
  int accepted = 0;
  if (SNDinit(arena.data(), static_cast<int32_t>(arena.size()), 0) == 0) {
    int32_t bank = -1;
    if (SNDbankadd(&bank, image.data(), image.size()) >= 7) {
      accepted = 1;
      // The sample count is read from the input itself, low byte first, so it can be as high as
      // 65535; the loop stops at 64 to bound the time per input.
      const int32_t count = size >= 8 ? (image[6] | image[7] << 8) : 0;
      SNDPLAYPARAMS p;
      SNDparamsinit(&p);
      for (int32_t s = 0; s < count && s < 64; ++s) {
        for (int note : {30, 60}) {
          p.note = static_cast<int8_t>(note);
          const int32_t h = SNDplay(bank, s, &p);
          if (h >= 0) SNDbend(h, 100);
        }
        for (int k = 0; k < 3; ++k) {
          SNDoutstep();
          dev->step(512);
        }
      }
      SNDbankremove(bank);
    }
    SNDshutdown();
  }
  SNDsetdevice(nullptr);
  SNDsetmanual(0);
  return accepted;
}

std::vector<std::vector<uint8_t>> SND_bnkseeds() {
  std::vector<std::vector<uint8_t>> seeds = {tools::bnk_sample_bank()};
  // Short header, shared tables, an envelope, modulation tables, long lengths.
  tools::BnkWriter w(1);
  const int d = w.adddata16(tools::bnk_sample_tone(300));
  std::vector<uint8_t> env = {5, 0, 0, 0, 100, 0, 0, 0, 20, 0, 0, 0, 0, 0, 0, 0};
  // The tables are added once and referred to by index, so curve and mod each serve two chunks.
  // Chunks 30 and 33 carry 6, the number of entries in mod.
  const int e = w.addtable(env);
  const int curve = w.addtable(std::vector<uint8_t>(128, 90));
  const int mod = w.addtable({64, 80, 100, 80, 64, 40});
  tools::BnkSampleSpec s;
  s.layers = {tools::bnk_pcmlayer(d, 300, 11025,
                                  {tools::bnk_table(25, e), tools::bnk_value(9, 2, 1), tools::bnk_table(18, curve),
                                   tools::bnk_table(23, curve), tools::bnk_value(10, 2, 1), tools::bnk_table(32, mod),
                                   tools::bnk_value(33, 6, 1), tools::bnk_value(34, 50, 2), tools::bnk_table(29, mod),
                                   tools::bnk_value(30, 6, 1), tools::bnk_value(31, 4, 1), tools::bnk_value(13, 20, 1),
                                   tools::bnk_raw(20, std::vector<uint8_t>(40, 3), true)})};
  w.addsample(s);
  seeds.push_back(w.build());
  return seeds;
}

int SND_fuzzstream(const uint8_t* data, size_t size) {
  std::vector<uint8_t> image(data, data + size);
  std::unique_ptr<SndStepDevice> dev = SNDdevicenull();
  SNDsetdevice(dev.get());
  SNDsetmanual(1);
  std::vector<uint8_t> arena(262144);
  int queued = 0;
  if (SNDinit(arena.data(), static_cast<int32_t>(arena.size()), 0) == 0) {
    const int32_t bytes = SNDstreamtotalsize(2, 8) + 32768;
    // The 16 spare bytes leave room to round the address up to a multiple of 16: one ending in 5
    // moves up by 11, and at most 15 are lost. The block lives until after SNDshutdown, since the
    // stream works in it.
    std::vector<uint8_t> block(static_cast<size_t>(bytes) + 16);
    void* at = reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(block.data()) + 15) & ~uintptr_t{15});
    SNDPLAYPARAMS p;
    SNDparamsinit(&p);
    const int32_t s = SNDstreamopenown(&p, 2, 8, at, bytes);
    if (s >= 0 && !image.empty() && SNDstreamqueue(s, 0, image.data(), static_cast<int64_t>(image.size()), 1) >= 0) {
      // Nothing runs by itself in manual mode, so each round services the stream, mixes and steps
      // the device. The 64 rounds give 32768 device frames; a request still queued after them
      // makes the result 0.
      for (int k = 0; k < 64; ++k) {
        sndstreamservice();
        SNDoutstep();
        dev->step(512);
      }
      uint32_t q[3];
      SNDstreamqueued(s, q);
      queued = q[0] == 0;   // the request played to its last frame
    }
    if (s >= 0) SNDstreamclose(s);
    SNDshutdown();
  }
  SNDsetdevice(nullptr);
  SNDsetmanual(0);
  return queued;
}

std::vector<std::vector<uint8_t>> SND_streamseeds() {
  std::vector<std::vector<uint8_t>> seeds;
  const std::vector<int16_t> tone = tools::bnk_sample_tone(400);
  for (int form = 0; form < 3; ++form) {
    tools::StreamWriter w;
    tools::StreamHeaderSpec h;
    h.channels = form == 0 ? 1 : 2;
    h.split = form == 2;
    // The total counts frames per channel: the same 400 samples are 400 frames in mono but 200 in
    // stereo.
    h.total = form == 0 ? 400 : 200;
    w.header(h);
    w.count(7);
    w.pcm(tone, h.channels, h.split);
    w.end();
    seeds.push_back(w.bytes());
  }
  return seeds;
}

namespace {

// Sound memory for the stage-level targets (no running library needed).
struct FuzzArena {
  // The destructor closes sound memory before mem itself is freed. Whatever was allocated from it
  // has to be released while the arena is still in scope.
  std::vector<uint8_t> mem = std::vector<uint8_t>(1 << 20);
  FuzzArena() { sndmemopen(mem.data(), static_cast<uint32_t>(mem.size())); }
  ~FuzzArena() { sndmemopen(nullptr, 0); }
};

}  // namespace

int SND_fuzzframe(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int32_t frames = data[0];
  std::vector<uint8_t> stream(data + 1, data + size);
  auto dec = std::make_unique<SNDFRAMEDEC>();
  int ok = frames > 0 && sndframestart(dec.get(), stream.data(), static_cast<int64_t>(stream.size())) == 0;
  // Decoding goes on after a failure, so the decoder is also exercised past the end of its data;
  // one bad frame is enough to make the result 0.
  for (int32_t f = 0; f < frames; ++f)
    if (sndframedecode(dec.get()) < 0) ok = 0;
  FuzzArena arena;
  sndreadertablefill();
  SndReaderParams p{};
  p.data = stream.data();
  p.bytes = static_cast<int64_t>(stream.size());
  // The reader is asked for 100 samples more than the n frames hold, which takes it over the end
  // of the codec data.
  p.length = frames * SND_FRAME_SAMPLES + 100;
  p.loopstart = p.loopend = -1;
  p.format = 4;
  SNDSTAGE* st = sndreadermake(&p, 1);
  if (!st) return 0;
  std::vector<float> in(SND_SCRATCH), out(SND_SCRATCH);
  // The cap only matters if the stage never reports its end: at 432 samples a frame, 255 frames
  // and the extra 100 are 110260 samples, or 431 full calls.
  for (int k = 0; k < 1000 && st->process(st, 256, in.data(), out.data(), 0) > 0; ++k) {
  }
  sndchainfree(&st);
  return ok;
}

std::vector<std::vector<uint8_t>> SND_frameseeds() {
  std::vector<std::vector<uint8_t>> seeds;
  for (uint32_t seed : {1u, 2u}) {
    // The leading count must match the frames that follow. Five is the fewest that includes a
    // ternary frame, as frame_sample_frames makes every fifth one ternary.
    std::vector<uint8_t> s = {5};
    const std::vector<uint8_t> body = tools::frame_sample_stream(5, seed);
    s.insert(s.end(), body.begin(), body.end());
    seeds.push_back(s);
  }
  // Escapes, zero runs and both states in one frame.
  tools::BitWriter w;
  // A v of 15 puts the threshold at 32 - 15 = 17, the value frame_write is given below.
  tools::frame_write_header(w, tools::FrameHeaderFields{15, 2, 30});
  tools::FrameFields f = tools::frame_identity();
  // Magnitudes reach 24 (k = 17 gives 8 * 3), so escapes occur. Position 19 holds 3 and leaves
  // state 1, in which the 34 zeros after it are written as a run with n = 27. The untouched
  // subframes give runs in state 0.
  for (int k = 0; k < 54; ++k) f.sub[0].values[static_cast<size_t>(k)] = k < 20 ? (k % 9) * ((k & 1) ? 3 : -2) : 0;
  f.sub[1].fill = 0;
  f.sub[1].values[0] = 40;
  tools::frame_write(w, f, 17);
  std::vector<uint8_t> s = {1};
  const std::vector<uint8_t> body = w.bytes();
  s.insert(s.end(), body.begin(), body.end());
  seeds.push_back(s);
  return seeds;
}

int SND_fuzzvox(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::vector<uint8_t> copy(data, data + size);
  SNDVOXSTATE st{};
  std::vector<float> out(SND_VOX_SAMPLES);
  // One state is carried through all frames, and a tail shorter than a frame is left out.
  for (size_t at = 0; at + SND_VOX_FRAME <= copy.size(); at += SND_VOX_FRAME) sndvoxdecode(copy.data() + at, out.data(), &st);
  FuzzArena arena;
  if (sndvoxinit() == 0) {
    std::vector<int16_t> samples(SND_VOX_SAMPLES);
    uint8_t frame[SND_VOX_FRAME];
    for (size_t at = 0; at < copy.size(); at += 2 * SND_VOX_SAMPLES) {
      const size_t n = std::min(copy.size() - at, size_t{2} * SND_VOX_SAMPLES);
      // Clearing first pads a short last block with silence. An odd final byte is dropped: 7
      // remaining bytes give 3 samples.
      std::fill(samples.begin(), samples.end(), 0);
      std::memcpy(samples.data(), copy.data() + at, n & ~size_t{1});
      sndvoxencode(samples.data(), frame);
    }
    sndvoxfree();
  }
  return copy.size() % SND_VOX_FRAME == 0 ? 1 : 0;
}

std::vector<std::vector<uint8_t>> SND_voxseeds() {
  std::vector<uint8_t> s;
  for (int i = 0; i < 6; ++i) {
    // Pitch is 0 for i = 0 and 3, the gain climbs from 20 to 220, and the last two coefficients
    // sit at the limits of a signed byte.
    const auto f = tools::vox_frame(i % 3 ? (30 + 7 * i) * 256 : 0, 20 + 40 * i, {100 - 30 * i, -60, 20, 0, -128, 127});
    s.insert(s.end(), f.begin(), f.end());
  }
  return {s};
}

int SND_fuzzfx(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::vector<uint8_t> preset(data, data + size);
  FuzzArena arena;
  SNDMIXCONFIG c{};
  c.rate = 22050;
  c.voices = 1;
  c.buses = 2;
  if (sndmixinit(&c) < 0) return 0;
  int taken = 0;
  if (sndfxsetup(22050, preset.data(), static_cast<int32_t>(preset.size())) == 0) {
    taken = 1;
    sndmixfxhooks(sndfxsend, sndfxprocess);
    const std::vector<int16_t> tone = tools::bnk_sample_tone(2000);
    sndmixsetup(0, 8, 1, reinterpret_cast<const uint8_t*>(tone.data()), nullptr, 2000, -1, -1,
                static_cast<int64_t>(tone.size() * 2));
    const float gains[4] = {0.5f, 0.5f, 0, 0};
    sndmixgains(0, 1.0f, gains);
    sndmixfxsend(0, 0.5f);
    sndmixstart(0);
    std::vector<int16_t> out(2 * 512);
    int16_t* outs[2] = {out.data(), out.data() + 512};
    // The 8 runs make 4096 frames against a tone of 2000 samples, so at one sample a frame the
    // effect also runs on after its input has ended.
    for (int k = 0; k < 8; ++k) sndmixrun(outs, 512);
    sndfxfree();
  }
  sndmixshutdown();
  return taken;
}

std::vector<std::vector<uint8_t>> SND_fxseeds() {
  const uint8_t* builtin = sndfxbuiltin();
  // The built-in preset comes as a bare pointer, so its length of 24 bytes has to be given here.
  return {tools::reverb_hall(), std::vector<uint8_t>(builtin, builtin + 24)};
}

namespace {
// A source stage that counts its samples.
struct FuzzCounter {
  // Must stay the first member: fuzzcount casts the stage pointer it receives back to FuzzCounter.
  SNDSTAGE stage;
  float next;
};
int32_t fuzzcount(SNDSTAGE* s, int32_t count, float*, float* out, int32_t) {
  FuzzCounter* c = reinterpret_cast<FuzzCounter*>(s);
  for (int32_t i = 0; i < count; ++i) out[i] = c->next++;
  return count;
}
}  // namespace

int SND_fuzzstretch(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::vector<uint8_t> block(data, data + size);
  FuzzArena arena;
  int taken = 0;
  for (const int32_t rate : {2048, 4096, 8192}) {
    // A new stage is made for every rate, so no position or splice state passes from one duration
    // to the next.
    SNDSTAGE* st = sndstretchmake(3, block.data(), static_cast<int32_t>(block.size()), -1);
    if (!st) return 0;
    taken = 1;
    FuzzCounter src{};
    src.stage.process = fuzzcount;
    st->next = &src.stage;
    sndstretchrate(st, rate);
    std::vector<float> in(SND_SCRATCH), out(SND_SCRATCH);
    for (int k = 0; k < 24; ++k) st->process(st, 256, in.data(), out.data(), 0);
    // The source is a local and not in sound memory, so it is unlinked and only the stretch stage
    // is freed, rather than the whole chain.
    st->next = nullptr;
    sndmemfree(st);
  }
  return taken;
}

std::vector<std::vector<uint8_t>> SND_stretchseeds() {
  // The voice's 22050 samples divide into exactly 75 segments of 2 * 147, which makes a block of 6
  // + 75 = 81 bytes. The second seed has segments of 128 samples, and its incomplete last segment
  // gets no entry.
  return {tools::stretch_prepare(tools::effects_voice(), 147), tools::stretch_prepare(tools::bnk_sample_tone(3000), 64)};
}
