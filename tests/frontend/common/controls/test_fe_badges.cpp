// Player badges and pictures: user-list entries taken apart, the chosen
// driver picture and its frames, the player picture following the user
// list, and badges that load and draw nothing without a licence.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "frontend/common/accessors/fe_accessor_kinds.h"
#include "frontend/common/base/fe_decor.h"
#include "frontend/common/base/fe_shape_cache.h"
#include "frontend/common/cars/fe_face.h"
#include "frontend/common/controls/fe_badges.h"
#include "tests/frontend/common/fe_accessor_fixture.h"
#include "tests/frontend/common/fe_draw_recorder.h"
#include "tests/frontend/common/fe_folder.h"
#include "tests/frontend/fert/fert_fixture.h"

namespace {

TEST(UserEntry, TheFirstCharacterIsAlwaysThePictureIndex) {
  // The index is the first byte less '0', held to 0..8: '9' gives 9 and is cut to 8, 'A' is far
  // above and also gives 8, a space lies below '0' and gives 0. The byte 0xFF must count as large,
  // not as a negative char, to give 8. That literal is split because "\xffA" would read the A as
  // another hex digit. A name loses its first character even when it is no digit, and an empty
  // entry gives an empty name and 0.
  const struct {
    const char* entry;
    const char* name;
    int32_t index;
  } cases[] = {{"3Bob", "Bob", 3}, {"Anna", "nna", 8}, {"0Zed", "Zed", 0}, {" Al", "Al", 0},
               {"9Max", "Max", 8}, {"8", "", 8},       {"", "", 0},        {"\xff" "Ann", "Ann", 8}};
  for (const auto& c : cases) {
    const FEUserEntry e = FEUserEntry_Parse(c.entry);
    EXPECT_EQ(e.name, c.name) << c.entry;
    EXPECT_EQ(e.index, c.index) << c.entry;
  }
}

class BadgeTest : public fert_test::Runtime, protected FEFolder {
 protected:
  void SetUp() override {
    Runtime::SetUp();
    MakeFolder();
    AccessorRegistry_Create();
    FEShapeCache_Init();
    FEDraw_Init();
    FEDraw_SetSink(&rec_);
    FEDraw_BeginFrame();
    // The selection is shared by the driver pictures and lives outside them, so a choice made in
    // one test would otherwise carry over into the next.
    FEPlayerDriverPicture_SetSelected(kFEDriverPictureNone);
  }
  void TearDown() override {
    // The recorder is detached before drawing shuts down; the rest is then undone in the reverse
    // order of SetUp.
    FEDraw_SetSink(nullptr);
    FEDraw_Shutdown();
    FEShapeCache_Shutdown();
    AccessorRegistry_Destroy();
    FreeFolder();
    Runtime::TearDown();
  }
  // A control 40 x 30 at (10, 20) with one data part.
  template <class T>
  std::unique_ptr<T> Make(std::vector<tools::FeAttr> data = {}) {
    auto c = std::make_unique<T>();
    tools::FeTemplate t{"T", "d", {{"pos", "10,20"}, {"size", "40,30"}}, {}, {{"normal", {}}}};
    // Without attributes the template gets no "data" part at all, rather than an empty one.
    if (!data.empty()) t.parts.push_back({"data", "DATA", std::move(data)});
    fert_test::Build(c.get(), t, {{"name", "ID_C", ""}});
    c->ReadAttributes();
    return c;
  }
  std::vector<fe_draw_test::RecordedQuad> Drawn(FERT::Control* c) {
    rec_.runs.clear();
    FEDraw_BeginFrame();
    // Drawn at offset (0, 0), so the quads come out at the control's own position and can be
    // compared with Primitive's.
    c->Draw({0, 0});
    FEDraw_Flush();
    return rec_.Quads();
  }
  // A plain function pointer takes only lambdas without captures, so callers write their
  // coordinates as constants.
  std::vector<fe_draw_test::RecordedQuad> Primitive(void (*draw)()) {
    rec_.runs.clear();
    FEDraw_BeginFrame();
    draw();
    FEDraw_Flush();
    return rec_.Quads();
  }
  // Exact and in drawing order: x, y and colour of the four corners must match. Depth and the
  // fourth coordinate are not compared.
  static bool Same(const std::vector<fe_draw_test::RecordedQuad>& a, const std::vector<fe_draw_test::RecordedQuad>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      for (int v = 0; v < 4; ++v)
        if (a[i].xyzw[v][0] != b[i].xyzw[v][0] || a[i].xyzw[v][1] != b[i].xyzw[v][1] ||
            a[i].colours[v] != b[i].colours[v])
          return false;
    return true;
  }
  fe_draw_test::Recorder rec_;
};

// Clicking a picture chooses it at once: it gets the raised frame, the
// other its drop shadow back.
TEST_F(BadgeTest, TheChosenDriverPictureIsFramedAndTheOthersShadowed) {
  auto two = Make<FEPlayerDriverPicture>({{"ournumber", "2", "INT"}});
  auto five = Make<FEPlayerDriverPicture>({{"ournumber", "5", "INT"}});
  EXPECT_EQ(two->GetNumber(), 2);
  // The rectangle repeats the position and size that Make gives a control.
  const auto raised = Primitive([] { FEDraw_RaisedFrame(10, 20, 40, 30, 255, 5); });
  const auto shadow = Primitive([] { FEDraw_DropShadow(10, 20, 40, 30, 255, 4, 4); });
  // Two empty lists count as the same, so without these checks the comparisons below could pass
  // with nothing drawn.
  ASSERT_FALSE(raised.empty());
  ASSERT_FALSE(shadow.empty());
  EXPECT_TRUE(Same(Drawn(two.get()), shadow));  // none chosen yet
  // Both pictures cover the same rectangle, but the event goes straight to one, so the other can
  // only change through the shared selection.
  EXPECT_TRUE(five->OnMouseUp(FERT::MouseButtonEvent(8, 0, 20, 30)));
  EXPECT_EQ(FEPlayerDriverPicture_GetSelected(), 5);
  EXPECT_TRUE(Same(Drawn(five.get()), raised));
  EXPECT_TRUE(Same(Drawn(two.get()), shadow));
  EXPECT_TRUE(two->OnMouseUp(FERT::MouseButtonEvent(8, 0, 20, 30)));
  EXPECT_TRUE(Same(Drawn(two.get()), raised));
  EXPECT_TRUE(Same(Drawn(five.get()), shadow));
}

// The face follows the user list's current entry; an empty list shows
// "leader".  Badges without a licence load nothing and draw nothing.
TEST_F(BadgeTest, ThePictureFollowsTheUserListAndBadgesStayEmpty) {
  FESpecialUserListCharVectAccessor users("UserList.UserList", 0, true, 10, nullptr, nullptr);
  auto picture = Make<FEPlayerPicture>();
  picture->OnInUse();
  picture->Update();
  ASSERT_NE(picture->GetFace(), nullptr);
  EXPECT_EQ(picture->GetFace()->PictureName(), "leader");
  users.AddString("Anna", true);
  users.AddString("3Bob", true);
  users.SetIndex(0);
  testing_support::clear_warnings();
  picture->Update();
  EXPECT_EQ(picture->GetFace()->PictureName(), "nna");
  users.SetIndex(1);
  picture->Update();
  EXPECT_EQ(picture->GetFace()->PictureName(), "Bob");
  picture->OnNotInUse();
  EXPECT_EQ(picture->GetFace(), nullptr);

  for (FEControl* badge : std::initializer_list<FEControl*>{new FEPlayerBadge, new FEMiniPlayerBadge}) {
    // Each badge is owned from the start of its own pass and freed at the end of it.
    std::unique_ptr<FEControl> owned(badge);
    fert_test::Build(badge, {"T", "d", {{"pos", "0,0"}, {"size", "250,140"}}, {}, {{"normal", {}}}}, {});
    badge->OnInUse();
    for (const char* sheet : {"%slicense.fsh", "%sLicenseShadow.fsh"})
      EXPECT_EQ(FEShapeCache_References(sheet), 0) << sheet;
    EXPECT_TRUE(Drawn(badge).empty());
    EXPECT_TRUE(rec_.Texts().empty());
    badge->OnNotInUse();
  }
}

}  // namespace
