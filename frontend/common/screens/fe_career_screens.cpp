// Career command screens; see fe_career_screens.h.
#include "frontend/common/screens/fe_career_screens.h"

#include <algorithm>

#include "frontend/common/accessors/fe_accessor_kinds.h"
#include "frontend/common/accessors/fe_chronicle.h"
#include "frontend/common/accessors/fe_factory.h"
#include "frontend/common/app/fe_application.h"
#include "frontend/common/base/fe_dialog.h"
#include "frontend/common/base/fe_draw.h"
#include "frontend/common/base/fe_font.h"
#include "frontend/common/base/fe_heap.h"
#include "frontend/common/base/fe_movie.h"
#include "frontend/common/base/fe_resource_cache.h"
#include "frontend/common/base/fe_shape_cache.h"
#include "frontend/common/base/fe_strings.h"
#include "frontend/common/cars/fe_career.h"
#include "frontend/common/controls/fe_control.h"
#include "frontend/common/controls/fe_credits.h"
#include "frontend/fert/event_pump.h"
#include "frontend/fert/window.h"
#include "game/common/app/install_paths.h"
#include "game/common/audio/audio_music.h"
#include "game/common/audio/audio_speech.h"
#include "kiln/cmn/error.h"

namespace {

// Each screen class gets its own instance of this function, whose address serves as its registry
// factory.
template <class T>
FECallBackList* Make(const char* id) {
  return new T(id);
}

// False when the screen, the child or an FEControl of that name is missing. Otherwise it tells
// whether the button is being held at this moment, not whether it was clicked.
bool Pressed(FERT::Window* screen, const char* name) {
  if (!screen) return false;
  const int32_t i = screen->FindChild(name);
  auto* control = i < 0 ? nullptr : dynamic_cast<FEControl*>(screen->GetChildAt(i));
  return control && control->IsPressed();
}

constexpr int kInstallPathMovies = 35;
constexpr int kInstallPathSpeech = 31;
constexpr int kInstallPathArt = 37;

void SetGameType(int32_t type) {
  if (auto* a = AccessorRegistry_FindAs<FEIntAccessor>("Game.GameType")) a->SetValue(type);
}

// Looks the control up afresh on whichever screen is on top, so no pointer is kept that could
// outlive its screen. Null when there is no top screen, no such child, or the child is not an
// FEControl.
FEControl* TopControl(const char* name) {
  FERT::Window* top = FEApplication_GetTopScreen();
  const int32_t i = top ? top->FindChild(name) : -1;
  return i < 0 ? nullptr : dynamic_cast<FEControl*>(top->GetChildAt(i));
}

// A name the top screen lacks is passed over, so callers can list buttons that only some layouts
// have.
void SetEnabled(const char* name, bool enabled) {
  if (FEControl* c = TopControl(name)) enabled ? c->Enable() : c->Disable();
}

std::string ArtPath(const std::string& name) {
  const char* dir = InstallPaths_Get(kInstallPathArt);
  return std::string(dir ? dir : "") + name;
}

}  // namespace

bool FECareerFirstScreen::OnKey(const FERT::Event& event) {
  if (event.type != FERT::EVENT_KEYPRESS) return FECallBackList::OnKey(event);
  const auto& key = static_cast<const FERT::KeyPressEvent&>(event);
  // This one key is reported as taken and never reaches the base class; other keys and events are
  // handled there as usual.
  if (key.key == kCareerFirstEatenKey) return true;
  return FECallBackList::OnKey(event);
}

FEFactoryCallBackList::FEFactoryCallBackList(const char* id) : FECallBackList(id) {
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
  if (!top) return;
  // Both buttons are read on each update, so the scroll speed follows how long they are held and
  // is worked out again as soon as one is released.
  Credits_SetScrollSpeed(Credits_SpeedFromButtons(Pressed(top, "ID_CREDSBACK"), Pressed(top, "ID_CREDSFWD")));
}

// ---- Tournament screen --------------------------------------------------------------

// The offer question is the screen's two-button dialog.
class FETournamentCallBackList::Question : public FEOfferQuestion {
 public:
  Question() : dialog(kTournamentOfferText, kTournamentYesButton, kTournamentNoButton) {}
  bool IsClosed() override { return dialog.IsClosed(); }
  void Ask(const std::string& text) override {
    dialog.SetText(text.c_str());
    dialog.Open();
  }
  // Writes the answer only when it returns true. Result 1 means yes and any other result counts as
  // no. TakeAnswered hands an answer out once, so a second call finds none.
  bool TakeAnswer(bool* yes) override {
    if (!dialog.TakeAnswered()) return false;
    *yes = dialog.GetResult() == 1;
    return true;
  }
  FEDialogTwoItem dialog;
};

namespace {
// Locked while an offer waits for its answer and released again through the callback given to
// FETournamentOffers, which treats the back button the same way.
constexpr const char* kOfferLockedButtons[] = {"ID_PRACTICERUN", "ID_FORFEITBUTTON", "ID_REPAIRBUTTON",
                                               "ID_CHOOSETOURNEYCAR", "ID_TRNGARAGE",     "ID_TRNRACEINFO",
                                               "ID_RIGARAGE",        "TESTDRIVE"};
}  // namespace

namespace {
FEPositionableAccessor* EventType() {
  return AccessorRegistry_FindAs<FEPositionableAccessor>("Tournament.EventType");
}
}  // namespace

FETournamentCallBackList::FETournamentCallBackList(const char* id)
    : FEQuickFixCallBackList(id),
      question_(std::make_unique<Question>()),
      forfeit_(std::make_unique<FEDialogTwoItem>(kTournamentForfeitText, kTournamentYesButton, kTournamentNoButton)) {
  // The offers keep a raw pointer to the question that question_ owns, so they are made after it
  // and must not be used once it is gone.
  offers_ = std::make_unique<FETournamentOffers>(question_.get(), [](bool enabled) {
    for (const char* name : kOfferLockedButtons) SetEnabled(name, enabled);
    if (FEApplication* app = FEApplication_Get()) enabled ? app->EnableBackButton() : app->DisableBackButton();
  });
  AddCommand("TESTDRIVE", [](FECallBackList*) {
    FEApplication* app = FEApplication_Get();
    // The race starts through a callback, which reports false when there is no application, so
    // Tournament_TestDrive can tell whether the start worked.
    Tournament_TestDrive(SetGameType, [app] { return app && app->StartRace(false); });
  });
  AddCommand("FORFEITTOURNY", [this](FECallBackList*) { forfeit_->Open(); });
  // Remembering the current type keeps the first Update from taking it for a change and resetting
  // the chosen tournament.
  if (FEPositionableAccessor* type = EventType()) eventType_ = type->GetIndex();
}

// Defined here because Question is complete only in this file, and destroying the unique_ptr needs
// the complete type.
FETournamentCallBackList::~FETournamentCallBackList() = default;

FEDialogTwoItem* FETournamentCallBackList::OfferQuestion() const { return &question_->dialog; }

void FETournamentCallBackList::Update() {
  FEQuickFixCallBackList::Update();
  // A tournament index belongs to the list of one event type, so a change of type puts the choice
  // back to the first entry.
  if (FEPositionableAccessor* type = EventType(); type && type->GetIndex() != eventType_) {
    eventType_ = type->GetIndex();
    if (auto* tournament = AccessorRegistry_FindAs<FEPositionableAccessor>("Tournament.Tournament"))
      tournament->SetIndex(0);
  }
  const bool hasCar = Tournament_HasCar();
  // While an offer is pending the lock set by its callback has to stand; without this test the
  // lines below would enable the buttons again on each update.
  if (!offers_->Pending()) {
    for (const char* name : {"ID_PRACTICERUN", "ID_REPAIRBUTTON", "ID_CHOOSETOURNEYCAR"}) SetEnabled(name, hasCar);
    // Only a tournament under way (past its first event) can be forfeited.
    SetEnabled("ID_FORFEITBUTTON", Career_GetEvent() && Career_GetEventIndex() != Career_GetFirstEventIndex());
  }
  // Runs after the buttons are set, so a lock applied during this call is not overwritten in the
  // same update.
  offers_->Update();
  // TakeAnswered consumes the answer, so a yes leaves the screen once and a no is simply dropped.
  if (forfeit_->TakeAnswered() && forfeit_->GetResult() == 1)
    if (FEApplication* app = FEApplication_Get()) app->GoBack(0);
}

// ---- Chronicle ---------------------------------------------------------------------

FEChronicleCallBackList::FEChronicleCallBackList(const char* id) : FECallBackList(id) {
  Chronicle_LoadIcons();
  for (int32_t page = 0; page < kChroniclePages; ++page)
    AddCommand(Chronicle_PageCommand(page), [page](FECallBackList*) { SelectPage(page); });
  // Selecting the page already current looks redundant, but it gives the year accessor that page's
  // range and start year before the first draw.
  SelectPage(Chronicle_GetPage());
}

void FEChronicleCallBackList::SelectPage(int32_t page) {
  // A null command marks a page number that does not exist; the current page and the year then
  // stay as they were.
  if (!Chronicle_PageCommand(page)) return;
  Chronicle_SetPage(page);
  auto* year = AccessorRegistry_FindAs<FEIntAccessor>("Chronicle.Year");
  if (!year) return;
  // The range goes in before the value, so the start year is set under the new page's limits and
  // not those of the page before.
  year->SetRange(kChronicleFirstYear, Chronicle_LastYear(page));
  year->SetValue(Chronicle_PageStartYear(page));
}

void FEChronicleCallBackList::Update() {
  FECallBackList::Update();
  // Works like a radio group: the current page's button is selected and the others are deselected
  // on each update, however the page was changed.
  for (int32_t page = 0; page < kChroniclePages; ++page)
    if (FEControl* button = TopControl(Chronicle_PageButton(page)))
      page == Chronicle_GetPage() ? button->Select() : button->Deselect();
}

// ---- Victory screen ----------------------------------------------------------------

FEVictoryScreen::FEVictoryScreen(const char* id) : FECallBackList(id) {
  SetGameType(kGameTypeEraEvent);
  // The back button stays off for the life of this object; the destructor turns it on again, so
  // leaving by any route restores it.
  if (FEApplication* app = FEApplication_Get()) app->DisableBackButton();
  AddCommand("TESTDRIVE", [](FECallBackList*) {
    // Replaces the era-event type set by the constructor, and has to happen before StartRace so
    // that the race starts with it.
    SetGameType(kGameTypeVictoryTestDrive);
    if (FEApplication* app = FEApplication_Get()) app->StartRace(false);
  });
  AddCommand("DECLINE", [](FECallBackList*) {
    if (FEApplication* app = FEApplication_Get()) app->GoBack(0);
  });
}

FEVictoryScreen::~FEVictoryScreen() {
  if (FEApplication* app = FEApplication_Get()) app->EnableBackButton();
}

void FEVictoryScreen::Start() {
  if (FEApplication* app = FEApplication_Get()) app->GoToScreen("VictoryMessage", 1, true);
}

// ---- Factory victory ---------------------------------------------------------------

FEFactoryVictoryScreen::FEFactoryVictoryScreen(const char* id) : FECallBackList(id) {
  // Paired with the destructor, which enables the back button again.
  if (FEApplication* app = FEApplication_Get()) app->DisableBackButton();
  AddCommand("ACCEPTPRIZECAR", [](FECallBackList*) {
    Factory_AcceptPrizeCar();
    if (FEApplication* app = FEApplication_Get()) app->GoBack(0);
  });
  AddCommand("FDMSGGOBACK", [](FECallBackList* c) { c->GoBackMinusOne(); });
}

FEFactoryVictoryScreen::~FEFactoryVictoryScreen() {
  if (FEApplication* app = FEApplication_Get()) app->EnableBackButton();
}

// ---- End of era --------------------------------------------------------------------

namespace {

constexpr uint32_t kGold = kEndOfEraGold;
constexpr int32_t kCurveShapes = 3;

// A corner piece of the frame: shape indexes the array built in DrawDecorations, and phase is the
// blink phase in which the piece shows.
struct Curve {
  int16_t x, y;
  int8_t shape, flip, phase;
};
// Shape 0: "curves" 0; 1 and 2: "curves2" 0 and 1.
constexpr Curve kCurves[12] = {
    {113, 75, 0, 0, 1},  {168, 120, 1, 0, 0}, {213, 158, 2, 0, 1}, {320, 75, 0, 1, 0},
    {320, 120, 1, 1, 1}, {320, 158, 2, 1, 0}, {113, 250, 0, 2, 0}, {168, 250, 1, 2, 1},
    {213, 250, 2, 2, 0}, {320, 250, 0, 3, 1}, {320, 250, 1, 3, 0}, {320, 250, 2, 3, 1},
};
struct Line {
  int16_t x0, y0, x1, y1;
  int8_t phase;
};
constexpr Line kLines[8] = {
    {112, 250, 168, 250, 0}, {472, 250, 528, 250, 0}, {320, 120, 320, 382, 0}, {213, 250, 427, 250, 0},
    {320, 75, 320, 120, 1},  {320, 380, 320, 427, 1}, {320, 158, 320, 343, 1}, {168, 250, 464, 250, 1},
};
// The flip values follow the quarter a piece sits in: 0 upper left, 1 upper right, 2 lower left, 3
// lower right. One shape can thus serve all four corners.
struct OvalPiece {
  int16_t shape, x, y;
  int8_t flip;
};
constexpr OvalPiece kOval[12] = {
    {4, 192, 136, 0}, {4, 320, 136, 0}, {4, 192, 252, 0}, {4, 320, 252, 0},
    {0, 160, 72, 0},  {0, 320, 72, 1},  {0, 160, 368, 2}, {0, 320, 368, 3},
    {1, 113, 136, 0}, {1, 448, 136, 1}, {1, 113, 252, 2}, {1, 448, 252, 3},
};
// The index of a corner doubles as its flip value when DrawMoviePart draws the lines, so the order
// must stay upper left, upper right, lower left, lower right.
constexpr int32_t kCornerX[4] = {112, 320, 112, 320}, kCornerY[4] = {76, 76, 252, 252};

std::vector<EndOfEraItem> BuildItems() {
  const std::string eras[3] = {FEStrings_Get(Career_GetEra()), FEStrings_Get(Career_GetSecondEraId()),
                               FEStrings_Get(Career_GetThirdEraId())};
  return EndOfEra_BuildSequence(eras, FEStrings_Get(kEndOfEraCongratulation), 320, 240);
}

}  // namespace

// The timeline is built from items_ and closing_, so both must be declared before it in the class:
// members are initialised in declaration order, whatever the order of this list.
FEEndOfEraCallBackList::FEEndOfEraCallBackList(const char* id)
    : FECallBackList(id),
      closing_(EndOfEra_Index(Career_GetEra())),
      next_(EndOfEra_Index(Career_GetBackdropEra())),
      items_(BuildItems()),
      timeline_(int32_t(items_.size()), EndOfEra_Table(closing_).movieTicks) {
  AudioMusic_Play("vic*", 2);
  {
    KilnWarningScope optional;  // without its font the screen draws no texts
    font_ = static_cast<FEFont*>(
        FEResourceCache_Acquire(ArtPath("Univers20b.ffn").c_str(), FEHeap_Get(), FEFont_Load, FEFont_Free));
  }
  const EndOfEraTable& c = EndOfEra_Table(closing_);
  const EndOfEraTable& n = EndOfEra_Table(next_);
  {
    KilnWarningScope optional;  // without its speech the screen runs silently
    const char* speech = InstallPaths_Get(kInstallPathSpeech);
    speech_.Start(std::string(speech ? speech : "") + "zzzxeng.viv", c.speechBank);
  }
  for (const char* sheet : {c.firstSheet, c.secondSheet, n.firstSheet, n.secondSheet, "numbers", "curves", "curves2",
                            "MovieOval", "movieline"}) {
    const std::string path = ArtPath(std::string(sheet) + ".fsh");
    KilnWarningScope optional;  // a missing sheet draws nothing; the timing stands
    FEShapeCache_Load(path.c_str());
    // The path is recorded once for each load, so a sheet that both eras name is loaded twice and
    // released twice.
    sheets_.push_back(path);
  }
  movieName_ = c.movie;
  const char* movies = InstallPaths_Get(kInstallPathMovies);
  const std::string moviePath = std::string(movies ? movies : "") + movieName_ + ".mad";
  movie_ = std::make_unique<FEMovie>(moviePath.c_str(), kMovieX, kMovieY, kMovieWidth, kMovieHeight, true, false);
}

FEEndOfEraCallBackList::~FEEndOfEraCallBackList() {
  speech_.Stop();
  movie_.reset();
  for (const std::string& s : sheets_) FEShapeCache_Release(s.c_str());
  if (font_) FEResourceCache_Release(font_);
}

const FEShape* FEEndOfEraCallBackList::Shape(const char* sheet, int32_t index) const {
  // The path is put together exactly as in the constructor, because the cache finds a sheet by
  // that name.
  return FEShapeCache_GetShape(ArtPath(std::string(sheet) + ".fsh").c_str(), index);
}

void FEEndOfEraCallBackList::Update() {
  FECallBackList::Update();
  // A true result ends the show: left_ is set and the screen goes back.
  if (!timeline_.Update(uint32_t(FERT_Ticks()))) return;
  left_ = true;
  if (FEApplication* app = FEApplication_Get()) app->GoBack(0);
}

bool FEEndOfEraCallBackList::OnKey(const FERT::Event& event) {
  // The timeline gets a key press first, and only what it declines reaches the base class.
  if (event.type == FERT::EVENT_KEYPRESS &&
      timeline_.OnKey(static_cast<const FERT::KeyPressEvent&>(event).key))
    return true;
  return FECallBackList::OnKey(event);
}

void FEEndOfEraCallBackList::DrawSheet(const char* sheet, int32_t alpha) {
  const std::string path = ArtPath(std::string(sheet) + ".fsh");
  const int32_t count = FEShapeCache_GetShapeCount(path.c_str());
  const uint32_t colour = FEColour_WhiteAlpha(alpha);
  for (int32_t i = 0; i < count; ++i)
    if (const FEShape* s = FEShapeCache_GetShape(path.c_str(), i))
      FEDraw_AddShape(s, float(s->xOffset), float(s->yOffset), colour, 0, alpha == 255);
}

void FEEndOfEraCallBackList::DrawArtwork() {
  const EndOfEraTable& c = EndOfEra_Table(closing_);
  const EndOfEraTable& n = EndOfEra_Table(next_);
  // Once the timeline has finished, only the next era's second sheet is left, fully opaque, with
  // no fade to compute.
  if (timeline_.Finished()) {
    DrawSheet(n.secondSheet, 255);
    return;
  }
  // c: the items before the next era's part (none here), N: all of them.
  const int64_t item = timeline_.Item(), before = 0, all = int64_t(items_.size());
  // The bounds are in tenths of an item, which allows fractional limits in whole numbers. An empty
  // span becomes a plain step, which also avoids dividing by zero.
  auto ramp = [](int64_t x, int64_t from10, int64_t to10) {  // 0..255 as x runs from/10 .. to/10
    if (to10 <= from10) return x * 10 >= to10 ? 255 : 0;
    return int32_t(std::clamp<int64_t>((x * 10 - from10) * 255 / (to10 - from10), 0, 255));
  };
  if (item * 10 < before * 9) {
    DrawSheet(c.firstSheet, 255);
    FEDraw_StepDepth();
    DrawSheet(c.secondSheet, ramp(item, before, before * 3));
  } else if (item * 10 < before * 11) {
    DrawSheet(n.firstSheet, 255);
    FEDraw_StepDepth();
    DrawSheet(c.secondSheet, 255 - ramp(item, before * 9, before * 11));
  } else {
    // The second sheet fades in over the first during the first 40 percent of the items. With 10
    // items the ramp runs from 0 to 40 tenths: item 2 gives 20 * 255 / 40 = 127, and from item 4
    // on it is 255.
    DrawSheet(n.firstSheet, 255);
    FEDraw_StepDepth();
    DrawSheet(n.secondSheet, ramp(item, before * 11, before * 11 + 4 * (all - before)));
  }
  FEDraw_StepDepth();
}

void FEEndOfEraCallBackList::DrawDecorations() {
  const int32_t phase = timeline_.BlinkPhase();
  const FEShape* shapes[kCurveShapes] = {Shape("curves", 0), Shape("curves2", 0), Shape("curves2", 1)};
  // Each table is split evenly between phases 0 and 1, six curves and four lines apiece, so a
  // change of phase swaps one half of the frame for the other.
  for (const Curve& c : kCurves)
    if (c.phase == phase) FEDraw_AddShape(shapes[c.shape], c.x, c.y, kGold, c.flip, false);
  // A line is drawn as a thin rectangle, and the minimum of 1 gives it its thickness: from 112,250
  // to 168,250 it is 56 wide and 1 high.
  for (const Line& l : kLines)
    if (l.phase == phase)
      FEDraw_AddRect(l.x0, l.y0, float(std::max(l.x1 - l.x0, 1)), float(std::max(l.y1 - l.y0, 1)), kGold);
}

void FEEndOfEraCallBackList::DrawMoviePart(uint32_t now) {
  if (!timeline_.MovieStarted() || !movie_) return;
  // The order matters: the oval pieces drawn first form the mask, the movie is drawn while it
  // applies, and the gold corner lines come after the mask ends so that it does not cut them.
  FEDraw_BeginMask();
  for (const OvalPiece& p : kOval) FEDraw_AddShape(Shape("MovieOval", p.shape), p.x, p.y, 0xFFFFFFFF, p.flip, true);
  FEDraw_BeginMasked();
  movie_->Draw(0, 0, FEColour_WhiteAlpha(timeline_.MovieAlpha(now)));
  FEDraw_EndMask();
  for (int32_t i = 0; i < 4; ++i) FEDraw_AddShape(Shape("movieline", 0), kCornerX[i], kCornerY[i], kGold, i, false);
}

void FEEndOfEraCallBackList::DrawItem(const EndOfEraItem& item) {
  const int32_t alpha = std::clamp(item.alpha, 0, 255);
  if (item.yearItem) {
    if (item.year == 0) return;
    // The clamp keeps each of the four digits within 0 to 9. 1963 splits into 1, 9, 6, 3, and a
    // year below 1000 shows leading zeros.
    const int32_t y = std::clamp(item.year, 0, 9999);
    const int32_t digits[4] = {y / 1000, y / 100 % 10, y / 10 % 10, y % 10};
    const FEShape* d[4];
    int32_t width = 0;
    // Stores the digit's shape and adds its width in one step; a digit without a shape adds
    // nothing.
    for (int32_t i = 0; i < 4; ++i) width += (d[i] = Shape("numbers", digits[i])) ? d[i]->width : 0;
    // Centres the number on item.x: digits 80 wide in total at x 320 start at 280.
    float x = float(item.x - width / 2);
    for (const FEShape* s : d) {
      FEDraw_AddShape(s, x, float(item.y), FEColour_WhiteAlpha(alpha), 0, false);
      x += s ? float(s->width) : 0;
    }
    return;
  }
  if (!font_ || alpha == 0) return;
  // Flushing before and after keeps enlarged text apart from whatever is queued around it; text at
  // normal size needs no flush.
  const bool scaled = item.scale > 1.0f;
  if (scaled) FEDraw_Flush();
  // The shadow is the same text in black, 4 to the right and 4 down, drawn first so that the
  // coloured text covers it.
  if (item.shadow)
    FEDraw_AddText(font_, float(item.x + 4), float(item.y + 4), kFEAlignCentre, FEColour_BlackAlpha(alpha),
                   item.text.c_str(), item.scale, item.scale);
  FEDraw_AddText(font_, float(item.x), float(item.y), kFEAlignCentre,
                 FEColour_SetAlpha(0xFF000000u | item.colour, alpha), item.text.c_str(), item.scale, item.scale);
  if (scaled) FEDraw_Flush();
}

void FEEndOfEraCallBackList::Draw(FERT::Point) {
  // One tick value serves the whole frame, and the timeline takes it before anything is drawn, so
  // the artwork, movie, text and speech agree on the moment. The parts are then drawn from back to
  // front.
  const uint32_t now = uint32_t(FERT_Ticks());
  timeline_.Frame(now);
  DrawArtwork();
  if (!timeline_.Finished()) DrawDecorations();
  DrawMoviePart(now);
  // The timeline can count past the last item, so the index is checked before items_ is read.
  if (!timeline_.Finished() && timeline_.Item() < ItemCount()) DrawItem(items_[size_t(timeline_.Item())]);
  if (timeline_.TakeSpeechDue(now))
    AudioSpeech_SayEraVerdict(EndOfEra_SpeechVariant(Career_GetEra(), Career_GetBackdropEra()));
}

// ---- Registration ------------------------------------------------------------------

void FECareerScreens_Register() {
  // These ids must match the ones the layouts use, since the registry finds the factory by that
  // string.
  FECallBackListRegistry_Register("ID_CAREERFIRST", &Make<FECareerFirstScreen>);
  FECallBackListRegistry_Register("ID_FACTORYCBL", &Make<FEFactoryCallBackList>);
  FECallBackListRegistry_Register("ID_CREDITS", &Make<FECreditsCallBackList>);
  FECallBackListRegistry_Register("ID_TOURNYSCREEN", &Make<FETournamentCallBackList>);
  FECallBackListRegistry_Register("ID_VICTORYSCREEN", &Make<FEVictoryScreen>);
  FECallBackListRegistry_Register("ID_FDVICTORYSCREEN", &Make<FEFactoryVictoryScreen>);
  FECallBackListRegistry_Register("ID_ENDOFERASCREEN", &Make<FEEndOfEraCallBackList>);
  FECallBackListRegistry_Register("ID_CHRONICLE", &Make<FEChronicleCallBackList>);
}
