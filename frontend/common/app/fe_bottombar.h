// FEBottomBarMenu: the screen that stays at the bottom of the frontend over
// every page, loaded from the layout "bottombar": the back, options and play
// buttons, the cash panels, an oval highlight pulsing behind it and, in
// career games (game type 4), the three era tabs with the year under the
// selected one.
//
// Each frame it enables and disables its buttons from the application's
// answers (fe_app_hooks.h): back while going back is possible; options
// with a command screen that is not the options screen and one layer open;
// play by the top page's "data.canplaygame" (1 on, 0 off, anything else as
// the command screen's "can play now"; no top page keeps it).  Outside
// career games, or when the command screen asks for the plain bar, the cash
// panels hide.  A control the layout lacks (or that is no FEControl) is
// skipped with a warning.
//
// The bar is a screen (FEMenu) the application keeps apart from the screen
// layers: it fades in and out with them, and what it draws fades by its own
// amount or the base screen's, whichever is further out.  Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "frontend/common/controls/fe_menu.h"

class FEControl;
struct FEOvalHighlight;
struct FEFont;
struct FEShape;

class FEBottomBarMenu : public FEMenu {
 public:
  static constexpr int32_t kCareerGameType = 4;
  static constexpr int32_t kFirstEra = 521;  // eras 521..523 select tabs 1..3

  FEBottomBarMenu();
  ~FEBottomBarMenu() override;

  // The screen's layout, then the tab sheet "careertabs.fsh", the fonts
  // "Univers7b" and "Univers11b" of the art folder and the five controls.
  void LoadLayout(const char* name) override;
  void Update() override;
  // The oval highlight at the fade's alpha (the base screen's fade when it
  // is further out), then the controls.
  void Draw(FERT::Point origin) override;
  virtual void DrawCareerTabs();
  void UpdateBackAndOptions();
  void DisableBack();
  void EnableBack();

  FEControl* Back() const { return back_; }
  FEControl* Options() const { return options_; }
  FEControl* Play() const { return play_; }
  FEControl* Cash() const { return cash_; }
  FEControl* Account() const { return account_; }

 private:
  FEControl* Find(const char* id);
  void ReleaseArt();
  bool CareerBar() const;
  int32_t Alpha() const;

  FEControl* back_ = nullptr;
  FEControl* options_ = nullptr;
  FEControl* play_ = nullptr;
  FEControl* cash_ = nullptr;
  FEControl* account_ = nullptr;
  std::unique_ptr<FEOvalHighlight> oval_;
  bool tabsLoaded_ = false;
  std::string tabSheet_;
  const FEShape* tabs_[3] = {};
  FEFont* labelFont_ = nullptr;
  FEFont* valueFont_ = nullptr;
};
