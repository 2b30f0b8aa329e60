// Player badges and pictures (fe_badges.h).
#include "frontend/common/controls/fe_badges.h"

#include <algorithm>

#include "frontend/common/accessors/fe_accessor.h"
#include "frontend/common/accessors/fe_accessor_kinds.h"
#include "frontend/common/base/fe_decor.h"
#include "frontend/common/base/fe_draw.h"
#include "frontend/common/cars/fe_face.h"
#include "frontend/fert/attribute.h"
#include "frontend/fert/catalogue.h"
#include "frontend/fert/parts.h"

namespace {

// One value shared by the driver pictures: a click writes it and Draw compares it with the
// picture's own number.
int32_t g_selected = kFEDriverPictureNone;

// The user list the player pictures show.
constexpr const char* kUserList = "UserList.UserList";
// What a face shows while the user list is empty.
constexpr const char* kNoUserFace = "leader";

// Gives the factory a plain function for a class; the name argument is ignored and the raw pointer
// is the caller's.
template <class T>
FERT::Control* Make(const char*) {
  return new T;
}

// The control's top left on the screen, moved by its running transition.
FERT::Point TopLeft(FEControl& c) {
  const FERT::Rect r = c.GetScreenRect();
  return c.ApplyTransitionOffset({r.left, r.top});
}

}  // namespace

void FEBadges_Register() {
  ControlFactory_Add("VLX5.BADGE", Make<FEPlayerBadge>);
  ControlFactory_Add("VLX5.MINIBADGE", Make<FEMiniPlayerBadge>);
  ControlFactory_Add("VLX5.PLAYERDRIVERPICTURE", Make<FEPlayerDriverPicture>);
  ControlFactory_Add("VLX5.PLAYERPICTURE", Make<FEPlayerPicture>);
  ControlFactory_Add("VLX5.MINIPLAYERPICTURE", Make<FEMiniPlayerPicture>);
}

int32_t FEPlayerDriverPicture_GetSelected() { return g_selected; }
void FEPlayerDriverPicture_SetSelected(int32_t number) { g_selected = number; }

FEUserEntry FEUserEntry_Parse(const char* entry) {
  const std::string t = entry ? entry : "";
  if (t.empty()) return {"", 0};
  // The unsigned cast makes bytes above 127 large instead of negative, so they clamp to 8, not 0.
  // "3Anna" gives index 3 and "Anna"; "Bob" gives 66 - 48 = 18, held to 8, and "ob".
  const int32_t index = std::clamp(int32_t(static_cast<unsigned char>(t[0])) - '0', 0, 8);
  return {t.substr(1), index};
}

int32_t FEPlayerBadge_LicenceLevel() { return -1; }

// ---- Driver picture ----

void FEPlayerDriverPicture::ReadAttributes() {
  FEControl::ReadAttributes();
  // A missing attribute, or one that is not an integer, counts as picture 0.
  const auto* a = dynamic_cast<FERT::IntAttribute*>(FindAttribute("data.ournumber"));
  number_ = a ? a->Value() : 0;
}

void FEPlayerDriverPicture::Draw(FERT::Point origin) {
  FEControl::Draw(origin);
  if (IsHidden()) return;
  const FERT::Point at = TopLeft(*this);
  const FERT::Point size = GetSize();
  const float x = float(at.x), y = float(at.y), w = float(size.x), h = float(size.y);
  const int32_t alpha = GetTransitionAlpha();
  const bool chosen = g_selected == number_;
  // A picture that is chosen and pressed gets both frames, the sunken one on top; the shadow needs
  // neither state.
  if (chosen) FEDraw_RaisedFrame(x, y, w, h, alpha, 5);
  if (IsPressed())
    FEDraw_SunkenFrame(x, y, w, h, alpha, 3);
  else if (!chosen)
    FEDraw_DropShadow(x, y, w, h, alpha, 4, 4);
}

bool FEPlayerDriverPicture::OnMouseUp(const FERT::Event&) {
  // The picture chosen before needs no message: its next Draw finds that the number no longer
  // matches.
  g_selected = number_;
  return true;
}

// ---- Player picture ----

FEPlayerPicture::FEPlayerPicture() = default;
// Defined here, where FEFaceInRace is complete; the header only declares it, and unique_ptr needs
// the full type to delete it.
FEPlayerPicture::~FEPlayerPicture() = default;

void FEPlayerPicture::OnInUse() {
  FEControl::OnInUse();
  // The face lives from here to OnNotInUse, so Update and Draw test for null.
  face_ = std::make_unique<FEFaceInRace>();
}

void FEPlayerPicture::OnNotInUse() { face_.reset(); }

void FEPlayerPicture::Update() {
  FEControl::Update();
  if (!face_) return;
  auto* users = AccessorRegistry_FindAs<FECharVectAccessor>(kUserList);
  if (!users || users->IsEmpty()) {
    // Draw tests the list itself and stops before DrawFace while it is empty.
    face_->SetPicture(kNoUserFace, -1);
    return;
  }
  const FEUserEntry e = FEUserEntry_Parse(users->GetText());
  face_->SetPicture(e.name.c_str(), e.index);
}

void FEPlayerPicture::Draw(FERT::Point origin) {
  FEControl::Draw(origin);
  if (IsHidden() || !face_ || !face_->Face()) return;
  auto* users = AccessorRegistry_FindAs<FECharVectAccessor>(kUserList);
  if (!users || users->IsEmpty()) return;
  DrawFace(TopLeft(*this));
}

// Draw calls this after checking that face_ and its shape exist, so an override may rely on both.
void FEPlayerPicture::DrawFace(FERT::Point at) {
  FEDraw_AddShape(face_->Face(), float(at.x), float(at.y), FEColour_WhiteAlpha(GetTransitionAlpha()), 0, false);
}

// Stretched over the control only with a licence level, which the career
// never gives.
void FEMiniPlayerPicture::DrawFace(FERT::Point) {}
