// Panels: a whole screen shown inside another.
//   "VLX5.PANEL"       FEPanel: the screen of the layout "data.filename"
//                      (from the screen cache) at the panel's place, with
//                      its own fade; it starts closed (and hidden when its
//                      template has "hidden"), and closes itself once its
//                      screen has faded out;
//   "VLX5.RADIOGROUP"  FERadioGroup: a panel of tabs (FERadioItem) of which
//                      one is current; a switch lets the old tab's panel
//                      fade out before the new one's fades in.
// While its screen fades a panel takes no events.  Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "frontend/common/controls/fe_control.h"

class FEMenu;
class FERadioItem;

class FEPanel : public FEControl {
 public:
  FEPanel() = default;
  ~FEPanel() override;

  // The base's, then hidden, the layout name and the owning screen.
  void ReadAttributes() override;
  // The screen made the panel's child window: moved with the panel, "INUSE"
  // sent; the panel shows.
  virtual void Open();
  // "NOTINUSE" to the screen; the panel hides and forgets it.
  virtual void Close();
  // The panel's own screen going out of use closes it.
  void OnNotInUse() override;
  // Follows the owning screen's fade-out, advances its own fade, updates its
  // screen and closes once the screen is hidden.
  void Update() override;
  bool HandleEvent(const FERT::Event& event) override;
  void Draw(FERT::Point origin) override;
  void DrawSecondPass(FERT::Point origin) override;
  void DrawThirdPass(FERT::Point origin) override;
  // Hit where a child of its screen is.
  bool HitTest(FERT::Point p) override;
  // Passed to the controls of its screen.
  void Render3D() override;
  void Render3DEarly() override;

  // Opens when closed and shows the screen at once (fade 0, shown).
  void ShowNow();
  // Hides the screen at once (fade 512, hidden); the panel closes on its
  // next update.
  void HideNow();
  void FadeIn();
  void FadeOut();

  bool IsOpen() const { return screen_ != nullptr; }
  FEMenu* GetEmbeddedScreen() const { return screen_; }
  const std::string& GetLayoutName() const { return layout_; }

 private:
  enum Pass { kFirst, kSecond, kThird };
  void DrawPass(FERT::Point origin, Pass pass);

  std::string layout_;
  FEMenu* screen_ = nullptr;
  FEMenu* owner_ = nullptr;
};

class FERadioGroup : public FEPanel {
 public:
  // Opens its screen and fades it in.
  void OnInUse() override;
  void OnNotInUse() override;
  // Nothing for the current item; else the current one is deselected (its
  // panel fades out) and the item waits.
  virtual void SelectItem(FERadioItem* item);
  // The waiting item becomes current once the current one has lost its
  // selection, while the group's screen is neither fading out nor hidden.
  void Update() override;

  FERadioItem* GetCurrentItem() const { return current_; }
  FERadioItem* GetPendingItem() const { return pending_; }

 private:
  FERadioItem* current_ = nullptr;
  FERadioItem* pending_ = nullptr;
};

// Adds the classes above to the control factory (ControlFactory_Init runs
// it from its table).
void FEPanels_Register();
