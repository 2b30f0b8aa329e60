// Whole-file load of a 16 MB file through the file system (device thread,
// 8192-byte pieces, pool block) against a plain open/read()/close into a
// malloc'd buffer.  The ratio of the two times is the cost of the file
// system's queueing.  Both take wall time: the load waits while the device
// thread reads, so the calling thread's processor time would count almost
// none of it.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kiln/cmn/file.h"
#include "kiln/cmn/mem.h"
#include "kiln/pc/posix_io.h"

namespace {

constexpr size_t kSize = 16u << 20;

struct FileSetUp {
  std::string dir, path;
  FileSetUp() {
    std::string t = (std::filesystem::temp_directory_path() / "corvane_bench_XXXXXX").string();
    dir = ::mkdtemp(t.data()) ? t : std::string("/tmp");
    path = dir + "/big.bin";
    std::vector<char> data(kSize);
    for (size_t i = 0; i < kSize; ++i) data[i] = static_cast<char>(i * 131 + (i >> 12));
    std::ofstream(path, std::ios::binary).write(data.data(), static_cast<std::streamsize>(kSize));
    MEM_initramsize(64u << 20);
    FILESYS_init(256, 0, 256);
  }
  ~FileSetUp() {
    FILESYS_shutdown();
    MEM_shutdown();
    std::filesystem::remove_all(dir);
  }
};

FileSetUp& setup() {
  static FileSetUp s;
  return s;
}

void BM_FileSystemLoad(benchmark::State& state) {
  const std::string& path = setup().path;
  for (auto _ : state) {
    void* block = FILE_load(path.c_str(), 0);
    benchmark::DoNotOptimize(block);
    MEM_free(block);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kSize));
}
BENCHMARK(BM_FileSystemLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainRead(benchmark::State& state) {
  const std::string& path = setup().path;
  for (auto _ : state) {
    int fd = ::open(path.c_str(), O_RDONLY);
    char* buf = static_cast<char*>(std::malloc(kSize));
    POSIXIO_readall(fd, buf, static_cast<int64_t>(kSize), -1, nullptr);
    ::close(fd);
    benchmark::DoNotOptimize(buf);
    std::free(buf);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kSize));
}
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
