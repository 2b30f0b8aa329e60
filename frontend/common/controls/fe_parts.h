// The frontend's drawing parts: the runtime's rectangle, shape and text
// parts drawn through the draw list, with shapes from the shape-sheet cache
// and fonts from the resource cache, and the localized text part whose
// "stringID" picks a frontend string.  FEParts_Register hands their kinds
// ("RECT", "SHAPE", "TEXT", "LOCALIZEDTEXT") to the runtime's part factory;
// the frontend calls it when it starts.
//
// A shape part holds one reference to its sheet and a text part one to its
// font, from the first load until they load another or are deleted.  On a
// lite or low-memory machine (or with FELOWENDCARD set) a shape part whose
// sheet is one of the large decorative sheets is skipped: it loads nothing,
// draws nothing and its bounds stay empty.  An index that names no shape of
// the sheet leaves the part without a shape.
//
// A part follows its owning control when that is an FEControl: a shape
// draws in the control's tint (opaque white for any other owner), and with
// the fades on every part's colour takes the alpha of the screen's running
// fade (FEControl::GetTransitionAlpha), so a page drawn from its templates
// fades with its screen.
#pragma once

#include <string>

#include "frontend/fert/parts.h"

struct FEFont;
struct FEShape;

// The control a frontend part belongs to (set by the part factory).
class FEPartOwner {
 public:
  void SetOwner(FERT::Control* owner) { owner_ = owner; }

 protected:
  // The colour with its alpha scaled by the owner's transition alpha.
  uint32_t Faded(uint32_t colour) const;
  // The owner's tint; opaque white when the owner is no FEControl.
  uint32_t Tint() const;

 private:
  FERT::Control* owner_ = nullptr;
};

class FERectPart : public FERT::RectPart, public FEPartOwner {
 public:
  using RectPart::RectPart;
  void Draw(FERT::Point origin) override;
};

class FEShapePart : public FERT::ShapePart, public FEPartOwner {
 public:
  using ShapePart::ShapePart;
  ~FEShapePart() override;
  void LoadShape() override;
  void UpdateBounds() override;
  void Draw(FERT::Point origin) override;

  const FEShape* GetShape() const { return shape_; }
  int32_t GetFlip() const { return flip_.Value(); }
  FERT::Point GetPos() const { return {pos_.X(), pos_.Y()}; }
  bool Skipped() const { return skipped_; }
  // The resolved name of the sheet held, or "" for none.
  const std::string& SheetName() const { return sheet_; }

 private:
  FEShape* shape_ = nullptr;
  bool sheetLoaded_ = false;
  std::string sheet_;
  bool skipped_ = false;
};

class FETextPart : public FERT::TextPart, public FEPartOwner {
 public:
  using TextPart::TextPart;
  ~FETextPart() override;
  void Evaluate() override;
  void Draw(FERT::Point origin) override;
  FEFont* GetFont() const { return font_; }
  const char* GetText() const { return text_.Value(); }

 private:
  FEFont* font_ = nullptr;
  // The font named last did not load (warned once): its text is not drawn
  // until the part names another font.
  bool fontRefused_ = false;
};

class FELocalizedTextPart : public FETextPart {
 public:
  FELocalizedTextPart(const char* kind, const char* name);
  void Evaluate() override;

 private:
  FERT::LocalizedTextAttribute stringId_{"stringID", ""};
};

// Registers the four kinds with PartFactory_Register.
void FEParts_Register();
