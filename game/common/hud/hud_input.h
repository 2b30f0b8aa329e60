// The HUD's input hand-over: hooks on the window's character (258), left
// button down (513) and up (514) messages record clicks and typed
// characters on the window thread; the main thread takes them under one
// lock.  Only the newest mouse event is kept; typed characters queue (64 at
// most, further ones dropped) while the HUD exists and are taken newest
// first.
#pragma once

#include <cstdint>

#include "kiln/cmn/window.h"

constexpr int32_t kHudInputChars = 64;
enum : int32_t { kHudMouseNone = 0, kHudMouseReleased = 1, kHudMousePressed = 2 };

// Makes the character queue; installs the hooks once per run (again only
// where the window system's table lost one, as its first start refills it).
void HudInput_Install();
// Frees the character queue (the hooks stay).
void HudInput_Remove();
void HudInput_Enable();
void HudInput_Disable();
// The newest mouse event's kind (0 none) and position; each is handed over
// once.
int32_t HudInput_TakeMouseEvent(int32_t* x, int32_t* y);
void HudInput_ClearChars();
// Take the most recently typed character.  Digits: "0".."9" and backspace
// (8).  Name characters: those a plain file name holds (ASCII letters,
// digits, '_', '-', '.'), judged on the whole code, and backspace.
void HudInput_TakeDigit(uint32_t* code, bool* accepted, bool* backspace);
void HudInput_TakeNameChar(uint32_t* code, bool* accepted, bool* backspace);

// The hooks (window thread).
int32_t HudInput_OnChar(GraphState* graph, GraphWindow* window, uint32_t message, uintptr_t wparam,
                        intptr_t lparam, intptr_t* result);
int32_t HudInput_OnLeftButtonDown(GraphState* graph, GraphWindow* window, uint32_t message,
                                  uintptr_t wparam, intptr_t lparam, intptr_t* result);
int32_t HudInput_OnLeftButtonUp(GraphState* graph, GraphWindow* window, uint32_t message,
                                uintptr_t wparam, intptr_t lparam, intptr_t* result);
