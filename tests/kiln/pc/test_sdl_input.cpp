// tsan: SDL events handed from the main thread to the window thread.
// The SDL backends under SDL's dummy video driver: events pushed into SDL
// arrive as window messages, key-queue entries and key-down bytes; a
// virtual joystick reads through the device and joystick layers.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kiln/pc/sdl_input.h"
#include "kiln/pc/sdl_keymap.h"
#include "kiln/pc/sdl_window.h"
#include "tests/kiln/cmn/window_fixture.h"

#ifdef KILN_HAVE_SDL2
namespace {

// Drives the window, keyboard, mouse and joystick layers with synthetic SDL input and checks what
// comes out at the far end. The fixture opens a window on the dummy driver, and its helpers push
// events addressed to that window into SDL's queue; nothing is seen until GRAPH_sync translates
// them, after which tests read KeyDownTable, the key queue, message handlers or device state. An
// input backend has to be chosen before KEY_init or INPUT_init. The plain tests after the window
// tests call the key map and force-effect conversions directly and need no window.
class Sdl : public HeadlessTest {
 protected:
  void SetUp() override {
    // SDL reads this variable when its video starts, so it has to be set before GRAPH_init.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    HeadlessTest::SetUp();
    GRAPH_setbackend(SDL_windowbackend());
    ASSERT_NE(GRAPH_init(320, 240, 0), nullptr) << SDL_GetError();
    ASSERT_NE(GRAPH_sdlwindow(), nullptr);
    window_id_ = SDL_GetWindowID(static_cast<SDL_Window*>(GRAPH_sdlwindow()));
    // Delivers the events that opening the window caused and throws away queued keys, so a test's
    // exact comparisons start from an empty queue.
    GRAPH_sync();
    DrainKeys();
  }
  // Sends only the key event. SDL reports typed characters separately, so a test that wants a
  // character has to follow this with Text. The ASSERT leaves only this helper, not the calling
  // test.
  void Key(SDL_Scancode sc, bool down, uint16_t mod = 0, bool repeat = false) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = window_id_;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat ? 1 : 0;
    e.key.keysym.scancode = sc;
    e.key.keysym.sym = SDL_GetKeyFromScancode(sc);
    e.key.keysym.mod = mod;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
  }
  void Text(const char* text) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = window_id_;
    // The event starts zeroed and at most size - 1 bytes are copied, so the text stays terminated;
    // a longer string is cut.
    std::strncpy(e.text.text, text, sizeof e.text.text - 1);
    ASSERT_EQ(SDL_PushEvent(&e), 1);
  }
  uint32_t window_id_ = 0;
};

TEST_F(Sdl, KeysArriveAsQueueEntriesAndKeyDownBytes) {
  Key(SDL_SCANCODE_A, true);
  Text("a");
  // Syncs while A is still held, since a release in the same batch would clear the byte before it
  // could be checked. The table is indexed by scan code, 30 for A.
  ASSERT_EQ(GRAPH_sync(), 1);
  EXPECT_EQ(KeyDownTable[30], 1);
  Key(SDL_SCANCODE_A, false);
  Key(SDL_SCANCODE_UP, true);      // a cursor key: its code, no character
  Key(SDL_SCANCODE_ESCAPE, true);  // no text event: the translation types 27
  Key(SDL_SCANCODE_F11, true);
  Key(SDL_SCANCODE_KP_8, true, KMOD_NUM);
  Text("8");                       // swallowed: the key had a code
  Key(SDL_SCANCODE_C, true, KMOD_LCTRL);
  Key(SDL_SCANCODE_B, true, KMOD_LSHIFT);
  Text("B");
  ASSERT_EQ(GRAPH_sync(), 1);
  EXPECT_EQ(KeyDownTable[30], 0);
  EXPECT_EQ(KeyDownTable[72], 1);
  // An entry is the scan code shifted left 16, plus the character or key code. Up has no
  // character, so its code is its scan code 72 (0x48) in the high byte, 0x4800; Ctrl+C gives 3,
  // the letter's place in the alphabet. The 'a' from the first sync is still queued, and releases
  // add nothing.
  EXPECT_EQ(DrainKeys(), (std::vector<uint32_t>{(30u << 16) | 'a', (72u << 16) | 0x4800, (1u << 16) | 27,
                                                (87u << 16) | 0x8700, (72u << 16) | 0x4800, (46u << 16) | 3,
                                                (48u << 16) | 'B'}));
  // The device view sees the extended code of the arrow.
  INPUT_setbackend(SDL_inputbackend());
  ASSERT_EQ(KEY_init(), 1);
  auto* state = reinterpret_cast<const InputStateRecord*>(KEY_getstate(6));
  // The device view adds 128 for extended keys: Up is 72 + 128 = 200, which keeps it apart from
  // keypad 8 at 72. KeyDownTable above uses the plain scan code for both.
  EXPECT_NE(state->state[200], 0);  // up arrow
  EXPECT_NE(state->state[1], 0);    // escape
  EXPECT_EQ(state->state[30], 0);   // a was released
}

// Typed fast, before anything reads the queue: the same key pressed again
// (a top-row digit, a letter, a keypad digit) is an entry each time.
TEST_F(Sdl, TheSameKeyPressedTwiceBeforeAReadTypesTwice) {
  const struct {
    SDL_Scancode sc;
    const char* text;
    uint16_t mod;
  } presses[] = {{SDL_SCANCODE_4, "4", 0},     {SDL_SCANCODE_7, "7", 0},        {SDL_SCANCODE_0, "0", 0},
                 {SDL_SCANCODE_0, "0", 0},     {SDL_SCANCODE_N, "n", 0},        {SDL_SCANCODE_N, "n", 0},
                 {SDL_SCANCODE_KP_0, "0", KMOD_NUM}, {SDL_SCANCODE_KP_0, "0", KMOD_NUM}};
  for (const auto& p : presses) {
    Key(p.sc, true, p.mod);
    Text(p.text);
    Key(p.sc, false, p.mod);
  }
  // One sync takes all 24 events, so repeated presses meet in the queue with nothing read in
  // between.
  ASSERT_EQ(GRAPH_sync(), 1);
  // Keypad 0 gives 0x5200 (scan code 82 is 0x52) even with Num Lock on, and its text "0" is
  // dropped, so each press makes one entry and not two.
  EXPECT_EQ(DrainKeys(), (std::vector<uint32_t>{(5u << 16) | '4', (8u << 16) | '7', (11u << 16) | '0',
                                                (11u << 16) | '0', (49u << 16) | 'n', (49u << 16) | 'n',
                                                (82u << 16) | 0x5200, (82u << 16) | 0x5200}));
}

TEST_F(Sdl, AltKeysAreSystemKeysAndTypeNothing) {
  // Static because the handler is a lambda without captures and cannot reach a local vector. It
  // outlives the test, hence the clear before use.
  static std::vector<uint32_t> seen;
  seen.clear();
  GRAPH_setmsghandler(KWM_SYSKEYDOWN, [](GraphState*, GraphWindow*, uint32_t, uintptr_t wp, intptr_t lp,
                                         intptr_t*) -> int32_t {
    seen.push_back(static_cast<uint32_t>(wp));
    // Bit 29 of lp says that Alt is held, as in the Windows key messages.
    seen.push_back((static_cast<uint32_t>(lp) >> 29) & 1);
    return 1;
  });
  Key(SDL_SCANCODE_X, true, KMOD_LALT);
  Text("x");
  ASSERT_EQ(GRAPH_sync(), 1);
  EXPECT_EQ(seen, (std::vector<uint32_t>{'X', 1}));
  EXPECT_TRUE(DrainKeys().empty());
}

TEST_F(Sdl, MouseAndWindowEventsBecomeMessages) {
  ASSERT_EQ(MOUSE_init(), 1);
  SDL_Event e{};
  e.type = SDL_MOUSEBUTTONDOWN;
  e.button.windowID = window_id_;
  e.button.button = SDL_BUTTON_RIGHT;
  e.button.state = SDL_PRESSED;
  e.button.clicks = 1;
  e.button.x = 40;
  e.button.y = 50;
  ASSERT_EQ(SDL_PushEvent(&e), 1);
  SDL_Event w{};
  w.type = SDL_MOUSEWHEEL;
  w.wheel.windowID = window_id_;
  w.wheel.y = 2;
  ASSERT_EQ(SDL_PushEvent(&w), 1);
  ASSERT_EQ(GRAPH_sync(), 1);
  int32_t buttons, x, y;
  MOUSE_windowstate(&buttons, &x, &y);
  // The window state is a bit mask in which the right button is 2, while the device state below
  // keeps it at index 1 of an array.
  EXPECT_EQ(buttons, 2);
  EXPECT_EQ(x, 40);
  EXPECT_EQ(y, 50);
  auto* st = reinterpret_cast<const MouseState*>(MOUSE_getstate(INPUT_STATE_READ));
  EXPECT_EQ(st->wheel, 2);
  EXPECT_EQ(st->buttons[1], 112);

  // Focus loss: the application goes inactive and the key-down table is
  // cleared.  The close button becomes the close system command.
  static std::vector<uint32_t> closes;
  closes.clear();
  GRAPH_setmsghandler(KWM_CLOSE, [](GraphState*, GraphWindow*, uint32_t m, uintptr_t, intptr_t, intptr_t*) -> int32_t {
    closes.push_back(m);
    return 1;
  });
  // Plants a held key whose release will not arrive, as happens when focus moves away mid-press;
  // losing focus has to clear it.
  KeyDownTable[57] = 1;
  std::vector<WindowMessage> out;
  SdlTranslateState ts;
  SDL_Event f{};
  f.type = SDL_WINDOWEVENT;
  f.window.windowID = window_id_;
  f.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
  // Translates the event directly first, with a state and output list of its own, to pin the order
  // of the two messages. The same event then goes through SDL to check its effect.
  SDL_translateevent(f, &ts, out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].message, KWM_ACTIVATEAPP);
  EXPECT_EQ(out[1].message, KWM_ACTIVATE);
  ASSERT_EQ(SDL_PushEvent(&f), 1);
  // Reusing the structure is fine because SDL_PushEvent copied the focus event into the queue.
  f.window.event = SDL_WINDOWEVENT_CLOSE;
  ASSERT_EQ(SDL_PushEvent(&f), 1);
  ASSERT_EQ(GRAPH_sync(), 1);
  ASSERT_EQ(GRAPH_sync(), 1);  // the close message the command posted
  EXPECT_EQ(GRAPH_isactive(), 0);
  EXPECT_EQ(KeyDownTable[57], 0);
  EXPECT_EQ(closes, (std::vector<uint32_t>{KWM_CLOSE}));
}

// The extended flag separates keys that share a scan code: the Up arrow and keypad 8 without Num
// Lock are both KVK_UP with scan 72, but only the arrow is extended. Right Shift needs no flag, as
// it has scan code 54 of its own.
TEST(SdlKeymap, ScancodesToKeys) {
  struct Case {
    SDL_Scancode sc;
    bool numlock;
    uint32_t vkey, scan;
    bool ext;
  } cases[] = {
      {SDL_SCANCODE_A, false, 'A', 30, false},         {SDL_SCANCODE_Z, false, 'Z', 44, false},
      {SDL_SCANCODE_1, false, '1', 2, false},          {SDL_SCANCODE_0, false, '0', 11, false},
      {SDL_SCANCODE_F1, false, KVK_F1, 59, false},     {SDL_SCANCODE_F10, false, KVK_F10, 68, false},
      {SDL_SCANCODE_F12, false, KVK_F12, 88, false},   {SDL_SCANCODE_UP, false, KVK_UP, 72, true},
      {SDL_SCANCODE_KP_8, true, KVK_NUMPAD8, 72, false}, {SDL_SCANCODE_KP_8, false, KVK_UP, 72, false},
      {SDL_SCANCODE_KP_ENTER, false, KVK_RETURN, 28, true}, {SDL_SCANCODE_RCTRL, false, KVK_CONTROL, 29, true},
      {SDL_SCANCODE_RALT, false, KVK_MENU, 56, true},  {SDL_SCANCODE_LSHIFT, false, KVK_SHIFT, 42, false},
      {SDL_SCANCODE_RSHIFT, false, KVK_SHIFT, 54, false}, {SDL_SCANCODE_SPACE, false, KVK_SPACE, 57, false},
      {SDL_SCANCODE_CAPSLOCK, false, KVK_CAPITAL, 58, false}, {SDL_SCANCODE_DELETE, false, KVK_DELETE, 83, true},
  };
  for (const Case& c : cases) {
    SdlKey k;
    // ASSERT because k has no meaningful contents to compare when the mapping fails.
    ASSERT_TRUE(SDLKEY_map(c.sc, c.numlock, &k)) << c.sc;
    EXPECT_EQ(k.vkey, c.vkey) << c.sc;
    EXPECT_EQ(k.scan, c.scan) << c.sc;
    EXPECT_EQ(k.extended, c.ext) << c.sc;
  }
  SdlKey k;
  EXPECT_FALSE(SDLKEY_map(SDL_SCANCODE_UNKNOWN, false, &k));
  SDLKEY_map(SDL_SCANCODE_UP, false, &k);
  // The single code joins scan and flag: 72 + 128 = 200 for the extended Up key.
  EXPECT_EQ(SDLKEY_code(k), 200u);
}

// The key code and window scan code of a key, as a key binding holds them.
TEST(SdlKeymap, BindingKeyCodes) {
  struct Case {
    SDL_Scancode sc;
    bool named;
    uint32_t code, scan;
  } cases[] = {
      {SDL_SCANCODE_H, true, 'h', 35},         {SDL_SCANCODE_Z, true, 'z', 44},
      {SDL_SCANCODE_SPACE, true, ' ', 57},     {SDL_SCANCODE_UP, true, 0x4800, 72},
      {SDL_SCANCODE_LEFT, true, 0x4B00, 75},   {SDL_SCANCODE_DELETE, true, 0x5300, 83},
      {SDL_SCANCODE_KP_PERIOD, true, 0x5300, 83}, {SDL_SCANCODE_HOME, true, 0x4700, 71},
      {SDL_SCANCODE_LSHIFT, false, 0, 0},      {SDL_SCANCODE_UNKNOWN, false, 0, 0},
  };
  for (const Case& c : cases) {
    // Reset for each row, so a key without a binding code has to leave both at 0. Named cursor
    // keys hold the scan code in the high byte: Left is 75, or 0x4B, giving 0x4B00.
    uint32_t code = 0, scan = 0;
    EXPECT_EQ(SDLKEY_keycode(c.sc, &code, &scan), c.named) << c.sc;
    EXPECT_EQ(code, c.code) << c.sc;
    EXPECT_EQ(scan, c.scan) << c.sc;
  }
}

TEST(SdlEffects, KindsLevelsAndTimes) {
  FFEffect e;
  e.kind = FF_SQUARE;
  // Times go in as microseconds and come out as whole milliseconds: 500000 becomes 500, and the
  // period 29412 becomes 29 with the rest dropped.
  e.duration = 500000;
  e.gain = 5000;
  e.direction[0] = 4500;
  e.params.periodic = FFPeriodic{10000, 0, 0, 29412};
  SDL_HapticEffect h;
  ASSERT_TRUE(SDLINPUT_effect(e, &h));
  EXPECT_EQ(h.type, SDL_HAPTIC_SINE);  // no square wave in SDL
  EXPECT_EQ(h.periodic.length, 500u);
  EXPECT_EQ(h.periodic.period, 29);
  // Levels of 0 to 10000 scale to 0 to 32767 and then by the gain: 32767 * 5000 / 10000 is
  // 16383.5, cut to 16383.
  EXPECT_EQ(h.periodic.magnitude, 16383);  // full magnitude at half gain
  EXPECT_EQ(h.periodic.direction.type, SDL_HAPTIC_POLAR);
  EXPECT_EQ(h.periodic.direction.dir[0], 4500);
  e.kind = FF_SPRING2;
  e.duration = FF_INFINITE;
  e.gain = 10000;
  e.params.condition[0] = FFCondition{0, 10000, 10000, 10000, 10000, 5000};
  // Values beyond 10000 check the clamping: the coefficient -20000 stops at -32767 and the
  // saturation 20000 at 65535.
  e.params.condition[1] = FFCondition{-10000, 20000, -20000, 20000, 0, 0};
  ASSERT_TRUE(SDLINPUT_effect(e, &h));
  EXPECT_EQ(h.type, SDL_HAPTIC_SPRING);
  EXPECT_EQ(h.condition.length, SDL_HAPTIC_INFINITY);
  EXPECT_EQ(h.condition.right_coeff[0], 32767);
  // Deadband and saturation use the unsigned scale, where 10000 is 65535, so 5000 gives 32767. The
  // coefficient above reaches the same number from 10000 on the signed scale.
  EXPECT_EQ(h.condition.deadband[0], 32767);
  EXPECT_EQ(h.condition.right_sat[1], 65535);  // out-of-range values are clamped
  EXPECT_EQ(h.condition.left_coeff[1], -32767);
  EXPECT_EQ(h.condition.center[1], -32767);
  for (int32_t kind = 0; kind < FF_KINDS; ++kind) EXPECT_NE(SDLINPUT_effecttype(kind), 0) << kind;
  e.kind = -1;
  EXPECT_FALSE(SDLINPUT_effect(e, &h));
  // Axes shift from SDL's signed range to 0 to 65535 by adding 32768, so rest lands on 32768.
  EXPECT_EQ(SDLINPUT_axis(-32768), 0u);
  EXPECT_EQ(SDLINPUT_axis(0), 32768u);
  EXPECT_EQ(SDLINPUT_axis(32767), 65535u);
  // Hats become hundredths of a degree clockwise from up, so left-up is 315 degrees, or 31500. The
  // second argument is the value returned for a centred hat.
  EXPECT_EQ(SDLINPUT_hat(SDL_HAT_LEFTUP, 65535), 31500u);
  EXPECT_EQ(SDLINPUT_hat(SDL_HAT_CENTERED, 65535), 65535u);
}

TEST_F(Sdl, VirtualJoystickReadsThroughBothLayers) {
  INPUT_setbackend(SDL_inputbackend());
  // The dummy window never has the focus; SDL drops joystick input of
  // programs in the background unless told otherwise.
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0);
  // Six axes, twelve buttons and one hat; the device info below reports the first two as bit
  // masks, 0x3F and 0xFFF.
  int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_WHEEL, 6, 12, 1);
  ASSERT_GE(index, 0) << SDL_GetError();
  SDL_Joystick* j = SDL_JoystickOpen(index);
  ASSERT_NE(j, nullptr);
  SDL_JoystickSetVirtualAxis(j, 0, -32768);
  SDL_JoystickSetVirtualAxis(j, 1, 32767);
  SDL_JoystickSetVirtualButton(j, 0, 1);
  SDL_JoystickSetVirtualButton(j, 7, 1);
  SDL_JoystickSetVirtualHat(j, 0, SDL_HAT_RIGHT);
  // Values set on a virtual stick become its readable state only at an update.
  SDL_JoystickUpdate();

  // Started after the stick is attached, so that the device list includes it; the test takes it to
  // be the last entry.
  ASSERT_EQ(INPUT_init(), 1);
  int32_t count = static_cast<int32_t>(INPUT_getstate(0, INPUT_STATE_COUNT));
  ASSERT_GE(count, 3);  // keyboard, mouse, the stick
  int32_t stick = count - 1;
  auto* info = reinterpret_cast<const InputDeviceInfo*>(INPUT_getstate(stick, INPUT_STATE_ABOUT));
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->type, INPUT_TYPE_JOYSTICK);
  EXPECT_EQ(info->axes, 0x3Fu);
  EXPECT_EQ(info->buttons, 0xFFFu);
  EXPECT_EQ(info->hats, 1u);
  auto* rec = reinterpret_cast<const InputStateRecord*>(INPUT_getstate(stick, INPUT_STATE_READ));
  ASSERT_NE(rec, nullptr);
  // Copied out rather than cast, so reading the fields does not depend on the alignment of the
  // record's byte array.
  InputJoyState js;
  std::memcpy(&js, rec->state, sizeof js);
  EXPECT_EQ(js.axes[0], 0);
  EXPECT_EQ(js.axes[1], 65535);
  EXPECT_EQ(js.axes[2], 32768);
  EXPECT_EQ(js.axes[7], 32768);  // missing axes rest in the centre
  EXPECT_EQ(js.hats[0], 9000u);
  // A hat the stick lacks reads as all ones, which cannot be mistaken for 0, the direction up.
  EXPECT_EQ(js.hats[1], 0xFFFFFFFFu);
  EXPECT_EQ(js.buttons[0], 0x80);
  EXPECT_EQ(js.buttons[7], 0x80);
  EXPECT_EQ(js.buttons[1], 0);

  ASSERT_EQ(JOY_init(), 1);
  ASSERT_GE(JOY_count(), 1);
  int32_t id = JOY_count() - 1;
  // Left comes from axis 0 at its minimum and down from axis 1 at its maximum. The hat points
  // right but adds no direction flag; it is read separately below.
  EXPECT_EQ(JOY_getflags(id), 16u | 256u | 8u | 2u);  // button 1, button 8 (button 5's flag), left, down
  uint32_t hat = 0;
  ASSERT_EQ(JOY_readpos(id, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &hat), 1);
  EXPECT_EQ(hat, 9000u);
  // Taken down in reverse: the joystick layer, then the device layer, then the test's own handle,
  // its virtual device and the SDL subsystem they need.
  JOY_shutdown();
  INPUT_shutdown();
  SDL_JoystickClose(j);
  SDL_JoystickDetachVirtual(index);
  SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}

}  // namespace
#endif
