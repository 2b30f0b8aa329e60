// listgen --out <folder>: writes the sample frontend list files "vlx5.car",
// "vlx5.trk", "vlx5.per" and "vlx5.trn" (tools/lib/list_writer.h) into the
// folder.
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/lib/list_writer.h"
#include "tools/lib/tool_help.h"

// Checks the arguments, then passes the folder to ListWriter_WriteFolder; exits with 2 for bad
// usage, 1 when the write fails and 0 on success or after help.
int main(int argc, char** argv) {
  const char* usage =
      "usage: listgen --out <folder>\n"
      "Writes the sample list files vlx5.car, vlx5.trk, vlx5.per and vlx5.trn into <folder>.\n";
  if (Tool_Help(argc, argv, usage)) return 0;
  if (!Tool_KnownOptions(argc, argv, 1, "listgen", usage, {{"--out", true}})) return 2;
  std::string out;
  for (int i = 1; i < argc; ++i) {
    // The bound keeps argv[++i] inside the arguments, so a trailing --out takes the else branch;
    // with "--out a --out b" the last folder, b, wins.
    if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc) {
      out = argv[++i];
    } else {
      std::fputs(usage, stderr);
      return 2;
    }
  }
  // Still empty when the loop met no --out, or when its value was an empty string.
  if (out.empty()) {
    std::fputs(usage, stderr);
    return 2;
  }
  Tool_InstallErrorPrinter("listgen");
  if (!tools::ListWriter_WriteFolder(out)) {
    std::fprintf(stderr, "listgen: could not write %s\n", out.c_str());
    return 1;
  }
  std::printf("list files written to %s\n", out.c_str());
  return 0;
}
