// The sample button as tests give it: a click goes to the page its
// "data.goto" names, else runs its "data.command" on the command screen.
// Register it for "VLX5.Button" before a Run.
#pragma once

#include <string>

#include "frontend/common/app/fe_application.h"
#include "frontend/common/app/fe_callbacklist.h"
#include "frontend/common/controls/fe_control.h"
#include "frontend/fert/attribute.h"

class ScriptButton : public FEControl {
 public:
  bool OnMouseDown(const FERT::Event&) override {
    FEApplication* app = FEApplication_Get();
    if (!app) return false;
    auto text = [this](const char* name) -> std::string {
      auto* a = dynamic_cast<FERT::StringAttribute*>(FindAttribute(name));
      return a ? a->Value() : "";
    };
    if (const std::string go = text("data.goto"); !go.empty()) app->GoToScreen(go.c_str(), 0, true);
    else if (FECallBackList* c = app->GetCommandScreen()) c->RunCommand(text("data.command").c_str());
    return true;
  }
};
