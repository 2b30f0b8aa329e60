/*
 * Two kinds of resource sit behind the drawing here, shape sheets and fonts, and each part holds a
 * reference it must give back under the name or pointer it was taken with. Loading and measuring
 * happen in LoadShape and Evaluate, which leave the shape or font, size and bounds behind for Draw
 * to use. Draw adds the part's position to the origin it is given and passes its colour through
 * Faded, so the owner must be set before a part can follow a control's fade or tint. The factory
 * template Make does that as it builds the part.
 */
#include "frontend/common/controls/fe_parts.h"

#include <cstdlib>
#include <cstring>

#include "frontend/common/base/fe_draw.h"
#include "frontend/common/base/fe_font.h"
#include "frontend/common/base/fe_heap.h"
#include "frontend/common/base/fe_machine.h"
#include "frontend/common/base/fe_resource_cache.h"
#include "frontend/common/base/fe_shape_cache.h"
#include "frontend/common/base/fe_strings.h"
#include "frontend/common/controls/fe_control.h"
#include "frontend/fert/catalogue.h"
#include "game/common/app/setup_block.h"
#include "kiln/cmn/error.h"
#include "kiln/cmn/synctask.h"

namespace {

// Large decorative sheets a weak machine goes without.  The name
// "fdmaps.fsh.fsh" is the one the templates use, doubled extension and all.
const char* const kSkippedOnWeakMachines[] = {
    "optwht2.fsh",       "careerwhtbg.fsh", "curve4backgrd.fsh", "extracircle.fsh",
    "fdmaps.fsh.fsh",    "licenseshadow.fsh", "showcurve.fsh",   "timeline.fsh",
    "whcarset.fsh",      "whdealer.fsh",     "whshow.fsh",       "whtrkrec.fsh",
};

bool WeakMachine() { return gGameSetup.feLowEndCard != 0 || FEMachine_IsLite() || FEMachine_IsLowMemory(); }

float Pixel(int32_t origin, int32_t offset) { return float(FERT::OffsetBy(origin, offset)); }

}  // namespace

// With no FEControl as owner, or with fades off, only the configured alpha applies. An alpha of
// 255 skips the scaling, so a control that is not fading keeps its exact colour.
uint32_t FEPartOwner::Faded(uint32_t colour) const {
  const auto* c = dynamic_cast<const FEControl*>(owner_);
  if (!c || !FEConfig_FadesOn()) return FEConfig_AlphaColour(colour);
  const int32_t alpha = c->GetTransitionAlpha();
  return FEConfig_AlphaColour(alpha == 255 ? colour : FEColour_ScaleAlpha(colour, alpha));
}

uint32_t FEPartOwner::Tint() const {
  const auto* c = dynamic_cast<const FEControl*>(owner_);
  return c ? c->GetTint() : 0xFFFFFFFFu;
}

void FERectPart::Draw(FERT::Point origin) {
  FEDraw_AddRect(Pixel(origin.x, pos_.X()), Pixel(origin.y, pos_.Y()), float(size_.X()), float(size_.Y()),
                 Faded(color_.Value()));
}

FEShapePart::~FEShapePart() {
  if (sheetLoaded_) FEShapeCache_Release(sheet_.c_str());
}

void FEShapePart::LoadShape() {
  SYNCTASK_run(0);
  skipped_ = false;
  if (WeakMachine()) {
    // The list is matched against the path as the template spells it, before the catalogue
    // resolves it. A skipped part returns with shape_ untouched, which is why UpdateBounds and
    // Draw test skipped_ as well as shape_.
    for (const char* name : kSkippedOnWeakMachines)
      if (loadedPath_ == name) {
        skipped_ = true;
        return;
      }
  }
  const std::string resolved = TemplateCatalogue_ResolvePath(loadedPath_.c_str());
  // Comparing resolved names lets a change of index alone reuse the sheet already held, without
  // another reference.
  if (!sheetLoaded_ || sheet_ != resolved) {
    // The release goes by name, so it must come before sheet_ is overwritten.
    if (sheetLoaded_) FEShapeCache_Release(sheet_.c_str());
    sheet_ = resolved;
    FEShapeCache_Load(sheet_.c_str());
    sheetLoaded_ = true;
  }
  // An index past the sheet keeps no shape; "size" stays as it was.
  shape_ = FEShapeCache_GetShape(sheet_.c_str(), loadedIndex_);
  if (shape_) size_.SetValue(shape_->width, shape_->height);
  SYNCTASK_run(0);
}

void FEShapePart::UpdateBounds() {
  if (skipped_ || !shape_) return;
  bounds_ = {pos_.X(), pos_.Y(), FERT::OffsetBy(pos_.X(), shape_->width), FERT::OffsetBy(pos_.Y(), shape_->height)};
}

void FEShapePart::Draw(FERT::Point origin) {
  if (skipped_ || !shape_) return;
  FEDraw_AddShape(shape_, Pixel(origin.x, pos_.X()), Pixel(origin.y, pos_.Y()), Faded(Tint()), flip_.Value(), false);
}

FETextPart::~FETextPart() {
  if (font_) FEResourceCache_Release(font_);
}

void FETextPart::Evaluate() {
  Part::Evaluate();
  const std::string resolved = TemplateCatalogue_ResolvePath(fontPathName_.Value());
  // A refused font is not tried again while the name stays the same, so repeated calls neither
  // reload nor warn again.
  if (resolved != loadedFont_ || (!font_ && !fontRefused_)) {
    if (font_) FEResourceCache_Release(font_);
    loadedFont_ = resolved;
    {
      KilnWarningScope optional;  // the loader's refusal: the text is not drawn, the page goes on
      font_ = static_cast<FEFont*>(FEResourceCache_Acquire(loadedFont_.c_str(), 1, &FEFont_Load, &FEFont_Free));
    }
    // The warning scope has closed by now, so the part's own warning is raised outside it.
    fontRefused_ = !font_;
    if (!font_)
      KILN_WARNING("FETextPart - the font \"%s\" of the part %s is not loaded; its text is not drawn\n",
                   loadedFont_.c_str(), GetName().c_str());
  }
  if (!font_) {
    bounds_ = {};
    return;
  }
  float left = 0, top = 0, width = 0, height = 0;
  // Measured at scale 1, the same scale Draw passes, so the bounds fit the text as drawn.
  FEDraw_Sink()->SetFontScale(font_, 1.0f, 1.0f);
  FEDraw_Sink()->MeasureText(font_, text_.Value(), &left, &top, &width, &height);
  // Measures past the 32-bit range are held to it.
  auto whole = [](float v) { return v >= 2147483520.0f ? INT32_MAX : v <= -2147483520.0f ? INT32_MIN : int32_t(v); };
  // 2147483520 is the largest float below 2^31. Converting 2^31 itself to int32_t would be
  // undefined, so larger measures become INT32_MAX instead.
  size_.SetValue(whole(width), whole(height));
  bounds_ = {pos_.X(), pos_.Y(), FERT::OffsetBy(pos_.X(), size_.X()), FERT::OffsetBy(pos_.Y(), size_.Y())};
}

void FETextPart::Draw(FERT::Point origin) {
  // A part drawn before it was evaluated gets its font and bounds here. After a refusal this call
  // returns without a font and nothing is drawn.
  if (!font_) Evaluate();
  if (!font_) return;
  FEDraw_AddText(font_, Pixel(origin.x, bounds_.left), Pixel(origin.y, bounds_.top), kFEAlignLeft,
                 Faded(foreColor_.Value()),
                 text_.Value(), 1.0f, 1.0f);
}

FELocalizedTextPart::FELocalizedTextPart(const char* kind, const char* name) : FETextPart(kind, name) {
  attributes_.push_back(&stringId_);
}

void FELocalizedTextPart::Evaluate() {
  stringId_.Evaluate();
  // Text that does not start with a number gives 0, and "12abc" gives 12. Where long has 64 bits
  // the result can exceed int32_t, so it is bounded before the lookup.
  const long id = std::strtol(stringId_.Value(), nullptr, 10);
  const int32_t bounded = id > INT32_MAX ? INT32_MAX : id < INT32_MIN ? INT32_MIN : int32_t(id);
  // The string must be in place before the base call, which measures text_ to set the size and
  // bounds.
  text_.SetRawText(FEStrings_Get(bounded));
  FETextPart::Evaluate();
}

namespace {

// The factory passes name then kind, while the constructors take kind then name, so the two swap
// places here.
template <class T>
FERT::Part* Make(const char* name, const char* kind, FERT::Control* owner) {
  T* part = new T(kind, name);
  part->SetOwner(owner);
  return part;
}

}  // namespace

void FEParts_Register() {
  PartFactory_Register("RECT", &Make<FERectPart>);
  PartFactory_Register("SHAPE", &Make<FEShapePart>);
  PartFactory_Register("TEXT", &Make<FETextPart>);
  PartFactory_Register("LOCALIZEDTEXT", &Make<FELocalizedTextPart>);
}
