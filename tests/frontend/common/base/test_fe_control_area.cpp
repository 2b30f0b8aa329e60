// Control sub-areas: bound to a part's "pos" and "size", left and top edges
// inside, right and bottom outside; areas of missing parts.
#include "frontend/common/base/fe_control_area.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/frontend/fert/fert_fixture.h"

namespace {

using tools::FePart;
using tools::FeTemplate;

// The fixture's one control is 200 by 100 and has three parts: an ordinary one, one with a long
// name, and one whose "pos" is not a point. The tests bind areas to these by name.
class ControlArea : public fert_test::Runtime {
 protected:
  void SetUp() override {
    Runtime::SetUp();
    // "data" gives its "pos" the type INT but its "size" the type POINT, so an area on it can bind
    // one half and not the other.
    fert_test::Build(&control_, {"T", "d", {{"size", "200,100"}},
                                 {{"thumb", "RECT", {{"pos", "10,5"}, {"size", "20,8"}}},
                                  {longName_, "RECT", {{"pos", "1,2"}, {"size", "3,4"}}},
                                  {"data", "DATA", {{"pos", "1,1", "INT"}, {"size", "7,7", "POINT"}}}},
                                 {}});
  }
  // The unique_ptr takes over the raw pointer from FEControlArea_Create. It holds null when
  // mustExist is true and the part is missing, so a caller that asks for that must check it first.
  std::unique_ptr<FEControlArea> Area(const std::string& part, bool mustExist = false) {
    return std::unique_ptr<FEControlArea>(FEControlArea_Create(&control_, part.c_str(), mustExist));
  }
  // Longer than the 34 characters a fixed 40-byte name would take.
  const std::string longName_ = "a_part_name_of_fifty_characters_xxxxxxxxxxxxxxxxxx";
  FERT::Control control_;
};

// The thumb is at 10,5 and 20 by 8, in a control at 100,100. It covers x 110 to 129 and y 105 to
// 112, so 130 and 113 are the first values outside.
TEST_F(ControlArea, HitsInsideTheLeftAndTopEdgesOnly) {
  auto area = Area("thumb");
  const FERT::Rect origin{100, 100, 300, 200};
  struct Case {
    int32_t x, y;
    bool hit;
  } cases[] = {
      {110, 105, true}, {129, 112, true}, {130, 105, false}, {110, 113, false}, {109, 105, false}, {110, 104, false},
  };
  for (const Case& c : cases) EXPECT_EQ(area->HitTest(origin, c.x, c.y), c.hit) << c.x << "," << c.y;
  EXPECT_EQ(area->GetX({100, 100}), 110);
  EXPECT_EQ(area->GetY({100, 100}), 105);
  EXPECT_EQ(area->GetRight({100, 100}), 130);
  EXPECT_EQ(area->GetBottom({100, 100}), 113);
  EXPECT_EQ(area->GetWidth(), 20);
  EXPECT_EQ(area->GetHeight(), 8);
}

TEST_F(ControlArea, SettersWriteThePartsRawText) {
  auto area = Area("thumb");
  // SetX takes a position in the same space as the origin: 150 - 100 = 50 goes into "pos", and its
  // y half keeps the 5.
  area->SetX(150, {100, 0});
  area->SetWidth(33);
  area->SetHeight(44);
  EXPECT_EQ(control_.FindAttribute("thumb.pos")->RawText(), "50,5");
  EXPECT_EQ(control_.FindAttribute("thumb.size")->RawText(), "33,44");
  control_.Refresh();  // the values survive a refresh
  EXPECT_EQ(area->GetX({0, 0}), 50);
  EXPECT_EQ(area->GetWidth(), 33);
  EXPECT_EQ(area->GetHeight(), 44);
}

TEST_F(ControlArea, MissingAndUnusualParts) {
  struct Case {
    std::string part;
    bool mustExist, made, usable;
    int32_t x, width;  // at origin (1000, 0)
  } cases[] = {
      {"ghost", true, false, false, 0, 0},
      {"ghost", false, true, false, 1000, 0},  // reads 0, hits nothing
      {longName_, true, true, true, 1001, 3},
      {"data", true, true, false, 1000, 7},  // "pos" is no point: only the size binds
  };
  for (const Case& c : cases) {
    auto area = Area(c.part, c.mustExist);
    ASSERT_EQ(area != nullptr, c.made) << c.part;
    if (!area) continue;
    EXPECT_EQ(area->Usable(), c.usable) << c.part;
    EXPECT_EQ(area->GetX({1000, 0}), c.x) << c.part;
    EXPECT_EQ(area->GetWidth(), c.width) << c.part;
    // The point is (1, 2) from the origin, the long-named part's top-left corner. It would also
    // lie within the 7 by 7 of "data" at 0,0, so the miss there shows that a size without a
    // position hits nothing.
    EXPECT_EQ(area->HitTest({1000, 0, 0, 0}, 1001, 2), c.usable) << c.part;
    area->SetX(5, {0, 0});  // changes nothing that is missing
    area->SetWidth(9);
  }
}

}  // namespace
