// fuzzseeds <dir>: writes the seed corpus of every fuzz target, made by the
// data writers, into <dir>/<target>/seed_<n>.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "tools/lib/fuzz_targets.h"
#include "tools/lib/tool_help.h"

// One subfolder is made per target and filled from that target's own seed list. The first failure
// ends the run with 1, leaving what was already written in place.
int main(int argc, char** argv) {
  if (Tool_Help(argc, argv, "usage: fuzzseeds <dir>\nWrites the fuzz targets' seed files into <dir>.\n")) return 0;
  if (!Tool_KnownOptions(argc, argv, 1, "fuzzseeds", "usage: fuzzseeds <dir>\n", {})) return 2;
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzzseeds <dir>\n");
    return 2;
  }
  const std::string dir = argv[1];
  ::mkdir(dir.c_str(), 0755);
  for (const tools::FuzzTarget& t : tools::fuzz_targets()) {
    const std::string sub = dir + "/" + t.name;
    // EEXIST passes so that a second run can write into the same tree.
    if (::mkdir(sub.c_str(), 0755) != 0 && errno != EEXIST) {
      std::perror(sub.c_str());
      return 1;
    }
    // Counts from 0 again for each target and ends as the number printed below: three seeds give
    // seed_0 to seed_2.
    int n = 0;
    for (const auto& seed : t.seeds()) {
      const std::string path = sub + "/seed_" + std::to_string(n++);
      FILE* f = std::fopen(path.c_str(), "wb");
      if (!f || std::fwrite(seed.data(), 1, seed.size(), f) != seed.size()) {
        std::perror(path.c_str());
        if (f) std::fclose(f);
        return 1;
      }
      std::fclose(f);
    }
    std::printf("%s: %d seeds\n", t.name, n);
  }
  return 0;
}
