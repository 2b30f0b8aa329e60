// Message boxes.  With a display the SDL message box is shown; without one
// (or in tests) a replaceable provider answers: the default prints the text
// to stderr and gives the scripted answer.
#pragma once

#include <cstdint>

enum : uint32_t {
  KMB_OK = 0x0,
  KMB_OKCANCEL = 0x1,
  KMB_YESNO = 0x4,
  KMB_ICONERROR = 0x10,
  KMB_ICONQUESTION = 0x20,
  KMB_ICONWARNING = 0x30,
  KMB_ICONINFORMATION = 0x40,
};
// Answers.
enum : int32_t { KID_OK = 1, KID_CANCEL = 2, KID_YES = 6, KID_NO = 7 };

using MessageBoxProvider = int32_t (*)(const char* text, const char* caption, uint32_t flags);

// Shows the box and returns the button pressed.
int32_t SYS_messagebox(const char* text, const char* caption, uint32_t flags);
// Installs a provider (null: the built-in choice); returns the previous one.
MessageBoxProvider SYS_setmessageboxprovider(MessageBoxProvider provider);
// The headless provider's answer (default: the first button).
void SYS_setheadlessanswer(int32_t answer);
int32_t SYS_headlessmessagebox(const char* text, const char* caption, uint32_t flags);
// The SDL message box; 0 when it cannot be shown.
int32_t SDL_showmessagebox(const char* text, const char* caption, uint32_t flags);
