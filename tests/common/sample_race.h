// Test support: a sample data folder a whole race runs from.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/lib/car_writer.h"
#include "tools/lib/sky_writer.h"
#include "tools/lib/save_bytes.h"

namespace testing_support {

// Writes the sample data set (reference car, stadium track, HUD, sounds)
// with a plain sky (the sample sky's pale blue clear colour and horizon, no
// dome: a dome over the whole screen is slow on the software driver) into
// `dir` and points its install entry 25 at the rendering drivers of
// this build.  False when the data cannot be written or install.txt is
// short.
inline bool WriteSampleRaceFolder(const std::string& dir) {
  if (!tools::WriteSampleDataFolder(dir)) return false;
  const std::string sky = dir + "/tracks/Sky/stadium";
  std::filesystem::create_directories(dir + "/tracks/Sky");
  const std::string none = "# A plain sky: the clear colour and the horizon only.\n";
  if (!TOOLS_savebytes(sky + ".bin", tools::SkyWriter_Build(tools::SkyWriter_SampleConfig())) ||
      !TOOLS_savebytes(sky + ".txt", std::vector<uint8_t>(none.begin(), none.end())) ||
      !TOOLS_savebytes(sky + ".fsh", tools::SkyWriter_SampleBank()))
    return false;
  const std::string install = dir + "/install.txt";
  std::vector<std::string> lines;
  {
    std::ifstream in(install);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
  }
  if (lines.size() < 49) return false;
  lines[25] = std::string("25 ") + CORVANE_BINARY_DIR + "/drivers/";
  std::ofstream out(install);
  for (const std::string& l : lines) out << l << "\r\n";
  return static_cast<bool>(out);
}

}  // namespace testing_support
