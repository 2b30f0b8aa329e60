/*
 * Builds a control from its template, lays a screen layout's values over it, then computes,
 * measures and draws it. LoadTemplate creates parts and the states that list them by name;
 * LoadInstance applies the overrides and ends in Refresh, which rebuilds the shared symbol table
 * and evaluates every attribute and part. Until that Refresh the typed values do not reflect the
 * loaded text. Drawing and autosized bounds go through the current state, so a part that state
 * does not list is neither drawn nor measured. The bounds are cached without the position.
 */
#include "frontend/fert/control.h"

#include <algorithm>
#include <cstring>

#include "frontend/fert/symbols.h"
#include "support/utility/param_file.h"

namespace FERT {

namespace {

std::vector<std::string> List(ParamText* text, const char* key) { return Param_GetList(text, key); }

// b - a held to the 32-bit range.
int32_t Span(int32_t a, int32_t b) {
  // The difference is taken in 64 bits: from -2000000000 to 2000000000 is 4000000000, which is
  // held to 2147483647 instead of wrapping.
  const int64_t d = int64_t(b) - a;
  return d > INT32_MAX ? INT32_MAX : d < INT32_MIN ? INT32_MIN : int32_t(d);
}

}  // namespace

// Names that match no part are dropped here, so the control's parts must already be loaded.
void StateObject::Load(ParamText* text) {
  shown_.clear();
  for (std::string& name : List(text, "parts"))
    if (control_ && control_->FindPart(name.c_str()) >= 0) shown_.push_back(std::move(name));
}

// The empty string is static because the function returns a reference, which must outlive the
// call.
const std::string& StateObject::GetShownName(int32_t index) const {
  static const std::string none;
  if (index < 0 || int64_t(index) >= int64_t(shown_.size())) return none;
  return shown_[size_t(index)];
}

// The name is looked up again on each call. A part no longer found gives -1, which GetPartAt turns
// into null.
Part* StateObject::GetShownPart(int32_t index) const {
  if (!control_ || index < 0 || int64_t(index) >= int64_t(shown_.size())) return nullptr;
  return control_->GetPartAt(control_->FindPart(shown_[size_t(index)].c_str()));
}

// Parts are drawn in the order the state lists them, so later ones land on top.
void StateObject::Draw(Point origin) {
  for (int32_t i = 0; i < GetShownCount(); ++i)
    if (Part* p = GetShownPart(i)) p->Draw(origin);
}

// The list points at this object's own members and owns nothing. A memberwise copy would still
// point into the source object. The order here is also the order of loading, evaluation and
// GetAttributeAt's indices.
Control::Control() { attributes_ = {&pos_, &size_, &moveable_, &resizeable_, &autosize_, &state_}; }

Control::~Control() = default;

bool Control::OnMouseDown(const Event&) {
  SendMessage("CLICKED");
  return true;
}

void Control::LoadTemplate(ParamText* text) {
  if (!text) return;
  // Without a "control" section the attributes read an empty section: the
  // selection stays where it was, so select nothing instead.
  const bool hasControl = ParamText_SelectSectionByName(text, "control") >= 0;
  ParamText* section = hasControl ? text : nullptr;
  for (Attribute* a : attributes_) a->Load(section);
  // Both lists are read before the loops below select other sections, since lookups follow the
  // current selection.
  const std::vector<std::string> partNames = List(section, "parts");
  const std::vector<std::string> stateNames = List(section, "states");
  for (const std::string& name : partNames) {
    // A part without a section, without an "id" or unknown to the factory is skipped, and the rest
    // still load. Part indices therefore follow the parts made, not the template's list.
    if (ParamText_SelectSectionByName(text, ("part." + name).c_str()) < 0) continue;
    const char* kind = ParamText_GetValue(text, "id");
    if (!kind) continue;
    std::unique_ptr<Part> part(PartFactory_Create(name.c_str(), kind, this));
    if (!part) continue;
    part->Load(text);
    parts_.push_back(std::move(part));
  }
  // States come after parts because StateObject::Load checks its names against parts_.
  for (const std::string& name : stateNames) {
    if (ParamText_SelectSectionByName(text, ("state." + name).c_str()) < 0) continue;
    auto state = std::make_unique<StateObject>(this, name.c_str());
    state->Load(text);
    states_.push_back(std::move(state));
  }
}

void Control::LoadInstance(ParamText* text) {
  const char* name = text ? ParamText_GetValue(text, "name") : nullptr;
  SetName(name ? name : "");
  for (Attribute* a : attributes_) a->ApplyInstance(text);
  for (auto& p : parts_) p->ApplyInstance(text);
  // The first state of that name is taken. A name that matches none leaves the state as the
  // attributes set it.
  if (const char* state = text ? ParamText_GetValue(text, "state") : nullptr) {
    for (size_t i = 0; i < states_.size(); ++i)
      if (states_[i]->GetName() == state) {
        SetState(int32_t(i));
        break;
      }
  }
  Refresh();
}

// All symbols are registered before anything is evaluated, so an expression may refer to an
// attribute or part that comes later in the lists. Clearing first keeps the previous control's
// names from leaking into this one.
void Control::Refresh() {
  SymbolTable_Clear();
  for (Attribute* a : attributes_) a->RegisterSymbol("control.");
  for (auto& p : parts_) p->RegisterSymbols();
  for (Attribute* a : attributes_) a->Evaluate();
  for (auto& p : parts_) p->Evaluate();
  boundsValid_ = false;
}

StateObject* Control::CurrentState() const {
  // An index outside the list gives null, and the control then draws nothing.
  const int64_t s = state_.Value();
  if (s < 0 || s >= int64_t(states_.size())) return nullptr;
  return states_[size_t(s)].get();
}

// The cached box is relative to the control. With autosize it is grown over the bounds of the
// current state's parts, otherwise it is the size attribute; the position is added on each call.
Rect Control::GetBounds() {
  if (!boundsValid_) {
    Rect box;
    if (autosize_.Value() != 0) {
      if (StateObject* s = CurrentState()) {
        for (int32_t i = 0; i < s->GetShownCount(); ++i) {
          Part* p = s->GetShownPart(i);
          if (!p) continue;
          const Rect b = p->GetBounds();
          box.left = std::min(box.left, b.left);
          box.top = std::min(box.top, b.top);
          box.right = std::max(box.right, b.right);
          box.bottom = std::max(box.bottom, b.bottom);
        }
      }
    } else {
      box = {0, 0, size_.X(), size_.Y()};
    }
    bounds_ = box;
    boundsValid_ = true;
  }
  const int32_t x = pos_.X(), y = pos_.Y();
  return {OffsetBy(x, bounds_.left), OffsetBy(y, bounds_.top), OffsetBy(x, bounds_.right), OffsetBy(y, bounds_.bottom)};
}

void Control::Draw(Point origin) {
  if (StateObject* s = CurrentState()) s->Draw({OffsetBy(origin.x, pos_.X()), OffsetBy(origin.y, pos_.Y())});
}

bool Control::HitTest(Point p) {
  const Rect b = GetBounds();
  if (b.left == b.right) return false;
  // Both edges count: a control at x 10 with a width of 20 is hit from 10 to 30.
  return b.left <= p.x && p.x <= b.right && b.top <= p.y && p.y <= b.bottom;
}

void Control::MoveTo(Point p) {
  if (moveable_.Value() == 0) return;
  // SetValue also rewrites the raw text, so the move survives the next Refresh. Symbols that quote
  // the position keep the old one until then.
  pos_.SetValue(p.x, p.y);
  boundsValid_ = false;
}

Point Control::GetSize() {
  if (autosize_.Value() != 0) {
    const Rect b = GetBounds();
    return {Span(b.left, b.right), Span(b.top, b.bottom)};
  }
  return {size_.X(), size_.Y()};
}

StateObject* Control::GetStateAt(int32_t index) const {
  if (index < 0 || int64_t(index) >= int64_t(states_.size())) return nullptr;
  return states_[size_t(index)].get();
}

Part* Control::GetPartAt(int32_t index) const {
  if (index < 0 || int64_t(index) >= int64_t(parts_.size())) return nullptr;
  return parts_[size_t(index)].get();
}

Attribute* Control::GetAttributeAt(int32_t index) const {
  if (index < 0 || int64_t(index) >= int64_t(attributes_.size())) return nullptr;
  return attributes_[size_t(index)];
}

int32_t Control::FindPart(const char* name) const {
  if (!name) return -1;
  for (size_t i = 0; i < parts_.size(); ++i)
    if (parts_[i]->GetName() == name) return int32_t(i);
  return -1;
}

// The first dot splits part from attribute: "title.color" looks for "color" in the part "title". A
// name without a dot is sought among the control's own attributes only.
Attribute* Control::FindAttribute(const char* name) const {
  if (!name) return nullptr;
  const char* dot = strchr(name, '.');
  if (!dot) {
    for (Attribute* a : attributes_)
      if (a->Name() == name) return a;
    return nullptr;
  }
  Part* part = GetPartAt(FindPart(std::string(name, size_t(dot - name)).c_str()));
  return part ? part->GetAttributeAt(part->FindAttribute(dot + 1)) : nullptr;
}

}  // namespace FERT
