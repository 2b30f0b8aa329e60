// The frontend's texts: numbered strings looked up in the loaded ".loc"
// string banks, in the FE language.  Main thread only.
#pragma once

#include <cstdint>

// The install entry whose folder holds "FEStrings.loc".
constexpr int kInstallPathFEText = 40;
constexpr int32_t kFELanguageCount = 7;  // 0 English ... 6

// Where the FE language comes from: the machine settings' "Language" by
// default; tests give their own.  Null restores the default.
using FELanguageSource = int32_t (*)();
void FEStrings_SetLanguageSource(FELanguageSource source);

// A language number as the frontend keeps it: 7 or more is 0 (English), a
// negative number is 6.
int32_t FEStrings_NormaliseLanguage(int32_t language);

// Loads "FEStrings.loc" from the frontend text folder into the frontend
// heap (the default pool when there is none) and appends it to the banks;
// reads the language, keeps it and selects it in every bank.  False, with
// a warning, when the bank cannot be read (texts are then "Not Found").
bool FEStrings_Load();
// Loads one more bank by file name (appended after those loaded).  A
// string whose text does not lie inside its bank reads as empty (one
// warning per bank and language, at load).
bool FEStrings_LoadBank(const char* name);
// Id 0 is the empty text; else the text of the first bank that has the id
// in its current language (empty when its text lies outside the bank);
// "Not Found" when none has it.
const char* FEStrings_Get(int32_t id);
int32_t FEStrings_GetLanguage();
// Frees every bank and forgets them.
void FEStrings_Free();
