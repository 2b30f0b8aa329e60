// Career command screens; see fe_career_screens.h.
#include "frontend/common/fe_career_screens.h"

#include "frontend/common/fe_application.h"
#include "frontend/common/fe_control.h"
#include "frontend/common/fe_credits.h"
#include "frontend/common/fe_factory.h"
#include "frontend/common/fe_tournament.h"
#include "frontend/fert/window.h"

namespace {

// A constructor has no address to store, so each screen class gets a plain function that fits the
// registration table.
template <class T>
FECallBackList* Make(const char* id) {
  return new T(id);
}

// A missing screen, an unknown name (negative index) and a child that is not an FEControl all
// count as not pressed.
bool Pressed(FERT::Window* screen, const char* name) {
  if (!screen) return false;
  const int32_t i = screen->FindChild(name);
  auto* control = i < 0 ? nullptr : dynamic_cast<FEControl*>(screen->GetChildAt(i));
  return control && control->IsPressed();
}

}  // namespace

bool FECareerFirstScreen::OnKey(const FERT::Event& event) {
  if (event.type != FERT::EVENT_KEYPRESS) return FECallBackList::OnKey(event);
  const auto& key = static_cast<const FERT::KeyPressEvent&>(event);
  // Answering true without calling the base marks the key as handled; other keys still reach the
  // base.
  if (key.key == kCareerFirstEatenKey) return true;
  return FECallBackList::OnKey(event);
}

FEFactoryCallBackList::FEFactoryCallBackList(const char* id) : FECallBackList(id) {
  // Bound to an empty handler so that RunCommand() finds the name and answers true.
  AddCommand("CHEATFACTORY", [](FECallBackList*) {});
  AddCommand("PROFILEINC", [](FECallBackList*) { Factory_StepProfile(+1); });
  AddCommand("PROFILEDEC", [](FECallBackList*) { Factory_StepProfile(-1); });
}

void FEFactoryCallBackList::Start() {
  const char* page = Factory_FirstPage();
  if (FEApplication* app = FEApplication_Get()) app->GoToScreen(page, 1, true);
}

void FECreditsCallBackList::Update() {
  FECallBackList::Update();
  FERT::Window* top = FEApplication_GetTopScreen();
  // With no screen on top the scroll speed keeps its last value.
  if (!top) return;
  Credits_SetScrollSpeed(Credits_SpeedFromButtons(Pressed(top, "ID_CREDSBACK"), Pressed(top, "ID_CREDSFWD")));
}

void FECareerScreens_Register() {
  FECallBackListRegistry_Register("ID_CAREERFIRST", &Make<FECareerFirstScreen>);
  FECallBackListRegistry_Register("ID_FACTORYCBL", &Make<FEFactoryCallBackList>);
  FECallBackListRegistry_Register("ID_CREDITS", &Make<FECreditsCallBackList>);
}
