// Wall-clock bounds of tests that wait on other programs and threads.  A
// bound only ends a run that went wrong; the sanitizer runs, several times
// slower, stretch every bound by CORVANE_TEST_TIME_SCALE (a whole number
// from 1 to 20; anything else counts as 1).
#pragma once

#include <cstdlib>

namespace testing_support {

inline int TimeScale() {
  const char* word = std::getenv("CORVANE_TEST_TIME_SCALE");
  const long scale = word ? std::strtol(word, nullptr, 10) : 1;
  return scale >= 1 && scale <= 20 ? static_cast<int>(scale) : 1;
}

// `seconds` stretched by the time scale.
inline int ScaledSeconds(int seconds) { return seconds * TimeScale(); }

}  // namespace testing_support
