// Which movie a movie box plays, by its other source ("data.othersource"):
// the demo loop of era movies, the career opening, the chronicle's movies.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>

constexpr int32_t kDemoLoopLast = 4;

// The highest demo index allowed: 4, 3 or 2 once the progress value reaches
// the third, second or first threshold, else 1 with the player flag and 0
// without.
int32_t MovieChoice_HighestDemoIndex(int32_t progress, const int32_t thresholds[3], bool playerFlag);
// The same for this career: the progress is the career year and the
// thresholds are the tournament counts the career answers (all 0), so every
// era movie plays.
int32_t MovieChoice_CareerHighestDemoIndex();
// An index above the highest allowed starts again at 0.
int32_t MovieChoice_ClampDemoIndex(int32_t index, int32_t highest);
// "ch6" for 0, "er1pc-av" .. "er4pc-av" for 1 .. 4.
const char* MovieChoice_DemoMovie(int32_t index);
// The movie a box of that source opens: "demoloop" the demo movie of index
// `demoIndex`, "chronicle" the chronicle's media movie, "chroniclemain" the
// current page's main movie, "careerfirst" and anything else "er1pc-av".
std::string MovieChoice_ForSource(const char* source, int32_t demoIndex);
