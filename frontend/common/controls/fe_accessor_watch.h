// Controls that show an accessor: FEAccessorWatch ("VLX5.AccessorWatch")
// keeps its "label" text part (and a "hudlabel" when there is one) equal to
// the accessor's text, and FEAccessorIterator ("VLX5.AccessorIterator")
// adds the "decrement_button" and "increment_button" areas that step it.
//
// "data.accessor" names the accessor; "Name(KEYWORD)" shows the keyword's
// field (GetField) instead of the text.  An unknown accessor, or one that
// answers no text, shows "CANTFINDSTRING".  The label follows the accessor
// every frame, so changes made elsewhere show.  Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "frontend/common/controls/fe_control.h"

class FEControlArea;

// Shown when the accessor or its text is missing.
constexpr const char* kFEWatchNoText = "CANTFINDSTRING";
// Longest keyword kept from "data.accessor".
constexpr size_t kFEWatchKeywordMax = 39;

class FEAccessorWatch : public FEControl {
 public:
  void ReadAttributes() override;
  // The label follows the accessor (see the top of this file).
  void Update() override;

  FEAccessor* GetAccessor() const { return accessor_; }
  FEPositionableAccessor* GetPositionable() const { return positionable_; }
  const std::string& GetKeyword() const { return keyword_; }
  // The text the label should hold now.
  const char* WatchedText();

 protected:
  FEAccessor* accessor_ = nullptr;
  FEPositionableAccessor* positionable_ = nullptr;
  FERT::StringAttribute* label_ = nullptr;
  FERT::StringAttribute* hudLabel_ = nullptr;
  std::string keyword_;
};

class FEAccessorIterator : public FEAccessorWatch {
 public:
  FEAccessorIterator();
  ~FEAccessorIterator() override;
  void ReadAttributes() override;
  // Inside the decrement area: PrevWrap; inside the increment area:
  // NextWrap; then a refresh and true.  Anywhere else, while disabled, or
  // without a positionable accessor, false.
  bool OnMouseDown(const FERT::Event& event) override;

 private:
  std::unique_ptr<FEControlArea> decrement_, increment_;
};

// Splits "Name(KEYWORD)" into the name and the keyword (the text after "("
// up to ")" or the end, at most kFEWatchKeywordMax characters).
void FEAccessorWatch_Split(const char* text, std::string* name, std::string* keyword);

// Registers "VLX5.AccessorWatch" and "VLX5.AccessorIterator".
void FEAccessorWatch_Register();
