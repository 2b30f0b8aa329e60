// Command screens of the career that stand on the career logic alone: the
// career-first page (Escape eaten), the factory page (profile steps and the
// first-visit page) and the credits (the scroll speed from the hold
// buttons).  Main thread only.
#pragma once

#include <cstdint>

#include "frontend/common/fe_callbacklist.h"

// "ID_CAREERFIRST": eats Escape, so the player cannot leave the opening.
class FECareerFirstScreen : public FECallBackList {
 public:
  explicit FECareerFirstScreen(const char* id) : FECallBackList(id) {}
  bool OnKey(const FERT::Event& event) override;
};

// "ID_FACTORYCBL": "PROFILEINC" / "PROFILEDEC" step "Factory.ProfileNum"
// round, "CHEATFACTORY" does nothing.  Start() opens the first-visit page
// (Factory_FirstPage) in a new layer over it; the application calls it once
// the screen is current.
class FEFactoryCallBackList : public FECallBackList {
 public:
  explicit FEFactoryCallBackList(const char* id);
  void Start() override;
};

// "ID_CREDITS": each frame the speed -3 while "ID_CREDSBACK" is pressed,
// else 3 while "ID_CREDSFWD" is, else 1 (a missing control is not
// pressed); the credits use the alternative colours.
class FECreditsCallBackList : public FECallBackList {
 public:
  explicit FECreditsCallBackList(const char* id) : FECallBackList(id) {}
  void Update() override;
  bool UsesAltColours() override { return true; }
};

// Adds the three to the command-screen registration table.
void FECareerScreens_Register();
