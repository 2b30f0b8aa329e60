/*
 * Serves the front end's car choices as indexed lists: the models, the player's own cars, both
 * joined into one list, the computer rivals and a comparison of two cars. Each list fetches its
 * entries from a provider when asked, so a stored index is checked against the current list before
 * it is used. The merged list keeps one index of its own and passes calls to the owned or the
 * model part by subtracting the owned count. The rivals are built from the merged list's selected
 * model. Row heights and row drawing are separate paths that must agree on where heading bands
 * appear.
 */
#include "frontend/common/accessors/fe_caraccessor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "frontend/common/accessors/fe_accessor_colour.h"
#include "frontend/common/accessors/fe_accessor_kinds.h"
#include "frontend/common/base/fe_decor.h"
#include "frontend/common/base/fe_draw.h"
#include "frontend/common/base/fe_font.h"
#include "frontend/common/base/fe_machine.h"
#include "frontend/common/base/fe_number.h"
#include "frontend/common/base/fe_strings.h"
#include "frontend/common/cars/fe_career.h"
#include "frontend/common/cars/fe_usedcars.h"
#include "game/common/render/car_paint.h"
#include "kiln/cmn/error.h"
#include "kiln/cmn/math_rand.h"

namespace {

// While this is empty, ModelPackExists asks CarList_ModelPackExists; once set, it replaces that
// check for every accessor.
std::function<bool(const CarListEntry&)> gModelPackTest;
// The two functions inside fall back separately: an empty draw uses MATH_rand and an empty crand
// uses std::rand, so one can be replaced without the other.
FECarRandom gRandom;
std::function<int32_t()> gPackageCount;
// A borrowed pointer, null when nothing is being compared. The destructor of FECarAccessor clears
// it when the accessor it points to goes away.
FECarAccessor* gCompareSource = nullptr;

// Per-car set-up keys the merged list writes besides its own.
constexpr int32_t kSetupMultiplayerCarId = 550;  // ".FEMULTIPLAYERCARID"
constexpr int32_t kSetupCarColour = 549;         // ".COLOUR"

// The list rows' font.
constexpr const char* kRowFont = "univers7b";
// Text strings of the rows' headings: the era's and the class's.
constexpr int32_t kEraStringOffset = -10;
// These are added to the era or class number to give a string id: class 2 reads string 15, and era
// 30 would read string 20.
constexpr int32_t kClassStringOffset = 13;
// Where the row's name starts, and the vertical line before it.
constexpr float kModelLineX = 22, kOwnedLineX = 34, kOwnedTagX = 12, kSwatch = 10;
constexpr float kOwnedLineLength = 16, kOwnedTail = 100;

// The width of a row's text at the row font's own size; 0 without a font or
// a sink to measure with.
float RowTextWidth(FEFont* font, const char* text) {
  // The scale is set to 1 before measuring because the rows are drawn at scale 1; a scale left on
  // the font by other drawing would give a width that does not fit the row.
  FEDrawSink* sink = FEDraw_Sink();
  if (!font || !sink || !text) return 0;
  float left = 0, top = 0, width = 0, height = 0;
  sink->SetFontScale(font, 1.0f, 1.0f);
  sink->MeasureText(font, text, &left, &top, &width, &height);
  // A width that is not finite or not positive counts as 0, so the positions worked out from it
  // fall back to the fixed columns instead of passing a bad number on to the drawing.
  return std::isfinite(width) && width > 0 ? width : 0;
}
// A row's model tag ends kTagGap before its vertical line and the name
// starts kNameGap after the tag: a tag wider than its place moves the line
// and the name right instead of running into them.
constexpr float kTagGap = 2, kNameGap = 5;

// Draw picks colour schemes, interiors and models, while CRand picks packages and race numbers.
// Moving a pick from one to the other, or changing the order of calls, changes the rivals a given
// pair of sequences produces.
uint32_t Draw() { return gRandom.draw ? gRandom.draw() : MATH_rand(); }
int32_t CRand() { return gRandom.crand ? gRandom.crand() : std::rand(); }
int32_t PackageCount() { return gPackageCount ? gPackageCount() : CarPaint_PackageCount(); }

bool ModelPackExists(const CarListEntry& e) {
  return gModelPackTest ? gModelPackTest(e) : CarList_ModelPackExists(e);
}

const char* EraText(int32_t era) { return FEStrings_Get(era + kEraStringOffset); }
const char* ClassText(int32_t carClass) { return FEStrings_Get(carClass + kClassStringOffset); }

// Caps at INT32_MAX before the cast, so a huge size cannot turn into a negative count.
int32_t Size32(size_t n) { return static_cast<int32_t>(std::min<size_t>(n, INT32_MAX)); }

// One shared empty list, static so that List() can return a reference to it when a provider is
// missing or has no list.
const std::vector<const CarListEntry*>& NoEntries() {
  static const std::vector<const CarListEntry*> none;
  return none;
}

// A heading band: lines above and below, the text centred, a bevel.
void DrawBand(float x, float y, float w, int32_t alpha, const char* text) {
  // The band is kFECarListBand high with its lower line on its last pixel row, so a caller moves y
  // down by exactly that much to reach what follows.
  const uint32_t black = FEColour_BlackAlpha(alpha);
  FEDraw_AddRect(x, y, w, 1, black);
  FEDraw_AddRect(x, y + kFECarListBand - 1, w, 1, black);
  FEDraw_AddText(FEFonts_Find(kRowFont), x + w / 2, y + 2, kFEAlignCentre, black, text, 1.0f, 1.0f);
  FEDraw_RowBevel(x, y + 1, w, kFECarListBand - 1, alpha, 1.0f);
}

// The era and class bands above a row whose model starts a new era or class
// (prev null: the first row).  Returns the row's y.
float DrawHeadings(const CarListEntry& e, const CarListEntry* prev, float x, float y, float w, int32_t alpha) {
  // Without a previous entry the era counts as new, which also keeps the class test below from
  // reading through a null prev.
  const bool newEra = !prev || prev->era != e.era;
  if (newEra) {
    DrawBand(x, y, w, alpha, EraText(e.era));
    y += kFECarListBand;
  }
  // A new era brings the class band again even when the class is the same. So y moves by two bands
  // for a new era, by one for a new class alone, and not at all otherwise; the ItemHeight methods
  // have to allow the same room.
  if (newEra || prev->carClass != e.carClass) {
    DrawBand(x, y, w, alpha, ClassText(e.carClass));
    y += kFECarListBand;
  }
  return y;
}

// The three-character tag of a display name and the name after it.
std::string Tag(const char* name) { return std::string(name, strnlen(name, 3)); }
// Skips the three tag characters and the one after them: "abc Name" gives the tag "abc" and the
// rest "Name". A name shorter than four characters gives an empty rest, so the pointer never
// passes the terminator.
const char* AfterTag(const char* name) { return strnlen(name, 4) == 4 ? name + 4 : ""; }

// The relative brightness of a colour's red, green and blue (0 black, 1
// white), as the eye weighs them.
double Brightness(uint32_t c) {
  // Undoes the sRGB curve of one channel, since the weights below hold for linear light. The
  // weights add up to 1, so white gives 1; the top byte, the alpha, plays no part.
  auto lin = [](uint32_t v) {
    const double x = v / 255.0;
    return x <= 0.03928 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * lin((c >> 16) & 255) + 0.7152 * lin((c >> 8) & 255) + 0.0722 * lin(c & 255);
}
double ContrastOf(uint32_t a, uint32_t b) {
  // The ratio runs from 1 for equal brightness to 21 for black against white, (1 + 0.05) / (0 +
  // 0.05). The order of the two colours does not matter, and the 0.05 keeps the division away from
  // zero.
  const double x = Brightness(a), y = Brightness(b);
  return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

// The tag is white where white stands out: on a row colour (a chosen row)
// it takes the row's text colour when that stands out more; on a row
// without one the list's own ground shows, which the list's text colour
// is chosen for (white would vanish on a light list).
uint32_t TagColour(uint32_t text, uint32_t row, int32_t alpha) {
  const uint32_t white = FEColour_WhiteAlpha(alpha);
  // An alpha below 128 counts as no row colour, because what shows behind the text is then mostly
  // the list's ground, which the contrast test knows nothing about. On equal contrast the tag
  // stays white.
  if ((row >> 24) < 0x80) return text;
  return ContrastOf(text, row) > ContrastOf(white, row) ? text : white;
}

// Row heights by what changes from the previous model.
int32_t HeightFor(const CarListEntry* e, const CarListEntry* prev, int32_t first, int32_t era, int32_t cls) {
  // The era is tested before the class because a new era shows both bands, whatever the class
  // does. A missing entry gets the first row's height as well.
  if (!e || !prev) return first;
  if (e->era != prev->era) return era;
  if (e->carClass != prev->carClass) return cls;
  return kFECarListRow;
}

}  // namespace

// Without a registered game type accessor the game counts as a network game; a negative index
// reads as type 0.
int32_t FEGame_GetGameType() {
  auto* a = AccessorRegistry_FindAs<FEPositionableAccessor>("Game.GameType");
  return a ? std::max(a->GetIndex(), 0) : kFEGameTypeNetwork;
}

// Passing an empty function brings the standard check back. An accessor that already holds an
// answer keeps it until its next SetIndex.
void FECarAccessor_SetModelPackTest(std::function<bool(const CarListEntry&)> test) {
  gModelPackTest = std::move(test);
}

// ---- FECarAccessor --------------------------------------------------------------

FECarAccessor::FECarAccessor(const char* name, int32_t setupKeyCode, int32_t count, int32_t networkMode)
    : FEPositionableAccessor(name, setupKeyCode, count, networkMode, false, nullptr, nullptr) {}

// Drops the remembered answer of IsModelInstalled even when the index stays the same, so selecting
// a model again also checks its pack again.
void FECarAccessor::SetIndex(int32_t index) {
  FEPositionableAccessor::SetIndex(index);
  modelKnown_ = false;
}

// The text is built in a member because the caller gets a bare pointer: it holds until the next
// CLASSLISTING request on this accessor. With no model selected the text is empty; other keywords
// go to the base class.
const char* FECarAccessor::GetField(const char* keyword) {
  if (keyword && std::strcmp(keyword, "CLASSLISTING") == 0) {
    const CarListEntry* e = GetSelectedModel();
    classListing_.clear();
    if (e) classListing_ = std::string(EraText(e->era)) + " " + ClassText(e->carClass);
    return classListing_.c_str();
  }
  return FEPositionableAccessor::GetField(keyword);
}

// The pack test runs once per selection and its answer is kept until SetIndex. With no model
// selected there is nothing to miss, so the answer is true.
bool FECarAccessor::IsModelInstalled() {
  if (!modelKnown_) {
    const CarListEntry* e = GetSelectedModel();
    modelPresent_ = !e || ModelPackExists(*e);
    modelKnown_ = true;
  }
  return modelPresent_;
}

// ---- FEGenericCarAccessor -------------------------------------------------------

FEGenericCarAccessor::FEGenericCarAccessor(const char* name, int32_t setupKeyCode, FECarEntryProvider provider,
                                           const char* exteriorColourName, const char* interiorColourName,
                                           int32_t networkMode)
    : FECarAccessor(name, setupKeyCode, 0, networkMode),
      provider_(provider),
      exteriorName_(exteriorColourName ? exteriorColourName : ""),
      interiorName_(interiorColourName ? interiorColourName : "") {
  FECarAccessor::SetIndex(0);  // without the colour reset
  // Makes the first SetIndex after construction leave the colour accessors alone, so colours
  // already chosen survive the first selection.
  changed_ = false;
  // A provider without a list yet leaves the count at 0; Refresh has to be called once the list
  // exists.
  if (provider_ && provider_()) SetCount(Size32(List().size()));
}

// Asks the provider on each call and keeps nothing, so the list may change between two calls. Hold
// an entry or a size only as long as the list is known to stay the same.
const std::vector<const CarListEntry*>& FEGenericCarAccessor::List() const {
  const std::vector<const CarListEntry*>* l = provider_ ? provider_() : nullptr;
  return l ? *l : NoEntries();
}

const CarListEntry* FEGenericCarAccessor::EntryAt(int32_t index) const {
  const auto& l = List();
  return index >= 0 && static_cast<size_t>(index) < l.size() ? l[static_cast<size_t>(index)] : nullptr;
}

void FEGenericCarAccessor::Refresh() { SetCount(Size32(List().size())); }

// The index must fit both the stored count and the current list, as the count is only brought up
// to date by Refresh. Anything outside either goes to 0.
void FEGenericCarAccessor::SetIndex(int32_t index) {
  const int64_t n = static_cast<int64_t>(List().size());
  if (index > GetCount() - 1 || index < 0 || index >= n) index = 0;
  // changed_ decides whether the colours are reset. Going from 3 to 3 clears it here, so the call
  // sets it again below and returns with the colours kept; a later move from 3 to 5 finds it set
  // and resets them. The comparison must come before the base SetIndex overwrites the stored
  // index.
  if (index == StoredIndex()) changed_ = false;
  FECarAccessor::SetIndex(index);
  if (!changed_) {
    changed_ = true;
    return;
  }
  // The colour accessors index into the model's own schemes, so a choice made for the previous
  // model means nothing for the new one. A name left empty has no accessor to reset.
  for (const std::string& name : {exteriorName_, interiorName_}) {
    if (name.empty()) continue;
    if (auto* colour = AccessorRegistry_FindAs<FEPositionableAccessor>(name.c_str())) colour->SetIndex(0);
  }
}

// An index outside the list does more than return the first name: it also moves the selection to
// 0, with what SetIndex does to the colours. An empty list returns null, and after that test entry
// 0 is sure to exist.
const char* FEGenericCarAccessor::ItemText(int32_t index) {
  if (List().empty()) return nullptr;
  if (!EntryAt(index)) {
    SetIndex(0);
    index = 0;
  }
  return EntryAt(index)->displayName;
}

const char* FEGenericCarAccessor::ItemShortText(int32_t index) {
  if (List().empty()) return nullptr;
  if (!EntryAt(index)) {
    SetIndex(0);
    index = 0;
  }
  return EntryAt(index)->shortName;
}

// Falls back to the first entry like ItemText, but leaves the selection where it is; null only
// when the list has no entry to give.
const char* FEGenericCarAccessor::GetModelCodeAt(int32_t index) {
  const CarListEntry* e = EntryAt(index) ? EntryAt(index) : EntryAt(0);
  return e ? e->modelCode : nullptr;
}

int32_t FEGenericCarAccessor::GetBodyStyleAt(int32_t index) {
  const CarListEntry* e = EntryAt(index) ? EntryAt(index) : EntryAt(0);
  return e ? e->bodyStyle : 0;
}

const char* FEGenericCarAccessor::GetModelCode() { return GetModelCodeAt(GetIndex()); }
int32_t FEGenericCarAccessor::GetBodyStyle() { return GetBodyStyleAt(GetIndex()); }

// Reads without side effects: an index the list no longer covers gives the first entry while the
// stored index stays. GetCurrentEntry is the variant that also repairs the index.
const CarListEntry* FEGenericCarAccessor::GetSelectedModel() {
  const CarListEntry* e = EntryAt(GetIndex());
  return e ? e : EntryAt(0);
}

// Moves an index outside the list to 0 first, so afterwards the index and the returned entry
// agree; null for an empty list.
const CarListEntry* FEGenericCarAccessor::GetCurrentEntry() {
  if (!EntryAt(GetIndex()) && !List().empty()) SetIndex(0);
  return GetSelectedModel();
}

// The colour the player picked lives in a separate accessor found by name. Only when there is none
// does the model's first scheme stand in, and 0 when the model has no scheme.
uint32_t FEGenericCarAccessor::GetExteriorColour() {
  if (auto* c = AccessorRegistry_FindAs<FEColourAccessor>(exteriorName_.c_str())) return c->GetCurrentColour();
  const CarListEntry* e = GetSelectedModel();
  return e && e->exteriorCount > 0 ? e->exterior[0].body : 0;
}

uint32_t FEGenericCarAccessor::GetInteriorColour() {
  if (auto* c = AccessorRegistry_FindAs<FEColourAccessor>(interiorName_.c_str())) return c->GetCurrentColour();
  const CarListEntry* e = GetSelectedModel();
  return e && e->interiorCount > 0 ? e->interior[0].colour : 0;
}

uint32_t FEGenericCarAccessor::GetStripe1Colour() {
  const CarListEntry* e = GetSelectedModel();
  return e && e->exteriorCount > 0 ? e->exterior[0].stripe1 : 0;
}

uint32_t FEGenericCarAccessor::GetStripe2Colour() {
  const CarListEntry* e = GetSelectedModel();
  return e && e->exteriorCount > 0 ? e->exterior[0].stripe2 : 0;
}

// There is no fallback to the first entry here: an index outside the list has no schemes. The
// entry's count is held to 0..kCarListMaxColours, and GetSchemeColour relies on that as its bound.
int32_t FEGenericCarAccessor::GetSchemeCount() {
  const CarListEntry* e = EntryAt(GetIndex());
  return e ? std::clamp<int32_t>(e->exteriorCount, 0, kCarListMaxColours) : 0;
}

int32_t FEGenericCarAccessor::GetInteriorCount() {
  const CarListEntry* e = EntryAt(GetIndex());
  return e ? std::clamp<int32_t>(e->interiorCount, 0, kCarListMaxColours) : 0;
}

// This test also covers a missing entry, since GetSchemeCount is then 0 and every scheme is
// refused before EntryAt is read through.
uint32_t FEGenericCarAccessor::GetSchemeColour(int32_t scheme) {
  if (scheme < 0 || scheme >= GetSchemeCount()) return 0;
  return EntryAt(GetIndex())->exterior[scheme].body;
}

uint32_t FEGenericCarAccessor::GetInteriorColourAt(int32_t index) {
  if (index < 0 || index >= GetInteriorCount()) return 0;
  return EntryAt(GetIndex())->interior[index].colour;
}

// Looks for the same pointer, not for equal contents, so an entry copied from the list is not
// found and the selection stays. An entry already selected causes no SetIndex call.
void FEGenericCarAccessor::SelectEntry(const CarListEntry* entry) {
  const auto& l = List();
  const auto it = std::find(l.begin(), l.end(), entry);
  if (it == l.end()) return;
  const int32_t at = static_cast<int32_t>(it - l.begin());
  if (at != GetIndex()) SetIndex(at);
}

// A new era takes the first row's height because both show two bands above the row; a new class
// adds one band. These cases must follow DrawHeadings, or rows overlap or leave gaps.
int32_t FEGenericCarAccessor::ItemHeight(int32_t index) {
  return HeightFor(EntryAt(index), index > 0 ? EntryAt(index - 1) : nullptr, kFirstRowHeight,
                   kFirstRowHeight, kFECarListBand + kFECarListRow);
}

int32_t FEGenericCarAccessor::ListHeight() {
  // Summed in 64 bits and capped at the end, so a long list cannot overflow the 32-bit result.
  int64_t sum = 0;
  for (int32_t i = 0; i < GetCount(); ++i) sum += ItemHeight(i);
  return static_cast<int32_t>(std::min<int64_t>(sum, INT32_MAX));
}

// The font passed in is ignored: a row is measured and drawn in kRowFont, so its columns do not
// depend on the list's font.
void FEGenericCarAccessor::DrawItem(int32_t index, FEFont*, float x, float y, float width, float textX,
                                    uint32_t textColour, uint32_t rowColour) {
  DrawRow(index, x, y, width, textX, textColour, rowColour);
}

void FEGenericCarAccessor::DrawRow(int32_t index, float x, float y, float w, float t, uint32_t d, uint32_t r) {
  const CarListEntry* e = EntryAt(index);
  if (!e) return;
  // The text colour's alpha is applied to the bands and the line too, so the parts of a row fade
  // together.
  const int32_t alpha = static_cast<int32_t>(d >> 24);
  y = DrawHeadings(*e, index > 0 ? EntryAt(index - 1) : nullptr, x, y, w, alpha);
  FEFont* font = FEFonts_Find(kRowFont);
  const std::string tag = Tag(e->displayName);
  const float tagEnd = t + RowTextWidth(font, tag.c_str());
  // With t = 4 and a tag 15 wide, tagEnd is 19, the line stays at 22 and the name at 26. With a
  // tag 25 wide, tagEnd is 29, so the line moves to 31 and the name to 34.
  const float line = std::max(kModelLineX, tagEnd + kTagGap), name = std::max(t + kModelLineX, tagEnd + kNameGap);
  FEDraw_AddRect(x, y, w, kFECarListRow, r);
  FEDraw_AddRect(x + line, y, 1, kFECarListRow, FEColour_BlackAlpha(alpha));
  FEDraw_AddText(font, x + t, y + 2, kFEAlignLeft, TagColour(d, r, alpha), tag.c_str(), 1, 1);
  FEDraw_AddText(font, x + name, y + 2, kFEAlignLeft, d, AfterTag(e->displayName), 1, 1);
}

// ---- FEOwnedCarAccessor ---------------------------------------------------------

namespace {

// Ties a keyword to the part group it reports. GetField and GetFieldNumber search the same table,
// so a group added there is known to both.
struct DamageKeyword {
  const char* name;
  PartGroup group;
};
// The wear keywords and their groups; "<name>COST" is the repair cost.
constexpr DamageKeyword kDamageKeywords[] = {
    {"ENGINEDAMAGE", PartGroup::Engine},         {"BRAKESDAMAGE", PartGroup::Brakes},
    {"TRANSMISSIONDAMAGE", PartGroup::Transmission}, {"SUSPENSIONDAMAGE", PartGroup::Suspension},
    {"SHOCKSDAMAGE", PartGroup::Shocks},         {"BODYWORKDAMAGE", PartGroup::Bodywork},
    {"SWAYBARSDAMAGE", PartGroup::SwayBars},     {"TIRESDAMAGE", PartGroup::Tyres},
    {"COSMETICDAMAGE", PartGroup::Cosmetic},     {"OVERALLDAMAGE", PartGroup::Overall},
};

// Overall is not passed to GroupWear but has a method of its own; CostOf makes the same
// distinction.
float WearOf(const FEPlayerCar& car, PartGroup g) {
  return g == PartGroup::Overall ? car.OverallWear() : car.GroupWear(g);
}

// The career year goes into the cost, so the same wear may be priced differently as the career
// moves on.
int64_t CostOf(const FEPlayerCar& car, PartGroup g) {
  const int32_t year = Career_GetYear();
  return g == PartGroup::Overall ? car.TotalRepairCost(year) : car.GroupRepairCost(g, year);
}

// The formatter takes 32 bits, so a larger amount is shown as the nearest limit instead of
// wrapping round.
const char* Grouped(int64_t n) {
  return FEText_FormatGroupedNumber(static_cast<int32_t>(std::clamp<int64_t>(n, INT32_MIN, INT32_MAX)));
}

}  // namespace

// The count starts at 0 whatever the provider holds; Refresh or a loaded profile sets it.
FEOwnedCarAccessor::FEOwnedCarAccessor(const char* name, int32_t emptyTextId, int32_t setupKeyCode,
                                       FEPlayerCarProvider provider, int32_t networkMode)
    : FECarAccessor(name, setupKeyCode, 0, networkMode), provider_(provider), emptyTextId_(emptyTextId) {}

int32_t FEOwnedCarAccessor::Size() const {
  const std::vector<FEPlayerCar*>* l = provider_ ? provider_() : nullptr;
  return l ? Size32(l->size()) : 0;
}

// Returns null for any index outside the current list. The callers choose what to do then: show
// the first car, move the index, or report no car.
FEPlayerCar* FEOwnedCarAccessor::CarAt(int32_t index) const {
  const std::vector<FEPlayerCar*>* l = provider_ ? provider_() : nullptr;
  if (!l || index < 0 || static_cast<size_t>(index) >= l->size()) return nullptr;
  return (*l)[static_cast<size_t>(index)];
}

void FEOwnedCarAccessor::Refresh() { SetCount(Size()); }

// While the provider has no list the call does nothing, so the stored index is not lost to a list
// that is not there yet. An index past the end goes to 0.
void FEOwnedCarAccessor::SetIndex(int32_t index) {
  if (!provider_ || !provider_()) return;
  FECarAccessor::SetIndex(index >= Size() ? 0 : index);
}

// With no cars the row shows the accessor's own empty text. Otherwise an index outside the list
// shows the first car, which exists as the size is not 0; the selection is not moved.
const char* FEOwnedCarAccessor::ItemText(int32_t index) {
  if (Size() == 0) return FEStrings_Get(emptyTextId_);
  const FEPlayerCar* car = CarAt(index) ? CarAt(index) : CarAt(0);
  return car->model.displayName;
}

const char* FEOwnedCarAccessor::ItemShortText(int32_t index) {
  if (Size() == 0) return FEStrings_Get(emptyTextId_);
  const FEPlayerCar* car = CarAt(index) ? CarAt(index) : CarAt(0);
  return car->model.shortName;
}

// The colour, package and number methods below go through this fallback, the setters included:
// with an index outside the list they write to the first car, and with no cars they do nothing.
FEPlayerCar* FEOwnedCarAccessor::GetSelectedCar() {
  FEPlayerCar* car = CarAt(GetIndex());
  return car ? car : CarAt(0);
}

// Has no fallback to the first car, unlike GetSelectedCar, so the text fields report no car when
// the index is outside the list.
FEPlayerCar* FEOwnedCarAccessor::CarForFields() { return CarAt(GetIndex()); }

const CarListEntry* FEOwnedCarAccessor::GetSelectedModel() {
  const FEPlayerCar* car = GetSelectedCar();
  return car ? &car->model : nullptr;
}

const char* FEOwnedCarAccessor::GetModelCode() {
  const FEPlayerCar* car = GetSelectedCar();
  return car ? car->model.modelCode : nullptr;
}
int32_t FEOwnedCarAccessor::GetBodyStyle() {
  const FEPlayerCar* car = GetSelectedCar();
  return car ? car->model.bodyStyle : 0;
}
uint32_t FEOwnedCarAccessor::GetExteriorColour() {
  const FEPlayerCar* car = GetSelectedCar();
  return car ? car->exterior : 0;
}
uint32_t FEOwnedCarAccessor::GetInteriorColour() {
  const FEPlayerCar* car = GetSelectedCar();
  return car ? car->interior : 0;
}
uint32_t FEOwnedCarAccessor::GetStripe1Colour() {
  const FEPlayerCar* car = GetSelectedCar();
  return car ? car->stripe1 : 0;
}
uint32_t FEOwnedCarAccessor::GetStripe2Colour() {
  const FEPlayerCar* car = GetSelectedCar();
  return car ? car->stripe2 : 0;
}
int32_t FEOwnedCarAccessor::GetPackage() {
  const FEPlayerCar* car = GetSelectedCar();
  return car ? car->package : 0;
}
// Without a car the answer is -1 and not 0, because 0 is a number a car can carry; MakeCar uses -1
// for no number too.
int32_t FEOwnedCarAccessor::GetRaceNumber() {
  const FEPlayerCar* car = GetSelectedCar();
  return car ? car->raceNumber : -1;
}

// This and the setters below change the player's car record itself through the provider's pointer,
// so everything else that reads that car sees the new value.
void FEOwnedCarAccessor::SetExteriorColour(uint32_t c) {
  if (FEPlayerCar* car = GetSelectedCar()) car->exterior = c;
}
void FEOwnedCarAccessor::SetInteriorColour(uint32_t c) {
  if (FEPlayerCar* car = GetSelectedCar()) car->interior = c;
}
void FEOwnedCarAccessor::SetStripe1Colour(uint32_t c) {
  if (FEPlayerCar* car = GetSelectedCar()) car->stripe1 = c;
}
void FEOwnedCarAccessor::SetStripe2Colour(uint32_t c) {
  if (FEPlayerCar* car = GetSelectedCar()) car->stripe2 = c;
}
void FEOwnedCarAccessor::SetPackage(int32_t p) {
  if (FEPlayerCar* car = GetSelectedCar()) car->package = p;
}
void FEOwnedCarAccessor::SetRaceNumber(int32_t n) {
  if (FEPlayerCar* car = GetSelectedCar()) car->raceNumber = n;
}

// Keywords of the selected car:
//   ASKINGPRICE, MILEAGE, PURCHASEPRICE, CURRENTVALUE  grouped amounts
//   <group>DAMAGE, OVERALLDAMAGE                       100 - the wear, "%2.0f"
//   <group>DAMAGECOST, OVERALLDAMAGECOST               the repair cost, grouped
const char* FEOwnedCarAccessor::GetField(const char* keyword) {
  if (!keyword) return "";
  const std::string k = keyword;
  const FEPlayerCar* car = CarForFields();
  const char* text = nullptr;
  bool known = true;
  if (k == "ASKINGPRICE") {
    // Without a car the asking price is an empty text, not null, so it skips the no-car string the
    // other keywords get at the end.
    text = car ? Grouped(car->price) : "";
  } else if (k == "MILEAGE" || k == "PURCHASEPRICE" || k == "CURRENTVALUE") {
    if (car) {
      text = Grouped(k == "MILEAGE" ? car->mileage
                     : k == "PURCHASEPRICE" ? car->purchasePrice
                                            : UsedCarMarket_Value(*car));
    }
  } else {
    // "ENGINEDAMAGECOST" differs from "ENGINEDAMAGE", so it is caught by the second test, with
    // COST added. known is set before the car is looked at, so a valid keyword without a car ends
    // in the no-car string and not in the base class.
    known = false;
    for (const DamageKeyword& d : kDamageKeywords) {
      const std::string name = d.name;
      if (k == name) {
        known = true;
        if (car) {
          char buf[32];
          // Shows the condition left, rounded and at least two characters wide: a wear of 12.4
          // gives "88" and a wear of 95 gives " 5".
          std::snprintf(buf, sizeof buf, "%2.0f", 100.0 - WearOf(*car, d.group));
          // Each keyword has its own slot, so asking for one does not overwrite the text of
          // another that is still being shown.
          fields_[k] = buf;
          return fields_[k].c_str();
        }
      } else if (k == name + "COST") {
        known = true;
        if (car) text = Grouped(CostOf(*car, d.group));
      }
      if (known) break;
    }
  }
  // Keywords not handled here, CLASSLISTING among them, are left to the base class.
  if (!known) return FECarAccessor::GetField(keyword);
  // A null text at this point means the keyword is known but no car is selected.
  fields_[k] = text ? text : FEStrings_Get(kFEStringNoCar);
  return fields_[k].c_str();
}

// Knows only the wear keywords, without COST; anything else gives 0. Unlike GetField it moves an
// index outside the list to 0 and reads the first car.
int32_t FEOwnedCarAccessor::GetFieldNumber(const char* keyword) {
  if (!keyword || Size() == 0) return 0;
  if (!CarAt(GetIndex())) SetIndex(0);
  const FEPlayerCar* car = CarAt(GetIndex());
  if (!car) return 0;
  for (const DamageKeyword& d : kDamageKeywords) {
    // The cast cuts the fraction off where GetField rounds: a wear of 12.4 gives 87 here and "88"
    // there.
    if (std::strcmp(keyword, d.name) == 0) return static_cast<int32_t>(100.0f - WearOf(*car, d.group));
  }
  return 0;
}

// Writes two 32-bit values, the number of cars and the index, and none of the cars. Read must take
// exactly the same bytes, because a section entry has no length of its own.
void FEOwnedCarAccessor::Save(ByteWriter& out) {
  out.i32(Size());
  out.i32(StoredIndex());
}

// Takes both values before it hands out a setter and changes nothing itself, so a section refused
// further on leaves this accessor as it was.
bool FEOwnedCarAccessor::Read(ByteReader& in, std::function<void()>* apply) {
  const int32_t count = in.i32();
  const int32_t index = in.i32();
  if (!in.ok()) return false;
  *apply = [this, count, index] {
    // Calls the base SetIndex to store the saved index as it stands: this class's own would check
    // it against the list present now, which may not be the saved one. The pending pair lets the
    // choice be made again later.
    SetCount(count);
    FECarAccessor::SetIndex(index);
    pendingCount_ = count;
    pendingIndex_ = index;
  };
  return true;
}

// To be called once the cars are in place. The own SetIndex now checks the saved index against the
// real list, so one past the end becomes 0. A value of -1 means nothing is waiting, and both are
// set back to it so a second call does nothing.
void FEOwnedCarAccessor::ApplyPendingSelection() {
  if (pendingCount_ != -1) SetCount(pendingCount_);
  if (pendingIndex_ != -1) SetIndex(pendingIndex_);
  pendingCount_ = pendingIndex_ = -1;
}

// Uses the same comparison as the model list but its own heights for a new era and a new class.
// The previous car's model decides the bands, as in DrawRow.
int32_t FEOwnedCarAccessor::ItemHeight(int32_t index) {
  const FEPlayerCar* car = CarAt(index);
  const FEPlayerCar* prev = index > 0 ? CarAt(index - 1) : nullptr;
  return HeightFor(car ? &car->model : nullptr, prev ? &prev->model : nullptr, kFirstRowHeight, kEraRowHeight,
                   kClassRowHeight);
}

int32_t FEOwnedCarAccessor::ListHeight() {
  int64_t sum = 0;
  for (int32_t i = 0; i < GetCount(); ++i) sum += ItemHeight(i);
  return static_cast<int32_t>(std::min<int64_t>(sum, INT32_MAX));
}

void FEOwnedCarAccessor::DrawItem(int32_t index, FEFont*, float x, float y, float width, float textX,
                                  uint32_t textColour, uint32_t rowColour) {
  DrawRow(index, x, y, width, textX, textColour, rowColour, false);
}

void FEOwnedCarAccessor::DrawRow(int32_t index, float x, float y, float w, float t, uint32_t d, uint32_t r,
                                 bool inMergedList) {
  const FEPlayerCar* car = CarAt(index);
  if (!car) return;
  const FEPlayerCar* prev = index > 0 ? CarAt(index - 1) : nullptr;
  const int32_t alpha = static_cast<int32_t>(d >> 24);
  const uint32_t black = FEColour_BlackAlpha(alpha);
  y = DrawHeadings(car->model, prev ? &prev->model : nullptr, x, y, w, alpha);
  FEFont* font = FEFonts_Find(kRowFont);
  FEDraw_AddRect(x, y, w, kFECarListRow, r);
  // The swatch keeps the car's colour but takes on the row's fading, and the outline keeps it
  // visible when that colour is close to the row's.
  FEDraw_AddRect(x + t, y + 2, kSwatch, kSwatch, FEColour_ScaleAlpha(car->exterior, alpha));
  FEDraw_AddRectOutline(x + t, y + 2, kSwatch, kSwatch, black);
  const bool last = index + 1 >= Size();
  // Rows before the last draw a line of 16 and the last one a full row's height. In a list of its
  // own the last line runs 100 further down into the space below; in the merged list the models
  // follow, so it stops there.
  float length = last ? kFECarListRow : kOwnedLineLength;
  if (last && !inMergedList) length += kOwnedTail;
  const char* name = car->model.displayName;
  const std::string tag = Tag(name);
  // The swatch comes first, so the tag starts kOwnedTagX further right than in a model row. With t
  // = 0 and a tag 25 wide, tagEnd is 37, the line is at 39 and the name at 42; a tag 15 wide
  // leaves both at 34.
  const float tagEnd = t + kOwnedTagX + RowTextWidth(font, tag.c_str());
  const float line = std::max(kOwnedLineX, tagEnd + kTagGap), nameX = std::max(t + kOwnedLineX, tagEnd + kNameGap);
  FEDraw_AddRect(x + line, y, 1, length, black);
  FEDraw_AddText(font, x + t + kOwnedTagX, y + 2, kFEAlignLeft, TagColour(d, r, alpha), tag.c_str(), 1, 1);
  FEDraw_AddText(font, x + nameX, y + 2, kFEAlignLeft, d, AfterTag(name), 1, 1);
}

// ---- FEMergedCarListAccessor ----------------------------------------------------

FEMergedCarListAccessor::FEMergedCarListAccessor(const char* name, int32_t setupKeyCode, FEOwnedCarAccessor* owned,
                                                 FEGenericCarAccessor* generic, int32_t networkMode)
    : FECarAccessor(name, setupKeyCode, 0, networkMode), owned_(owned), generic_(generic) {
  // The count depends on both parts, so they are brought up to date at once. Either part may be
  // null and then adds no rows.
  Refresh();
}

// Reads the owned list's real size, not its stored count, as this is the border between the two
// parts in every method below.
int32_t FEMergedCarListAccessor::OwnedSize() const { return owned_ ? owned_->Size() : 0; }

// The parts go first because the sum uses the model part's count. With 3 owned cars and 120 models
// the count is 123, and index 3 is the first model.
void FEMergedCarListAccessor::Refresh() {
  if (owned_) owned_->Refresh();
  if (generic_) generic_->Refresh();
  const int64_t n = int64_t(OwnedSize()) + (generic_ ? generic_->GetCount() : 0);
  SetCount(static_cast<int32_t>(std::min<int64_t>(n, INT32_MAX)));
}

// Refreshes before choosing the side, so the border is the current one. With 3 owned cars, index 5
// selects model 2 in the model part; the part left out keeps its own index, and this accessor
// stores 5.
void FEMergedCarListAccessor::SetIndex(int32_t index) {
  Refresh();
  const int32_t m = OwnedSize();
  if (index < m) {
    if (owned_) owned_->SetIndex(index);
  } else if (generic_) {
    generic_->SetIndex(index - m);
  }
  FECarAccessor::SetIndex(index);
}

// The border follows the owned list, so the same index can change sides when a car is bought or
// sold; select again after such a change.
bool FEMergedCarListAccessor::IsOwnedCarSelected() { return GetIndex() < OwnedSize(); }

// May return null when the part on that side is missing, which each caller checks.
FECarAccessor* FEMergedCarListAccessor::Current() {
  if (IsOwnedCarSelected()) return owned_;
  return generic_;
}

// Writes nothing without a set-up key, a local car slot or a selected model. The model id and the
// colour always go out past that point, the car's name only in a network game.
void FEMergedCarListAccessor::WriteSetupRecord(FEDataStreamCursor& cursor) {
  if (!HasSetupKey()) return;
  const int32_t car = FEComms_GetLocalCarIndex();
  const CarListEntry* model = GetSelectedModel();
  if (car < 0 || !model) return;
  FEDataStream_WriteCarInt(cursor, kSetupMultiplayerCarId, car, model->id);
  if (FEGame_GetGameType() == kFEGameTypeNetwork) {
    // The row's text can be null when the model list is empty, and the record then carries an
    // empty string.
    const char* text = ItemText(GetIndex());
    FEDataStream_WriteCarString(cursor, GetSetupKeyCode(), car, text ? text : "");
  }
  FEDataStream_WriteCarInt(cursor, kSetupCarColour, car, static_cast<int32_t>(GetExteriorColour()));
}

const char* FEMergedCarListAccessor::GetField(const char* keyword) {
  FECarAccessor* part = Current();
  return part ? part->GetField(keyword) : FECarAccessor::GetField(keyword);
}

const char* FEMergedCarListAccessor::ItemText(int32_t index) {
  const int32_t m = OwnedSize();
  if (index < m) return owned_->ItemText(index);
  return generic_ ? generic_->ItemText(index - m) : nullptr;
}

const char* FEMergedCarListAccessor::ItemShortText(int32_t index) {
  const int32_t m = OwnedSize();
  if (index < m) return owned_->ItemShortText(index);
  return generic_ ? generic_->ItemShortText(index - m) : nullptr;
}

int32_t FEMergedCarListAccessor::ItemHeight(int32_t index) {
  const int32_t m = OwnedSize();
  // The first row of each part is taller by its heading band. Without owned cars m is 0, so row 0
  // is the first model and gets the models' heading. DrawItem must add its bands for the same
  // rows.
  if (index < m) return owned_->ItemHeight(index) + (index == 0 ? kFECarListBand : 0);
  if (!generic_) return 0;
  return generic_->ItemHeight(index - m) + (index == m ? kFECarListBand : 0);
}

int32_t FEMergedCarListAccessor::ListHeight() {
  int64_t sum = 0;
  for (int32_t i = 0; i < GetCount(); ++i) sum += ItemHeight(i);
  return static_cast<int32_t>(std::min<int64_t>(sum, INT32_MAX));
}

void FEMergedCarListAccessor::DrawItem(int32_t index, FEFont*, float x, float y, float width, float textX,
                                       uint32_t textColour, uint32_t rowColour) {
  const int32_t m = OwnedSize();
  const int32_t alpha = static_cast<int32_t>(textColour >> 24);
  if (index < m) {
    if (index == 0) {
      DrawBand(x, y, width, alpha, FEStrings_Get(kFEStringOwnedHeading));
      y += kFECarListBand;
    }
    // y is already below the heading band, and the true keeps the last owned row's line from
    // running into the models.
    owned_->DrawRow(index, x, y, width, textX, textColour, rowColour, true);
    return;
  }
  if (!generic_) return;
  if (index == m) {
    DrawBand(x, y, width, alpha, FEStrings_Get(kFEStringModelsHeading));
    y += kFECarListBand;
  }
  generic_->DrawRow(index - m, x, y, width, textX, textColour, rowColour);
}

// This and the getters below ask the part the index lies in. A missing part gives the value for no
// car: null, 0, or -1 for the race number.
const char* FEMergedCarListAccessor::GetModelCode() {
  FECarAccessor* p = Current();
  return p ? p->GetModelCode() : nullptr;
}
int32_t FEMergedCarListAccessor::GetBodyStyle() {
  FECarAccessor* p = Current();
  return p ? p->GetBodyStyle() : 0;
}
uint32_t FEMergedCarListAccessor::GetExteriorColour() {
  FECarAccessor* p = Current();
  return p ? p->GetExteriorColour() : 0;
}
uint32_t FEMergedCarListAccessor::GetInteriorColour() {
  FECarAccessor* p = Current();
  return p ? p->GetInteriorColour() : 0;
}
uint32_t FEMergedCarListAccessor::GetStripe1Colour() {
  FECarAccessor* p = Current();
  return p ? p->GetStripe1Colour() : 0;
}
uint32_t FEMergedCarListAccessor::GetStripe2Colour() {
  FECarAccessor* p = Current();
  return p ? p->GetStripe2Colour() : 0;
}
int32_t FEMergedCarListAccessor::GetPackage() {
  FECarAccessor* p = Current();
  return p ? p->GetPackage() : 0;
}
int32_t FEMergedCarListAccessor::GetRaceNumber() {
  FECarAccessor* p = Current();
  return p ? p->GetRaceNumber() : -1;
}
// Null for a row of the model list, even when the player owns cars: a model that is only on offer
// has no car record.
FEPlayerCar* FEMergedCarListAccessor::GetSelectedCar() {
  return IsOwnedCarSelected() && owned_ ? owned_->GetSelectedCar() : nullptr;
}
const CarListEntry* FEMergedCarListAccessor::GetSelectedModel() {
  FECarAccessor* p = Current();
  return p ? p->GetSelectedModel() : nullptr;
}

// ---- FEOpponentCarAccessor ------------------------------------------------------

namespace {

// In the order of the choices, not of the ids: choice 4 uses string 641. The short texts differ
// only for choice 3, with 645 in place of 644.
constexpr int32_t kOpponentTexts[FEOpponentCarAccessor::kItems] = {640, 642, 643, 644, 641};
constexpr int32_t kOpponentShortTexts[FEOpponentCarAccessor::kItems] = {640, 642, 643, 645, 641};
constexpr const char* kOpponentBadItem = "bug in car list";
// The rival choices.
enum : int32_t { kSameModel = 0, kSameEra = 1, kSameClass = 2, kSameEraAndClass = 3 };
// A rival without a colour scheme is opaque red.
constexpr uint32_t kNoSchemeColour = 0xFFFF0000u;
// Chances (in 100) above which a rival gets a colour package and a number.
constexpr int32_t kPackageChance = 50, kNumberChance = 80;

// Says false for the choices 0 and 4, which Generate handles without a set of matches.
bool Matches(int32_t choice, const CarListEntry& e, const CarListEntry& r) {
  switch (choice) {
    case kSameEra: return e.era == r.era;
    case kSameClass: return e.carClass == r.carClass;
    case kSameEraAndClass: return e.era == r.era && e.carClass == r.carClass;
    default: return false;
  }
}

}  // namespace

// Applies from the next draw on; rivals already made stay until Generate runs again.
void FEOpponentCarAccessor_SetRandom(FECarRandom random) { gRandom = std::move(random); }
void FEOpponentCarAccessor_SetPackageCount(std::function<int32_t()> count) { gPackageCount = std::move(count); }

FEOpponentCarAccessor::FEOpponentCarAccessor(const char* name, FECarEntryProvider provider)
    : FEPositionableAccessor(name, 0, kItems, kFEAccessorLocal, false, nullptr, nullptr), provider_(provider) {
  SetIndex(0);
  // Runs after the index is set, as the index is the choice. If the merged list is not registered
  // yet, there is no model to match and the rivals come from the whole list until the next
  // Generate.
  Generate();
}

// A machine low on memory is not offered the last choice, the one that draws rivals from the whole
// list.
void FEOpponentCarAccessor::Refresh() { SetCount(FEMachine_IsLowMemory() ? kItems - 1 : kItems); }

const char* FEOpponentCarAccessor::ItemText(int32_t index) {
  return index >= 0 && index < kItems ? FEStrings_Get(kOpponentTexts[index]) : kOpponentBadItem;
}

const char* FEOpponentCarAccessor::ItemShortText(int32_t index) {
  return index >= 0 && index < kItems ? FEStrings_Get(kOpponentShortTexts[index]) : kOpponentBadItem;
}

void FEOpponentCarAccessor::DrawItem(int32_t index, FEFont* font, float x, float y, float width, float textX,
                                     uint32_t textColour, uint32_t rowColour) {
  FEDraw_AddRect(x, y, width, kFEAccessorRowHeight, rowColour);
  FEDraw_AddText(font, x + textX, y + 2, kFEAlignLeft, textColour, ItemText(index), 1, 1);
}

// The base's bytes come first, then the cars in array order; Read and the setter it returns both
// count on this order.
void FEOpponentCarAccessor::Save(ByteWriter& out) {
  FEPositionableAccessor::Save(out);
  for (const FEPlayerCar& car : cars_) car.Save(out);
}

bool FEOpponentCarAccessor::Read(ByteReader& in, std::function<void()>* apply) {
  // Marks where the entry begins, before the base's bytes, so the copy taken below holds the whole
  // entry.
  const size_t start = in.pos();
  std::function<void()> setIndex;
  if (!FEPositionableAccessor::Read(in, &setIndex)) return false;
  {
    // The cars are loaded once into throwaway objects, to learn whether the bytes are good and
    // where they end. One bad car refuses the entry while cars_ is still untouched.
    const auto scratch = std::make_unique<FEPlayerCar[]>(kCars);
    for (int32_t i = 0; i < kCars; ++i)
      if (!scratch[size_t(i)].Load(in)) return false;
  }
  // The cars have no copy: the bytes that loaded into the scratch ones load
  // into the seven, as they did there.
  std::vector<uint8_t> bytes(in.data() + start, in.data() + in.pos());
  *apply = [this, setIndex, bytes = std::move(bytes)] {
    // The choice and the cars are put back from the same saved bytes, and Generate is not called,
    // so the saved rivals return instead of new ones.
    setIndex();
    ByteReader again(bytes.data(), bytes.size());
    // Steps over the base's part, the four bytes setIndex has already dealt with. If the base ever
    // saves more or less, this number must change too, or the cars load from the wrong place.
    again.skip(4);
    for (FEPlayerCar& car : cars_) car.Load(again);
  };
  return true;
}

// Points into the accessor's own array: the pointer stays good as long as the accessor does, but
// the next Generate or load fills the same car anew.
FEPlayerCar* FEOpponentCarAccessor::GetOpponentCar(int32_t index) {
  return index >= 0 && index < kCars ? &cars_[index] : nullptr;
}

void FEOpponentCarAccessor::MakeCar(FEPlayerCar& car, const CarListEntry& e) {
  // The counts are held to the tables' limit before they serve as divisors and index bounds below.
  const int32_t schemes = std::clamp<int32_t>(e.exteriorCount, 0, kCarListMaxColours);
  const int32_t interiors = std::clamp<int32_t>(e.interiorCount, 0, kCarListMaxColours);
  uint32_t body = kNoSchemeColour, stripe1 = kNoSchemeColour, stripe2 = kNoSchemeColour;
  if (schemes > 0) {
    // One draw picks the whole scheme, so the body and its stripes belong together. The division
    // is unsigned, so the remainder is in range for any draw.
    const CarExteriorScheme& s = e.exterior[Draw() % static_cast<uint32_t>(schemes)];
    body = s.body;
    stripe1 = s.stripe1;
    stripe2 = s.stripe2;
  }
  // A model without interiors gets opaque white and uses up no draw.
  const uint32_t interior = interiors > 0 ? e.interior[Draw() % static_cast<uint32_t>(interiors)].colour : 0xFFFFFFFFu;
  int32_t package = 0;
  // The remainder must be above 50, so 51 to 99 pass, 49 cases in 100. The package then lies in
  // 0..packages - 1, and stays 0 when there are none.
  if (CRand() % 100 > kPackageChance) {
    const int32_t packages = PackageCount();
    if (packages > 0) package = CRand() % packages;
  }
  int32_t number = -1;
  // Remainders 81 to 99 pass, 19 cases in 100. The number drawn runs from -1 to 98, so a rival
  // that passes can still end up with -1, no number.
  if (CRand() % 100 > kNumberChance) number = CRand() % 100 - 1;
  // A refused model is only logged, and Generate goes on with the next rival.
  if (!car.Assign(e, body, interior, stripe1, stripe2, package, number)) {
    KILN_WARNING("FEOpponentCarAccessor::Generate - model %d lacks a standard part", e.id);
  }
}

// The seven rivals, by the choice (the index) and the merged list's model r:
//   0: all of r's model;
//   1..3: each the match number (draw mod the list's size) among the models
//         of r's era, class, or both, counted round the list;
//   otherwise (4, or no model chosen): each a model drawn from the list.
// When no model of the list matches r the rivals are drawn as for 4.
void FEOpponentCarAccessor::Generate() {
  const std::vector<const CarListEntry*>* list = provider_ ? provider_() : nullptr;
  // Leaves the present rivals as they are, and keeps the draws below from dividing by a size of 0.
  if (!list || list->empty()) return;
  const auto& l = *list;
  const uint32_t size = static_cast<uint32_t>(std::min<size_t>(l.size(), UINT32_MAX));
  auto* merged = AccessorRegistry_FindAs<FEMergedCarListAccessor>("zMergedList.Car");
  const CarListEntry* r = merged ? merged->GetSelectedModel() : nullptr;
  const int32_t choice = GetIndex();
  std::vector<const CarListEntry*> matching;
  // The matches are gathered once for all the rivals. For choice 0 or 4, or without a model, the
  // set stays empty and the loop below takes one of its other branches.
  if (r && choice >= kSameEra && choice <= kSameEraAndClass) {
    for (const CarListEntry* e : l) {
      if (Matches(choice, *e, *r)) matching.push_back(e);
    }
  }
  for (FEPlayerCar& car : cars_) {
    if (r && choice == kSameModel) {
      MakeCar(car, *r);
    } else if (!matching.empty()) {
      // Counting n + 1 matches round the list ends on match n mod their number.
      const uint32_t n = Draw() % size;
      // In a list of 100 models with 7 matches, a draw giving n = 23 takes 23 % 7 = 2, the third
      // match. Several rivals can get the same model, as each draws for itself.
      MakeCar(car, *matching[n % matching.size()]);
    } else {
      MakeCar(car, *l[Draw() % size]);
    }
  }
}

// Finds the rivals by their registered name and does nothing when there are none, so it can be
// called before they exist.
void FEOpponentCars_Regenerate() {
  if (auto* rivals = AccessorRegistry_FindAs<FEOpponentCarAccessor>("OpponentCar.Car")) rivals->Generate();
}

// ---- FECarCompareDataAccessor ---------------------------------------------------

FECarAccessor::~FECarAccessor() {
  // Keeps the comparison from reading an accessor that is gone; a source that is some other
  // accessor is left alone.
  if (gCompareSource == this) gCompareSource = nullptr;
}

// The source stays the caller's. Null ends the comparison, and the getters of the compare view
// then give their values for no car.
void CarCompare_SetSource(FECarAccessor* source) { gCompareSource = source; }
FECarAccessor* CarCompare_GetSource() { return gCompareSource; }

FECarCompareDataAccessor::FECarCompareDataAccessor(const char* name) : FECarAccessor(name, 0, 0, kFEAccessorLocal) {}

// A keyword is one digit and then the car: "3CarCompareCar1" is rating 3 of the compare source,
// and CarCompareCar2 reads the second model list. A rating of 7 comes out as "07". Anything else
// gives an empty text and is not passed to the base class.
const char* FECarCompareDataAccessor::GetField(const char* keyword) {
  rating_.clear();
  if (!keyword || keyword[0] < '0' || keyword[0] > '9') return "";
  const int32_t d = keyword[0] - '0';
  const char* rest = keyword + 1;
  FECarAccessor* from = nullptr;
  if (std::strcmp(rest, "CarCompareCar1") == 0) {
    from = CarCompare_GetSource();
  } else if (std::strcmp(rest, "CarCompareCar2") == 0) {
    from = AccessorRegistry_FindAs<FECarAccessor>("GenericCar2.Car");
  } else {
    return "";
  }
  // This accessor must not ask itself: its GetSelectedModel asks the compare source in turn. The
  // digit is checked next, as fewer than ten ratings may exist.
  const CarListEntry* e = from && from != this ? from->GetSelectedModel() : nullptr;
  if (d >= kCarListRatings || !e) return "";
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", e->ratings[d]);
  rating_ = buf;
  return rating_.c_str();
}

namespace {
// The compare source, unless it is the compare view itself.
FECarAccessor* Source(FECarAccessor* self) {
  // If the compare view were its own source, each getter below would call itself without end;
  // treating that case as no source stops it.
  FECarAccessor* s = CarCompare_GetSource();
  return s == self ? nullptr : s;
}
}  // namespace

// This and the getters below hold no car of their own: they show whatever the source has selected
// at that moment, so changing the selection there needs no call here.
const char* FECarCompareDataAccessor::GetModelCode() {
  FECarAccessor* s = Source(this);
  return s ? s->GetModelCode() : nullptr;
}
int32_t FECarCompareDataAccessor::GetBodyStyle() {
  FECarAccessor* s = Source(this);
  return s ? s->GetBodyStyle() : 0;
}
uint32_t FECarCompareDataAccessor::GetExteriorColour() {
  FECarAccessor* s = Source(this);
  return s ? s->GetExteriorColour() : 0;
}
uint32_t FECarCompareDataAccessor::GetInteriorColour() {
  FECarAccessor* s = Source(this);
  return s ? s->GetInteriorColour() : 0;
}
uint32_t FECarCompareDataAccessor::GetStripe1Colour() {
  FECarAccessor* s = Source(this);
  return s ? s->GetStripe1Colour() : 0;
}
uint32_t FECarCompareDataAccessor::GetStripe2Colour() {
  FECarAccessor* s = Source(this);
  return s ? s->GetStripe2Colour() : 0;
}
int32_t FECarCompareDataAccessor::GetPackage() {
  FECarAccessor* s = Source(this);
  return s ? s->GetPackage() : 0;
}
int32_t FECarCompareDataAccessor::GetRaceNumber() {
  FECarAccessor* s = Source(this);
  return s ? s->GetRaceNumber() : -1;
}
// Null also when the source has a model but no car record, such as a model row of the merged list,
// so a caller should not take it to mean there is no model.
FEPlayerCar* FECarCompareDataAccessor::GetSelectedCar() {
  FECarAccessor* s = Source(this);
  return s ? s->GetSelectedCar() : nullptr;
}
const CarListEntry* FECarCompareDataAccessor::GetSelectedModel() {
  FECarAccessor* s = Source(this);
  return s ? s->GetSelectedModel() : nullptr;
}
