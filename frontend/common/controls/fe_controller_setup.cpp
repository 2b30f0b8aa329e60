/*
 * Draws one action's binding and, after a click, swaps it for the next input. Focus is the only
 * capture flag: OnMouseUp sets it, Update polls the joystick and OnKey takes keys while it holds,
 * and either clears it once a binding is settled. Both then pass through ReportTaken, which opens
 * one dialog for each action that lost its binding. The font and icon sheet are held between
 * OnInUse and OnNotInUse, and Draw does without whichever is absent.
 */
#include "frontend/common/controls/fe_controller_setup.h"

#include <cstdio>
#include <vector>

#include "frontend/common/accessors/fe_controllers.h"
#include "frontend/common/base/fe_decor.h"
#include "frontend/common/base/fe_dialog.h"
#include "frontend/common/base/fe_draw.h"
#include "frontend/common/base/fe_font.h"
#include "frontend/common/base/fe_heap.h"
#include "frontend/common/base/fe_number.h"
#include "frontend/common/base/fe_resource_cache.h"
#include "frontend/common/base/fe_shape_cache.h"
#include "frontend/common/base/fe_strings.h"
#include "frontend/common/controls/fe_parts.h"
#include "frontend/fert/target.h"
#include "frontend/fert/window.h"
#include "game/common/app/install_paths.h"
#include "kiln/cmn/error.h"

namespace {

constexpr int kInstallPathArt = 37;
constexpr int32_t kIconAlpha = 208;
constexpr float kMargin = 4, kTop = 2, kFrameBand = 3;

// Appends the file name with no separator between; a null directory leaves the bare file name.
std::string ArtPath(const char* file) {
  const char* dir = InstallPaths_Get(kInstallPathArt);
  return std::string(dir ? dir : "") + file;
}

FERT::Control* Make(const char*) { return new FEControllerSetupControl; }

// An action's name without its "Controller." prefix.
std::string ActionName(const FEControllerInputAccessor* action) {
  const std::string name = action && action->GetName() ? action->GetName() : "";
  const std::string prefix = "Controller.";
  // A name shorter than the prefix compares unequal and comes back whole; "Controller.Brake" gives
  // "Brake".
  return name.compare(0, prefix.size(), prefix) == 0 ? name.substr(prefix.size()) : name;
}

}  // namespace

FEControllerSetupControl::FEControllerSetupControl() : sheet_(ArtPath("weeicons.fsh")) {}

// Gives back the font and sheet when the control is deleted while still in use.
FEControllerSetupControl::~FEControllerSetupControl() { OnNotInUse(); }

void FEControllerSetupControl::ReadAttributes() {
  FEControl::ReadAttributes();
  action_ = BindAccessor<FEControllerInputAccessor>("data.accessor");
}

void FEControllerSetupControl::OnInUse() {
  // Releases what an earlier call acquired, so a repeated OnInUse holds one reference to each
  // resource; it also ends a running capture.
  OnNotInUse();
  FEControl::OnInUse();
  {
    KilnWarningScope optional;  // without its font or icons the control still captures
    font_ = static_cast<FEFont*>(
        FEResourceCache_Acquire(ArtPath("univers8b.ffn").c_str(), FEHeap_Get(), FEFont_Load, FEFont_Free));
    if (!sheetLoaded_) FEShapeCache_Load(sheet_.c_str());
  }
  // Set whether or not the load succeeded, so that OnNotInUse matches it with one release; Draw
  // checks for the shape itself.
  sheetLoaded_ = true;
}

void FEControllerSetupControl::OnNotInUse() {
  if (IsFocused()) ClearFocus();
  if (font_) FEResourceCache_Release(font_);
  font_ = nullptr;
  if (sheetLoaded_) FEShapeCache_Release(sheet_.c_str());
  sheetLoaded_ = false;
}

bool FEControllerSetupControl::OnMouseUp(const FERT::Event&) {
  // Does nothing when the template has no "focused" state, and then no capture starts.
  SetFocus();
  Controllers_SetBaseline();
  return true;
}

void FEControllerSetupControl::Update() {
  FEControl::Update();
  // These two calls stand before the focus test, so they run for idle controls as well.
  Controllers_TakeSnapshot();
  Controllers_ResetGoneDevices();
  if (!IsFocused() || !action_) return;
  const std::optional<FEBinding> found = Controllers_CaptureJoystick();
  if (!found) return;
  // Repeating the current binding changes nothing and reports nothing, but still ends the capture.
  if (!FEBinding_Same(*found, action_->Binding())) {
    action_->BindInput(*found);
    ReportTaken();
  }
  ClearFocus();
}

bool FEControllerSetupControl::OnKey(const FERT::Event& event) {
  const auto* key = dynamic_cast<const FERT::KeyPressEvent*>(&event);
  if (!IsFocused() || !key || !action_) return true;
  Controller_TakeUnbound();  // what earlier bindings unbound is told already
  // Only the low 16 bits of the key are passed on. When the key is not taken, focus stays and the
  // capture waits for another.
  if (Controllers_CaptureKey(*action_, key->key & 0xFFFF)) {
    ClearFocus();
    ReportTaken();
  }
  return true;
}

std::string FEControllerSetupControl::Caption() {
  if (auto* part = dynamic_cast<FETextPart*>(GetPartAt(FindPart("caption"))))
    if (const char* text = part->GetText(); text && *text) return text;
  return ActionName(action_);
}

void FEControllerSetupControl::ReportTaken() {
  const std::vector<FEControllerInputAccessor*> lost = Controller_TakeUnbound();
  if (lost.empty()) return;
  // The page's controls of the actions that lost their binding.
  auto* parent = dynamic_cast<FERT::Window*>(GetParent());
  for (FEControllerInputAccessor* action : lost) {
    std::string caption;
    // Searches the sibling controls and stops at the first non-empty caption; without a window as
    // parent, the action's name is used.
    for (int32_t i = 0; parent && i < parent->GetChildCount() && caption.empty(); ++i)
      if (auto* c = dynamic_cast<FEControllerSetupControl*>(parent->GetChildAt(i)); c && c->Action() == action)
        caption = c->Caption();
    if (caption.empty()) caption = ActionName(action);
    const char* format = FEStrings_Get(kFEControllerTakenString);
    // The format comes from the string table, so it must take exactly two strings before snprintf
    // may use it.
    if (!FEText_PatternFits(format, "ss")) format = "%s is now unbound: %s took its binding.";
    char text[256];
    std::snprintf(text, sizeof text, format, caption.c_str(), Caption().c_str());
    FEDialogOneItemSelfDeletingFromText(text, 0)->Open();  // the dialog stack owns it
  }
}

void FEControllerSetupControl::Draw(FERT::Point origin) {
  FEControl::Draw(origin);
  if (IsHidden()) return;
  const FERT::Rect r = GetScreenRect();
  const FERT::Point o = ApplyTransitionOffset({r.left, r.top});
  const float x = float(o.x), y = float(o.y);
  const float w = float(r.right - r.left), h = float(r.bottom - r.top);
  const int32_t alpha = GetTransitionAlpha();

  std::string text;
  int32_t icon = -1;
  uint32_t ink = FEColour_WhiteAlpha(alpha);
  if (IsFocused()) {
    text = FEStrings_Get(kFEControllerCaptureString);
  } else if (action_) {
    text = Controller_BindingText(action_->Binding(), &icon);
    if (action_->Binding().kind == kFEBindNone) {
      // An action that does nothing in the race says so.
      text = FEStrings_Get(kFEControllerUnboundString);
      ink = FEColour_AmberAlpha(alpha);
    }
  }

  // The text is right-aligned and gives way to the icon: with x 100, w 200 and an icon 16 wide,
  // the icon starts at 280 and the text's right edge moves from 296 to 276.
  float textRight = x + w - kMargin;
  if (icon >= 0 && sheetLoaded_) {
    char name[8];
    std::snprintf(name, sizeof name, "arc%d", icon & 7);
    if (const FEShape* shape = FEShapeCache_FindShape(sheet_.c_str(), name)) {
      const float ix = x + w - float(shape->width) - kMargin;
      // Scales the icon's own alpha by the transition: at alpha 128 it is 208 * 128 / 255 = 104.
      FEDraw_AddShape(shape, ix, y + kTop, FEColour_WhiteAlpha(kIconAlpha * alpha / 255), 0, false);
      textRight = ix - kMargin;
    }
  }
  if (font_ && !text.empty())
    FEDraw_AddText(font_, textRight, y + kTop, kFEAlignRight, ink, text.c_str(), 1, 1);
  // The frame goes over the text: sunken while capturing or pressed.
  if ((IsFocused() || IsPressed()) && !IsDisabled())
    FEDraw_SunkenFrame(x, y, w, h, alpha, kFrameBand);
  else
    FEDraw_GlossPanel(x, y, w, h, alpha);
}

void FEControllerSetup_Register() { ControlFactory_Add("VLX5.CONTROLLERSETUP", Make); }
