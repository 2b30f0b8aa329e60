// SDL scancode table.  Scancode numbers are the USB usage ids SDL uses.
#include "kiln/pc/sdl_keymap.h"

#include "kiln/cmn/window.h"

namespace {
// Turns SDL scancodes into the window's virtual key, scan code and extended flag, and derives
// control characters and key codes from them. SDLKEY_map is the base: letters, digits, F1 to F10
// and the keypad lie in consecutive runs of scancodes and are computed or indexed, and the rest is
// searched in kRows. SDLKEY_keycode maps the scancode itself, while SDLKEY_controlchar takes a key
// already mapped. The tables are constant and nothing is kept between calls.
struct Row {
  int32_t sdl;
  uint32_t vkey, scan;
  bool ext;
};

// Letters a..z (usage 4..29) in scan order of the keyboard.
const uint8_t kLetterScan[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                 49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

// Some keys share a scan code and differ only in the extended flag: the main Enter (40) and the
// keypad's (88) both have scan 28, but their keyboard codes are 28 and 156. The two Shift keys
// differ by scan code instead, 42 and 54.
const Row kRows[] = {
    {40, KVK_RETURN, 28, false},     {41, KVK_ESCAPE, 1, false},     {42, KVK_BACK, 14, false},
    {43, KVK_TAB, 15, false},        {44, KVK_SPACE, 57, false},     {45, KVK_OEM_MINUS, 12, false},
    {46, KVK_OEM_PLUS, 13, false},   {47, KVK_OEM_4, 26, false},     {48, KVK_OEM_6, 27, false},
    {49, KVK_OEM_5, 43, false},      {50, KVK_OEM_5, 43, false},     {51, KVK_OEM_1, 39, false},
    {52, KVK_OEM_7, 40, false},      {53, KVK_OEM_3, 41, false},     {54, KVK_OEM_COMMA, 51, false},
    {55, KVK_OEM_PERIOD, 52, false}, {56, KVK_OEM_2, 53, false},     {57, KVK_CAPITAL, 58, false},
    {68, KVK_F11, 87, false},        {69, KVK_F12, 88, false},       {70, KVK_SNAPSHOT, 55, true},
    {71, KVK_SCROLL, 70, false},     {72, KVK_PAUSE, 69, false},     {73, KVK_INSERT, 82, true},
    {74, KVK_HOME, 71, true},        {75, KVK_PRIOR, 73, true},      {76, KVK_DELETE, 83, true},
    {77, KVK_END, 79, true},         {78, KVK_NEXT, 81, true},       {79, KVK_RIGHT, 77, true},
    {80, KVK_LEFT, 75, true},        {81, KVK_DOWN, 80, true},       {82, KVK_UP, 72, true},
    {83, KVK_NUMLOCK, 69, true},     {84, KVK_DIVIDE, 53, true},     {85, KVK_MULTIPLY, 55, false},
    {86, KVK_SUBTRACT, 74, false},   {87, KVK_ADD, 78, false},       {88, KVK_RETURN, 28, true},
    {100, 0xE2, 86, false},          {101, KVK_APPS, 93, true},      {224, KVK_CONTROL, 29, false},
    {225, KVK_SHIFT, 42, false},     {226, KVK_MENU, 56, false},     {227, KVK_LWIN, 91, true},
    {228, KVK_CONTROL, 29, true},    {229, KVK_SHIFT, 54, false},    {230, KVK_MENU, 56, true},
    {231, KVK_RWIN, 92, true},
};

// Keypad 1..9, 0, period (usage 89..99): scan, digit key, key without Num Lock.
struct PadRow {
  uint32_t scan, digit, nav;
};
const PadRow kPad[11] = {
    {79, KVK_NUMPAD1, KVK_END},  {80, KVK_NUMPAD2, KVK_DOWN}, {81, KVK_NUMPAD3, KVK_NEXT},
    {75, KVK_NUMPAD4, KVK_LEFT}, {76, KVK_NUMPAD5, 0x0C},     {77, KVK_NUMPAD6, KVK_RIGHT},
    {71, KVK_NUMPAD7, KVK_HOME}, {72, KVK_NUMPAD8, KVK_UP},   {73, KVK_NUMPAD9, KVK_PRIOR},
    {82, KVK_NUMPAD0, KVK_INSERT}, {83, KVK_DECIMAL, KVK_DELETE},
};
}  // namespace

bool SDLKEY_map(int32_t sdl, bool numlock, SdlKey* key) {
  if (sdl >= 4 && sdl <= 29) {
    *key = SdlKey{static_cast<uint32_t>('A' + (sdl - 4)), kLetterScan[sdl - 4], false};
    return true;
  }
  if (sdl >= 30 && sdl <= 39) {  // 1..9, 0
    // Zero comes last in the run, so its character cannot follow from the offset: 30 gives '1'
    // with scan 2, and 39 gives '0' with scan 11.
    uint32_t digit = sdl == 39 ? '0' : static_cast<uint32_t>('1' + (sdl - 30));
    *key = SdlKey{digit, static_cast<uint32_t>(sdl - 28), false};
    return true;
  }
  // Scan codes run on from 59 to 68 here. F11 and F12 leave that run (87 and 88), so they stand in
  // kRows.
  if (sdl >= 58 && sdl <= 67) {  // F1..F10
    *key = SdlKey{KVK_F1 + static_cast<uint32_t>(sdl - 58), static_cast<uint32_t>(59 + (sdl - 58)), false};
    return true;
  }
  if (sdl >= 89 && sdl <= 99) {
    // Num Lock picks the virtual key but never the scan code: 89 is KVK_NUMPAD1 or KVK_END, with
    // scan 79 and not extended either way.
    const PadRow& p = kPad[sdl - 89];
    *key = SdlKey{numlock ? p.digit : p.nav, p.scan, false};
    return true;
  }
  for (const Row& r : kRows)
    if (r.sdl == sdl) {
      *key = SdlKey{r.vkey, r.scan, r.ext};
      return true;
    }
  // The caller's key is left as it was.
  return false;
}

uint32_t SDLKEY_controlchar(const SdlKey& key, bool ctrl, bool alt) {
  if (alt) return 0;
  switch (key.vkey) {
    case KVK_ESCAPE: return 27;
    case KVK_RETURN: return 13;
    case KVK_BACK: return ctrl ? 127 : 8;
    case KVK_TAB: return 9;
    default: break;
  }
  // Ctrl + A gives 1 and Ctrl + Z gives 26.
  if (ctrl && key.vkey >= 'A' && key.vkey <= 'Z') return key.vkey - 'A' + 1;
  return 0;
}

bool SDLKEY_keycode(int32_t sdl, uint32_t* keycode, uint32_t* scan) {
  SdlKey k;
  if (!SDLKEY_map(sdl, false, &k)) return false;
  uint32_t code = 0;
  if (k.vkey >= 'A' && k.vkey <= 'Z')
    code = k.vkey - 'A' + 'a';
  else if (k.vkey == KVK_SPACE)
    code = ' ';
  else
    code = GRAPH_keycode(KWM_KEYDOWN, k.vkey);
  // Both outputs are written only after this test, so a failed call leaves them unchanged.
  if (code == 0) return false;
  *keycode = code;
  *scan = k.scan;
  return true;
}
