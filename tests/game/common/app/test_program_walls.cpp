// The whole program racing the sample's farmland circuit without the
// frontend (FE=0, LOCKSIM=1), its car driven by a control script that
// follows the road, then steers off it into a wall: toward the infield (the
// inner wall) and away from it (the outer wall), at a glancing angle and
// nearly head on.  Every tick the car stays inside the walls: it is stopped
// or turned along them, and never ends up on the infield or beyond.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/common/program_folder.h"
#include "tests/common/run_program.h"
#include "tests/common/sample_race.h"
#include "tests/common/temp_dir.h"
#include "tests/common/wall_time.h"
#include "tools/lib/trackgen.h"

namespace fs = std::filesystem;

namespace {

// The car's ground position at each tick of the state hashes ("tick T ...
// at X0 Z0 ..."; the first pair is the local car's).
struct Place {
  int tick;
  double x, z;
};
std::vector<Place> Places(const fs::path& hashes) {
  std::vector<Place> out;
  std::ifstream in(hashes);
  for (std::string line; std::getline(in, line);) {
    const size_t at = line.find(" at ");
    Place p{};
    if (std::sscanf(line.c_str(), "tick %d", &p.tick) != 1 || at == std::string::npos) continue;
    std::istringstream r(line.substr(at + 4));
    if (r >> p.x >> p.z) out.push_back(p);
  }
  return out;
}

// The plan distance from (x, z) to the circuit's centre line (its path
// nodes, a closed loop).
double FromCentreLine(const std::vector<SimPathNode>& nodes, double x, double z) {
  double best = 1e30;
  for (size_t i = 0; i < nodes.size(); ++i) {
    const Vec3& a = nodes[i].position;
    const Vec3& b = nodes[(i + 1) % nodes.size()].position;
    const double dx = b.x - a.x, dz = b.z - a.z, len = dx * dx + dz * dz;
    const double t = len > 0 ? std::clamp(((x - a.x) * dx + (z - a.z) * dz) / len, 0.0, 1.0) : 0.0;
    best = std::min(best, std::hypot(x - (a.x + t * dx), z - (a.z + t * dz)));
  }
  return best;
}

}  // namespace

TEST(ProgramWalls, ACarDrivenIntoAWallStaysInsideIt) {
  TrackGenModel farmland;
  ASSERT_TRUE(TrackGen_Make("farmland", &farmland));
  constexpr double kWall = TrackGenModel::kWallOffset;
  // From tick 1000 (on the first straight, at up to 50 m/s) the wheel is
  // turned full over for `turn` ticks, then held at `hold`, full throttle:
  // left (negative) is the infield's side.
  const struct {
    const char* name;
    int steer, turn, hold;
  } cases[] = {
      {"into the infield's wall, glancing", -40, 300, -40},
      {"into the infield's wall, nearly head on", -63, 24, 0},
      {"into the outer wall, nearly head on", 63, 24, 0},
      {"into the infield's wall, spun round", -63, 150, 63},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const testing_support::TempDir folder("walls");
    const fs::path dir = folder.path();
    ASSERT_TRUE(testing_support::WriteSampleRaceFolder(folder.str()));
    std::ofstream(dir / "drive.ctl") << "0 follow 50\n"
                                     << "1000 frame " << c.steer << " 127 0\n"
                                     << 1000 + c.turn << " frame " << c.hold << " 127 0\n"
                                     << "1600 exit\n";
    std::string out;
    int status = -1;
    {
      testing_support::ProgramFolder in(dir);
      status = testing_support::run_program(
          "corvane",
          "FE=0 TRACK_NAME=farmland NUMCARS=1 LOCKSIM=1 DAMAGE=1 DRIVER=record CONTROLSCRIPT=drive.ctl "
          "STATEHASHES=drive.hashes",
          &out, testing_support::ScaledSeconds(120));
    }
    ASSERT_EQ(status, 0) << out;
    const std::vector<Place> places = Places(dir / "drive.hashes");
    ASSERT_GE(places.size(), 1500u) << out;
    double widest = 0;
    int widestTick = 0;
    for (const Place& p : places) {
      const double d = FromCentreLine(farmland.nodes, p.x, p.z);
      if (d > widest) widest = d, widestTick = p.tick;
    }
    // The car (1.8 m wide) met the wall: its middle came within a metre of
    // it, and never crossed it.
    EXPECT_GT(widest, kWall - 1.0) << "the car never reached the wall";
    EXPECT_LT(widest, kWall) << "at tick " << widestTick << " the car stood " << widest
                             << " m from the centre line, beyond the wall";
  }
}
