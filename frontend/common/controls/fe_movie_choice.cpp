// Which movie a movie box plays; see fe_movie_choice.h.
#include "frontend/common/controls/fe_movie_choice.h"

#include <cstring>

#include "frontend/common/accessors/fe_chronicle.h"
#include "frontend/common/cars/fe_career.h"

namespace {
// Indexed by demo index. The bound comes from kDemoLoopLast, so raising that constant without
// adding a name leaves a null entry.
constexpr const char* kDemoMovies[kDemoLoopLast + 1] = {"ch6", "er1pc-av", "er2pc-av", "er3pc-av", "er4pc-av"};
constexpr const char* kOpeningMovie = "er1pc-av";
}  // namespace

// Tests the highest threshold first, so the three must ascend: with {2, 4, 6} a progress of 5
// fails 6, passes 4 and gives 3.
int32_t MovieChoice_HighestDemoIndex(int32_t progress, const int32_t thresholds[3], bool playerFlag) {
  if (progress >= thresholds[2]) return 4;
  if (progress >= thresholds[1]) return 3;
  if (progress >= thresholds[0]) return 2;
  return playerFlag ? 1 : 0;
}

int32_t MovieChoice_CareerHighestDemoIndex() {
  // The thresholds would come from the tournament records; there are none.
  const int32_t thresholds[3] = {Career_GetTournamentCount(), Career_GetTournamentCount(),
                                 Career_GetTournamentCount()};
  // With three equal thresholds the answer is either 4 or, below them, 0; 1, 2 and 3 do not occur
  // here.
  return MovieChoice_HighestDemoIndex(Career_GetYear(), thresholds, false);
}

int32_t MovieChoice_ClampDemoIndex(int32_t index, int32_t highest) {
  // Out of range goes to 0 rather than to the nearest end, which makes the loop wrap: with highest
  // 4, index 5 gives 0.
  return index < 0 || index > highest ? 0 : index;
}

const char* MovieChoice_DemoMovie(int32_t index) {
  return index >= 0 && index <= kDemoLoopLast ? kDemoMovies[index] : kDemoMovies[0];
}

std::string MovieChoice_ForSource(const char* source, int32_t demoIndex) {
  // The null tests let a missing source fall through to the opening movie.
  if (source && std::strcmp(source, "demoloop") == 0) return MovieChoice_DemoMovie(demoIndex);
  if (source && std::strcmp(source, "chronicle") == 0) return Chronicle_GetMediaMovie();
  if (source && std::strcmp(source, "chroniclemain") == 0) return Chronicle_GetMainMovieName();
  return kOpeningMovie;
}
