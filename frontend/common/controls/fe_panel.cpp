/*
 * Shows a cached screen inside another one and switches between tabs. Open borrows the screen from
 * the cache, loads it and makes the panel its parent; Close gives it back, and the panel never
 * deletes it. While open, the panel passes updates, events, drawing and 3D passes on to that
 * screen. The screen's fade state drives closing: Update closes the panel once the screen is
 * hidden, so whoever opens it must start a fade-in or call ShowNow before the next update. The
 * radio group adds a current and a waiting item on top.
 */
#include "frontend/common/controls/fe_panel.h"

#include "frontend/common/base/fe_attr.h"
#include "frontend/common/controls/fe_buttons.h"
#include "frontend/common/controls/fe_menu.h"

// ---- Panel ---------------------------------------------------------------------------

FEPanel::~FEPanel() {
  // The screen belongs to the screen cache: it only stops pointing here.
  if (screen_) screen_->SetParent(nullptr);
}

void FEPanel::ReadAttributes() {
  FEControl::ReadAttributes();
  Hide();
  layout_ = FindStringAttribute("data.filename", "");
  // The parent must be set before the attributes are read. With a parent that is not a screen,
  // owner_ is null and no fade-out is followed.
  owner_ = dynamic_cast<FEMenu*>(GetParent());
}

void FEPanel::Open() {
  if (screen_ || layout_.empty()) return;
  FEMenu* screen = FEScreenCache_Get(layout_.c_str());
  if (!screen) return;
  // The cache may have read only the template, and the controls must exist before "INUSE" is sent
  // to them.
  screen->Load();
  screen->SetParent(this);
  FEAttr_SetInt(screen, "moveable", 1);
  const FERT::Point parent = owner_ ? owner_->GetPos() : FERT::Point{0, 0};
  screen->MoveTo({FERT::OffsetBy(parent.x, GetPos().x), FERT::OffsetBy(parent.y, GetPos().y)});
  screen_ = screen;
  screen_->SendInUse();
  Show();
}

void FEPanel::Close() {
  if (!screen_) return;
  // screen_ is cleared before the message goes out, so a Close called from a control's handler
  // returns at once.
  FEMenu* screen = screen_;
  screen_ = nullptr;
  screen->SendNotInUse();
  screen->SetParent(nullptr);
  Hide();
}

void FEPanel::OnNotInUse() {
  FEControl::OnNotInUse();
  Close();
}

void FEPanel::ShowNow() {
  if (!screen_) Open();
  // Tested again because Open can fail, as with an empty layout name.
  if (screen_) screen_->SetFade(0, FEMenu::kShown);
}

void FEPanel::HideNow() {
  if (screen_) screen_->SetFade(FEMenu::kFadeMax, FEMenu::kHidden);
}

void FEPanel::FadeIn() {
  if (screen_) screen_->FadeIn();
}

void FEPanel::FadeOut() {
  if (screen_) screen_->FadeOut();
}

void FEPanel::Update() {
  FEControl::Update();
  if (!screen_) return;
  const int32_t own = screen_->GetFadeState();
  // The screen's own state is checked so that the fade-out is started once, not on every update of
  // the owner's fade.
  if (owner_ && owner_->GetFadeState() == FEMenu::kFadingOut && (own == FEMenu::kFadingIn || own == FEMenu::kShown))
    screen_->FadeOut();
  screen_->UpdateFade();
  screen_->Update();
  // Tested again because a control updated just above may have closed the panel.
  if (screen_ && screen_->IsHidden()) Close();
}

bool FEPanel::HandleEvent(const FERT::Event& event) {
  if (!screen_ || screen_->IsFading()) return false;
  if (event.type == FERT::EVENT_MOUSEENTER || event.type == FERT::EVENT_MOUSELEAVE) {
    // Enter and leave go to the child under the screen's last mouse position; where there is none,
    // the panel handles them itself.
    if (FERT::Control* child = screen_->ChildAt(screen_->GetLastMousePos())) return child->HandleEvent(event);
    return FEControl::HandleEvent(event);
  }
  return screen_->HandleEvent(event);
}

void FEPanel::DrawPass(FERT::Point origin, Pass pass) {
  if (IsHidden() || !screen_) return;
  const FERT::Point at =
      ApplyTransitionOffset({FERT::OffsetBy(origin.x, GetPos().x), FERT::OffsetBy(origin.y, GetPos().y)});
  // Moved on each pass, so the screen keeps up with the panel's transition.
  screen_->MoveTo(at);
  switch (pass) {
    case kFirst: screen_->Draw(at); break;
    case kSecond: screen_->DrawSecondPass(at); break;
    case kThird: screen_->DrawThirdPass(at); break;
  }
}

void FEPanel::Draw(FERT::Point origin) { DrawPass(origin, kFirst); }
void FEPanel::DrawSecondPass(FERT::Point origin) { DrawPass(origin, kSecond); }
void FEPanel::DrawThirdPass(FERT::Point origin) { DrawPass(origin, kThird); }

// A panel at (100, 50) turns (130, 70) into (30, 20). INT32_MIN has no positive counterpart, so
// INT32_MAX stands in for its negation.
bool FEPanel::HitTest(FERT::Point p) {
  if (IsHidden() || !screen_) return false;
  // p is in the panel's parent's coordinates; the screen's children are
  // placed from the panel's corner.
  const FERT::Point local{FERT::OffsetBy(p.x, GetPos().x == INT32_MIN ? INT32_MAX : -GetPos().x),
                          FERT::OffsetBy(p.y, GetPos().y == INT32_MIN ? INT32_MAX : -GetPos().y)};
  for (int32_t i = 0; i < screen_->GetChildCount(); ++i)
    if (FERT::Control* c = screen_->GetChildAt(i); c && c->HitTest(local)) return true;
  return false;
}

void FEPanel::Render3D() {
  // screen_ is tested on each turn, in case a control's pass closes the panel.
  for (int32_t i = 0; screen_ && i < screen_->GetChildCount(); ++i)
    if (auto* c = dynamic_cast<FEControl*>(screen_->GetChildAt(i))) c->Render3D();
}

void FEPanel::Render3DEarly() {
  for (int32_t i = 0; screen_ && i < screen_->GetChildCount(); ++i)
    if (auto* c = dynamic_cast<FEControl*>(screen_->GetChildAt(i))) c->Render3DEarly();
}

// ---- Radio group ---------------------------------------------------------------------

void FERadioGroup::OnInUse() {
  FEPanel::OnInUse();
  // Open comes first, as FadeIn does nothing without a screen.
  Open();
  FadeIn();
}

void FERadioGroup::OnNotInUse() {
  FEPanel::OnNotInUse();
  Close();
  FadeOut();
  // With both forgotten, the next use starts with no tab, and the first item selected need not
  // wait for another.
  current_ = pending_ = nullptr;
}

// A later choice replaces one still waiting, so the last one wins.
void FERadioGroup::SelectItem(FERadioItem* item) {
  if (!item || item == current_) return;
  if (current_) current_->Deselect();
  pending_ = item;
}

void FERadioGroup::Update() {
  FEPanel::Update();
  if (current_) current_->Update();
  if (pending_) pending_->Update();
  FEMenu* screen = dynamic_cast<FEMenu*>(GetParent());
  // With no current item the waiting one is taken at once. Without a parent screen it goes on
  // waiting.
  if (pending_ && (!current_ || !current_->IsSelected()) && screen && !screen->IsHidden() &&
      screen->GetFadeState() != FEMenu::kFadingOut) {
    current_ = pending_;
    pending_ = nullptr;
    current_->Select();
  }
}

void FEPanels_Register() {
  ControlFactory_Add("VLX5.PANEL", [](const char*) -> FERT::Control* { return new FEPanel; });
  ControlFactory_Add("VLX5.RADIOGROUP", [](const char*) -> FERT::Control* { return new FERadioGroup; });
}
