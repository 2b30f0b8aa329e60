// The game's own reading of a player profile, for the tools: the frontend's
// save modules and accessors made as a frontend run makes them (the data
// areas' accessors, and the scroll accessors the list controls of the data
// folder's pages make), over the parts table of a data folder, then the
// profile read and applied by the game's profile reader (FEProfiles_Apply).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

struct SavCheckResult {
  bool taken = false;     // the game's reader took the profile
  uint64_t warnings = 0;  // warnings it printed while reading
  int32_t errors = 0;     // errors it reported while reading
  int32_t parts = 0;      // rows of the parts table the cars were read over
};

// Reads the profile as the game would in the data folder `dataDir` (its
// install.txt when there is one; the parts table "vlx5.prt" of its lists
// folder: without one, a car that names a part is refused).  The reader's
// own errors and warnings are printed as they come (errors through the
// error callback in force) and counted.  The frontend state it makes is
// freed again.
SavCheckResult SavCheck_GameReads(const std::vector<uint8_t>& bytes, const std::string& dataDir);

}  // namespace tools
