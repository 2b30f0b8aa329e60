// Parts: the drawable pieces of a control (a filled rectangle, a shape of a
// shape sheet, a line of text) and the invisible data part whose attributes
// the control's code reads.  A part owns its attributes; its template
// section "part.<name>" loads them, the layout's instance section overrides
// the exposed ones, and a refresh publishes them as "<name>.<attribute>"
// symbols before evaluating them.
//
// The runtime's part classes keep the data and draw nothing.  The frontend
// registers its drawing classes for the kinds it draws (PartFactory_Register,
// explicit calls at its start, in order); a registered kind is made by the
// registered function, the others by the runtime's table: "RECT", "SHAPE",
// "TEXT" and "DATA".  Every other kind ("TEXTURE" among them) makes no part.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "frontend/fert/attribute.h"

struct ParamText;

namespace FERT {

class Control;

struct Rect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const Rect&) const = default;
};

struct Point {
  int32_t x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

// a + b held to the 32-bit range: layout texts may hold any coordinate.
inline int32_t OffsetBy(int32_t a, int32_t b) {
  const int64_t s = int64_t(a) + b;
  return s < INT32_MIN ? INT32_MIN : s > INT32_MAX ? INT32_MAX : int32_t(s);
}

class Part {
 public:
  Part(const char* kind, const char* name) : kind_(kind ? kind : ""), name_(name ? name : "") {}
  virtual ~Part() = default;
  Part(const Part&) = delete;
  Part& operator=(const Part&) = delete;

  virtual void Load(ParamText* text);
  // Relative to the owning control's "pos".
  virtual Rect GetBounds() const = 0;
  virtual void RegisterSymbols();
  virtual void Evaluate();
  virtual void Draw(Point origin) = 0;
  virtual void ApplyInstance(ParamText* text);

  const std::string& GetName() const { return name_; }
  const std::string& GetKind() const { return kind_; }
  // Index of the first attribute with exactly that name, or -1.
  int32_t FindAttribute(const char* name) const;
  Attribute* GetAttributeAt(int32_t index) const;
  int32_t GetAttributeCount() const { return int32_t(attributes_.size()); }

 protected:
  // Member attributes are listed, not owned; a data part owns what it makes.
  std::vector<Attribute*> attributes_;

 private:
  std::string kind_, name_;
};

class RectPart : public Part {
 public:
  RectPart(const char* kind, const char* name);
  Rect GetBounds() const override;
  void Draw(Point) override {}

 protected:
  PointAttribute pos_{"pos", 50, 50};
  PointAttribute size_{"size", 100, 100};
  ColorAttribute color_{"color", 0xFFFF0000u};
};

class ShapePart : public Part {
 public:
  ShapePart(const char* kind, const char* name);
  Rect GetBounds() const override { return bounds_; }
  // Evaluates, then loads the shape when the path or the index changed and
  // the index is 0 or more, then updates the bounds.
  void Evaluate() override;
  void Draw(Point) override {}
  virtual void UpdateBounds() {}
  virtual void LoadShape() {}

  const std::string& LoadedPath() const { return loadedPath_; }
  int32_t LoadedIndex() const { return loadedIndex_; }

 protected:
  PointAttribute pos_{"pos", 50, 0};
  PointAttribute size_{"size", 0, 0};
  PathNameAttribute shapePathName_{"shapePathName", ""};
  IntAttribute shapeIndex_{"shapeIndex", 0};
  IntAttribute flip_{"flip", 0};
  std::string loadedPath_;
  int32_t loadedIndex_ = 0;
  Rect bounds_;
};

class TextPart : public Part {
 public:
  TextPart(const char* kind, const char* name);
  Rect GetBounds() const override { return bounds_; }
  void Draw(Point) override {}

 protected:
  PointAttribute pos_{"pos", 0, 0};
  PointAttribute size_{"size", 0, 0};
  PathNameAttribute fontPathName_{"fontPathName", ""};
  ColorAttribute foreColor_{"foreColor", 0xFFFFFFFFu};
  ColorAttribute backColor_{"backColor", 0};
  StringAttribute text_{"text", "Hello, World!", 260};
  std::string loadedFont_;
  Rect bounds_;
};

// Attributes named by "attributes.value", each typed by "<name>.type":
// STRING, LOCALIZEDSTRING, INT, POINT, PATHNAME or COLOR; other types make
// nothing.
class DataPart : public Part {
 public:
  DataPart(const char* kind, const char* name) : Part(kind, name) {}
  void Load(ParamText* text) override;
  Rect GetBounds() const override { return {}; }
  void Draw(Point) override {}

 private:
  std::vector<std::unique_ptr<Attribute>> owned_;
};

}  // namespace FERT

using PartFactory_Function = FERT::Part* (*)(const char* name, const char* kind, FERT::Control* owner);
// Registers (or replaces) the maker of a kind; kinds compare exactly.
void PartFactory_Register(const char* kind, PartFactory_Function make);
// Forgets every registration (the runtime's own kinds stay).
void PartFactory_ClearRegistrations();
// A new part of that kind named `name` for `owner`, or null for a kind
// nothing makes.
FERT::Part* PartFactory_Create(const char* name, const char* kind, FERT::Control* owner);
