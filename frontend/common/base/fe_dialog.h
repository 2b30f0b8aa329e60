// Dialogs: modal boxes centred on the 640 x 480 screen with a word-wrapped
// message and one button, two buttons, or a text field and two buttons.
//
// Every dialog stands on one dialog stack from its construction (closed and
// transparent) until it is deleted.  Open moves it to the top and fades it
// in over 32 ticks; only the topmost dialog that is fully shown gets input;
// every dialog is updated and drawn each frame, bottom first.  An answer
// (a button, or Enter in a text field) sets the result (1 the first,
// accepting button, 0 the second), marks the dialog answered and closes
// it; the owner takes the answer once with TakeAnswered.  Escape presses
// the second button (the only one of a one-button dialog).
//
// The one-button self-deleting kind needs no owner: once closed and faded
// out it deletes itself on its update (so one never opened goes on its
// first update), and FEDialogs_Shutdown deletes those still on the stack.
// The other kinds belong to their owners, whose delete takes them off the
// stack.  Opening covers every screen, closing recomputes the covered
// screens and a dialog that becomes fully shown posts mouse moves, through
// the application's hooks (fe_app_hooks.h).  Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "frontend/common/base/fe_textblock.h"
#include "frontend/fert/target.h"

struct FEFont;

// Default button labels (FE strings).
constexpr int32_t kFEDialogLabelOk = 702;
constexpr int32_t kFEDialogLabelCancel = 703;

class FEDialog;

// Creates the empty stack and acquires the dialog fonts (art folder's
// "Univers10b.ffn" and "Universc11m.ffn"; one that does not load is a
// warning and its texts are not drawn).
void FEDialogs_Init();
// Deletes the self-deleting dialogs still on the stack, releases the fonts
// and empties the stack; owned dialogs deleted later leave it untouched.
void FEDialogs_Shutdown();
// Replaces the fonts the dialogs measure and draw with (tests; null fonts
// draw no text).  Init acquires the art folder's.
void FEDialogs_SetFonts(FEFont* text, FEFont* button);
// From the top down, the first shown dialog takes the event; false when
// none is shown.
bool FEDialogs_HandleEvent(const FERT::Event& event);
bool FEDialogs_AnyOpen();
void FEDialogs_UpdateAll();
void FEDialogs_DrawAll();
// The stack, bottom first (tests).
int32_t FEDialogs_Count();
FEDialog* FEDialogs_At(int32_t index);

// A control of a dialog: placed at an offset inside it, drawn at an alpha.
class FEDialogControl : public FERT::Target {
 public:
  FEDialogControl(int32_t xOffset, int32_t yOffset) : xOffset_(xOffset), yOffset_(yOffset) {}
  virtual void Draw(int32_t alpha) = 0;
  void Place(int32_t dialogX, int32_t dialogY) { dialogX_ = dialogX, dialogY_ = dialogY; }
  void SetYOffset(int32_t y) { yOffset_ = y; }
  int32_t Left() const { return dialogX_ + xOffset_; }
  int32_t Top() const { return dialogY_ + yOffset_; }

 protected:
  int32_t xOffset_, yOffset_;
  int32_t dialogX_ = 0, dialogY_ = 0;
};

// An 80 x 18 button 120 pixels into the dialog.
class FEDialogButton : public FEDialogControl {
 public:
  static constexpr int32_t kXOffset = 120, kWidth = 80, kHeight = 18;
  FEDialogButton(int32_t yOffset, int32_t labelId) : FEDialogControl(kXOffset, yOffset), label_(labelId) {}
  // Hover inside the button (edges included), with sound 6 on entering;
  // never handled.
  bool OnMouseMove(const FERT::Event& event) override;
  // When hovered: sound 5, pressed, handled.
  bool OnMouseUp(const FERT::Event& event) override;
  void Draw(int32_t alpha) override;
  bool IsHovered() const { return hover_; }
  // Pressed as a click does (sound 5), wherever the pointer is.
  void Press();
  // The pressed flag, cleared by taking it.
  bool TakePressed();

 private:
  int32_t label_;
  bool hover_ = false;
  bool pressed_ = false;
};

// A one-line text field centred on the dialog; mode 1 takes digits only.
class FEDialogInput : public FEDialogControl {
 public:
  static constexpr int32_t kXOffset = 160;
  static constexpr int32_t kMaxLength = 1024;  // longer fields are cut to it
  FEDialogInput(int32_t yOffset, int32_t maxLength, int32_t mode);
  // Backspace (8) and Enter (13) and characters 32..254 but "%" (37), and
  // the keypad digits; every key but "%" is handled.
  bool OnKey(const FERT::Event& event) override;
  void Draw(int32_t alpha) override;
  const std::string& GetText() const { return text_; }
  void SetText(const char* text);
  bool TakeEntered();

 private:
  std::string text_;
  int32_t maxLength_;
  int32_t mode_;
  uint32_t colour_ = 0xFF000000;
  bool entered_ = false;
};

class FEDialog : public FERT::Target {
 public:
  static constexpr int32_t kX = 160, kWidth = 320, kTextWidth = 300;
  static constexpr int32_t kFadeTicks = 32;  // 8 alpha steps a tick

  explicit FEDialog(int32_t textId);
  explicit FEDialog(const char* text);
  ~FEDialog() override;

  void Update() override;
  // Escape presses the dialog's Escape button (when it has one) and is
  // handled; other events go to the controls in order until one handles
  // them.
  bool HandleEvent(const FERT::Event& event) override;
  // The button Escape presses: the one that declines (or the only one);
  // null when Escape does nothing.
  virtual FEDialogButton* EscapeButton() const { return nullptr; }
  virtual void SetTextId(int32_t textId);
  virtual void SetText(const char* text);
  virtual void Open();
  virtual void Close();
  virtual void Draw();
  bool IsClosed() const { return !open_ && alpha_ == 0; }
  bool IsShown() const { return open_ && alpha_ == 255; }
  bool IsOpen() const { return open_; }  // opened and not closed since (fading in or shown)
  bool TakeAnswered();
  int32_t GetResult() const { return result_; }
  // Answers as a button does: the result, answered, and closes.
  void Answer(int32_t result);
  virtual bool SelfDeleting() const { return false; }

  int32_t GetAlpha() const { return alpha_; }
  float X() const { return x_; }
  float Y() const { return y_; }
  float Width() const { return width_; }
  float Height() const { return height_; }
  const FETextBlock& GetTextBlock() const { return text_; }
  int32_t GetControlCount() const { return int32_t(controls_.size()); }
  FEDialogControl* GetControl(int32_t i) const;

 protected:
  // Places the controls under text of height h and answers the dialog's
  // height.
  virtual int32_t LayoutControls(int32_t h) { return h; }
  // The kind's answer check, after the fade.
  virtual void CheckControls() {}
  void Relayout();
  void AddControl(FEDialogControl* control) { controls_.emplace_back(control); }

 private:
  void SetBlock(const char* text);

  std::vector<std::unique_ptr<FEDialogControl>> controls_;
  int32_t alpha_ = 0;
  float x_ = kX, y_ = 0, width_ = kWidth, height_ = 0;
  int32_t fadeStart_ = 0;
  FETextBlock text_;
  bool answered_ = false;
  int32_t result_ = 0;
  bool open_ = false;
};

// One button; label 703 when labelId is 0.  Its owner deletes it.
class FEDialogOneItemNonSelfDeleting : public FEDialog {
 public:
  FEDialogOneItemNonSelfDeleting(int32_t textId, int32_t labelId);
  FEDialogOneItemNonSelfDeleting(const char* text, int32_t labelId);
  FEDialogButton* Button() const { return button_; }
  FEDialogButton* EscapeButton() const override { return button_; }

 protected:
  int32_t LayoutControls(int32_t h) override;
  void CheckControls() override;
  FEDialogButton* button_;
};

// One button; label 702 when labelId is 0.  Deletes itself once closed and
// faded out.
class FEDialogOneItemSelfDeleting : public FEDialogOneItemNonSelfDeleting {
 public:
  FEDialogOneItemSelfDeleting(int32_t textId, int32_t labelId);
  FEDialogOneItemSelfDeleting(const char* text, int32_t labelId);
  void Update() override;
  bool SelfDeleting() const override { return true; }
};
FEDialogOneItemSelfDeleting* FEDialogOneItemSelfDeletingFromText(const char* text, int32_t labelId);

// Two buttons, labels 702 and 703 by default.
class FEDialogTwoItem : public FEDialog {
 public:
  FEDialogTwoItem(int32_t textId, int32_t firstLabelId, int32_t secondLabelId);
  FEDialogTwoItem(const char* text, int32_t firstLabelId, int32_t secondLabelId);
  FEDialogButton* First() const { return first_; }
  FEDialogButton* Second() const { return second_; }
  FEDialogButton* EscapeButton() const override { return second_; }

 protected:
  int32_t LayoutControls(int32_t h) override;
  void CheckControls() override;

 private:
  FEDialogButton* first_;
  FEDialogButton* second_;
};

// A text field and two buttons (first label 702 and second 703 by
// default; note the order of the label arguments).
class FEDialogInputCancel : public FEDialog {
 public:
  FEDialogInputCancel(int32_t textId, int32_t inputMode, int32_t maxLength, int32_t secondLabelId,
                      int32_t firstLabelId);
  FEDialogInputCancel(const char* text, int32_t inputMode, int32_t maxLength, int32_t secondLabelId,
                      int32_t firstLabelId);
  // Open, after emptying the field when clear is set.
  virtual void OpenClearing(bool clear);
  void SetInputText(const char* text) { input_->SetText(text); }
  const char* GetInputText() const { return input_->GetText().c_str(); }
  FEDialogButton* First() const { return first_; }
  FEDialogButton* Second() const { return second_; }
  FEDialogButton* EscapeButton() const override { return second_; }
  FEDialogInput* Input() const { return input_; }

 protected:
  int32_t LayoutControls(int32_t h) override;
  void CheckControls() override;

 private:
  void Make(int32_t inputMode, int32_t maxLength, int32_t secondLabelId, int32_t firstLabelId);
  FEDialogButton* first_ = nullptr;
  FEDialogButton* second_ = nullptr;
  FEDialogInput* input_ = nullptr;
};
FEDialogInputCancel* FEDialogInputCancelFromText(const char* text, int32_t inputMode, int32_t maxLength,
                                                 int32_t secondLabelId, int32_t firstLabelId);
