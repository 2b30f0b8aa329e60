// The software mixer at 22,050 Hz stereo: 32 looping voices (16-bit PCM and
// ADPCM; cubic resampling at steps from 0.5 to 2.0; reverb on) against one
// plain voice at step 1.0 measured in the same run.  The counter
// "realtime" is the fraction of real time one core spends mixing.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "sound/snd_internal.h"
#include "sound/snd_mixer.h"
#include "tools/lib/bnk_writer.h"

namespace {

constexpr int32_t kRate = 22050;
constexpr int32_t kFrames = 44100;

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
  const float gains[4] = {0.3f, 0.3f, 0, 0};
  for (int32_t v = 0; v < voices; ++v) {
    const bool isadpcm = rich && (v & 1);
    const uint8_t* data = isadpcm ? adpcm.data() : reinterpret_cast<const uint8_t*>(pcm.data());
    sndmixsetup(v, isadpcm ? 10 : 8, 1, data, nullptr, kFrames - 28, 0, kFrames - 29, 0);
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
  for (auto _ : state) {
    sndmixrun(outs, 1024);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["realtime"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * 1024 / kRate, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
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
