// trackgen --out DIR SHAPE [NAME]
// Writes a synthetic track "<NAME>.crp" (NAME defaults to SHAPE) with its
// ".edg" and ".jnc" side files into DIR.
#include <cstdio>
#include <cstring>
#include <string>

#include "kiln/cmn/error.h"
#include "tools/lib/trackgen.h"
#include "tools/lib/tool_help.h"

namespace {
// Prints the usage text with every shape name TrackGen_Shapes gives, so the list follows the
// generator. It returns the exit code 2, which lets main end with "return Usage()".
int Usage() {
  std::fprintf(stderr, "usage: trackgen --out DIR SHAPE [NAME]\nshapes:");
  for (const std::string& s : TrackGen_Shapes()) std::fprintf(stderr, " %s", s.c_str());
  std::fprintf(stderr, "\n");
  return 2;
}
}  // namespace

int main(int argc, char** argv) {
  if (Tool_Help(argc, argv, "usage: trackgen --out DIR SHAPE [NAME]\n")) return 0;
  if (!Tool_KnownOptions(argc, argv, 1, "trackgen", "usage: trackgen --out DIR SHAPE [NAME]\n", {{"--out", true}}))
    return 2;
  Tool_InstallErrorPrinter("trackgen");
  std::string dir, shape, name;
  for (int i = 1; i < argc; ++i) {
    // --out may stand anywhere among the words, and a later one replaces an earlier one. The other
    // words fill SHAPE, then NAME, and a third is a usage error: "A --out d B" gives shape A, name
    // B, folder d.
    if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc) {
      dir = argv[++i];
    } else if (shape.empty()) {
      shape = argv[i];
    } else if (name.empty()) {
      name = argv[i];
    } else {
      return Usage();
    }
  }
  if (dir.empty() || shape.empty()) return Usage();
  TrackGenModel model;
  if (!TrackGen_Make(shape, &model)) return 1;
  // Without NAME the model keeps the name TrackGen_Make left in it. The check comes after this
  // choice, so it covers either name before it becomes part of a file name.
  if (!name.empty()) model.name = name;
  if (!TrackGen_ValidName(model.name)) {
    std::fprintf(stderr, "trackgen: '%s' is not a plain track name\n", model.name.c_str());
    return 1;
  }
  if (!TrackGen_WriteFiles(model, dir)) return 1;
  std::printf("wrote %s/%s.crp (%zu nodes, %zu sections)\n", dir.c_str(), model.name.c_str(),
              model.nodes.size(), model.sectionCounts.size());
  return 0;
}
