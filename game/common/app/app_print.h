// The program's progress lines ("Initializing rendering", "Sim De-init ",
// ...) and its message boxes.  Lines go to standard output; boxes through
// the KILN dialog provider (kiln/pc/dialog.h).  A test may capture both.
#pragma once

#include <string>

void App_Print(const char* format, ...) __attribute__((format(printf, 1, 2)));
void App_MessageBox(const char* title, const char* text);
// Tests: while capturing, lines and boxes are appended to the capture (and
// not written out).  Take returns and clears it.
void App_CapturePrint(bool on);
std::string App_TakePrinted();
