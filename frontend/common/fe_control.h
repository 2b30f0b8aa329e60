// FEControl: the base of the frontend's control classes.  It picks which of
// the control's template states shows from a few state bits (hover,
// selected, disabled, hidden, focused), so a template that has no state of
// that name is never put in it; a layout that starts a control in a state of
// its own ("custom") keeps it until ClearCustomState.  A control also has a
// tint ("data.tint", opaque white when absent) and plays the hover sound
// when the pointer brings it into its "hover" state.
//
// The control's screen (its parent, when that is a screen) is known through
// hooks the screens install (FEControl_SetScreenHooks): a control of a
// covered screen shows "disabled" when its template has it and loses hover.
// Without hooks no parent is a screen.
//
// "INUSE" and "NOTINUSE" run OnInUse and OnNotInUse, which subclasses use
// to make and free what they draw with while their screen is in use.
//
// STAND-IN: FEControl holds the states by template name, hover, select, focus, enable, hide, tint and the in-use calls; transitions, help text and the accessor binding come with the rest of the control base
#pragma once

#include <cstdint>

#include "frontend/fert/control.h"

struct ParamText;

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
  void Draw(FERT::Point origin) override;
  // Enter sets hover (templates with "hover") and plays the hover sound when
  // that shows "hover" on a live control; leave clears it.  Both return
  // false so the event goes on.
  bool OnMouseEnter(const FERT::Event&) override;
  bool OnMouseLeave(const FERT::Event&) override;

  virtual void ReadAttributes();
  virtual void OnInUse() {}
  virtual void OnNotInUse() {}
  virtual void PlayHoverSound();
  // The frame's 3D work of a control that draws in 3D: Render3DEarly in the
  // first 3D pass (under every screen), Render3D in the second (above the
  // bottom screen); DrawHelpText after every screen's 2D drawing, so a tip
  // lies above all of them.  None of the controls so far draws here.
  virtual void Render3DEarly() {}
  virtual void Render3D() {}
  virtual void DrawHelpText(FERT::Point) {}

  // Each setter does nothing when the template lacks the matching state;
  // the clearing calls always work.
  void SetHover();
  void ClearHover();
  bool IsHovered() const { return (bits_ & STATE_HOVER) != 0; }
  void Select();
  void Deselect();
  bool IsSelected() const { return (bits_ & STATE_SELECTED) != 0; }
  void SetFocus();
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
  // Picks the state the bits ask for; see the class comment.
  void UpdateState();

  uint32_t GetStateBits() const { return bits_; }
  uint32_t GetTemplateMask() const { return mask_; }
  uint32_t GetTint() const { return tint_; }
  // The parent when the screen hooks call it a screen, else null.
  FERT::Target* GetScreen() const { return screen_; }
  bool ScreenCovered() const;
  // The name of the current state object ("" when none).
  const char* CurrentStateName() const;

 private:
  bool HasState(uint32_t bit) const { return (mask_ & bit) != 0; }
  bool SelectStateNamed(const char* name);
  void RecordFocusPath(bool focused);

  uint32_t bits_ = 0;
  uint32_t mask_ = 0;
  FERT::Target* screen_ = nullptr;
  uint32_t tint_ = 0xFFFFFFFF;
  bool noSize_ = false;
  bool noRefresh_ = false;
};

// How a control learns about its screen.  isScreen tells whether a parent
// is a screen; isCovered whether that screen lies under another layer.
struct FEControlScreenHooks {
  bool (*isScreen)(FERT::Target* parent) = nullptr;
  bool (*isCovered)(FERT::Target* screen) = nullptr;
};
void FEControl_SetScreenHooks(const FEControlScreenHooks& hooks);

// Makes FEControl the runtime factory's class for ids no class registers.
void FEControl_Register();
