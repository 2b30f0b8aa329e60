// Debug output: 64 print channels and 8 output devices.
//
// PRINT_printf sends text on a channel to every device that is on.  The 16
// library channels are named at build time; the program may name others.
// Devices 0..2 are "mono" (the mono text screen), "console" (standard
// output) and "debugger" (the debugger output, stderr); 3..7 are free.
// The environment variables "PRINT_CHANNEL" and "PRINT_DEVICE" are applied
// again after every change, so they always have the last word: tokens split
// at blanks and commas (and semicolons for channels), a leading '-' (or '!'
// for channels) switches off, and a token selects the named entry sharing
// the longest beginning with it, case ignored, the first among equals.
#pragma once

#include <cstdint>

constexpr int32_t PRINT_CHANNELS = 64;
constexpr int32_t PRINT_DEVICES = 8;

// Library channels.
constexpr int32_t PRINT_ALL = 0;
constexpr int32_t PRINT_KILN = 1;
constexpr int32_t PRINT_ALERT = 2;
constexpr int32_t PRINT_GENERAL = 3;
constexpr int32_t PRINT_MEMORY = 4;
constexpr int32_t PRINT_CONNECTION = 5;
constexpr int32_t PRINT_GRAPHICS = 6;
constexpr int32_t PRINT_FILE = 7;
constexpr int32_t PRINT_INPUT = 8;
constexpr int32_t PRINT_SYSTEM = 9;
constexpr int32_t PRINT_3D = 10;
constexpr int32_t PRINT_FONT = 11;
constexpr int32_t PRINT_CODEC = 12;
constexpr int32_t PRINT_MATH = 13;
constexpr int32_t PRINT_BMGL = 14;
constexpr int32_t PRINT_CAPTURE = 15;

constexpr int32_t PRINT_DEVICE_MONO = 0;
constexpr int32_t PRINT_DEVICE_CONSOLE = 1;
constexpr int32_t PRINT_DEVICE_DEBUGGER = 2;

using PrintDeviceFunction = int32_t (*)(int32_t channel, const char* text);

// Switches everything off, empties devices 3..7 and names 16..63, then
// turns "alert" and the console on (both subject to the environment).
void PRINT_init();
void PRINT_reset();  // the next print call initialises again

// The last device's result; 0 when the channel is off.  Texts are cut at
// 2047 characters.
int32_t PRINT_printf(int32_t channel, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Channel 0 sets every channel, 1 every library channel.
void PRINT_enablechannel(int32_t channel, int32_t on);
void PRINT_namechannel(int32_t channel, const char* name);  // copied, 31 characters at most
int32_t PRINT_channelon(int32_t channel);
const char* PRINT_channelname(int32_t channel);  // null when unnamed

// A device without a function is left alone.
void PRINT_enabledevice(int32_t device, int32_t on);
void PRINT_setdevice(int32_t device, const char* name, PrintDeviceFunction function);
int32_t PRINT_deviceon(int32_t device);
// Calls the device whether on or not; 0 for an empty slot.
int32_t PRINT_calldevice(int32_t device, int32_t channel, const char* text);
