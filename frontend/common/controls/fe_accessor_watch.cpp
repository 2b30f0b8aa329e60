/*
 * Shows an accessor's text in a control's label, and lets a derived control step that accessor
 * with two clickable areas. ReadAttributes resolves the accessor, keyword and labels that Update
 * and the mouse handler rely on, so it has to run before them. A press moves only the accessor;
 * the new text reaches the labels at the next Update.
 */
#include "frontend/common/controls/fe_accessor_watch.h"

#include <cstring>

#include "frontend/common/base/fe_control_area.h"
#include "frontend/fert/attribute.h"

namespace {

template <class T>
FERT::Control* Make(const char*) {
  return new T;
}

bool ButtonPosition(const FERT::Event& event, int32_t* x, int32_t* y) {
  const auto* b = dynamic_cast<const FERT::MouseButtonEvent*>(&event);
  if (!b) return false;
  *x = b->x, *y = b->y;
  return true;
}

}  // namespace

void FEAccessorWatch_Register() {
  ControlFactory_Add("VLX5.AccessorWatch", Make<FEAccessorWatch>);
  ControlFactory_Add("VLX5.AccessorIterator", Make<FEAccessorIterator>);
}

void FEAccessorWatch_Split(const char* text, std::string* name, std::string* keyword) {
  const std::string all = text ? text : "";
  const size_t open = all.find('(');
  if (open == std::string::npos) {
    *name = all;
    keyword->clear();
    return;
  }
  *name = all.substr(0, open);
  // "speed(unit)" gives name "speed" and keyword "unit"; with the closing bracket missing,
  // "speed(unit" gives the same, as the keyword then runs to the end.
  const size_t close = all.find(')', open + 1);
  *keyword = all.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
  if (keyword->size() > kFEWatchKeywordMax) keyword->resize(kFEWatchKeywordMax);
}

void FEAccessorWatch::ReadAttributes() {
  FEControl::ReadAttributes();
  std::string name;
  FEAccessorWatch_Split(FindStringAttribute("data.accessor", ""), &name, &keyword_);
  accessor_ = AccessorRegistry_Find(name.c_str());
  // Null when the accessor is missing or cannot be stepped; the iterator then declines every
  // press.
  positionable_ = dynamic_cast<FEPositionableAccessor*>(accessor_);
  label_ = dynamic_cast<FERT::StringAttribute*>(FindAttribute("label.text"));
  hudLabel_ = dynamic_cast<FERT::StringAttribute*>(FindAttribute("hudlabel.text"));
}

const char* FEAccessorWatch::WatchedText() {
  // Without an accessor there is nothing to refresh or ask: the label says so.
  if (!accessor_) return kFEWatchNoText;
  const char* text = keyword_.empty() ? accessor_->GetText() : accessor_->GetField(keyword_.c_str());
  return text ? text : kFEWatchNoText;
}

void FEAccessorWatch::Update() {
  FEControl::Update();
  // Refreshed before the text is read, so the comparison below sees the current value.
  if (accessor_) accessor_->Refresh();
  if (!label_) return;
  const char* text = WatchedText();
  // Unchanged text ends the pass here, so neither label is set and the control is not refreshed.
  if (strcmp(text, label_->Value()) == 0) return;
  const std::string copy = text;  // the accessor's buffer may change under SetValue
  label_->SetValue(copy.c_str());
  if (hudLabel_) hudLabel_->SetValue(copy.c_str());
  Refresh();
}

FEAccessorIterator::FEAccessorIterator() = default;
FEAccessorIterator::~FEAccessorIterator() = default;

void FEAccessorIterator::ReadAttributes() {
  FEAccessorWatch::ReadAttributes();
  decrement_.reset(FEControlArea_Create(this, "decrement_button", false));
  increment_.reset(FEControlArea_Create(this, "increment_button", false));
}

bool FEAccessorIterator::OnMouseDown(const FERT::Event& event) {
  int32_t x = 0, y = 0;
  if (!positionable_ || IsDisabled() || !ButtonPosition(event, &x, &y)) return false;
  const FERT::Rect rect = GetScreenRect();
  // The decrement area is tested first and wins where the two overlap.
  if (decrement_ && decrement_->HitTest(rect, x, y))
    positionable_->PrevWrap();
  else if (increment_ && increment_->HitTest(rect, x, y))
    positionable_->NextWrap();
  else
    return false;
  Refresh();
  return true;
}
