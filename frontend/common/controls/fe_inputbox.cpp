// Text input and chat box controls (fe_inputbox.h).
#include "frontend/common/controls/fe_inputbox.h"

#include "frontend/common/accessors/fe_accessor_kinds.h"
#include "frontend/common/accessors/fe_sessionlists.h"
#include "frontend/common/app/fe_application.h"
#include "frontend/common/app/fe_callbacklist.h"
#include "frontend/common/base/fe_decor.h"
#include "frontend/common/base/fe_draw.h"
#include "frontend/common/base/fe_font.h"
#include "frontend/common/base/fe_sound.h"
#include "frontend/common/controls/fe_slider.h"
#include "frontend/fert/attribute.h"
#include "frontend/fert/event_pump.h"
#include "frontend/fert/parts.h"
#include "game/common/net/net_session.h"

namespace {

constexpr int32_t kKeyBackspace = 8, kKeyReturn = 13;
constexpr const char* kChatFont = "Univers8b";

// Gives ControlFactory_Add one plain function per control type. The name passed in is ignored, as
// the template argument already fixes the type.
template <class T>
FERT::Control* Make(const char*) {
  return new T;
}

// Only the corner goes through the transition offset; the size is added back afterwards, so the
// box keeps its width and height while it moves. A box from 10 to 110 whose corner moves to 30
// then spans 30 to 130.
FERT::Rect ScreenRect(FEControl& c) {
  const FERT::Rect r = c.GetScreenRect();
  const FERT::Point at = c.ApplyTransitionOffset({r.left, r.top});
  return {at.x, at.y, FERT::OffsetBy(at.x, r.right - r.left), FERT::OffsetBy(at.y, r.bottom - r.top)};
}

}  // namespace

void FEInputBoxes_Register() {
  ControlFactory_Add("VLX5.INPUTBOX", Make<FEInputBox>);
  ControlFactory_Add("VLX5.CHARVECTACCESSORINPUTBOX", Make<FECharVectAccessorInputBox>);
  ControlFactory_Add("VLX5.CHATINPUTBOX", Make<FEChatInputBox>);
  ControlFactory_Add("VLX5.CHATDISPLAYBOX", Make<FEChatDisplayBox>);
}

// ---- Input box ----

void FEInputBox::ReadAttributes() {
  FEControl::ReadAttributes();
  accessor_ = BindAccessor<FEStringAccessor>("data.accessor");
  cursorPart_ = FindPart("cursor");
  showStars_ = FindIntAttribute("data.showstars", 0) != 0;
  noShadow_ = FindIntAttribute("data.noshadow", 0) != 0;
  alwaysFocused_ = FindIntAttribute("data.alwaysfocused", 0) != 0;
  if (alwaysFocused_) {
    SetFocus();
    Refresh();
  }
}

void FEInputBox::OnInUse() {
  FEControl::OnInUse();
  // The focus is taken again on every use, because a return or a click outside clears it even for
  // a box with this flag.
  if (alwaysFocused_) {
    SetFocus();
    Refresh();
  }
}

std::string FEInputBox::ShownText() const {
  if (!accessor_) return kFEBadAccessorText;
  return FEInput_Shown(accessor_->GetText(), showStars_);
}

void FEInputBox::SetShown(const std::string& text) {
  // The cast gives null both for a missing attribute and for one of another type, and then no text
  // is set.
  if (auto* a = dynamic_cast<FERT::StringAttribute*>(FindAttribute("hitext.text"))) a->SetValue(text.c_str());
}

void FEInputBox::Refresh() {
  // The text is stored before the base class refreshes, so that the refresh works from the new
  // one.
  SetShown(ShownText());
  FEControl::Refresh();
  FEControl::Refresh();
}

void FEInputBox::Update() {
  FEControl::Update();
  const auto* a = dynamic_cast<FERT::StringAttribute*>(FindAttribute("hitext.text"));
  // Changes are found by polling: whether a key or other code altered the accessor, the wanted
  // text then differs from the one held. Refresh makes them equal again, so it runs only after a
  // change.
  if (a && ShownText() != a->Value()) Refresh();
}

bool FEInputBox::OnMouseEnter(const FERT::Event& event) {
  pointerInside_ = true;
  return FEControl::OnMouseEnter(event);
}

bool FEInputBox::OnMouseLeave(const FERT::Event& event) {
  pointerInside_ = false;
  return FEControl::OnMouseLeave(event);
}

bool FEInputBox::OnMouseUp(const FERT::Event& event) {
  // The first click only starts the edit. The pointer is marked as inside as well, so the next
  // release does not count as a click outside unless a leave event comes between.
  if (!IsFocused()) {
    SetFocus();
    pointerInside_ = true;
    return true;
  }
  if (pointerInside_) return true;
  ClearFocus();
  // The click that ended the edit is handed to the root of the parent chain, so that it can also
  // reach another control. A box without a parent is its own root and must not call itself.
  FERT::Target* top = this;
  while (top->GetParent()) top = top->GetParent();
  if (top != this) top->HandleEvent(event);
  // The value is applied after the click was passed on, so whatever that click sets off runs
  // before the Reapply.
  if (accessor_) accessor_->Reapply();
  return true;
}

// Carries only the return key; OnMouseUp ends an edit by its own steps.
bool FEInputBox::EndEdit(bool byReturn) {
  if (byReturn) OnReturn();
  return byReturn;
}

void FEInputBox::OnReturn() {
  ClearFocus();
  // OnKey has already tested accessor_ before it gets here, so another caller must make the same
  // test first.
  accessor_->Reapply();
}

bool FEInputBox::OnKey(const FERT::Event& event) {
  // Returning false leaves the key unhandled, which is also how a key that types nothing ends
  // below, without a sound.
  if (!accessor_ || !IsFocused() || event.type != FERT::EVENT_KEYPRESS) return false;
  const int32_t key = static_cast<const FERT::KeyPressEvent&>(event).key;
  if (key == kKeyBackspace) {
    accessor_->DeleteLast();
  } else if (key == kKeyReturn) {
    EndEdit(true);
  } else if (const char c = FEInput_KeyChar(key)) {
    accessor_->AppendChar(c);
  } else {
    return false;
  }
  FESound_Play(kFEInputSound);
  return true;
}

void FEInputBox::DrawParts(FERT::Point origin, bool gloss) {
  FEControl::Draw(origin);
  if (IsHidden()) return;
  const FERT::Rect r = ScreenRect(*this);
  const float x = float(r.left), y = float(r.top), w = float(r.right - r.left), h = float(r.bottom - r.top);
  const int32_t alpha = GetTransitionAlpha();
  // The mask works as a remainder only while the blink period is a power of two. With 64 ticks the
  // cursor shows for 0 to 31 and hides for 32 to 63; tick 100 gives 36, so it is hidden.
  if (IsFocused() && cursorPart_ >= 0 && (FERT_Ticks() & (kFECursorBlinkTicks - 1)) < kFECursorBlinkTicks / 2) {
    const FERT::Point o = ApplyTransitionOffset(origin);
    GetPartAt(cursorPart_)->Draw({FERT::OffsetBy(o.x, GetPos().x), FERT::OffsetBy(o.y, GetPos().y)});
  }
  // The sunken frame replaces the panel during an edit or a press. With gloss false, an idle box
  // gets neither shadow nor panel.
  if (IsFocused() || IsPressed()) {
    FEDraw_SunkenFrame(x, y, w, h, alpha, 3);
  } else if (gloss) {
    if (!noShadow_) FEDraw_DropShadow(x, y, w, h, alpha, 4, 4);
    FEDraw_GlossPanel(x, y, w, h, alpha);
  }
}

void FEInputBox::Draw(FERT::Point origin) { DrawParts(origin, true); }

// ---- List-adding input box ----

void FECharVectAccessorInputBox::ReadAttributes() {
  FEInputBox::ReadAttributes();
  list_ = BindAccessor<FECharVectAccessor>("data.charvectaccessor");
  callback_ = FindStringAttribute("data.callback", "");
}

// Empty text adds nothing to the list, yet the callback still runs. With a callback named, this
// method does not reapply the accessor, even if there is no command screen to run it.
void FECharVectAccessorInputBox::AddTyped() {
  if (accessor_ && list_ && accessor_->Length() > 0) {
    list_->AddString(accessor_->GetText(), false);
    list_->SetIndex(0);
  }
  FEApplication* app = FEApplication_Get();
  if (!callback_.empty() && app && app->GetCommandScreen())
    app->GetCommandScreen()->RunCommand(callback_.c_str());
  else if (callback_.empty() && accessor_)
    accessor_->Reapply();
}

void FECharVectAccessorInputBox::OnReturn() {
  // The typed text is taken before the focus goes, because Update overwrites the text of an
  // unfocused box with the list's.
  AddTyped();
  ClearFocus();
  Refresh();
}

bool FECharVectAccessorInputBox::OnMouseUp(const FERT::Event& event) {
  // This must come before the base method, which clears the focus on the same click and would make
  // the test fail.
  if (IsFocused() && !pointerInside_) AddTyped();
  return FEInputBox::OnMouseUp(event);
}

void FECharVectAccessorInputBox::Update() {
  // Wrapping one side in std::string compares the characters, not pointers. The focus test keeps
  // the list from overwriting text that is being typed.
  if (!IsFocused() && accessor_ && list_ && std::string(accessor_->GetText()) != list_->GetText()) {
    accessor_->Clear();
    accessor_->AppendText(list_->GetText());
    Refresh();
  }
  FEInputBox::Update();
}

// ---- Chat input box ----

void FEChatInputBox::ReadAttributes() {
  FEInputBox::ReadAttributes();
  players_ = BindAccessor<FEPlayerListAccessor>("data.playerlistaccessor");
}

void FEChatInputBox::OnInUse() {
  FEInputBox::OnInUse();
  // The base class may already have shown the old text; the next Update sees the difference and
  // refreshes.
  if (accessor_) accessor_->Clear();
}

int32_t FEChatInputBox::Target() const {
  // No list, or one that is not set, means everybody. Otherwise the index in the list is turned
  // into that player's slot.
  if (!players_ || !players_->IsSet()) return kFEChatEverybody;
  return players_->GetSlotAt(players_->GetIndex());
}

// Unlike the base version this keeps the focus, so the next message can be typed at once. Without
// a session the text is still cleared.
void FEChatInputBox::OnReturn() {
  NetSession* s = NetSession_Get();
  if (s) s->SendNotice(accessor_->GetText(), Target());
  accessor_->Clear();
  Refresh();
}

void FEChatInputBox::Draw(FERT::Point origin) { DrawParts(origin, false); }

// ---- Chat display box ----

struct FEChatDisplayBox::ScrollSource : FEPositionSource {
  // Lets the slider drive the view's scroll accessor through the FEPositionSource interface.
  // ReadAttributes sets the pointer right after creation, and the methods rely on it being there.
  FEIntAccessor* accessor = nullptr;
  int32_t GetCount() override { return accessor->GetCount(); }
  int32_t GetIndex() override { return accessor->GetIndex(); }
  void SetIndex(int32_t index) override { accessor->SetIndex(index); }
  void StepBy(int32_t step) override { accessor->StepBy(step); }
};

// Constructor and destructor are defined here because the unique_ptr members need complete types
// to delete, and the header only declares ScrollSource and the slider.
FEChatDisplayBox::FEChatDisplayBox() = default;
FEChatDisplayBox::~FEChatDisplayBox() = default;

void FEChatDisplayBox::ReadAttributes() {
  FEControl::ReadAttributes();
  font_ = FEFonts_Find(kChatFont);
  players_ = BindAccessor<FEPlayerListAccessor>("data.accessor");
  // View, source and slider are built in this order because each later one points into the one
  // before. The members are declared in the same order, so destruction runs from the slider back
  // to the view.
  view_ = std::make_unique<FEChatView>(GetName(), FindIntAttribute("data.spacing", 0),
                                       FindIntAttribute("data.height", 0));
  source_ = std::make_unique<ScrollSource>();
  source_->accessor = view_->Scroll();
  const FERT::Rect r = GetScreenRect();
  // The slider stands inside the right edge, its left side one slider width in, and is as tall as
  // the box was when the attributes were read.
  slider_ = std::make_unique<FEEmbossedVerticalSlider_MainFunctionality>(
      source_.get(), FERT::OffsetBy(r.right, -FEEmbossedVerticalSlider_MainFunctionality::kWidth), r.top,
      r.bottom - r.top);
}

void FEChatDisplayBox::OnInUse() {
  FEControl::OnInUse();
  if (view_) view_->Use(float(GetScreenRect().right - GetScreenRect().left), players_);
}

void FEChatDisplayBox::OnNotInUse() {
  if (view_) view_->Unuse();
}

void FEChatDisplayBox::Update() {
  FEControl::Update();
  if (slider_) slider_->UpdateThumb();
  if (view_) view_->Pump(font_);
}

void FEChatDisplayBox::Refresh() {
  FEControl::Refresh();
  if (slider_) slider_->UpdateThumb();
}

void FEChatDisplayBox::Draw(FERT::Point origin) {
  if (IsHidden() || !view_) return;
  const int32_t alpha = GetTransitionAlpha();
  // With one scroll position or none there is nothing to scroll, so no slider is drawn.
  if (slider_ && view_->Scroll()->GetCount() > 1) slider_->Draw(0, 0, alpha);
  FEControl::Draw(origin);
  const FERT::Rect r = ScreenRect(*this);
  view_->Draw(font_, float(r.left), float(r.top), alpha);
}

// The mouse methods answer with the slider's result, and with false before ReadAttributes has made
// one.
bool FEChatDisplayBox::OnMouseDown(const FERT::Event& e) { return slider_ && slider_->OnMouseDown(e); }
bool FEChatDisplayBox::OnMouseUp(const FERT::Event& e) { return slider_ && slider_->OnMouseUp(e); }
bool FEChatDisplayBox::OnMouseMove(const FERT::Event& e) { return slider_ && slider_->OnMouseMove(e); }
bool FEChatDisplayBox::OnMouseLeave(const FERT::Event& e) {
  // The base class is called for its effect only; the slider alone decides the result.
  FEControl::OnMouseLeave(e);
  return slider_ && slider_->OnMouseLeave(e);
}
