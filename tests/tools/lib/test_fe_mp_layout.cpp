// The multiplayer screens' sample pages: every box the player types into
// has a caption standing just above it, at its left edge, that says what
// goes there.
#include "tools/lib/fe_mp_layout.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

std::string Value(const tools::FeInstance& c, const char* key) {
  for (const tools::ParamEntry& v : c.values)
    if (v.key == key) return v.value;
  return "";
}

struct XY {
  int32_t x = -1, y = -1;
};
XY Pos(const tools::FeInstance& c) {
  const std::string pos = Value(c, "pos");
  const size_t comma = pos.find(',');
  if (comma == std::string::npos) return {};
  return {std::atoi(pos.c_str()), std::atoi(pos.c_str() + comma + 1)};
}

bool TakesTyping(const std::string& id) {
  return id == "VLX5.INPUTBOX" || id == "VLX5.CHARVECTACCESSORINPUTBOX";
}

TEST(FEMpSample, EveryTextBoxHasItsCaptionJustAboveIt) {
  int32_t boxes = 0;
  for (const tools::FeSampleLayout& page : tools::FEMpLayout_Layouts()) {
    for (const tools::FeInstance& box : page.layout.controls) {
      if (!TakesTyping(box.id)) continue;
      ++boxes;
      const XY at = Pos(box);
      bool captioned = false;
      for (const tools::FeInstance& label : page.layout.controls) {
        const XY l = Pos(label);
        captioned = captioned || (label.id == "VLX5.MENULABEL" && !Value(label, "caption").empty() && l.x == at.x &&
                                  l.y < at.y && l.y >= at.y - 24);
      }
      EXPECT_TRUE(captioned) << page.file << ": " << box.name << " has no caption above it";
    }
  }
  EXPECT_GE(boxes, 3);  // the address, the new game's name, the number to dial
}

}  // namespace
