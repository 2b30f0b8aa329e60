// The display open's library sends on the recording driver, and texture
// naming, sharing and binding.
#include <vector>

#include "kiln/cmn/dtex.h"
#include "kiln/pc/quarry_display.h"
#include "library/bmgl2/include/display.h"
#include "tests/library/bmgl2/bmgl_fixture.h"

namespace {

using DisplayLib = BmglTest;
using Calls_t = std::vector<std::string>;

Calls_t After(const Calls_t& calls, const std::string& marker) {
  for (size_t i = 0; i < calls.size(); ++i)
    if (calls[i] == marker) return Calls_t(calls.begin() + i + 1, calls.end());
  return {};
}

TEST_F(DisplayLib, OpenSendsCacheStagesTableAndModeStatesInOrder) {
  RecordTo();
  BMGL_installdisplay();
  DisplayDevice_SetDriver("record", 0);
  {
    RenderSystem system;
    FullScreenDisplay display(&system);
    EXPECT_EQ(RenderControl::Current(), display.Context());
    ASSERT_TRUE(display.Open());
    ASSERT_NE(TextureManager::Current(), nullptr);
    const Calls_t sends = After(Calls(), "window 2");
    Calls_t want = {"setstate 65 0", "setstate 66 0",
                    // render-state cache
                    "setstate 40 3", "setstate 4 1", "setstate 9 0", "setstate 21 0",
                    "setstate 14 0", "setstate 22 0", "setstate 23 " + F(0.99998474f),
                    "setstate 15 4294967295", "setstate 60 0", "setstate 57 1",
                    "setstate 67 " + F(1.0f),
                    // texture stages, stage 0 then 1 per entry
                    "setstate 5 0", "setstate 65541 0", "setstate 7 1", "setstate 65543 1",
                    "setstate 12 0", "setstate 65548 0", "setstate 11 0", "setstate 65547 0",
                    "setstate 8 " + F(0.25f), "setstate 65544 " + F(0.25f), "setstate 65 0",
                    "setstate 65601 0", "setstate 66 0", "setstate 65602 0",
                    // mode configuration, state table, mode states
                    "setstate 63 ptr", "about", "getstate 6", "setstate 6 1",
                    "setstate 10 2", "setstate 56 0", "setstate 2 0", "setstate 24 0",
                    "setstate 41 8", "setstate 65577 0", "setstate 42 0"};
    // The default text font (its texel test) follows.
    EXPECT_EQ(Calls_t(sends.begin(), sends.begin() + static_cast<std::ptrdiff_t>(std::min(sends.size(), want.size()))),
              want);
    // The state-block call behind GRAPH_applystateblock reaches the table.
    ClearCalls();
    const int32_t block[6] = {1, 2, 0, 1, 0, 0};
    GRAPH_applystateblock(block);
    EXPECT_EQ(Calls(), (Calls_t{"setstate 2 1"}));
    // A mode change re-sends the cache without cull and bias.
    ClearCalls();
    ASSERT_TRUE(display.SetMode(2));
    const Calls_t mc = Calls();
    EXPECT_EQ(std::count(mc.begin(), mc.end(), "setstate 2 1"), 1);  // from the table
    EXPECT_EQ(std::count(mc.begin(), mc.end(), "setstate 40 3"), 1);
  }
  EXPECT_EQ(RenderControl::Current(), nullptr);
  BMGL_uninstalldisplay();
}

TEST_F(DisplayLib, TextureNamesSharingAndBinding) {
  setenv("QUARRY_RECORD_REFUSE", "65", 1);
  OpenRecord();
  TextureManager tm(nullptr);
  EXPECT_TRUE(TEXSTAGE_fallback());
  Texture* a = tm.CreateFromShape(nullptr, 0, nullptr);
  Texture* b = tm.CreateFromShape(nullptr, 0, nullptr);
  Texture* c = tm.CreateFromShape(nullptr, 0, nullptr);
  EXPECT_STREQ(a->Name(), "tex0");
  EXPECT_STREQ(c->Name(), "tex2");
  tm.DestroyTexture(b);
  Texture* d = tm.CreateFromShape(nullptr, 0, nullptr);
  EXPECT_STREQ(d->Name(), "tex2");  // names repeat after a destroy
  tm.DestroyTexture(nullptr);       // lowers the counter too
  Texture* e = tm.CreateFromShape(nullptr, 0, "a-long-name-over-nineteen");
  EXPECT_EQ(std::strlen(e->Name()), 19u);

  // Binding the same texture twice sends nothing the second time; one
  // changed value sends that state only.
  tm.SetTextures(a, nullptr);
  ClearCalls();
  tm.SetTextures(a, nullptr);
  EXPECT_TRUE(Calls().empty());
  StateBlock sb;
  sb.InitTexture();
  sb.SetSlot3(1);
  TEXSTAGE_setoverride(true);
  a->SetStageStates(sb);
  EXPECT_EQ(Calls(), (Calls_t{"setstate 11 3"}));
  // Stage 1 with a refused state 65 falls back to state 13 of stage 1.
  ClearCalls();
  Texture* s1 = tm.CreateFromShape(nullptr, 0x10000, "stage1");
  sb.SetSlot3(0);
  sb.SetTiling(1);
  tm.SetTextures(nullptr, s1);
  s1->SetStageStates(sb);
  const Calls_t calls = Calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "setstate 65549 1"), calls.end());

  // A copy keeps the shared count alive.
  Texture* copy = tm.CreateFromShape(nullptr, 0, "copy");
  copy->CopyFrom(*a);
  EXPECT_EQ(a->RefCount(), 2);
  tm.DestroyTexture(a);
  EXPECT_EQ(copy->RefCount(), 1);
  for (Texture* t : {c, d, e, s1, copy}) tm.DestroyTexture(t);
}

}  // namespace
