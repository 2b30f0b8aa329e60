// Attributes: the configurable values of controls and their parts.  The raw
// text is the source of truth: the template sets it ("<name>.value"), a
// screen layout may override it under the screen key, RegisterSymbol
// publishes it in the symbol table and Evaluate computes the value from it.
// Setters write the raw text too, so a value set by code survives the next
// refresh.
//
// Texts substitute "%name%" references by the name's expansion (textual, no
// arithmetic) and then turn "%%" into "%"; as the substitution restarts at
// the first "%" of the text, a text whose first "%" starts "%%" gets no
// substitution at all.  Integers, points and colours are expressions (the
// first 511 characters of the raw text); a colour written "0x" and hex
// digits (lower-case x) is read as a number.  Copies of point texts are at
// most 511 characters.
#pragma once

#include <cstdint>
#include <string>

struct ParamText;

namespace FERT {

constexpr size_t kAttributeTextChars = 511;

class Attribute {
 public:
  explicit Attribute(const char* name);
  virtual ~Attribute() = default;
  // Reads "<name>.value", ".screenkey", ".label" and ".flags" from the
  // selected section of a template.
  virtual void Load(ParamText* text);
  // Takes the screen layout's entry under the screen key when exposed.
  virtual void ApplyInstance(ParamText* text);
  virtual void RegisterSymbol(const std::string& prefix);
  virtual void Evaluate() = 0;

  const std::string& Name() const { return name_; }
  const std::string& RawText() const { return raw_; }
  void SetRawText(const std::string& raw) { raw_ = raw; }
  const std::string& ScreenKey() const { return screenKey_; }
  const std::string& Label() const { return label_; }
  bool Exposed() const { return exposed_; }

 protected:
  std::string name_, raw_, screenKey_, label_;
  bool exposed_ = true;
};

class StringAttribute : public Attribute {
 public:
  StringAttribute(const char* name, const char* text, int32_t maxLength);
  void ApplyInstance(ParamText* text) override;
  void Evaluate() override;
  void SetValue(const char* text);
  const char* Value() const { return value_.c_str(); }
  int32_t MaxLength() const { return maxLength_; }

 protected:
  int32_t maxLength_;
  std::string value_;
};

class PathNameAttribute : public StringAttribute {
 public:
  PathNameAttribute(const char* name, const char* text) : StringAttribute(name, text, 260) {}
};

class LocalizedTextAttribute : public StringAttribute {
 public:
  LocalizedTextAttribute(const char* name, const char* text) : StringAttribute(name, text, 260) {}
};

class IntAttribute : public Attribute {
 public:
  IntAttribute(const char* name, int32_t value, int32_t minimum = INT32_MIN, int32_t maximum = INT32_MAX);
  void ApplyInstance(ParamText* text) override;
  void Evaluate() override;
  // Not clamped: the bounds are for the controls that step the value.
  void SetValue(int32_t value);
  int32_t Value() const { return value_; }
  int32_t Minimum() const { return min_; }
  int32_t Maximum() const { return max_; }

 private:
  int32_t value_, min_, max_;
};

class PointAttribute : public Attribute {
 public:
  explicit PointAttribute(const char* name, int32_t x = 0, int32_t y = 0);
  // Defines "<prefix><name>.x"/".width" and ".y"/".height" from the two
  // halves of the raw text; nothing without a comma.
  void RegisterSymbol(const std::string& prefix) override;
  // Without a comma x and y keep their values.
  void Evaluate() override;
  void SetValue(int32_t x, int32_t y);
  int32_t X() const { return x_; }
  int32_t Y() const { return y_; }

 private:
  int32_t x_, y_;
};

class ColorAttribute : public Attribute {
 public:
  ColorAttribute(const char* name, uint32_t argb);
  void Evaluate() override;
  uint32_t Value() const { return value_; }

 private:
  uint32_t value_;
};

}  // namespace FERT
