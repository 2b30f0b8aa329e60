/*
 * Passes loading, symbol publishing, evaluation and instance overrides on to a part's attributes,
 * through a pointer list filled by the constructors or by the data part's load. A refresh
 * publishes symbols first and evaluates second, since texts may refer to each other by name. The
 * second half turns a kind string into a new part, asking registered makers before the built-in
 * table.
 */
#include "frontend/fert/parts.h"

#include <cstring>
#include <utility>

#include "support/utility/param_file.h"

namespace FERT {

void Part::Load(ParamText* text) {
  for (Attribute* a : attributes_) a->Load(text);
}

void Part::RegisterSymbols() {
  const std::string prefix = name_ + ".";
  for (Attribute* a : attributes_) a->RegisterSymbol(prefix);
}

void Part::Evaluate() {
  for (Attribute* a : attributes_) a->Evaluate();
}

void Part::ApplyInstance(ParamText* text) {
  for (Attribute* a : attributes_) a->ApplyInstance(text);
}

int32_t Part::FindAttribute(const char* name) const {
  if (!name) return -1;
  for (size_t i = 0; i < attributes_.size(); ++i)
    if (attributes_[i]->Name() == name) return int32_t(i);
  return -1;
}

Attribute* Part::GetAttributeAt(int32_t index) const {
  if (index < 0 || int64_t(index) >= int64_t(attributes_.size())) return nullptr;
  return attributes_[size_t(index)];
}

RectPart::RectPart(const char* kind, const char* name) : Part(kind, name) {
  attributes_ = {&pos_, &size_, &color_};
}

Rect RectPart::GetBounds() const {
  // With pos 50,50 and size 100,100 the result is 50,50,150,150; a sum past the 32-bit range is
  // clamped instead of overflowing.
  return {pos_.X(), pos_.Y(), OffsetBy(pos_.X(), size_.X()), OffsetBy(pos_.Y(), size_.Y())};
}

ShapePart::ShapePart(const char* kind, const char* name) : Part(kind, name) {
  attributes_ = {&pos_, &size_, &shapePathName_, &shapeIndex_, &flip_};
}

void ShapePart::Evaluate() {
  Part::Evaluate();
  // loadedPath_ starts empty and loadedIndex_ at 0, so a first evaluation giving just those values
  // counts as unchanged and loads nothing. A negative index is recorded too, so going from 3 to -1
  // and back to 3 loads again.
  const bool changed = loadedPath_ != shapePathName_.Value() || loadedIndex_ != shapeIndex_.Value();
  loadedPath_ = shapePathName_.Value();
  loadedIndex_ = shapeIndex_.Value();
  if (changed && loadedIndex_ >= 0) LoadShape();
  UpdateBounds();
}

TextPart::TextPart(const char* kind, const char* name) : Part(kind, name) {
  attributes_ = {&pos_, &size_, &fontPathName_, &foreColor_, &backColor_, &text_};
}

void DataPart::Load(ParamText* text) {
  for (const std::string& name : Param_GetList(text, "attributes.value")) {
    const char* type = ParamText_GetValue(text, (name + ".type").c_str());
    if (!type) continue;
    std::unique_ptr<Attribute> made;
    if (!strcmp(type, "STRING")) made = std::make_unique<StringAttribute>(name.c_str(), "", 260);
    else if (!strcmp(type, "LOCALIZEDSTRING")) made = std::make_unique<LocalizedTextAttribute>(name.c_str(), "");
    else if (!strcmp(type, "INT")) made = std::make_unique<IntAttribute>(name.c_str(), 0);
    else if (!strcmp(type, "POINT")) made = std::make_unique<PointAttribute>(name.c_str());
    else if (!strcmp(type, "PATHNAME")) made = std::make_unique<PathNameAttribute>(name.c_str(), "");
    else if (!strcmp(type, "COLOR")) made = std::make_unique<ColorAttribute>(name.c_str(), 0xFFFFFFFFu);
    if (!made) continue;
    // The raw pointer is taken before the move empties `made`; the object stays put on the heap,
    // so the listed pointer holds as long as owned_ does.
    attributes_.push_back(made.get());
    owned_.push_back(std::move(made));
  }
  // Runs last, because the base walks attributes_ and the attributes just made must be in it to
  // get their values.
  Part::Load(text);
}

}  // namespace FERT

namespace {

struct Registration {
  std::string kind;
  PartFactory_Function make;
};

std::vector<Registration>& Registrations() {
  static std::vector<Registration> table;
  return table;
}

template <class T>
FERT::Part* Make(const char* name, const char* kind, FERT::Control*) {
  // The maker signature has name before kind, the constructors kind before name; mixing them up
  // would still compile.
  return new T(kind, name);
}

const Registration kRuntimeKinds[] = {
    {"RECT", &Make<FERT::RectPart>},
    {"SHAPE", &Make<FERT::ShapePart>},
    {"TEXT", &Make<FERT::TextPart>},
    {"DATA", &Make<FERT::DataPart>},
};

}  // namespace

void PartFactory_Register(const char* kind, PartFactory_Function make) {
  if (!kind || !make) return;
  // Replacing in place keeps one entry per kind, so the first match in PartFactory_Create is the
  // only one.
  for (Registration& r : Registrations())
    if (r.kind == kind) {
      r.make = make;
      return;
    }
  Registrations().push_back({kind, make});
}

void PartFactory_ClearRegistrations() { Registrations().clear(); }

FERT::Part* PartFactory_Create(const char* name, const char* kind, FERT::Control* owner) {
  if (!kind) return nullptr;
  if (!name) name = "";
  for (const Registration& r : Registrations())
    if (r.kind == kind) return r.make(name, kind, owner);
  for (const Registration& r : kRuntimeKinds)
    if (r.kind == kind) return r.make(name, kind, owner);
  return nullptr;
}
