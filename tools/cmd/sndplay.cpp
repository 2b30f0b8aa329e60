// sndplay BANK N [--device sdl|null|wav:PATH] [--stretch RATE] [--highpass HZ] [--fx PRESET|builtin]
// sndplay --stream FILE [--device sdl|null|wav:PATH]
//
// Plays sample N of a ".bnk" file, or a sound-stream file, through the sound
// library.  --stretch plays a sample that carries time-stretch data longer
// or shorter at its own pitch: RATE in 4.12 fixed point (4096 the recorded
// length, 8192 twice as long, 2048 half; held to 0.5 .. 2 times);
// --highpass takes away what lies below HZ; --fx sends the sound to the
// reverb, built from a preset file (as sound/hall.fx) or the built-in one.  On the sdl
// device the mixing thread runs in real time; on null and wav:PATH the
// program steps the device itself, 256 frames at a time, so a WAV file
// holds exactly the frames the mixer made, starting at frame 0.
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kiln/cmn/error.h"
#include "sound/snd.h"
#include "sound/snd_device.h"
#include "sound/snd_internal.h"
#include "tools/lib/tool_help.h"

namespace {

int32_t printerror(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::vfprintf(stderr, format, ap);
  va_end(ap);
  return 0;
}

int usage() {
  std::fprintf(stderr, "usage: sndplay BANK N [--device sdl|null|wav:PATH] [--stretch RATE] [--highpass HZ] [--fx PRESET|builtin]\n"
                       "       sndplay --stream FILE [--device sdl|null|wav:PATH]\n");
  return 2;
}

constexpr int32_t kArena = 262144;
constexpr int32_t kStep = 256;

}  // namespace

int main(int argc, char** argv) {
  if (Tool_Help(argc, argv, "usage: sndplay BANK N [--device sdl|null|wav:PATH] [--stretch RATE] [--highpass HZ] [--fx PRESET|builtin]\n       sndplay --stream FILE [--device sdl|null|wav:PATH]\n")) return 0;
  if (!Tool_KnownOptions(argc, argv, 1, "sndplay",
                         "usage: sndplay BANK N [--device sdl|null|wav:PATH] [--stretch RATE] [--highpass HZ] [--fx PRESET|builtin]\n"
                         "       sndplay --stream FILE [--device sdl|null|wav:PATH]\n",
                         {{"--stream", true}, {"--device", true}, {"--stretch", true}, {"--highpass", true}, {"--fx", true}}))
    return 2;
  KILN_seterrorcallback(printerror);
  if (argc < 3) return usage();
  const bool streaming = std::strcmp(argv[1], "--stream") == 0;
  const std::string bankpath = argv[streaming ? 2 : 1];
  char* end = nullptr;
  const long sample = streaming ? 0 : std::strtol(argv[2], &end, 10);
  if (!streaming && (!end || *end || sample < 0 || sample > 65535)) return usage();
  std::string device = "sdl";
  long stretch = 4096, highpass = 0;
  std::string fx;
  for (int i = 3; i < argc; ++i) {
    if (std::strcmp(argv[i], "--device") == 0 && i + 1 < argc) {
      device = argv[++i];
    } else if ((std::strcmp(argv[i], "--stretch") == 0 || std::strcmp(argv[i], "--highpass") == 0) && i + 1 < argc &&
               !streaming) {
      const bool rate = argv[i][2] == 's';
      char* e = nullptr;
      const long v = std::strtol(argv[++i], &e, 10);
      if (!e || *e || v < (rate ? 1 : 0) || v > 65535) return usage();
      (rate ? stretch : highpass) = v;
    } else if (std::strcmp(argv[i], "--fx") == 0 && i + 1 < argc && !streaming) {
      fx = argv[++i];
    } else {
      return usage();
    }
  }
  FILE* f = std::fopen(bankpath.c_str(), "rb");
  if (!f) {
    std::fprintf(stderr, "sndplay: cannot open %s\n", bankpath.c_str());
    return 1;
  }
  std::vector<uint8_t> image;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) image.insert(image.end(), buf, buf + n);
  std::fclose(f);

  std::unique_ptr<SndStepDevice> stepped;
  if (device == "null") {
    stepped = SNDdevicenull();
  } else if (device.rfind("wav:", 0) == 0 && device.size() > 4) {
    stepped = SNDdevicewav(device.substr(4));
  } else if (device != "sdl") {
    return usage();
  } else {
    setenv("SND_DEVICE", "sdl", 1);
  }
  if (stepped) {
    SNDsetdevice(stepped.get());
    SNDsetmanual(1);
  }
  std::vector<uint8_t> arena(kArena);
  SNDCAPS caps;
  int32_t r = SNDcaps(&caps);
  if (r < 0 || (r = SNDinit(arena.data(), kArena, 0)) < 0) {
    std::fprintf(stderr, "sndplay: no sound output (%d)\n", r);
    return 1;
  }
  if (streaming) {
    const int32_t size = SNDstreamtotalsize(4, 16) + 65536;
    std::vector<uint8_t> block(static_cast<size_t>(size) + 16);
    void* at = reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(block.data()) + 15) & ~uintptr_t{15});
    SNDPLAYPARAMS params;
    SNDparamsinit(&params);
    const int32_t s = SNDstreamopenown(&params, 4, 16, at, size);
    if (s < 0 || SNDstreamqueue(s, 0, image.data(), static_cast<int64_t>(image.size()), 1) < 0) {
      std::fprintf(stderr, "sndplay: %s does not stream (%d)\n", bankpath.c_str(), s);
      SNDshutdown();
      return 1;
    }
    uint32_t q[3] = {1, 0, 0};
    int32_t guard = 0;
    while (q[0] > 0 && guard++ < 1000000) {
      sndstreamservice();
      if (stepped) {
        SNDoutstep();
        stepped->step(kStep);
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      SNDstreamqueued(s, q);
    }
    const int32_t ring = (caps.rate / 10) & ~15;
    for (int32_t k = 0; stepped && k < ring / kStep + 2; ++k) {
      SNDoutstep();
      stepped->step(kStep);
    }
    SNDstreamclose(s);
    SNDshutdown();
    return 0;
  }
  std::vector<uint8_t> preset;
  if (!fx.empty()) {
    if (fx != "builtin") {
      FILE* p = std::fopen(fx.c_str(), "rb");
      if (!p) {
        std::fprintf(stderr, "sndplay: cannot open %s\n", fx.c_str());
        SNDshutdown();
        return 1;
      }
      while ((n = std::fread(buf, 1, sizeof buf, p)) > 0 && preset.size() < (1u << 20))
        preset.insert(preset.end(), buf, buf + n);
      std::fclose(p);
      SNDfxpreset(preset.data(), static_cast<int32_t>(preset.size()));
    }
    // Value 1 takes the preset given, any other the built-in one.
    SNDfxset(0x20, 127, fx == "builtin" ? 40 : 1, -1, -1);
  }
  int32_t bank = -1;
  r = SNDbankadd(&bank, image.data(), image.size());
  if (r < 0) {
    std::fprintf(stderr, "sndplay: %s is not a sound bank (%d)\n", bankpath.c_str(), r);
    SNDshutdown();
    return 1;
  }
  SNDPLAYPARAMS params;
  SNDparamsinit(&params);
  params.stretch = static_cast<uint16_t>(stretch);
  params.highpass = static_cast<uint16_t>(highpass);
  const int32_t handle = SNDplay(bank, static_cast<int32_t>(sample), &params);
  if (handle < 0) {
    std::fprintf(stderr, "sndplay: sample %ld does not play (%d)\n", sample, handle);
    SNDshutdown();
    return 1;
  }
  if (stepped) {
    // Step until the sound has ended, then until everything mixed has
    // passed the play cursor (one ring length and a little more).
    const int32_t ring = (caps.rate / 10) & ~15;
    int32_t guard = 0;
    while (!SNDdone(handle) && guard++ < 1000000) {
      SNDoutstep();
      stepped->step(kStep);
    }
    // (With the reverb, a second more for its tail.)
    const int32_t tail = fx.empty() ? 0 : caps.rate / kStep;
    for (int32_t k = 0; k < ring / kStep + 2 + tail; ++k) {
      SNDoutstep();
      stepped->step(kStep);
    }
  } else {
    while (!SNDdone(handle)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(fx.empty() ? 200 : 1200));
  }
  SNDbankremove(bank);
  SNDshutdown();
  return 0;
}
