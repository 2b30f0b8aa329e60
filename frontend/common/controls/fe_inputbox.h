// Text input and chat box controls:
//   "VLX5.INPUTBOX"                  FEInputBox: edits a string accessor
//                                    ("data.accessor") from the keyboard,
//                                    stars in place of the characters with
//                                    "data.showstars";
//   "VLX5.CHARVECTACCESSORINPUTBOX"  FECharVectAccessorInputBox: adds what
//                                    was typed to a list of texts
//                                    ("data.charvectaccessor") when the edit
//                                    ends, then runs "data.callback";
//   "VLX5.CHATINPUTBOX"              FEChatInputBox: sends what was typed as
//                                    a chat message to everybody or to the
//                                    player chosen in "data.playerlistaccessor";
//   "VLX5.CHATDISPLAYBOX"            FEChatDisplayBox: the chat lines
//                                    (fe_chat.h) in a scrollable box.
//
// Focus is the editing state: a click starts it, return or a click outside
// ends it and applies the accessor's value (Reapply, which shares it in a
// network game).  Keys type what FEInput_KeyChar gives them ("%" never);
// backspace deletes the last character; each handled key plays front-end
// sound 9.  Without its string accessor a box shows "BAD ACCESSOR!",
// ignores keys and never applies.
//
// Main thread only; the chat display box's messages arrive as fe_chat.h
// tells.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "frontend/common/accessors/fe_chat.h"
#include "frontend/common/controls/fe_control.h"

class FECharVectAccessor;
class FEEmbossedVerticalSlider_MainFunctionality;
class FEPlayerListAccessor;
class FEStringAccessor;
struct FEFont;

constexpr int32_t kFEInputSound = 9;
constexpr int32_t kFECursorBlinkTicks = 64;
constexpr const char* kFEBadAccessorText = "BAD ACCESSOR!";

void FEInputBoxes_Register();

class FEInputBox : public FEControl {
 public:
  void ReadAttributes() override;
  void OnInUse() override;
  // "hitext.text" becomes the text shown (the accessor's, or stars).
  void Refresh() override;
  void Update() override;
  bool OnMouseEnter(const FERT::Event& event) override;
  bool OnMouseLeave(const FERT::Event& event) override;
  bool OnMouseUp(const FERT::Event& event) override;
  bool OnKey(const FERT::Event& event) override;
  void Draw(FERT::Point origin) override;

  FEStringAccessor* GetAccessor() const { return accessor_; }
  // The text "hitext.text" should hold now.
  std::string ShownText() const;

 protected:
  // Ends the edit (return, or a click outside while focused); true when it
  // handled the return itself.
  virtual bool EndEdit(bool byReturn);
  // What return does while focused.
  virtual void OnReturn();
  void DrawParts(FERT::Point origin, bool gloss);
  void SetShown(const std::string& text);

  FEStringAccessor* accessor_ = nullptr;
  bool pointerInside_ = false;
  int32_t cursorPart_ = -1;
  bool showStars_ = false;
  bool noShadow_ = false;
  bool alwaysFocused_ = false;
};

class FECharVectAccessorInputBox : public FEInputBox {
 public:
  void ReadAttributes() override;
  // Shows the list's current text while not editing.
  void Update() override;
  bool OnMouseUp(const FERT::Event& event) override;

 protected:
  void OnReturn() override;

 private:
  void AddTyped();
  FECharVectAccessor* list_ = nullptr;
  std::string callback_;
};

class FEChatInputBox : public FEInputBox {
 public:
  void ReadAttributes() override;
  // Starts with an empty text.
  void OnInUse() override;
  void Draw(FERT::Point origin) override;
  // The target of the next message: -1, or the chosen player's id.
  int32_t Target() const;

 protected:
  // Sends the text (message 187) and clears it.
  void OnReturn() override;

 private:
  FEPlayerListAccessor* players_ = nullptr;
};

class FEChatDisplayBox : public FEControl {
 public:
  FEChatDisplayBox();
  ~FEChatDisplayBox() override;
  void ReadAttributes() override;
  void OnInUse() override;
  void OnNotInUse() override;
  void Update() override;
  void Refresh() override;
  void Draw(FERT::Point origin) override;
  bool OnMouseDown(const FERT::Event& event) override;
  bool OnMouseUp(const FERT::Event& event) override;
  bool OnMouseMove(const FERT::Event& event) override;
  bool OnMouseLeave(const FERT::Event& event) override;

  FEChatView* GetView() const { return view_.get(); }

 private:
  struct ScrollSource;
  std::unique_ptr<FEChatView> view_;
  std::unique_ptr<ScrollSource> source_;
  std::unique_ptr<FEEmbossedVerticalSlider_MainFunctionality> slider_;
  FEPlayerListAccessor* players_ = nullptr;
  FEFont* font_ = nullptr;
};
