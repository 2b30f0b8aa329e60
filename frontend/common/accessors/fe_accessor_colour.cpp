/*
 * Lists a model's paint colours and the player's custom colours as one index range, with a text
 * entry between the two groups. SetIndex turns an index into a colour through ItemColour and
 * stores both; StepBy, SelectCustomColour and the apply step of Read go through it. The model
 * count is asked for afresh on each use, but the item count is set only by Refresh, so Refresh has
 * to run after either group of colours changes.
 */
#include "frontend/common/accessors/fe_accessor_colour.h"

#include <algorithm>

#include "frontend/common/base/fe_draw.h"
#include "frontend/common/base/fe_strings.h"
#include "game/common/app/setup_keys.h"

namespace {

bool g_editorOpen = false;

// Swatch size inside a row.
constexpr float kSwatchWidth = 20.0f;

}  // namespace

void FEColourAccessor_SetCustomEditorOpen(bool open) { g_editorOpen = open; }
bool FEColourAccessor_CustomEditorOpen() { return g_editorOpen; }

FEColourAccessor::FEColourAccessor(const char* name, int32_t setupKeyCode, ModelColourCount modelCount,
                                   ModelColour modelColour, int32_t networkMode)
    : FEPositionableAccessor(name, setupKeyCode, 0, networkMode, false, nullptr, nullptr),
      modelCount_(modelCount),
      modelColour_(modelColour) {
  Refresh();
  SetIndex(0);
  colour_ = ItemColour(0);
}

int32_t FEColourAccessor::ModelCount() const {
  return modelCount_ ? std::clamp(modelCount_(), 0, kFEMaxModelColours) : 0;
}

void FEColourAccessor::Refresh() {
  const int32_t m = ModelCount();
  SetCount(customShown_ ? m + PlayerInfo_CountCustomColours() + 1 : m);
}

void FEColourAccessor::SetIndex(int32_t index) {
  const int32_t m = ModelCount();
  if (index < 0 || index >= GetCount()) index = 0;
  // With custom colours hidden the count is m, so an index of m was already turned into 0 above,
  // and this return then matters only when m is 0.
  if (index == m) return;  // the custom entry (or no item at all)
  colour_ = ItemColour(index);
  FEPositionableAccessor::SetIndex(index);
}

void FEColourAccessor::StepBy(int32_t n) {
  int64_t target = int64_t(GetIndex()) + n;
  // With m = 5, a step of +1 from 4 lands on 5 and becomes 4 + 2 = 6, the first custom colour; -1
  // from 6 becomes 4. If there are no custom colours, 6 equals the count and SetIndex turns it
  // into 0.
  if (customShown_ && target == ModelCount()) target = int64_t(GetIndex()) + 2 * int64_t(n);
  SetIndex(static_cast<int32_t>(std::clamp<int64_t>(target, INT32_MIN, INT32_MAX)));
}

void FEColourAccessor::WriteSetupRecord(FEDataStreamCursor& cursor) {
  if (!HasSetupKey() || g_editorOpen) return;
  const int32_t car = FEComms_GetLocalCarIndex();
  if (car >= 0) FEDataStream_WriteCarInt(cursor, GetSetupKeyCode(), car, static_cast<int32_t>(colour_));
}

void FEColourAccessor::Save(ByteWriter& out) {
  FEPositionableAccessor::Save(out);
  out.u32(colour_);
}

bool FEColourAccessor::Read(ByteReader& in, std::function<void()>* apply) {
  const int32_t index = in.i32();
  const uint32_t colour = in.u32();
  if (!in.ok()) return false;
  *apply = [this, index, colour] {
    // SetIndex overwrites colour_, so the saved colour has to be stored after it.
    SetIndex(index);
    colour_ = colour;
  };
  return true;
}

void FEColourAccessor::DrawItem(int32_t index, FEFont* font, float x, float y, float width, float textX,
                                uint32_t textColour, uint32_t rowColour) {
  const float height = static_cast<float>(ItemHeight(index));
  FEDraw_AddRect(x, y, width, height, rowColour);
  const int32_t alpha = static_cast<int32_t>(textColour >> 24);
  if (IsSeparator(index)) {
    FEDraw_AddText(font, x + textX, y + 2, kFEAlignLeft, FEColour_BlackAlpha(alpha),
                   FEStrings_Get(kFEStringCustomColour), 1.0f, 1.0f);
    return;
  }
  FEDraw_AddRect(x + textX, y + 2, kSwatchWidth, height - 4, FEColour_ScaleAlpha(ItemColour(index), alpha));
  FEDraw_AddRectOutline(x + textX, y + 2, kSwatchWidth, height - 4, FEColour_BlackAlpha(alpha));
}

void FEColourAccessor::SelectCustomColour(int32_t slot) {
  // With m = 5 and two custom colours before the slot, the index is 2 + 5 + 1 = 8. While custom
  // colours are hidden this lies past the count, so SetIndex chooses item 0.
  SetIndex(PlayerInfo_CountCustomColoursBefore(slot) + ModelCount() + 1);
}

void FEColourAccessor::SetCustomColoursShown(bool shown) {
  customShown_ = shown;
  Refresh();
}

bool FEColourAccessor::IsSeparator(int32_t index) { return customShown_ && index == ModelCount(); }

uint32_t FEColourAccessor::ItemColour(int32_t index) {
  const int32_t m = ModelCount();
  if (index >= 0 && index < m) return modelColour_ ? modelColour_(index) : 0;
  if (customShown_ && index > m && index < GetCount()) return PlayerInfo_GetNthCustomColour(index - m - 1);
  return 0;
}
