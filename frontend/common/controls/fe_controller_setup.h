// The controller set-up control "VLX5.CONTROLLERSETUP": shows the binding of
// the action named by "data.accessor" (an FEControllerInputAccessor) as a
// text and an arrow icon and, once clicked, captures the next key press or
// joystick change and binds it.  Capturing is the control's focused state:
// it ends when a key with a name or a joystick change is bound, or when the
// focus goes.  Each frame it also sends the actions of a device that went
// away back to their keys (Controllers_ResetGoneDevices).  An action without
// a binding reads FE string kFEControllerUnboundString in amber; when a
// capture takes its binding from other actions, a message names each of
// them (FE string kFEControllerTakenString, the actions by their controls'
// captions on the page).  Main thread only.
#pragma once

#include <string>

#include "frontend/common/controls/fe_control.h"

struct FEFont;
class FEControllerInputAccessor;

// FE string shown while capturing.
constexpr int32_t kFEControllerCaptureString = 603;
// "Not bound", and "%s is now unbound: %s took its binding." (the action
// that lost it, the one that took it).
constexpr int32_t kFEControllerUnboundString = 220;
constexpr int32_t kFEControllerTakenString = 221;

class FEControllerSetupControl : public FEControl {
 public:
  FEControllerSetupControl();
  ~FEControllerSetupControl() override;

  void ReadAttributes() override;
  void OnInUse() override;
  void OnNotInUse() override;
  void Update() override;
  bool OnKey(const FERT::Event& event) override;
  bool OnMouseUp(const FERT::Event& event) override;
  void Draw(FERT::Point origin) override;

  FEControllerInputAccessor* Action() const { return action_; }
  // The caption the page shows for the action (the "caption" text part),
  // else the action's name without its "Controller." prefix.
  std::string Caption();

 private:
  // Tells the player of the actions this control's last capture unbound.
  void ReportTaken();
  FEFont* font_ = nullptr;
  FEControllerInputAccessor* action_ = nullptr;
  std::string sheet_;
  bool sheetLoaded_ = false;
};

// Adds the class id to the control factory (fe_control_factory.cpp).
void FEControllerSetup_Register();
