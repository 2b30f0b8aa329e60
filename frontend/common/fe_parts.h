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
// Until the frontend's control base exists, no owner gives a tint or a
// transition alpha: shapes draw in opaque white and nothing fades.
#pragma once

#include <string>

#include "frontend/fert/parts.h"

struct FEFont;
struct FEShape;

class FERectPart : public FERT::RectPart {
 public:
  using RectPart::RectPart;
  void Draw(FERT::Point origin) override;
};

class FEShapePart : public FERT::ShapePart {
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

class FETextPart : public FERT::TextPart {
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
