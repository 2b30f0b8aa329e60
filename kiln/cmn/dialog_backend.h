// Message boxes through a replaceable provider.
//
// The library asks questions (error boxes, assertion boxes) through
// DIALOG_show.  The window layer installs a provider that shows a real box;
// until then, and in tests and headless runs, the built-in provider prints
// the caption and text to stderr and answers from a script: the next
// scripted answer, or the box's first button when the script is empty.
//
// Declared here for the portable half of KILN; kiln/pc/dialog.cpp fills it.
#pragma once

#include <cstdint>

// Button sets.
constexpr int32_t DIALOG_OK = 0;
constexpr int32_t DIALOG_OKCANCEL = 1;
constexpr int32_t DIALOG_ABORTRETRYIGNORE = 2;
constexpr int32_t DIALOG_YESNO = 4;
// Icons.
constexpr int32_t DIALOG_ICONNONE = 0;
constexpr int32_t DIALOG_ICONERROR = 1;
constexpr int32_t DIALOG_ICONWARNING = 2;
constexpr int32_t DIALOG_ICONINFO = 3;
// Answers.
constexpr int32_t DIALOG_IDOK = 1;
constexpr int32_t DIALOG_IDCANCEL = 2;
constexpr int32_t DIALOG_IDABORT = 3;
constexpr int32_t DIALOG_IDRETRY = 4;
constexpr int32_t DIALOG_IDIGNORE = 5;
constexpr int32_t DIALOG_IDYES = 6;
constexpr int32_t DIALOG_IDNO = 7;

class DialogProvider {
 public:
  virtual ~DialogProvider() = default;
  // Shows the box and returns the answer (one of DIALOG_ID*).
  virtual int32_t show(const char* text, const char* caption, int32_t buttons, int32_t icon) = 0;
};

// Installs a provider (null: the headless one); returns the previous one.
DialogProvider* DIALOG_setprovider(DialogProvider* provider);
int32_t DIALOG_show(const char* text, const char* caption, int32_t buttons, int32_t icon);

// Headless provider's script: answers are used in order, once each.
void DIALOG_scriptanswer(int32_t answer);
void DIALOG_clearscript();
// The first button of a button set (the headless answer with no script).
int32_t DIALOG_defaultanswer(int32_t buttons);
