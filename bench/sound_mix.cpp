// The software mixer at 22,050 Hz stereo: 32 voices (looping 16-bit PCM and
// ADPCM, and frame-codec voices that start over when they end; cubic
// resampling at steps from 0.5 to 2.0; reverb on) against one plain voice at
// step 1.0 measured in the same run.  The counter "realtime" is the fraction
// of real time one core spends mixing, in processor time of the mixing
// thread (the goal: well under 0.005 for the 32 voices); "ratio" is the 32
// voices' time over the baseline's.
#include <benchmark/benchmark.h>

#include <time.h>

#include <cmath>
#include <vector>

#include "sound/snd_internal.h"
#include "sound/snd_mixer.h"
#include "tools/lib/bnk_writer.h"
#include "tools/lib/snd_codec_writer.h"

namespace {

constexpr int32_t kRate = 22050;
constexpr int32_t kFrames = 44100;
constexpr int32_t kCodecFrames = 100;   // 43,200 samples

double g_baseline = 0.0;   // seconds per mixed block of the one-voice baseline

// Processor time of this thread: time spent waiting for a core on a busy
// machine does not count against the mixer.
double threadseconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void mixbench(benchmark::State& state, int32_t voices, bool rich) {
  std::vector<uint8_t> mem(8 << 20);
  sndmemopen(mem.data(), static_cast<uint32_t>(mem.size()));
  sndlib().caps.quality = rich ? 50 : 0;
  sndlib().cpuflags = SND_CPU_PLAIN | SND_CPU_SSE;
  SNDMIXCONFIG c{};
  c.rate = kRate;
  c.voices = static_cast<uint8_t>(voices);
  c.buses = 2;
  c.interleave = 1;
  sndmixinit(&c);
  std::vector<int16_t> pcm(kFrames);
  for (int32_t i = 0; i < kFrames; ++i) pcm[i] = static_cast<int16_t>(8000 * std::sin(i * 0.05));
  std::vector<float> decoded;
  const std::vector<uint8_t> adpcm = tools::adpcm_encode(pcm, &decoded);
  const std::vector<uint8_t> frames = tools::frame_sample_stream(kCodecFrames, 3);
  const float gains[4] = {0.3f, 0.3f, 0, 0};
  auto setup = [&](int32_t v) {
    const int32_t kind = rich ? v % 3 : 0;   // 0 PCM, 1 ADPCM, 2 frame codec
    if (kind == 2) {
      sndmixsetup(v, 4, 1, frames.data(), nullptr, kCodecFrames * 432, -1, -1, static_cast<int64_t>(frames.size()));
    } else {
      const uint8_t* data = kind ? adpcm.data() : reinterpret_cast<const uint8_t*>(pcm.data());
      sndmixsetup(v, kind ? 10 : 8, 1, data, nullptr, kFrames - 28, 0, kFrames - 29, 0);
    }
  };
  for (int32_t v = 0; v < voices; ++v) {
    setup(v);
    if (rich) sndmixpitch(v, 0x8000 + v * (0x18000 / std::max(voices - 1, 1)));
    sndmixgains(v, 1.0f, gains);
    sndmixfxsend(v, 0.2f);
    sndmixstart(v);
  }
  if (rich) {
    sndfxsetup(kRate, nullptr, 0);
    sndmixfxhooks(sndfxsend, sndfxprocess);
  }
  std::vector<int16_t> out(2 * 1024);
  int16_t* outs[1] = {out.data()};
  double seconds = 0.0;
  for (auto _ : state) {
    const double t0 = threadseconds();
    sndmixrun(outs, 1024);
    seconds += threadseconds() - t0;
    benchmark::DoNotOptimize(out.data());
    // Frame-codec voices play once: restart the ended ones (outside the
    // timed part).
    state.PauseTiming();
    for (int32_t v = 0; v < voices; ++v)
      if (sndmixstate(v) != 2) {
        setup(v);
        sndmixpitch(v, 0x8000 + v * (0x18000 / std::max(voices - 1, 1)));
        sndmixgains(v, 1.0f, gains);
        sndmixfxsend(v, 0.2f);
        sndmixstart(v);
      }
    state.ResumeTiming();
  }
  const double perblock = seconds / static_cast<double>(std::max<int64_t>(state.iterations(), 1));
  state.counters["realtime"] = perblock * kRate / 1024;
  if (!rich) g_baseline = perblock;
  if (rich && g_baseline > 0) state.counters["ratio"] = perblock / g_baseline;
  sndfxfree();
  sndmixshutdown();
  sndmemopen(nullptr, 0);
}

void OneVoiceBaseline(benchmark::State& s) { mixbench(s, 1, false); }
void ThirtyTwoVoicesCubicReverb(benchmark::State& s) { mixbench(s, 32, true); }

BENCHMARK(OneVoiceBaseline);
BENCHMARK(ThirtyTwoVoicesCubicReverb);

}  // namespace

BENCHMARK_MAIN();
