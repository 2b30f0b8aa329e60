// Test support: a sample data folder a whole race runs from.
#pragma once

#include <fstream>
#include <string>
#include <vector>

#include "tools/lib/car_writer.h"

namespace testing_support {

// Writes the sample data set (reference car, stadium track, HUD, sounds)
// into `dir` and points its install entry 25 at the rendering drivers of
// this build.  False when the data cannot be written or install.txt is
// short.
inline bool WriteSampleRaceFolder(const std::string& dir) {
  if (!tools::WriteSampleDataFolder(dir)) return false;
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
