// The frontend application as the program's spine runs it.
//
// STAND-IN: FEApplication::Run; the frontend is built later.  Run writes no records and answers
// 1 (the player quits), so with FE not 0 the program starts, finds nothing
// to race and shuts down; races run with FE=0.  The in-race options screen
// ("options") answers 0 with an empty block.
#pragma once

#include <cstdint>
#include <vector>

class FEApplication {
 public:
  FEApplication();
  ~FEApplication();
  // Runs the frontend from the named screen; records go to `records`
  // (ended by a 0 word).  1 when the player quits.
  int32_t Run(const char* screen, std::vector<uint32_t>& records, int32_t flag);
};
