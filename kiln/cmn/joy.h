// Joysticks read through the system's simple joystick interface (axes
// 0..65535 centred at 32768, buttons as bits, the hat in hundredths of a
// degree), beside the device layer of kiln/cmn/input.h.
#pragma once

#include <cstdint>

int32_t JOY_init();
void JOY_shutdown();
int32_t JOY_count();
// Reads one joystick; only the outputs given are filled.  1 on success.
int32_t JOY_readpos(int32_t id, uint32_t* buttons, uint32_t* x, uint32_t* y, uint32_t* z, uint32_t* r,
                    uint32_t* u, uint32_t* v, uint32_t* hat);
// Buttons 1-2 of joysticks 0 and 1 (bits 0-1, 2-3), bits 8-9 / 10-11 when
// joystick 0 / 1 answered; also keeps their x and y.
uint32_t JOY_readbuttons();
void JOY_lastpos(int32_t id, uint32_t* x, uint32_t* y);
uint32_t JOY_lastbuttons();

// Direction and button flags.  Button 8 shares button 5's flag: the two
// read alike (flag 2048 belongs to no button).
enum : uint32_t {
  JOY_UP = 1, JOY_DOWN = 2, JOY_RIGHT = 4, JOY_LEFT = 8,
  JOY_BUTTON1 = 16, JOY_BUTTON2 = 64, JOY_BUTTON3 = 32, JOY_BUTTON4 = 128, JOY_BUTTON5 = 256,
  JOY_BUTTON6 = 512, JOY_BUTTON7 = 1024, JOY_BUTTON8 = 256, JOY_BUTTON9 = 0x8000, JOY_BUTTON10 = 0x10000,
};
// The flags of buttons 1..10 in button order.
extern const uint32_t JOY_buttonflags[10];
uint32_t JOY_getflags(int32_t id);
// Name (OEM name when the system has one, else the product name; cut to
// size - 1 characters), button count and axes (bit 0 X .. bit 5 V, bit 6
// hat).  1 on success.
int32_t JOY_getinfo(int32_t id, char* name, int32_t size, int32_t* buttons, uint32_t* axes);
