// The showcase: one car of the car list shown with its own picture sheet
// (showcase folder, install entry 38) and its text bank (frontend text
// folder, entry 40) in the frontend's language.
//
// Showcase_Load takes the sheet "<showcaseSheet>.fsh"; a name that is not a
// plain file name or a sheet that does not exist gives the fallback sheet
// kShowcaseFallbackSheet instead.  The bank "<showcaseBank>.loc" is read
// quietly into the frontend heap: a missing or broken bank is a warning and
// the texts read "Not Found".  Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "frontend/common/accessors/fe_accessor.h"

struct CarListEntry;
struct FEShape;

constexpr int kInstallPathShowcase = 38;
// The model's own sheet, shown for an entry whose sheet is missing.
inline constexpr const char* kShowcaseFallbackSheet = "refcar_show";

// Releases the previous showcase, then loads the entry's sheet and bank
// (a null entry loads nothing).
void Showcase_Load(const CarListEntry* entry);
// Frees the bank and releases the sheet (the frontend's end).
void Showcase_Free();
// Shape n of the showcase sheet; null without one or outside it.
FEShape* Showcase_GetShape(int32_t n);
// The sheet's file as the shape cache holds it ("" without one).
const std::string& Showcase_SheetPath();
// The bank's text of an id; "Not Found" without a bank, null when the bank
// has no such id.
const char* Showcase_GetText(int32_t id);
// A text id as a keyword gives it: decimal, or hexadecimal after "0x";
// false for anything else or an id outside 0..65535 (the banks' ids).
bool Showcase_ParseTextId(const char* keyword, int32_t* id);

// "Showcase.Text": GetField(keyword) is the showcase text of the keyword's
// id, or "Not found" when the keyword is no id or the bank lacks it.  No
// value of its own: saves nothing.
class FEShowcaseTextAccessor : public FEAccessor {
 public:
  FEShowcaseTextAccessor();
  const char* GetText() override { return ""; }
  const char* GetField(const char* keyword) override;
  void Save(ByteWriter&) override {}
  bool Read(ByteReader&, std::function<void()>*) override { return true; }
};
