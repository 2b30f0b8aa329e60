// FEControl: the base of the frontend's control classes, and the control
// factory's start and end.
//
// States: a few state bits (hover, selected, disabled, hidden, focused)
// pick which of the control's template states shows, so a template that has
// no state of that name is never put in it; a layout that starts a control
// in a state of its own ("custom") keeps it until ClearCustomState.
//
// The control's screen is its parent when that is a screen (an FEMenu, or
// what the hooks of FEControl_SetScreenHooks call one).  A control of a
// covered screen shows "disabled" when its template has it and loses hover.
//
// Transitions: "data.transon" and "data.transoff" ("same", "left", "right",
// "top", "bottom" or "fade", any case) slide the control off the display
// edge and fade it while its screen fades in or out.  The slide is
// a * W / 512 (a the screen's fade amount, 0 shown .. 512 gone, W the
// display width; H for top and bottom); the fade alpha 255 - a * 255 / 512.
// Both are off unless the transition and fade switches are on.
//
// Help text: "data.helptext" names a string; when the pointer has rested on
// the control kFEHelpDelayTicks ticks, a box with the text (wrapped at 310
// pixels, font "univers8b") appears above the pointer and fades in over 64
// ticks.  One box shows at a time: the block is shared by all controls.
//
// Hover plays FESOUND_HOVER once per entry; a hovered control asks for the
// hover pointer every frame.  "INUSE" and "NOTINUSE" run OnInUse and
// OnNotInUse, which subclasses use to make and free what they draw with
// while their screen is in use.
//
// Accessors: a control names its accessor by a string attribute and binds
// it with BindAccessor<Kind>, which keeps it only when it is of that kind.
//
// Attributes a class requires (GetIntAttribute and its siblings) must be in
// its template: a missing one is broken data and ends in FEError.
#pragma once

#include <cstdint>
#include <string>

#include "frontend/common/accessors/fe_accessor.h"
#include "frontend/fert/catalogue.h"
#include "frontend/fert/control.h"

struct ParamText;
class FEMenu;

// Ticks the pointer rests before the help text shows, and the wrap width.
constexpr int32_t kFEHelpDelayTicks = 128;
constexpr float kFEHelpWrapWidth = 310.0f;

class FEControl : public FERT::Control {
 public:
  // State bits; each is 1 << the row of its state name (row 0 "normal", row
  // 1 names no state: its bit marks a state the layout chose).
  static constexpr uint32_t STATE_CUSTOM = 0x02;
  static constexpr uint32_t STATE_HOVER = 0x04;
  static constexpr uint32_t STATE_SELECTED = 0x08;
  static constexpr uint32_t STATE_DISABLED = 0x10;
  static constexpr uint32_t STATE_HIDDEN = 0x20;
  static constexpr uint32_t STATE_FOCUSED = 0x40;
  static constexpr uint32_t STATE_FOCUSEDHOVER = 0x80;   // template mask only
  static constexpr uint32_t STATE_SELECTEDHOVER = 0x100; // template mask only

  // Transition flags.
  static constexpr uint32_t TRANS_SAME = 1, TRANS_LEFT = 2, TRANS_RIGHT = 4, TRANS_TOP = 8, TRANS_BOTTOM = 16,
                            TRANS_FADE = 32;

  FEControl() = default;

  // Reads the template's state names into the mask and the instance's
  // starting state into the bits, and binds "FINISHEDLOAD" (ReadAttributes
  // and two refreshes), "INUSE", "NOTINUSE" and "ONTOPMAYHAVECHANGED"
  // (UpdateState).
  void LoadInstance(ParamText* text) override;
  // Empty when hidden or "data.nosize" is 1, so such a control is never hit.
  FERT::Rect GetBounds() override;
  // Nothing when "data.norefresh" is 1.
  void Refresh() override;
  // Drops hover while the screen is covered (templates with "disabled").
  void Update() override;
  // The current state's parts at the origin moved by the transition.
  void Draw(FERT::Point origin) override;
  // The help text (see the top of this file).
  void DrawSecondPass(FERT::Point origin) override;
  // Enter sets hover (templates with "hover"), plays the hover sound when
  // that shows "hover" on a live control and starts the help text's wait;
  // leave clears hover.  Both return false so the event goes on.
  bool OnMouseEnter(const FERT::Event&) override;
  bool OnMouseLeave(const FERT::Event&) override;

  virtual void ReadAttributes();
  // Clears the help text and restarts its wait; subclasses call it first.
  virtual void OnInUse();
  virtual void OnNotInUse() {}
  virtual void PlayHoverSound();
  virtual void SetHoverPointer();
  // The screen calls these for every control; 3D controls draw there:
  // Render3DEarly in the first 3D pass (under every screen), Render3D in the
  // second (above the bottom screen).
  virtual void Render3D() {}
  virtual void Render3DEarly() {}

  // Each setter does nothing when the template lacks the matching state;
  // the clearing calls always work.  SetHover answers the tick it stamped.
  int32_t SetHover();
  void ClearHover();
  bool IsHovered() const { return (bits_ & STATE_HOVER) != 0; }
  void Select();
  void Deselect();
  bool IsSelected() const { return (bits_ & STATE_SELECTED) != 0; }
  void SetFocus();
  // Also has the application post a mouse move so hover states refresh.
  void ClearFocus();
  bool IsFocused() const { return (bits_ & STATE_FOCUSED) != 0; }
  void Disable();
  void Enable();
  // The disabled bit, or a covered screen and a template with "disabled".
  bool IsDisabled() const;
  void Hide();
  void Show();
  bool IsHidden() const { return (bits_ & STATE_HIDDEN) != 0; }
  // Makes the named state current and keeps it there; an unknown name
  // changes nothing.
  void SetCustomState(const char* name);
  void ClearCustomState();
  bool IsCustomState() const { return (bits_ & STATE_CUSTOM) != 0; }
  // Hovered, a mouse button down, neither hidden nor disabled.
  bool IsPressed() const;
  // Picks the state the bits ask for; see the top of this file.
  void UpdateState();

  uint32_t GetStateBits() const { return bits_; }
  uint32_t GetTemplateMask() const { return mask_; }
  uint32_t GetTint() const { return tint_; }
  // The parent when it is a screen, else null.
  FERT::Target* GetScreen() const { return screen_; }
  bool ScreenCovered() const;
  // The name of the current state object ("" when none).
  const char* CurrentStateName() const;

  // The bounds moved by the parent control's position (screen pixels for
  // a control of a screen at the origin).
  FERT::Rect GetScreenRect();
  // A required attribute's value; FEError when the template lacks it or it
  // is of another type.
  int32_t GetIntAttribute(const char* name) const;
  uint32_t GetColorAttribute(const char* name) const;
  const char* GetStringAttribute(const char* name) const;
  // Optional attributes: the fallback when absent (or of another type).
  int32_t FindIntAttribute(const char* name, int32_t fallback) const;
  uint32_t FindColorAttribute(const char* name, uint32_t fallback) const;
  const char* FindStringAttribute(const char* name, const char* fallback) const;
  // The accessor named by a string attribute, kept only when of kind T;
  // null when the attribute, the accessor or the kind is missing.
  template <class T>
  T* BindAccessor(const char* attribute) const {
    return dynamic_cast<T*>(AccessorRegistry_Find(FindStringAttribute(attribute, "")));
  }

  uint32_t GetTransitionIn() const { return transIn_; }
  uint32_t GetTransitionOut() const { return transOut_; }
  // The screen's fade amount as 0..255 (0 without a screen).
  int32_t GetFadeLevel() const;
  // The point moved by the running transition (unchanged when none runs).
  FERT::Point ApplyTransitionOffset(FERT::Point p) const;
  // 255 unless fades are on and the running transition fades.
  int32_t GetTransitionAlpha() const;
  int32_t GetHelpTextId() const { return helpText_; }
  bool IsHelpTextShown() const { return helpShown_; }
  FERT::Point GetHelpTextPos() const { return {helpX_, helpY_}; }
  int32_t GetHoverStart() const { return hoverStart_; }

 private:
  bool HasState(uint32_t bit) const { return (mask_ & bit) != 0; }
  bool SelectStateNamed(const char* name);
  void RecordFocusPath(bool focused);
  // The screen as a menu (null for a screen the hooks name that is none).
  FEMenu* Menu() const;
  // The flags of the transition the screen's fade state runs (0: none).
  uint32_t RunningTransition() const;
  void ReadTransitions();
  FERT::Point PointerPos() const;

  uint32_t bits_ = 0;
  uint32_t mask_ = 0;
  FERT::Target* screen_ = nullptr;
  uint32_t transIn_ = 0, transOut_ = 0;
  uint32_t tint_ = 0xFFFFFFFF;
  bool noSize_ = false;
  bool noRefresh_ = false;
  int32_t helpText_ = 0;
  int32_t hoverStart_ = 0;
  bool helpShown_ = false;
  int32_t helpX_ = 0, helpY_ = 0;
};

// How a control learns about its screen.  isScreen tells whether a parent
// is a screen; isCovered whether that screen lies under another layer.
// Unset hooks (the default) take FEMenu parents as screens and ask them.
struct FEControlScreenHooks {
  bool (*isScreen)(FERT::Target* parent) = nullptr;
  bool (*isCovered)(FERT::Target* screen) = nullptr;
};
void FEControl_SetScreenHooks(const FEControlScreenHooks& hooks);

// A transition word as "data.transon" holds it, in any case: "same" 1,
// "left" 2, "right" 4, "top" 8, "bottom" 16, "fade" 32, anything else 0.
uint32_t FEControl_ParseTransition(const char* word);

// Makes FEControl the runtime factory's class for ids no class registers.
void FEControl_Register();

// The frontend's control classes: ControlFactory_Init registers every
// class of the table in fe_control_factory.cpp (the default class first,
// then each class file's registration, in the table's order) and acquires
// the help-text font; Shutdown takes back the registrations it made (a
// class registered over one of them stays), releases the font and deletes
// the shared help-text block.  Main thread only.
void ControlFactory_Init();
void ControlFactory_Shutdown();
// The class ids the table registered, in registration order (tests).
int32_t ControlFactory_RegisteredCount();
const char* ControlFactory_RegisteredId(int32_t index);
// Each class file's registration entry: it calls this once per class id.
void ControlFactory_Add(const char* id, ControlFactory_Function make);
