/*
 * Keeps the bottom bar's buttons, cash panels and career tabs in step with the application, which
 * it reaches through optional hooks. LoadLayout must run first: it fetches the art and looks up
 * the five controls, and until then those pointers are null and the code that uses them skips
 * them. Update switches the play button and the panels, while back and options change only through
 * UpdateBackAndOptions, DisableBack and EnableBack. Draw covers the oval and the controls; the
 * tabs need a separate call to DrawCareerTabs. Everything drawn here directly takes its opacity
 * from Alpha.
 */
#include "frontend/common/app/fe_bottombar.h"

#include <algorithm>

#include "frontend/common/base/fe_app_hooks.h"
#include "frontend/common/base/fe_decor.h"
#include "frontend/common/base/fe_draw.h"
#include "frontend/common/base/fe_font.h"
#include "frontend/common/base/fe_heap.h"
#include "frontend/common/base/fe_resource_cache.h"
#include "frontend/common/base/fe_shape_cache.h"
#include "frontend/common/base/fe_strings.h"
#include "frontend/common/controls/fe_control.h"
#include "game/common/app/install_paths.h"
#include "kiln/cmn/error.h"

namespace {

constexpr int kInstallPathFrontendArt = 37;
constexpr const char* kTabNames[3] = {"Tab1", "Tab2", "Tab3"};
constexpr float kTabX[3] = {212, 320, 426};
constexpr int32_t kTabLabelIds[3] = {480, 481, 482};
constexpr float kLabelY = 4, kValueY = 16;
constexpr uint32_t kSelectedLabel = 0xCCC3B898, kOtherLabel = 0xCC5A5A5A, kValueColour = 0xCCBBA25A;

std::string ArtPath(const char* file) {
  const char* dir = InstallPaths_Get(kInstallPathFrontendArt);
  // Without an install path the bare file name is used, since building a string from null is
  // undefined.
  return std::string(dir ? dir : "") + file;
}

FEFont* AcquireFont(const char* file) {
  const std::string path = ArtPath(file);
  FEFont* font = nullptr;
  {
    KilnWarningScope optional;  // the loader's refusal is the warning below's cause
    font = static_cast<FEFont*>(FEResourceCache_Acquire(path.c_str(), FEHeap_Get(), FEFont_Load, FEFont_Free));
  }
  if (!font) KILN_WARNING("FEBottomBarMenu - the font %s is not loaded; its texts are not drawn\n", path.c_str());
  return font;
}

// A hook that is not set counts as "no", so a missing answer disables rather than enables.
bool Ask(bool (*hook)()) { return hook && hook(); }

void SetEnabled(FEControl* c, bool on) {
  if (!c) return;
  if (on)
    c->Enable();
  else
    c->Disable();
}

}  // namespace

FEBottomBarMenu::FEBottomBarMenu() : oval_(std::make_unique<FEOvalHighlight>()) { oval_->Init(); }

FEBottomBarMenu::~FEBottomBarMenu() {
  oval_->Release();
  ReleaseArt();
}

void FEBottomBarMenu::ReleaseArt() {
  // The sheet is released by its path, so this must run before tabSheet_ is assigned again.
  if (tabsLoaded_) FEShapeCache_Release(tabSheet_.c_str());
  tabsLoaded_ = false;
  // The shapes were found in the sheet just released, so the pointers to them are dropped with it.
  std::fill(std::begin(tabs_), std::end(tabs_), nullptr);
  if (labelFont_) FEResourceCache_Release(labelFont_);
  if (valueFont_) FEResourceCache_Release(valueFont_);
  labelFont_ = valueFont_ = nullptr;
}

FEControl* FEBottomBarMenu::Find(const char* id) {
  const int32_t i = FindChild(id);
  auto* c = dynamic_cast<FEControl*>(GetChildAt(i));
  if (!c) KILN_WARNING("FEBottomBarMenu - the bottom bar has no control %s; it is left out\n", id);
  return c;
}

void FEBottomBarMenu::LoadLayout(const char* name) {
  ReleaseArt();
  // Cleared before the base class loads, so no pointer to a control of the previous layout
  // outlives it.
  back_ = options_ = play_ = cash_ = account_ = nullptr;
  FEMenu::LoadLayout(name);
  tabSheet_ = ArtPath("careertabs.fsh");
  FEShapeCache_Load(tabSheet_.c_str());
  tabsLoaded_ = true;
  for (int i = 0; i < 3; ++i) tabs_[i] = FEShapeCache_FindShape(tabSheet_.c_str(), kTabNames[i]);
  labelFont_ = AcquireFont("Univers7b.ffn");
  valueFont_ = AcquireFont("Univers11b.ffn");
  back_ = Find("ID_BACKBUTTON");
  options_ = Find("ID_OPTIONSBUTTON");
  play_ = Find("ID_PLAYGAMEBUTTON");
  cash_ = Find("ID_CASHBKGD");
  account_ = Find("ID_ACCOUNTTHINGY");
}

// Turns the fade amount into opacity: 0 gives 255 and kFadeMax gives 0. Multiplying before
// dividing matters, as the integer quotient alone would be 0 for any partial fade.
int32_t FEBottomBarMenu::Alpha() const { return 255 - GetFadeAmount(true) * 255 / kFadeMax; }

void FEBottomBarMenu::UpdateBackAndOptions() {
  const FEAppHooks& h = FEAppHooks_Get();
  SetEnabled(back_, Ask(h.canGoBack));
  SetEnabled(options_, Ask(h.hasCommandScreen) && !Ask(h.isOptionsScreen) && Ask(h.hasOneLayer));
}

void FEBottomBarMenu::DisableBack() { SetEnabled(back_, false); }
void FEBottomBarMenu::EnableBack() { SetEnabled(back_, true); }

bool FEBottomBarMenu::CareerBar() const {
  const FEAppHooks& h = FEAppHooks_Get();
  const int32_t type = h.gameType ? h.gameType() : 0;
  return Ask(h.hasCommandScreen) && type == kCareerGameType && !Ask(h.usesPlainBottomBar);
}

void FEBottomBarMenu::Update() {
  FEMenu::Update();
  const FEAppHooks& h = FEAppHooks_Get();
  int32_t canPlay = 0;
  // When the hook is missing or returns false, the play button keeps its state. With canPlay 2,
  // for example, it is enabled only if a command screen exists and canPlayNow agrees.
  if (h.topScreenCanPlayGame && h.topScreenCanPlayGame(&canPlay))
    SetEnabled(play_, canPlay == 1 || (canPlay != 0 && Ask(h.hasCommandScreen) && Ask(h.canPlayNow)));
  // With no command screen the panels stay as they were, shown or hidden.
  if (!Ask(h.hasCommandScreen)) return;
  const bool career = CareerBar();
  for (FEControl* c : {cash_, account_}) {
    if (!c) continue;
    // Hide and Show are called only on a change, not every frame.
    if (!career && !c->IsHidden()) c->Hide();
    if (career && c->IsHidden()) c->Show();
  }
}

void FEBottomBarMenu::Draw(FERT::Point origin) {
  oval_->Draw(Alpha());
  FEMenu::Draw(origin);
}

void FEBottomBarMenu::DrawCareerTabs() {
  if (!CareerBar()) return;
  const FEAppHooks& h = FEAppHooks_Get();
  const int32_t a = Alpha();
  const int32_t era = h.careerBackdropEra ? h.careerBackdropEra() : 0;
  const int32_t year = h.careerYear ? h.careerYear() : 0;
  // Widened to 64 bits so that the subtraction cannot overflow for an extreme era. Era 522 gives
  // 1, the middle tab at x 320; a missing hook gives -521, which selects none.
  const int64_t selected = int64_t(era) - kFirstEra;  // 0..2 selects a tab
  for (int i = 0; i < 3; ++i) {
    const uint32_t colour = FEColour_ScaleAlpha(selected == i ? kSelectedLabel : kOtherLabel, a);
    if (labelFont_) FEDraw_AddText(labelFont_, kTabX[i], kLabelY, kFEAlignCentre, colour, FEStrings_Get(kTabLabelIds[i]), 1, 1);
  }
  // Outside the three eras the labels remain, all in the unselected colour, and this check also
  // guards the array indexing below.
  if (selected < 0 || selected > 2) return;
  if (const FEShape* tab = tabs_[selected])
    FEDraw_AddShape(tab, float(tab->xOffset), float(tab->yOffset), FEColour_WhiteAlpha(a), 0, false);
  if (valueFont_)
    FEDraw_AddTextF(valueFont_, kTabX[selected], kValueY, kFEAlignCentre, FEColour_ScaleAlpha(kValueColour, a), "%d",
                    year);
}
