// cheatgen: prints the frontend's scrambled cheat-code table (the rows of
// frontend/common/cars/fe_cheats.cpp) from the plain codes of
// tools/lib/cheat_writer.h.
#include <cstdio>

#include "tools/lib/cheat_writer.h"
#include "tools/lib/tool_help.h"

int main(int argc, char** argv) {
  const char* usage =
      "usage: cheatgen\n"
      "Prints the scrambled cheat-code table rows of frontend/common/cars/fe_cheats.cpp.\n";
  if (Tool_Help(argc, argv, usage)) return 0;
  if (argc != 1) {
    std::fputs(usage, stderr);
    return 2;
  }
  std::fputs(tools::CheatWriter_RowsText(tools::CheatWriter_Rows(tools::CheatWriter_PlainCodes())).c_str(), stdout);
  return 0;
}
