// The sample layout's window drawn on the software driver through the draw
// list: the buttons' face colour, the hover frame after a move onto a
// button, and the caption's pixels inside its text part's box; the
// application's screenshot key on that display.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "frontend/common/app/fe_application.h"
#include "frontend/common/base/fe_draw.h"
#include "frontend/common/base/fe_heap.h"
#include "frontend/common/base/fe_resource_cache.h"
#include "frontend/common/base/fe_shape_cache.h"
#include "frontend/common/controls/fe_parts.h"
#include "frontend/fert/catalogue.h"
#include "frontend/fert/symbols.h"
#include "frontend/fert/window.h"
#include "game/common/render/render_context.h"
#include "kiln/cmn/drawwin.h"
#include "library/bmgl2/include/camera.h"
#include "tests/frontend/fe_page_fixture.h"
#include "tools/lib/fe_layout_writer.h"

namespace {

// The sample's button class here: "hover" while the pointer is on it.
class HoverButton : public FERT::Control {
 public:
  bool OnMouseEnter(const FERT::Event&) override { return Show("hover"); }
  bool OnMouseLeave(const FERT::Event&) override { return Show("normal"); }

 private:
  bool Show(const char* state) {
    for (int32_t i = 0; i < GetStateCount(); ++i)
      if (GetStateAt(i)->GetName() == state) SetState(i);
    return true;
  }
};

class WindowFrameTest : public FEPageTest {
 protected:
  // The sample templates' colours.
  static constexpr uint32_t kFace = 0x204080, kHover = 0xe0c020, kCaption = 0xffffff;

  WindowFrameTest() : FEPageTest(Options()) {}
  static FEPageOptions Options() {
    FEPageOptions o;
    o.samples = kFEPageLayouts;
    o.factories = o.runtime = true;
    o.controls = false;
    o.clearErrors = o.clearWarnings = false;
    return o;
  }
  void StartControls() override {
    ControlFactory_Register("VLX5.Button", [](const char*) -> FERT::Control* { return new HoverButton; });
  }
  void StartRuntime() override {
    window_ = std::make_unique<FERT::Window>();
    window_->LoadLayout("sample.lay");
  }
  void StopRuntime() override { window_.reset(); }
  void Frame() {
    CaptureFrame(camera_.get(), kBackground, [&] { window_->Draw({0, 0}); });
  }
  // Caption-coloured pixels inside and outside a box, over a button's area.
  void CountCaption(const FERT::Rect& area, const FERT::Rect& box, int* inside, int* outside) const {
    *inside = *outside = 0;
    for (int y = area.top; y < area.bottom; ++y)
      for (int x = area.left; x < area.right; ++x) {
        if (!Near(At(x, y), kCaption, 40)) continue;
        const bool in = x >= box.left && x < box.right && y >= box.top && y < box.bottom;
        ++*(in ? inside : outside);
      }
  }

  std::unique_ptr<FERT::Window> window_;
};

TEST_F(WindowFrameTest, FaceHoverAndCaption) {
  ASSERT_EQ(window_->GetChildCount(), 5);
  FERT::Control* a = window_->GetChildAt(0);
  Frame();
  // A's face, where no caption is; B's face where A does not cover it; the
  // background beside them.
  EXPECT_TRUE(Near(At(103, 136), kFace)) << std::hex << At(103, 136);
  EXPECT_TRUE(Near(At(270, 150), kFace)) << std::hex << At(270, 150);
  EXPECT_TRUE(Near(At(60, 60), kBackground & 0xFFFFFF)) << std::hex << At(60, 60);
  // A is in front where A and B overlap: its face, not B's caption.
  EXPECT_TRUE(Near(At(215, 135), kFace)) << std::hex << At(215, 135);

  // The caption lies inside its text part's box, moved by the button's pos.
  FERT::Part* caption = a->GetPartAt(a->FindPart("caption"));
  ASSERT_NE(caption, nullptr);
  const FERT::Rect b = caption->GetBounds();
  ASSERT_GT(b.right, b.left);
  // The part's box is the text's measured width and height at the part's
  // place; the glyphs sit below its top by the font's own top offset.
  float left = 0, top = 0, width = 0, height = 0;
  FEDraw_Sink()->MeasureText(static_cast<FETextPart*>(caption)->GetFont(), "Start", &left, &top, &width, &height);
  ASSERT_GE(top, 0.0f);
  ASSERT_EQ(int(width), b.right - b.left);
  const int drop = int(top + 0.5f);
  const FERT::Rect box{100 + b.left, 100 + b.top, 100 + b.right, 100 + b.bottom + drop};
  int inside = 0, outside = 0;
  CountCaption({100, 100, 220, 140}, box, &inside, &outside);
  EXPECT_GT(inside, 10);
  EXPECT_EQ(outside, 0);
  // The pointer onto A: the hover frame inside its face.
  window_->HandleEvent(FERT::MouseMoveEvent(110, 110));
  Frame();
  EXPECT_TRUE(Near(At(103, 136), kHover)) << std::hex << At(103, 136);
  EXPECT_TRUE(Near(At(101, 101), kFace)) << std::hex << At(101, 101);  // the face's edge stays
  EXPECT_TRUE(Near(At(270, 150), kFace)) << std::hex << At(270, 150);  // B is not hovered
  CountCaption({100, 100, 220, 140}, box, &inside, &outside);
  EXPECT_GT(inside, 10);
  EXPECT_EQ(outside, 0);
}

// The frontend's "=" key saves the shown page as a numbered screenshot of
// the save folder: never over an existing file, and the count goes on past
// the number used, so a screenshot removed in between is not written again.
TEST_F(WindowFrameTest, EqualsKeySavesNumberedScreenshotsThatNeverOverwrite) {
  Write("save", "VLX0.tga", {1, 2, 3});
  Write("save", "VLX1.tga", {4, 5, 6});
  auto bytes = [this](const char* name) {
    std::ifstream f(Abs("save", name), std::ios::binary);
    return std::vector<uint8_t>{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
  };
  CaptureFrame(camera_.get(), kBackground, [] {});  // a page to save
  FEApplication app;
  const FERT::KeyPressEvent equals(61);
  EXPECT_FALSE(app.HandleEvent(equals));  // the key goes on to others
  EXPECT_GT(bytes("VLX2.tga").size(), 18u);  // a TGA header and pixels
  std::filesystem::remove(Abs("save", "VLX2.tga"));
  app.HandleEvent(equals);
  EXPECT_FALSE(std::filesystem::exists(Abs("save", "VLX2.tga")));
  EXPECT_GT(bytes("VLX3.tga").size(), 18u);
  EXPECT_EQ(bytes("VLX0.tga"), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(bytes("VLX1.tga"), (std::vector<uint8_t>{4, 5, 6}));
}

}  // namespace
