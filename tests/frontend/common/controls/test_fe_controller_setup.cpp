// The controller set-up control on a screen: a click starts the capture, a
// key or a joystick change ends it with a binding, a device that went away
// gives its actions back to the keys on the next frame, and the binding's
// arrow icon is drawn on the software driver.  The dead-zone control: its
// handles dragged by the pointer and the live axis marker.
#include "frontend/common/controls/fe_controller_setup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "frontend/common/accessors/fe_accessor_kinds.h"
#include "frontend/common/accessors/fe_controllers.h"
#include "frontend/common/base/fe_dialog.h"
#include "frontend/common/base/fe_heap.h"
#include "frontend/common/base/fe_resource_cache.h"
#include "frontend/common/base/fe_sound.h"
#include "frontend/common/base/fe_textblock.h"
#include "frontend/common/controls/fe_deadzone_control.h"
#include "frontend/common/controls/fe_menu.h"
#include "frontend/common/controls/fe_parts.h"
#include "frontend/fert/event_pump.h"
#include "game/common/app/controls.h"
#include "game/common/app/setup_keys.h"
#include "kiln/cmn/input.h"
#include "kiln/cmn/input_backend.h"
#include "kiln/cmn/mouse.h"
#include "kiln/cmn/window.h"
#include "kiln/pc/headless.h"
#include "tests/frontend/common/fe_accessor_fixture.h"
#include "tests/frontend/fe_page_fixture.h"
#include "tests/frontend/fert/fert_fixture.h"
#include "tools/lib/fe_controls.h"
#include "tools/lib/fe_options_layout.h"

namespace {

using tools::FeTemplate;

int32_t g_now = 0;
int32_t Now() { return g_now; }
void Quiet(int32_t) {}

InputJoyState Rest() {
  InputJoyState s{};
  for (uint32_t& h : s.hats) h = 0xFFFFFFFFu;
  return s;
}

class ControllerSetupTest : public FEPageTest {
 protected:
  ControllerSetupTest() : FEPageTest(Options()) {}
  static FEPageOptions Options() { return FEPage_ControlOptions(Now, &g_now); }
  void StartControls() override {
    FESound_SetListener(Quiet);
    INPUT_shutdown();
    INPUT_setbackend(HEADLESS_input());
    HEADLESS_input()->reset();
    for (auto& k : KeyDownTable) k.store(0);
    InputDeviceDesc keyboard;
    keyboard.type = INPUT_TYPE_KEYBOARD;
    InputDeviceDesc pad;
    pad.axes = 3;
    pad.buttons = 0x1FF;
    pad.hats = 1;
    HEADLESS_input()->add_device(keyboard);
    HEADLESS_input()->add_device(pad);
    Controllers_Init();
    HEADLESS_input()->set_joystate(1, Rest());
    Controllers_CreateAccessors();
    screen_ = std::make_unique<FEMenu>();
    screen_->SetFade(0, FEMenu::kShown);
  }
  void StopControls() override {
    screen_.reset();
    Controllers_DestroyAccessors();
    Controllers_Shutdown();
    INPUT_setbackend(nullptr);
    for (auto& k : KeyDownTable) k.store(0);
    FESound_SetListener(nullptr);
  }
  // A 160 x 20 control for the action at (100, 100).
  FEControllerSetupControl* Place(const char* action) {
    FeTemplate t{"VLX5.CONTROLLERSETUP", "d", {{"size", "160,20"}},
                 {{"data", "DATA", {{"accessor", action, "STRING"}}}},
                 {{"normal", {}}, {"hover", {}}, {"focused", {}}}};
    return FEPage_Place<FEControllerSetupControl>(screen_.get(), t.id.c_str(), t, "ID_SETUP", "100,100");
  }
  void Click(int32_t x, int32_t y) { FEPage_ClickOn(screen_.get(), x, y); }
  void Key(int32_t code) { screen_->HandleEvent(FERT::KeyPressEvent(code)); }
  void Draw() {
    Frame([&] { screen_->Draw({0, 0}); });
  }
  static const FEBinding& Binding(const char* action) { return Controllers_Action(action)->Binding(); }

  std::unique_ptr<FEMenu> screen_;
};

TEST_F(ControllerSetupTest, ClickThenKeyOrJoystickBinds) {
  FEControllerSetupControl* c = Place("Controller.Horn");
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->Action(), Controllers_Action("Controller.Horn"));

  // Keys reach the control only while it captures.
  KeyDownTable[38].store(1);
  Key('l');
  EXPECT_EQ(Binding("Controller.Horn").keyCode, 'h');
  Click(150, 110);
  EXPECT_TRUE(c->IsFocused());
  Key('1');  // no name: the capture goes on
  EXPECT_TRUE(c->IsFocused());
  Key('l');
  EXPECT_FALSE(c->IsFocused());
  EXPECT_EQ(Binding("Controller.Horn").keyCode, 'l');
  EXPECT_EQ(Binding("Controller.Lights").kind, kFEBindNone);
  KeyDownTable[38].store(0);

  // A hat pushed to 9000 while capturing binds direction 2 on the next frame.
  Click(150, 110);
  InputJoyState s = Rest();
  s.hats[0] = 9000;
  HEADLESS_input()->set_joystate(1, s);
  screen_->Update();
  EXPECT_FALSE(c->IsFocused());
  EXPECT_EQ(Binding("Controller.Horn").kind, kFEBindHat);
  EXPECT_EQ(Binding("Controller.Horn").hat, 2);
  // Not capturing: a change binds nothing.
  HEADLESS_input()->set_joystate(1, Rest());
  screen_->Update();
  EXPECT_EQ(Binding("Controller.Horn").kind, kFEBindHat);
}

// Binding an action to the key another action holds takes it from that
// action, as the binding rule says, and the player is told: a message names
// the action that lost it by its caption on the page, and its row reads
// "Not bound" in amber until it gets a binding again.
TEST_F(ControllerSetupTest, ATakenBindingIsToldAndTheUnboundRowSaysSo) {
  auto place = [&](const char* action, const char* caption, const char* name, const char* pos) {
    FeTemplate t{"VLX5.CONTROLLERSETUP", "d", {{"size", "160,20"}},
                 {{"caption", "TEXT", {{"pos", "6,4"}, {"text", caption}}},
                  {"data", "DATA", {{"accessor", action, "STRING"}}}},
                 {{"normal", {"caption"}}, {"hover", {"caption"}}, {"focused", {"caption"}}}};
    return FEPage_Place<FEControllerSetupControl>(screen_.get(), t.id.c_str(), t, name, pos);
  };
  FEControllerSetupControl* lights = place("Controller.Lights", "Lights", "ID_LIGHTS", "100,100");
  FEControllerSetupControl* steer = place("Controller.SteerLeft", "Steer left", "ID_STEER", "100,140");
  ASSERT_NE(lights, nullptr);
  ASSERT_NE(steer, nullptr);
  EXPECT_EQ(steer->Caption(), "Steer left");
  // The pad's X axis steers; the left arrow is Steer left's key here.
  ASSERT_TRUE(Controllers_Action("Controller.SteerLeft")->BindKey(0x4B00, 75, false));
  auto amber = [&] {
    Draw();
    int32_t n = 0;
    for (int32_t y = 140; y < 160; ++y)
      for (int32_t x = 180; x < 256; ++x) {
        const uint32_t c = At(x, y);
        n += (c >> 16 & 255) > 0xC0 && (c >> 8 & 255) > 0x80 && (c & 255) < 0x60;
      }
    return n;
  };
  EXPECT_EQ(amber(), 0);
  const int32_t before = FEDialogs_Count();
  Click(150, 110);
  KeyDownTable[75].store(1);
  Key(0x4B00);
  KeyDownTable[75].store(0);
  EXPECT_FALSE(lights->IsFocused());
  EXPECT_EQ(Binding("Controller.Lights").keyCode, 0x4B00);
  EXPECT_EQ(Binding("Controller.SteerLeft").kind, kFEBindNone);
  ASSERT_EQ(FEDialogs_Count(), before + 1);
  const FETextBlock& block = FEDialogs_At(FEDialogs_Count() - 1)->GetTextBlock();
  std::string told;
  for (int32_t l = 0; l < block.GetLineCount(); ++l) told += (l ? " " : "") + std::string(block.GetLine(l));
  EXPECT_EQ(told, "Steer left is now unbound: Lights took its binding.");
  EXPECT_GT(amber(), 8);
  for (int i = 0; i < 40; ++i) FEDialogs_UpdateAll();
  Frame([&] {
    screen_->Draw({0, 0});
    FEDialogs_DrawAll();
  });
  KeepFrame("controls-taken.tga");
  // Binding Lights to a key nobody holds tells nothing more.
  Click(150, 110);
  KeyDownTable[38].store(1);
  Key('l');
  KeyDownTable[38].store(0);
  EXPECT_EQ(FEDialogs_Count(), before + 1);
  // Steer left bound again: its row no longer says so.
  ASSERT_TRUE(Controllers_Action("Controller.SteerLeft")->BindKey(0x4B00, 75, false));
  EXPECT_EQ(amber(), 0);
  FEDialogs_Shutdown();
}

// A binding on a device that is gone goes back to its key on the next
// frame; the pad's actions stay.
TEST_F(ControllerSetupTest, AGoneDeviceIsResetInUpdate) {
  Place("Controller.Horn");
  Controllers_Action("Controller.Horn")->BindInput(FEBinding{kFEBindButton, 6, 0, 0, 0, 0});
  screen_->Update();
  EXPECT_EQ(Binding("Controller.Horn").kind, kFEBindKey);
  EXPECT_EQ(Binding("Controller.Horn").keyCode, 'h');
  EXPECT_EQ(Binding("Controller.SteerLeft").kind, kFEBindAxis);
}

// The arrow icon sits 4 pixels inside the right edge, 2 below the top, and
// is the shape of the binding's direction: an arrow that points right for
// the hat pushed right, up for the up-arrow key, left and down for theirs
// (its ink lies on that side of the icon's middle), drawn in white, as the
// key's name would be.
TEST_F(ControllerSetupTest, ArrowIconFollowsTheBinding) {
  Place("Controller.Horn");
  FEControllerInputAccessor* horn = Controllers_Action("Controller.Horn");
  const int32_t left = 100 + 160 - 4 - 16, top = 100 + 2;  // the icon's box, 16 x 16
  auto sum = [](uint32_t c) { return int(c >> 16 & 255) + int(c >> 8 & 255) + int(c & 255); };
  horn->Unbind();
  Draw();
  std::vector<uint32_t> bare;
  for (int32_t y = top; y < top + 16; ++y)
    for (int32_t x = left; x < left + 16; ++x) bare.push_back(At(x, y));

  struct Case {
    const char* what;
    FEBinding binding;
    int32_t key, scan;  // a key to bind instead, when not 0
    int32_t dx, dy;     // the side the arrow points to
  } cases[] = {
      {"hat right", FEBinding{kFEBindHat, 1, 32, 0, 2, 0}, 0, 0, 1, 0},
      {"up key", {}, 0x4800, 72, 0, -1},
      {"left key", {}, 0x4B00, 75, -1, 0},
      {"down key", {}, 0x5000, 80, 0, 1},
  };
  for (const Case& c : cases) {
    if (c.key) horn->BindKey(c.key, c.scan, false);
    else horn->BindInput(c.binding);
    Draw();
    // How far the ink reaches across the arrow ahead of the icon's middle
    // (the head) and behind it (the shaft), and its balance across.
    double across = 0, wideAhead = 0, wideBehind = 0;
    int32_t ink = 0, tinted = 0;
    for (int32_t y = 0; y < 16; ++y)
      for (int32_t x = 0; x < 16; ++x) {
        const uint32_t now = At(left + x, top + y), was = bare[size_t(y * 16 + x)];
        if (sum(now) < sum(was) + 90) continue;
        const double u = (x + 0.5 - 8) * c.dx + (y + 0.5 - 8) * c.dy;
        ++ink;
        const double v = (x + 0.5 - 8) * c.dy + (y + 0.5 - 8) * c.dx;
        (u > 0 ? wideAhead : wideBehind) = std::max(u > 0 ? wideAhead : wideBehind, std::abs(v));
        across += v;
        const int r = now >> 16 & 255, g = now >> 8 & 255, b = now & 255;
        tinted += std::max({r, g, b}) - std::min({r, g, b}) > 60;
      }
    ASSERT_GT(ink, 20) << c.what;
    EXPECT_GE(wideAhead, 2 * wideBehind) << c.what << ": " << wideAhead << " ahead, " << wideBehind << " behind";
    EXPECT_LT(std::abs(across / ink), 0.75) << c.what;
    EXPECT_EQ(tinted, 0) << c.what;
  }

  // A key without an icon leaves the place to the text's end and the panel.
  horn->BindKey('h', 35, false);
  Draw();
  const uint32_t c = At(left + 8, top + 8);
  EXPECT_LT(std::abs(int(c >> 16 & 255) - int(c >> 8 & 255)), 60) << std::hex << c;
}

// Every action the sample Controls tab lets the player bind is one the race
// reads from the set-up: none of them is a binding the race fixes itself
// (the camera's F9), which would show the player a key that does nothing.
TEST_F(ControllerSetupTest, TheControlsTabBindsOnlyWhatTheRaceKeeps) {
  int32_t rows = 0;
  for (const tools::FeSampleLayout& page : tools::FEOptions_Layouts())
    for (const tools::FeInstance& c : page.layout.controls) {
      if (c.id != "VLX5.CONTROLLERSETUP") continue;
      for (const tools::ParamEntry& v : c.values) {
        if (v.value.rfind("Controller.", 0) != 0) continue;
        FEControllerInputAccessor* action = Controllers_Action(v.value.c_str());
        ASSERT_NE(action, nullptr) << v.value;
        const int32_t code = action->GetSetupKeyCode();
        ASSERT_GT(code, 0) << v.value;
        InputBindings[code] = 0x12345603;  // what the set-up gave it
        Controls_SetFixedBindings();
        EXPECT_EQ(InputBindings[code], 0x12345603) << page.file << ": " << v.value << " (" << code << ")";
        InputBindings[code] = 0;
        ++rows;
      }
    }
  EXPECT_GE(rows, 10);
}

// A 256-pixel control at x 100 (half width 128, centre 228) for pad 0's X
// limits: a minimum dragged past the maximum stops 5 below it, a maximum
// dragged to the edge is 127, and the left handles move with the right.
TEST_F(ControllerSetupTest, DeadZoneHandlesDrag) {
  auto* pads = AccessorRegistry_FindAs<FECharVectAccessor>("Controller.AllPads");
  pads->AddString("Pad", true);
  pads->SetIndex(0);
  FeTemplate t{"VLX5.DEADZONE", "d", {{"size", "256,20"}},
               {{"data", "DATA",
                 {{"accessormin", "XAxis.Min", "STRING"}, {"accessormax", "XAxis.Max", "STRING"}, {"hackindex", "0", "INT"}}}},
               {{"normal", {}}, {"focused", {}}}};
  auto* c = dynamic_cast<FEControllerDeadZoneControl*>(ControlFactory_Create(t.id.c_str()));
  ASSERT_NE(c, nullptr);
  fert_test::Build(c, t, {{"name", "ID_ZONE", ""}, {"pos", "100,200", ""}});
  screen_->AddChild(c);
  c->SendMessage("FINISHEDLOAD");
  c->SendMessage("INUSE");
  auto* min = AccessorRegistry_FindAs<FEControllerDeadZoneAccessor>("XAxis.Min");
  auto* max = AccessorRegistry_FindAs<FEControllerDeadZoneAccessor>("XAxis.Max");
  auto drag = [&](int32_t from, int32_t to) {
    screen_->HandleEvent(FERT::MouseMoveEvent(from, 210));
    screen_->HandleEvent(FERT::MouseButtonEvent(FERT::EVENT_MOUSEDOWN, 0, from, 210));
    const int32_t handle = c->Dragged();
    screen_->HandleEvent(FERT::MouseMoveEvent(to, 210));
    screen_->HandleEvent(FERT::MouseButtonEvent(FERT::EVENT_MOUSEUP, 0, to, 210));
    return handle;
  };
  // Minimum 0 (both its handles at 228) and maximum 127 (101 and 355).
  EXPECT_EQ(c->HandleAt(228), 3);
  EXPECT_EQ(c->HandleAt(102), 2);
  EXPECT_EQ(c->HandleAt(200), 0);
  EXPECT_EQ(drag(355, 288), 4);  // maximum to 60
  EXPECT_EQ(max->GetIndex(), 60);
  EXPECT_EQ(drag(228, 340), 3);  // 112 asked, 5 below the maximum given
  EXPECT_EQ(min->GetIndex(), 55);
  EXPECT_EQ(drag(228 - 55, 228 - 30), 1);  // the left minimum handle
  EXPECT_EQ(min->GetIndex(), 30);
  EXPECT_EQ(c->HandleAt(228 + 30), 3);     // the right one moved with it
  EXPECT_EQ(drag(228 - 60, 20), 2);        // past the edge: 127
  EXPECT_EQ(max->GetIndex(), 127);
  EXPECT_EQ(c->Dragged(), 0);
  EXPECT_EQ(min->GetFor(0), 30);
  EXPECT_EQ(max->GetFor(0), 127);

  // The live marker, 10 pixels wide: at the right end for a full axis,
  // gone from there for an axis at 0.
  drag(355, 328);  // maximum 100, clear of the marker's place
  InputJoyState s = Rest();
  s.axes[0] = 65535;
  HEADLESS_input()->set_joystate(1, s);
  Draw();
  const uint32_t full = At(100 + 251, 210);
  s.axes[0] = 0;
  HEADLESS_input()->set_joystate(1, s);
  Draw();
  const uint32_t empty = At(100 + 251, 210);
  EXPECT_TRUE(Near(empty, kBackground & 0xFFFFFF)) << std::hex << empty;
  EXPECT_FALSE(Near(full, kBackground & 0xFFFFFF, 40)) << std::hex << full;
  EXPECT_GT(int(full >> 16 & 255), int(full & 255) + 40) << std::hex << full;  // amber: more red than blue
}

// The sample's own dead-zone template (a "normal" state only, so focus
// keeps nothing) driven through the event pump: a drag released outside
// the control ends there; the pointer moved back over it with no button
// held moves no limit.
TEST_F(ControllerSetupTest, ADeadZoneDragEndsOnAReleaseOutsideTheControl) {
  tools::FeTemplate t;
  for (const auto& s : tools::FEControls_Templates())
    if (s.file == "deadzone.ctr") t = s.t;
  ASSERT_EQ(t.id, "VLX5.DEADZONE");
  auto* c = dynamic_cast<FEControllerDeadZoneControl*>(ControlFactory_Create(t.id.c_str()));
  ASSERT_NE(c, nullptr);
  fert_test::Build(c, t,
                   {{"name", "ID_ZONE", ""}, {"pos", "100,200", ""}, {"accessormin", "XAxis.Min", ""},
                    {"accessormax", "XAxis.Max", ""}});
  screen_->AddChild(c);
  c->SendMessage("FINISHEDLOAD");
  c->SendMessage("INUSE");
  auto* max = AccessorRegistry_FindAs<FEControllerDeadZoneAccessor>("XAxis.Max");
  ASSERT_NE(max, nullptr);
  ASSERT_EQ(max->GetIndex(), 127);

  // The pointer as the pump reads it, starting at (0, 0).
  ASSERT_EQ(MOUSE_init(), 1);
  MOUSE_setbounds(0, 0, -100, 640, 480, 100);
  ASSERT_EQ(MOUSE_setstate(INPUT_STATE_ACCESSMODE, MOUSE_ACCESS_EXCLUSIVE), 1);
  MOUSE_setstate(INPUT_STATE_X, 0);
  MOUSE_setstate(INPUT_STATE_Y, 0);
  FERT::EventPump pump;
  pump.SetHandler(screen_.get());
  pump.Poll();
  while (FERT::Event* e = pump.Pop()) delete e;
  int32_t px = 0, py = 0;
  auto to = [&](int32_t x, int32_t y, uint8_t buttons) {
    HEADLESS_input()->move_mouse(x - px, y - py, 0, buttons);
    px = x, py = y;
    pump.Poll();
    while (FERT::Event* e = pump.Pop()) {
      pump.DispatchAndDelete(e);
      pump.Idle();
    }
  };
  // Width 270: half 135, centre 235; the right maximum handle at 235 + 134.
  const int32_t right = 235 + 135 * 127 / 128;
  to(right, 210, 0);
  to(right, 210, 1);
  ASSERT_EQ(c->Dragged(), 4);
  to(235 + 100, 210, 1);  // maximum about 94
  const int32_t dragged = max->GetIndex();
  EXPECT_LT(dragged, 100);
  to(235 + 100, 400, 1);  // off the control, then released there
  to(235 + 100, 400, 0);
  EXPECT_EQ(c->Dragged(), 0);
  to(235 + 60, 210, 0);  // back over the control, no button
  to(235 + 120, 212, 0);
  EXPECT_EQ(max->GetIndex(), dragged);
  MOUSE_shutdown();
}

}  // namespace
