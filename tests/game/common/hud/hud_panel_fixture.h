// The panels' test fixture: a HUD folder with the built-in font, the
// batcher's output recorded item by item, and the race tick, mouse and
// front-end sounds injected.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/common/hud/hud_batch.h"
#include "game/common/hud/hud_input.h"
#include "game/common/hud/hud_layout.h"
#include "game/common/hud/hud_panel.h"
#include "tests/game/common/hud/hud_fixture.h"
#include "tools/lib/ffn_writer.h"

namespace hud_panel_test {

// Runs HUD overlays without a display, steered by the globals here and observed through the sink's
// item list. SetUp installs callbacks that read these globals at each call, so a test changes tick
// or mouse simply by assigning them between frames. Frame then draws the overlay and flushes the
// batcher into the sink, and Open and ClickCentre are built on it.
inline int32_t gTick = 0;
inline int32_t gMouseX = 0, gMouseY = 0;
// The held state a panel polls; ClickCentre leaves it alone and passes the release as an input
// event.
inline bool gMouseDown = false;
inline std::vector<int32_t> gSounds;

struct Item {
  std::string kind, text;
  std::vector<float> xyzw;
  std::vector<uint32_t> colours;
  float x = 0, y = 0;
};

class PanelSink : public HudBatchSink {
 public:
  // Splits a batch into one item per quad: quad 2 takes floats 32 to 47 and colours 8 to 11. The
  // texture is not recorded.
  void Quads(const float* xyzw, const uint32_t* colours, const float*, int32_t quads, Texture*) override {
    for (int32_t q = 0; q < quads; ++q) {
      Item it;
      it.kind = "quad";
      it.xyzw.assign(xyzw + 16 * q, xyzw + 16 * q + 16);
      it.colours.assign(colours + 4 * q, colours + 4 * q + 4);
      items.push_back(it);
    }
  }
  void Text(TextFont*, const char* text, uint32_t colour, float x, float y, float, float) override {
    Item it;
    it.kind = "text";
    it.text = text;
    it.colours = {colour};
    it.x = x, it.y = y;
    items.push_back(it);
  }
  void Line(const float* p0, uint32_t c0, const float* p1, uint32_t c1) override {
    Item it;
    it.kind = "line";
    it.xyzw.assign(p0, p0 + 4);
    it.xyzw.insert(it.xyzw.end(), p1, p1 + 4);
    it.colours = {c0, c1};
    items.push_back(it);
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> t;
    for (const Item& i : items)
      if (i.kind == "text") t.push_back(i.text);
    return t;
  }
  // Untextured quads of exactly this rectangle.
  std::vector<const Item*> QuadsAt(float x, float y, float w, float h) const {
    // The pointers lead into items and hold only until the next Frame clears it.
    std::vector<const Item*> out;
    // Compares the first corner, the second corner's x (index 4) and the third corner's y (index
    // 9), all exactly.
    for (const Item& i : items)
      if (i.kind == "quad" && i.xyzw[0] == x && i.xyzw[1] == y && i.xyzw[4] == x + w && i.xyzw[9] == y + h)
        out.push_back(&i);
    return out;
  }
  std::vector<Item> items;
};

class HudPanelTest : public HudFolderTest {
 protected:
  void SetUp() override {
    HudFolderTest::SetUp();
    ASSERT_TRUE(ffn_builtin().WriteFile((tmp_ / "hud" / "hudfont.ffn").string()));
    HudLayout_Acquire("", 0, 640, 480);
    HudBatch_Init();
    HudBatch_SetSink(&sink_);
    // The globals outlive a test, so each one starts from the same values.
    gTick = 100, gMouseX = gMouseY = 0, gMouseDown = false;
    gSounds.clear();
    HudPanelEnv env;
    env.tick = [] { return gTick; };
    env.mouse = [](int32_t* x, int32_t* y, bool* down) { *x = gMouseX, *y = gMouseY, *down = gMouseDown; };
    env.sound = [](int32_t s) { gSounds.push_back(s); };
    HudPanel_SetEnv(env);
    HOverlay_ResetSpaceLatch();
  }
  void TearDown() override {
    HudPanel_SetEnv(HudPanelEnv{});
    // The batcher must let go of sink_ before the fixture is destroyed.
    HudBatch_SetSink(nullptr);
    HudBatch_Shutdown();
    HudFolderTest::TearDown();
  }
  // One rendered frame of an overlay, recorded.
  void Frame(HOverlay* o) {
    sink_.items.clear();
    o->Draw();
    // Nothing reaches the sink until the flush; without it the draws would stay queued for a later
    // frame.
    HudBatch_Flush();
  }
  // Opens a panel and draws it until fully shown.
  void Open(HOverlay* o) {
    o->SetState(kOverlayFadingIn);
    // The limit of 10 frames turns a panel that never finishes fading into a failed assertion
    // instead of an endless loop.
    for (int i = 0; i < 10 && o->GetState() != kOverlayShown; ++i) Frame(o);
    ASSERT_EQ(o->GetState(), kOverlayShown);
  }
  // Points at the centre of a button, draws a frame and releases there.
  int32_t ClickCentre(HOverlay* panel, HButtonVisual* b) {
    int32_t x, y, w, h;
    b->GetPos(&x, &y);
    b->GetSize(&w, &h);
    // A button at 100, 50 of size 40 x 20 puts the mouse at 120, 60. The frame drawn next lets the
    // panel see the pointer there before the release arrives.
    gMouseX = x + w / 2, gMouseY = y + h / 2;
    Frame(panel);
    return panel->HandleInput(gMouseX, gMouseY, kHudMouseReleased);
  }
  PanelSink sink_;
};

}  // namespace hud_panel_test
