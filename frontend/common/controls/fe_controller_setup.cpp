#include "frontend/common/controls/fe_controller_setup.h"

#include <cstdio>

#include "frontend/common/accessors/fe_controllers.h"
#include "frontend/common/base/fe_decor.h"
#include "frontend/common/base/fe_draw.h"
#include "frontend/common/base/fe_font.h"
#include "frontend/common/base/fe_heap.h"
#include "frontend/common/base/fe_resource_cache.h"
#include "frontend/common/base/fe_shape_cache.h"
#include "frontend/common/base/fe_strings.h"
#include "frontend/fert/target.h"
#include "game/common/app/install_paths.h"
#include "kiln/cmn/error.h"

namespace {

constexpr int kInstallPathArt = 37;
constexpr int32_t kIconAlpha = 208;
constexpr float kMargin = 4, kTop = 2, kFrameBand = 3;

std::string ArtPath(const char* file) {
  const char* dir = InstallPaths_Get(kInstallPathArt);
  return std::string(dir ? dir : "") + file;
}

FERT::Control* Make(const char*) { return new FEControllerSetupControl; }

}  // namespace

FEControllerSetupControl::FEControllerSetupControl() : sheet_(ArtPath("weeicons.fsh")) {}

FEControllerSetupControl::~FEControllerSetupControl() { OnNotInUse(); }

void FEControllerSetupControl::ReadAttributes() {
  FEControl::ReadAttributes();
  action_ = BindAccessor<FEControllerInputAccessor>("data.accessor");
}

void FEControllerSetupControl::OnInUse() {
  OnNotInUse();
  FEControl::OnInUse();
  {
    KilnWarningScope optional;  // without its font or icons the control still captures
    font_ = static_cast<FEFont*>(
        FEResourceCache_Acquire(ArtPath("univers8b.ffn").c_str(), FEHeap_Get(), FEFont_Load, FEFont_Free));
    if (!sheetLoaded_) FEShapeCache_Load(sheet_.c_str());
  }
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
  SetFocus();
  Controllers_SetBaseline();
  return true;
}

void FEControllerSetupControl::Update() {
  FEControl::Update();
  Controllers_TakeSnapshot();
  Controllers_ResetGoneDevices();
  if (!IsFocused() || !action_) return;
  const std::optional<FEBinding> found = Controllers_CaptureJoystick();
  if (!found) return;
  if (!FEBinding_Same(*found, action_->Binding())) action_->BindInput(*found);
  ClearFocus();
}

bool FEControllerSetupControl::OnKey(const FERT::Event& event) {
  const auto* key = dynamic_cast<const FERT::KeyPressEvent*>(&event);
  if (!IsFocused() || !key || !action_) return true;
  if (Controllers_CaptureKey(*action_, key->key & 0xFFFF)) ClearFocus();
  return true;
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
  if (IsFocused())
    text = FEStrings_Get(kFEControllerCaptureString);
  else if (action_)
    text = Controller_BindingText(action_->Binding(), &icon);

  float textRight = x + w - kMargin;
  if (icon >= 0 && sheetLoaded_) {
    char name[8];
    std::snprintf(name, sizeof name, "arc%d", icon & 7);
    if (const FEShape* shape = FEShapeCache_FindShape(sheet_.c_str(), name)) {
      const float ix = x + w - float(shape->width) - kMargin;
      FEDraw_AddShape(shape, ix, y + kTop, FEColour_WhiteAlpha(kIconAlpha * alpha / 255), 0, false);
      textRight = ix - kMargin;
    }
  }
  if (font_ && !text.empty())
    FEDraw_AddText(font_, textRight, y + kTop, kFEAlignRight, FEColour_WhiteAlpha(alpha), text.c_str(), 1, 1);
  // The frame goes over the text: sunken while capturing or pressed.
  if ((IsFocused() || IsPressed()) && !IsDisabled())
    FEDraw_SunkenFrame(x, y, w, h, alpha, kFrameBand);
  else
    FEDraw_GlossPanel(x, y, w, h, alpha);
}

void FEControllerSetup_Register() { ControlFactory_Add("VLX5.CONTROLLERSETUP", Make); }
