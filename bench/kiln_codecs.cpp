// Decode throughput of each packed-block method on a 4 MB sample, next to
// memcpy of the same size.  Throughput counts unpacked bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "kiln/cmn/error.h"
#include "kiln/cmn/pack.h"
#include "tools/lib/pack_writer.h"

namespace {

constexpr size_t kSample = 4u << 20;

// Text-like data: words, numbers and some runs, compressible like game data.
const std::vector<uint8_t>& sample() {
  static const std::vector<uint8_t> s = [] {
    static const char* words[] = {"position ", "velocity ", "0.000 ", "1.250 ", "car ", "node ",
                                  "track ", "\t", "\n", "=", "texture ", "lod "};
    // The seed is fixed and the standard defines this generator's output, so the text is the same
    // in each run.
    std::mt19937 rng(5);
    std::string t;
    while (t.size() < kSample) {
      // About one word in 50 is preceded by a run of 10 to 49 spaces.
      if (rng() % 50 == 0) t.append(10 + rng() % 40, ' ');
      t += words[rng() % 12];
      if (rng() % 4 == 0) t += std::to_string(rng() % 1000);
    }
    // The last word can overshoot, so the text is cut to exactly 4194304 bytes.
    t.resize(kSample);
    return std::vector<uint8_t>(t.begin(), t.end());
  }();
  return s;
}

// Shared timing loop of the codec rows. The output buffer is sized from the packed data itself and
// allocated once, outside the loop, so only decoding is timed.
void run_decode(benchmark::State& state, const std::vector<uint8_t>& packed) {
  std::vector<uint8_t> out(PACK_unpackedsize(packed.data(), packed.size()));
  for (auto _ : state) {
    // A result of zero means that the block could not be decoded.
    uint32_t r = PACK_unpack(packed.data(), packed.size(), out.data(), out.size());
    if (!r) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * out.size());
  // Packed size over unpacked size, so smaller is better: 1 MB for the 4 MB sample would give
  // 0.25.
  state.counters["ratio"] = static_cast<double>(packed.size()) / out.size();
}

void BM_memcpy(benchmark::State& state) {
  const auto& s = sample();
  std::vector<uint8_t> out(s.size());
  for (auto _ : state) {
    std::memcpy(out.data(), s.data(), s.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * s.size());
}

void BM_lz(benchmark::State& state) {
  // Packed once and kept, since the library may call this function several times; packing stays
  // outside the timed loop here and in the rows below.
  static const auto packed = tools::pack_lz(sample().data(), sample().size());
  run_decode(state, packed);
}

void BM_huffman(benchmark::State& state) {
  static const auto packed = tools::pack_huffman(sample().data(), sample().size(), 0x30);
  run_decode(state, packed);
}

void BM_huffman_delta(benchmark::State& state) {
  // Same packer and sample as BM_huffman with only the last argument changed, so the two rows can
  // be compared directly.
  static const auto packed = tools::pack_huffman(sample().data(), sample().size(), 0x32);
  run_decode(state, packed);
}

void BM_pairs(benchmark::State& state) {
  static const auto packed = tools::pack_pairs(sample().data(), sample().size());
  run_decode(state, packed);
}

void BM_dxt1(benchmark::State& state) {
  static const auto packed = [] {
    // Two bytes a pixel: 4194304 / 2 / 1024 = 2048 rows, which makes the image as large as the
    // text sample.
    const size_t w = 1024, h = kSample / 2 / w;
    std::vector<uint16_t> img(w * h);
    std::mt19937 rng(9);
    // Red steps every 8 columns and green every 8 rows, while the low three blue bits are noise.
    // The cast drops red bits above the fifth, so at x = 320 the step 40 becomes 8 and red repeats
    // every 256 columns. A 4 by 4 block thus varies only in blue.
    for (size_t y = 0; y < h; ++y)
      for (size_t x = 0; x < w; ++x)
        img[y * w + x] = static_cast<uint16_t>(((x / 8) << 11) | ((y / 8 % 64) << 5) | (rng() & 7));
    return tools::pack_blocks(img.data(), w, h);
  }();
  run_decode(state, packed);
}

}  // namespace

BENCHMARK(BM_memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_lz)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_huffman)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_huffman_delta)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_pairs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_dxt1)->Unit(benchmark::kMillisecond);

// Written out instead of using BENCHMARK_MAIN so that the error callback is set before any
// benchmark runs.
int main(int argc, char** argv) {
  KILN_seterrorcallback(nullptr);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
