// The paint colour accessor and the player's custom colours it lists.
//
// Items 0 .. m-1 are the model's colours (m from the model-colour count
// function); with custom colours shown, item m is the custom entry (FE
// string 611, which opens the colour box's editor) and items m+1 .. m+c the
// player's c non-empty custom colours in slot order.  Stepping passes over
// the custom entry; choosing it changes nothing.  The accessor keeps the
// current colour apart from the index, so a colour chosen in the editor
// stays while the index rests on the custom entry.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "frontend/common/accessors/fe_accessor.h"
#include "frontend/common/cars/fe_playerinfo.h"

// The player's custom colours live in the player information.
constexpr int32_t kPlayerCustomColourSlots = kPlayerInfoColours;

// The colour box's frontend-wide editor flag: set while its custom-colour
// editor is open; colour accessors write no record meanwhile.
void FEColourAccessor_SetCustomEditorOpen(bool open);
bool FEColourAccessor_CustomEditorOpen();

// FE string of the custom entry.
constexpr int32_t kFEStringCustomColour = 611;
// Most model colours the accessor lists.
constexpr int32_t kFEMaxModelColours = 1024;

class FEColourAccessor : public FEPositionableAccessor {
 public:
  using ModelColourCount = int32_t (*)();
  using ModelColour = uint32_t (*)(int32_t index);

  FEColourAccessor(const char* name, int32_t setupKeyCode, ModelColourCount modelCount, ModelColour modelColour,
                   int32_t networkMode);

  // Count = m + c + 1 with custom colours shown, else m.
  void Refresh() override;
  // An index at or past the count is 0; a model or custom colour becomes
  // the current colour and the index is set; the custom entry changes
  // nothing.
  void SetIndex(int32_t index) override;
  // Steps twice as far when one step lands on the custom entry.
  void StepBy(int32_t n) override;
  // {code, local car, current colour}; nothing while the editor is open.
  void WriteSetupRecord(FEDataStreamCursor& cursor) override;
  // The index, then the current colour.
  void Save(ByteWriter& out) override;
  // The index through SetIndex, then the saved colour replaces the one it chose.
  bool Read(ByteReader& in, std::function<void()>* apply) override;
  // Model and custom colours draw a swatch, the custom entry its text.
  void DrawItem(int32_t index, FEFont* font, float x, float y, float width, float textX, uint32_t textColour,
                uint32_t rowColour) override;

  // Chooses the custom colour of a slot.
  virtual void SelectCustomColour(int32_t slot);
  uint32_t GetCurrentColour() const { return colour_; }
  void SetCurrentColour(uint32_t colour) { colour_ = colour; }
  void SetCustomColoursShown(bool shown);
  // True for the custom entry.
  bool IsSeparator(int32_t index);
  // The colour an item stands for (0 for the custom entry and past the end).
  uint32_t ItemColour(int32_t index);

 private:
  int32_t ModelCount() const;
  ModelColourCount modelCount_;
  ModelColour modelColour_;
  uint32_t colour_ = 0;
  bool customShown_ = true;
};
