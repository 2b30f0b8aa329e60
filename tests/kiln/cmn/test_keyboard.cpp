// tsan: the key tables written by the window thread.
// Keyboard: layout translation by modifiers, substitutions, state view.
#include <cstring>
#include <utility>

#include "tests/kiln/cmn/window_fixture.h"

namespace {

using Keyboard = HeadlessTest;

TEST_F(Keyboard, TranslateByModifiers) {
  ASSERT_EQ(KEY_init(), 1);
  struct Case {
    int32_t modifier;  // keyboard code held, 0 none, -1 caps lock on
    uint32_t scan, code;
  } cases[] = {
      {0, 30, 'a'},     {42, 30, 'A'},      {54, 30, 'A'},     {-1, 30, 'A'},     {29, 30, 0x01},
      {157, 30, 0x01},  {56, 30, 0x1E00},   {184, 30, 0x1E00}, {0, 59, 0x3B00},   {0, 87, 0x8700},
      {42, 59, 0x5400}, {0, 2, '1'},        {-1, 2, '1'},      {42, 2, '!'},      {0, 28, 0x0D},
      {0, 1, 0x1B},     {56, 16, 0x1000},   {29, 13, 0x3300},  {0, 72, 0x4800},   {0, 91, 0},
      {0, 127, 0},      {0, 29, 0},         {42, 15, 0x8F00},  {56, 67, 0x8000},
  };
  for (const Case& c : cases) {
    if (c.modifier > 0) in()->set_key(c.modifier, true);
    if (c.modifier < 0) KEY_translate(58);  // Caps Lock toggles the flag
    EXPECT_EQ(KEY_translate(c.scan), c.code) << "scan " << c.scan << " modifier " << c.modifier;
    if (c.modifier > 0) in()->set_key(c.modifier, false);
    if (c.modifier < 0) KEY_clearcaps();
  }
  // Caps Lock with Shift held uses the shift table, not the caps table.
  KEY_translate(58);
  in()->set_key(42, true);
  EXPECT_EQ(KEY_translate(2), '!');
  EXPECT_EQ(KEY_translate(26), '{');
  in()->set_key(42, false);
  EXPECT_EQ(KEY_translate(26), '[');  // caps: punctuation as normal
  EXPECT_EQ(KEY_translate(58), 0u);
  EXPECT_EQ(KEY_capslock(), 0);
}

TEST_F(Keyboard, TableEntriesGiveCharactersOrExtendedCodes) {
  EXPECT_EQ(KEY_tablecode(0x61), 0x61u);
  EXPECT_EQ(KEY_tablecode(0x87), 0x8700u);  // 128..143: entry x 256
  EXPECT_EQ(KEY_tablecode(0x8F), 0x8F00u);
  EXPECT_EQ(KEY_tablecode(0x90), 0x1000u);  // 144..255: (entry - 128) x 256
  EXPECT_EQ(KEY_tablecode(0xBB), 0x3B00u);
  EXPECT_EQ(KEY_tablecode(0xFF), 0x7F00u);
}

int g_runs[3];
void SubA() { ++g_runs[0]; }
void SubB() { ++g_runs[1]; }

TEST_F(Keyboard, SubstitutionsRunInsteadOfTheKey) {
  std::memset(g_runs, 0, sizeof g_runs);
  ASSERT_EQ(interpretsub('x', &SubA), 1);
  ASSERT_EQ(interpretsub(0x3B00, &SubB), 1);
  EXPECT_EQ(KEY_interpret('x'), 0u);
  EXPECT_EQ(KEY_interpret('y'), static_cast<uint32_t>('y'));
  EXPECT_EQ(KEY_interpret(0x3B00), 0u);
  EXPECT_EQ(KEY_interpret(0x3B05), 0u);  // codes above 255 share their high byte
  EXPECT_EQ(KEY_interpret(0x13B00), 0x13B00u);  // above 65535: none
  EXPECT_EQ(g_runs[0], 1);
  EXPECT_EQ(g_runs[1], 2);
  KEY_removesub('x');
  EXPECT_EQ(KEY_interpret('x'), static_cast<uint32_t>('x'));

  // Through the reader: a substituted key is consumed and reads as 0.
  KEY_setstate(10, reinterpret_cast<intptr_t>(&KEY_getkeysub));
  GRAPH_putkey(0x3B00, 59, 0);
  GRAPH_putkey('q', 16, 0);
  EXPECT_EQ(KEY_read(), 0u);
  EXPECT_EQ(KEY_read(), static_cast<uint32_t>('q'));
  EXPECT_EQ(g_runs[1], 3);
  GRAPH_putkey('z', 44, 0);
  KEY_flush();
  EXPECT_EQ(KEY_read(), 0u);
}

// With no reader installed the window's key queue is read: the program's
// menus get their keys this way.  Codes come without their scan code.
TEST_F(Keyboard, WithoutAReaderTheKeyQueueIsRead) {
  KEY_resetforTests();
  GRAPH_putkey(27, 1, 0);
  GRAPH_putkey('b', 48, 0);
  EXPECT_EQ(KEY_read(), 27u);
  EXPECT_EQ(KEY_read(), static_cast<uint32_t>('b'));
  EXPECT_EQ(KEY_read(), 0u);
}

template <int N>
void Numbered() {}

template <int... I>
int AddMany(std::integer_sequence<int, I...>) {
  return (interpretsub(static_cast<uint32_t>(I), &Numbered<I>) + ...);
}

TEST_F(Keyboard, SixtyFifthSubstitutionFunctionIsRefused) {
  EXPECT_EQ(AddMany(std::make_integer_sequence<int, 64>{}), 64);
  // The same function again reuses its slot.
  EXPECT_EQ(interpretsub(200, &Numbered<3>), 1);
  EXPECT_FALSE(testing_support::error_contains("MAXIMUM"));
  EXPECT_EQ(interpretsub(201, &Numbered<64>), 0);
  EXPECT_TRUE(testing_support::error_contains("interpretsub -- MAXIMUM 64 KEYSUBS"));
  EXPECT_EQ(KEY_interpret(201), 201u);
  EXPECT_EQ(KEY_interpret(200), 0u);
}

TEST_F(Keyboard, StateViewAndInvalidStates) {
  ASSERT_EQ(KEY_init(), 1);
  in()->set_key(1, true);
  in()->set_key(200, true);
  auto* rec = reinterpret_cast<const InputStateRecord*>(KEY_getstate(6));
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->type, INPUT_TYPE_KEYBOARD);
  EXPECT_NE(rec->state[1], 0);
  EXPECT_NE(rec->state[200], 0);
  EXPECT_EQ(rec->state[2], 0);
  auto* info = reinterpret_cast<const InputDeviceInfo*>(KEY_getstate(2));
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->type, INPUT_TYPE_KEYBOARD);
  EXPECT_EQ(KEY_getstate(7), 0);
  EXPECT_TRUE(testing_support::error_contains("[KEY] - Invalid getstate (7)"));
  EXPECT_EQ(KEY_setstate(3, 0), 0);
  EXPECT_TRUE(testing_support::error_contains("[KEY] - Invalid setstate"));
  EXPECT_EQ(KEY_setstate(0, 4), 1);
  EXPECT_EQ(GRAPH_keybufferlength(), 4);
}

TEST_F(Keyboard, JapaneseLayoutInstallsTheRemapTable) {
  ASSERT_NE(GRAPH_init(640, 480, 0), nullptr);
  EXPECT_EQ(KEY_detectlayout(), 0);
  EXPECT_EQ(GRAPH_getscanremap(), nullptr);
  win()->edit([](HeadlessWindowBackend::Record& r) { r.kb_type = 7, r.kb_subtype = 0xD02; });
  EXPECT_EQ(KEY_detectlayout(), 1);
  EXPECT_NE(GRAPH_getscanremap(), nullptr);
  GRAPH_setscanremap(nullptr);
}

}  // namespace
