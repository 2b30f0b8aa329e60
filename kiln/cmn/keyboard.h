// The keyboard: the state view (one byte per keyboard code, from the input
// backend) and the character view (the window's key queue, translated
// through five layout tables chosen by the modifier keys), with key
// substitutions, the lock keys and the layout check.
#pragma once

#include <cstdint>

struct InputStateRecord;

int32_t KEY_init();
void KEY_shutdown();
// 0: key queue length (1..32); 10: the key reader (a uint32_t (*)()).
int32_t KEY_setstate(int32_t what, intptr_t value);
// 2: the device information record; 6: the keyboard's InputStateRecord
// (type 3 and 256 bytes, all 0 when it cannot be read).
intptr_t KEY_getstate(int32_t what);
// A fresh copy of the keyboard's state (one byte per keyboard code,
// non-zero while down) into keys; 0, and all zero, when it cannot be read.
// Any thread: nothing shared is written.
int32_t KEY_readstate(uint8_t keys[256]);

using KeyReader = uint32_t (*)();
// The next key code through the reader, else from the window's key queue
// (KEY_getkeysub: substitutions run, a substituted key reads 0); 0 when
// none is waiting.
uint32_t KEY_read();
uint32_t KEY_getkeysub();
void KEY_flush();
// Waits for a key (ticks 0: until one comes); 0 when the time ran out.
uint32_t KEY_wait(int32_t ticks);

// The key code of a scan code by the modifier keys and the caps-lock flag.
uint32_t KEY_translate(uint32_t scan, uint32_t extended = 0);
// Layout table entry to key code.
uint32_t KEY_tablecode(uint8_t entry);
void KEY_clearcaps();
int32_t KEY_capslock();

int32_t KEY_detectlayout();
// The window scan-code remap table for Japanese keyboards.
const uint8_t* KEY_japaneseremap();

// Lock keys: 0 Caps Lock, 1 Num Lock, 2 Scroll Lock.
int32_t KEY_setlock(int32_t lock, int32_t on);
void KEY_numlockon();
void KEY_numlockoff();

// Key substitutions.
using KeySubFunction = void (*)();
constexpr int32_t KEY_MAXSUBS = 64;
int32_t interpretsub(uint32_t code, KeySubFunction function);
uint32_t KEY_interpret(uint32_t code);
void KEY_removesub(uint32_t code);
// Tests: clears the substitutions and the reader.
void KEY_resetforTests();
