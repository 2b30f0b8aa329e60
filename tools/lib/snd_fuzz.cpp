#include "tools/lib/snd_fuzz.h"

#include <memory>

#include "sound/snd.h"
#include "sound/snd_device.h"
#include "sound/snd_internal.h"
#include "tools/lib/bnk_writer.h"
#include "tools/lib/snd_stream_writer.h"

int SND_fuzzbnk(const uint8_t* data, size_t size) {
  // An exact-size copy, so a read past the image is caught by the sanitizer.
  std::vector<uint8_t> image(data, data + size);
  std::unique_ptr<SndStepDevice> dev = SNDdevicenull();
  SNDsetdevice(dev.get());
  SNDsetmanual(1);
  std::vector<uint8_t> arena(262144);
  int accepted = 0;
  if (SNDinit(arena.data(), static_cast<int32_t>(arena.size()), 0) == 0) {
    int32_t bank = -1;
    if (SNDbankadd(&bank, image.data(), image.size()) >= 7) {
      accepted = 1;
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
    std::vector<uint8_t> block(static_cast<size_t>(bytes) + 16);
    void* at = reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(block.data()) + 15) & ~uintptr_t{15});
    SNDPLAYPARAMS p;
    SNDparamsinit(&p);
    const int32_t s = SNDstreamopenown(&p, 2, 8, at, bytes);
    if (s >= 0 && !image.empty() && SNDstreamqueue(s, 0, image.data(), static_cast<int64_t>(image.size()), 1) >= 0) {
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
    h.total = form == 0 ? 400 : 200;
    w.header(h);
    w.count(7);
    w.pcm(tone, h.channels, h.split);
    w.end();
    seeds.push_back(w.bytes());
  }
  return seeds;
}
