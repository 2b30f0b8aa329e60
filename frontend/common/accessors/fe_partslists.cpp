// The part lists of the parts screens; see fe_partslists.h.
#include "frontend/common/accessors/fe_partslists.h"

#include <algorithm>
#include <cstdio>
#include <climits>
#include <cstring>

#include "frontend/common/accessors/fe_caraccessor.h"
#include "frontend/common/accessors/fe_profiles.h"
#include "frontend/common/app/fe_application.h"
#include "frontend/common/base/fe_decor.h"
#include "frontend/common/base/fe_dialog.h"
#include "frontend/common/base/fe_draw.h"
#include "frontend/common/base/fe_machine.h"
#include "frontend/common/base/fe_shape_cache.h"
#include "frontend/common/base/fe_strings.h"
#include "frontend/common/cars/fe_career.h"
#include "frontend/common/cars/fe_partsmarket.h"
#include "frontend/common/cars/fe_playercar.h"
#include "frontend/common/cars/fe_playerinfo.h"
#include "frontend/fert/window.h"
#include "game/common/app/install_paths.h"

namespace {

// Backs the parts screens' lists: goods to buy or sell, a car's set-up parts, its wear, and a
// repair bill. Each list answers count, height and text queries and draws its own rows through
// shared helpers, which put a category heading above a part whose category differs from the row
// above. The basket and the repair list hold borrowed part pointers, so they drop stale entries
// before they answer a query, and settle through the player's cash in one step. The two browsing
// lists, all parts and damage, ask them which parts are already listed and refuse to select those.
// The all-parts list caches its market section per car and year, and the set-up list is a snapshot
// that lasts until its next rebuild.
constexpr const char* kNotFound = "NOT FOUND";
// The ink of a row that cannot be chosen (a part in the basket or the
// repair list, a part without wear): black at this alpha reads as a mid
// grey on the lists' light ground, dimmer than a row that can be chosen
// and still legible (5 : 1 on white; a quarter alpha read at 1.9 : 1).
constexpr int32_t kGreyAlpha = 150;
// The tree's marks in the parts list: the vertical line's x and the tick.
constexpr float kTreeX = 7, kTickWidth = 8;
// Equals kTreeX + kTickWidth (7 + 8 = 15), so a part's text starts where the tree's tick ends;
// change them together.
constexpr float kPartTextIndent = 15;
constexpr float kHeadingIndent = 7;
// The heading's arrow icons in the art folder's "WeeIcons.fsh": closed and
// open, on the plain heading and on a heading with a row colour.
constexpr int kInstallPathFrontendArt = 37;
constexpr const char* kIconSheet = "WeeIcons.fsh";
constexpr int32_t kIconClosed = 3, kIconOpen = 11, kIconClosedRow = 4, kIconOpenRow = 5;

// Handed to the market functions as the callback that moves the money, so every purchase, sale,
// repair and replacement here reaches the player's cash through this one place.
void Pay(int64_t amount) { PlayerInfo_AddCash(amount); }

// The shift is done on the unsigned value, so the result lies between 0 and 255: 0x80000000 gives
// 128, not a negative number.
int32_t Alpha(uint32_t colour) { return int32_t(colour >> 24); }

// Totals and heights are summed in 64 bits and pinned here rather than wrapped: 3000000000 becomes
// 2147483647, where a plain cast could turn a large sum negative.
int32_t Held32(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// The x of a control of the top page, or `fallback` without one.
float ControlX(const char* name, float fallback) {
  // The column position comes from a named control on the page, so a page's layout decides where
  // prices and words stand. With no page open, or no such control on it, the caller's fallback is
  // used.
  FERT::Window* top = FEApplication_GetTopScreen();
  const int32_t i = top ? top->FindChild(name) : -1;
  if (i < 0) return fallback;
  return float(top->GetChildAt(i)->GetBounds().left);
}

// Whether a part row needs a category heading above it: the row above
// holds no part or a part of another category.
bool NeedsHeading(const Parts_tCarParts* part, const Parts_tCarParts* above) {
  // A null `above` stands for the top of a list or for a section heading, so the first part below
  // either gets a category heading. A null `part` needs none.
  return part && (!above || Parts_CategoryName(*above) != Parts_CategoryName(*part));
}

// Must agree with HeadingThenRow: both decide through NeedsHeading, so the height reported for a
// row is the height it is drawn with, 13 + 14 = 27 with a heading and 14 without.
int32_t PartRowHeight(const Parts_tCarParts* part, const Parts_tCarParts* above) {
  return NeedsHeading(part, above) ? kPartsRowHeight + kPartsCategoryHeadingHeight : kPartsRowHeight;
}

// Draws the heading when the row needs one and answers the y of the row.
float HeadingThenRow(FEFont* font, const Parts_tCarParts* part, const Parts_tCarParts* above, float x, float y,
                     float width, uint32_t textColour) {
  // The returned y is where the part row itself starts: for a row at y 100 it is 113 with a
  // heading and 100 without. Callers must draw the rest of the row from the returned value.
  if (!NeedsHeading(part, above)) return y;
  Parts_DrawCategoryHeading(font, x, y, width, Parts_CategoryName(*part), Alpha(textColour));
  return y + kPartsCategoryHeadingHeight;
}

// Compares addresses and does not read through `part`, so it can be asked about a pointer whose
// part may be gone. Two parts of the same kind count as different parts.
bool InStock(const Parts_tCarParts* part) {
  for (const PartRecord& r : PartsMarket_Stock())
    if (r.get() == part) return true;
  return false;
}

// Like InStock it matches by address and leaves `part` unread, but it does read `car`, which must
// be null or still alive.
bool FittedTo(const FEPlayerCar* car, const Parts_tCarParts* part) {
  if (!car) return false;
  for (const PartRecord& r : car->GetParts())
    if (r.get() == part) return true;
  return false;
}

// Tests the pointer against the owned list without reading the car, so it can come before any use
// of a remembered car pointer.
bool OwnedCar(const FEPlayerCar* car) {
  for (FEPlayerCar* c : PlayerInfo_GetOwnedList())
    if (c == car) return true;
  return false;
}

// Works on any entry type with a `part` member, which lets the basket, the set-up list and the
// repair list share it. Three parts of categories A, A and B add up to 27 + 14 + 27 = 68.
template <class Entries>
int32_t SumHeights(const Entries& entries) {
  int64_t sum = 0;
  for (size_t i = 0; i < entries.size(); ++i)
    sum += PartRowHeight(entries[i].part, i ? entries[i - 1].part : nullptr);
  return Held32(sum);
}

// Heading 1: string 2550 with the car's name for its "%s"; a text with any
// other conversion is shown as it is.
std::string HeadingText(const FEPlayerCar* car) {
  const std::string pattern = FEStrings_Get(kPartsHeadingMarketText);
  // The name is spliced in by hand, so the text is not used as a printf format. The first "%" must
  // begin "%s" and no other "%" may follow it; "50% off %s" is returned unchanged. Without a car
  // the "%s" becomes empty.
  const size_t s = pattern.find('%');
  if (s == std::string::npos || pattern.compare(s, 2, "%s") != 0 || pattern.find('%', s + 2) != std::string::npos)
    return pattern;
  return pattern.substr(0, s) + (car ? car->GetModel().displayName : "") + pattern.substr(s + 2);
}

}  // namespace

// Looks the accessor up by name on each call, so no car pointer is kept here. Null can mean that
// the accessor is not registered or that it has no car selected.
FEPlayerCar* FEParts_CurrentOwnedCar() {
  auto* owned = AccessorRegistry_FindAs<FECarAccessor>("OwnedCars.Car");
  return owned ? owned->GetSelectedCar() : nullptr;
}

std::string Parts_RowText(const Parts_tCarParts& part) {
  return std::string(part.label) + " " + FEStrings_Get(part.nameId);
}

void Parts_DrawCategoryHeading(FEFont* font, float x, float y, float width, int32_t nameId, int32_t alpha) {
  const uint32_t black = FEColour_BlackAlpha(alpha);
  FEDraw_AddRect(x, y, width, 1, black);
  FEDraw_AddRect(x, y + kPartsCategoryHeadingHeight - 1, width, 1, black);
  if (font) FEDraw_AddText(font, x + width / 2, y + 2, kFEAlignCentre, black, FEStrings_Get(nameId), 1, 1);
  FEDraw_RowBevel(x, y, width, kPartsCategoryHeadingHeight, alpha, 1);
}

// ---- the basket ---------------------------------------------------------

FEPartsShoppingBasket::FEPartsShoppingBasket(const char* name)
    : FEPositionableAccessor(name, 0, 0, kFEAccessorLocal, true, nullptr, nullptr) {}

// A null part is ignored, but a part already in the basket is not turned away here; callers that
// want no duplicates ask Contains first. `car` is set for a sale whose part is still fitted, and
// null otherwise.
void FEPartsShoppingBasket::AddItem(const Parts_tCarParts* part, bool buying, FEPlayerCar* car) {
  if (!part) return;
  entries_.push_back({part, buying, car});
  // Parts are equal when neither is less than the other; then a purchase goes before a sale. Two
  // equal parts with the same direction have no set order.
  auto before = [](const Entry& a, const Entry& b) {
    if (a.part->LessThan(*b.part)) return true;
    if (b.part->LessThan(*a.part)) return false;
    return a.buying && !b.buying;
  };
  // Exchange sort: whenever a later entry belongs before the one at i, the two change places, so
  // position i holds the right entry once the inner loop ends. Indices callers held before the
  // call may now name other entries.
  for (size_t i = 0; i < entries_.size(); ++i)
    for (size_t j = i + 1; j < entries_.size(); ++j)
      if (before(entries_[j], entries_[i])) std::swap(entries_[i], entries_[j]);
}

void FEPartsShoppingBasket::RemoveItem(int32_t index) {
  // Pruning first makes the index count the same entries that Entries and DrawItem show. The
  // selection is left as it is.
  Prune();
  if (index < 0 || size_t(index) >= entries_.size()) return;
  entries_.erase(entries_.begin() + index);
}

void FEPartsShoppingBasket::Clear() {
  entries_.clear();
  Unset();
}

bool FEPartsShoppingBasket::Contains(const Parts_tCarParts* part) {
  for (const Entry& e : Entries())
    if (e.part == part) return true;
  return false;
}

// A sale's part must still be where the basket took it from: in the stock,
// or fitted to its car while that car is owned.
void FEPartsShoppingBasket::Prune() {
  // Purchases stay, as their parts are not yet the player's. A sale from a car stays while the car
  // is owned and the part fitted, or when the part has since moved to the stock. OwnedCar must be
  // tested before FittedTo: it checks only the pointer, so a car that is gone is not read.
  std::erase_if(entries_, [](const Entry& e) {
    if (e.buying) return false;
    if (e.car) return !(OwnedCar(e.car) && FittedTo(e.car, e.part)) && !InStock(e.part);
    return !InStock(e.part);
  });
}

// The reference is to the live member. A later AddItem, RemoveItem or any call that prunes can
// move or erase entries, so don't keep it, or an entry from it, across such calls.
const std::vector<FEPartsShoppingBasket::Entry>& FEPartsShoppingBasket::Entries() {
  Prune();
  return entries_;
}

int64_t FEPartsShoppingBasket::Total() {
  const int32_t year = Career_GetYear();
  int64_t total = 0;
  // Signed from the player's side: buying at 900 and selling at 250 gives -650. A positive total
  // is money coming in.
  for (const Entry& e : Entries()) total += e.buying ? -Parts_Price(*e.part, year) : Parts_Value(*e.part, year);
  return total;
}

void FEPartsShoppingBasket::Purchase() {
  const int64_t total = Total();
  // Only the net amount has to be covered, so a sale can help pay for a purchase in the same
  // basket. With a total of -650, cash of 650 passes and 649 opens the dialog. A positive total
  // makes the right side negative, which any cash of 0 or more passes.
  if (int64_t(PlayerInfo_GetCash()) < -total) {
    (new FEDialogOneItemSelfDeleting(kPartsNoCashText, kFEDialogLabelOk))->Open();
    return;
  }
  const int32_t year = Career_GetYear();
  // Total has just pruned the list, so entries_ is walked directly. Calling Entries inside the
  // loop could erase entries whose parts have just been sold and break the iteration.
  for (const Entry& e : entries_) {
    if (e.buying) {
      Parts_Buy(*e.part, year, Pay);
    } else {
      if (e.car) Parts_Uninstall(e.part, *e.car);
      Parts_Sell(e.part, year, Pay);
    }
  }
  entries_.clear();
  Unset();
  FEProfiles_SavePresent();
}

int32_t FEPartsShoppingBasket::GetFieldNumber(const char* keyword) {
  if (keyword && std::strcmp(keyword, "TOTAL") == 0) return Held32(Total());
  return 0;
}

const char* FEPartsShoppingBasket::GetField(const char* keyword) {
  if (!keyword || std::strcmp(keyword, "TOTAL") != 0) return kNotFound;
  // Kept in a member because the caller receives a bare pointer; a local string would be gone on
  // return. The pointer holds until the next request for "TOTAL".
  total_ = std::to_string(GetFieldNumber("TOTAL"));
  return total_.c_str();
}

const char* FEPartsShoppingBasket::ItemText(int32_t) { return ""; }

int32_t FEPartsShoppingBasket::GetCount() { return int32_t(Entries().size()); }

int32_t FEPartsShoppingBasket::ItemHeight(int32_t index) {
  const auto& e = Entries();
  // An index outside the list gets the plain row height instead of reading past the entries.
  if (index < 0 || size_t(index) >= e.size()) return kPartsRowHeight;
  return PartRowHeight(e[index].part, index ? e[index - 1].part : nullptr);
}

int32_t FEPartsShoppingBasket::ListHeight() { return SumHeights(Entries()); }

void FEPartsShoppingBasket::DrawItem(int32_t index, FEFont* font, float x, float y, float width, float,
                                     uint32_t textColour, uint32_t rowColour) {
  const auto& e = Entries();
  if (index < 0 || size_t(index) >= e.size()) return;
  const Entry& entry = e[index];
  y = HeadingThenRow(font, entry.part, index ? e[index - 1].part : nullptr, x, y, width, textColour);
  FEDraw_AddRect(x, y, width, kPartsCategoryHeadingHeight, rowColour);
  const int32_t year = Career_GetYear();
  FEDraw_AddText(font, x + 4, y, kFEAlignLeft, textColour, Parts_RowText(*entry.part).c_str(), 1, 1);
  // Shown with the same signs as Total, so the column adds up to it: a purchase at 900 reads
  // "-900", a sale at 250 reads "250".
  const int64_t amount = entry.buying ? -Parts_Price(*entry.part, year) : Parts_Value(*entry.part, year);
  FEDraw_AddText(font, ControlX("ID_PRICEPOS", x + width - 4), y, kFEAlignRight, textColour,
                 std::to_string(amount).c_str(), 1, 1);
}

// ---- all parts ----------------------------------------------------------

FEPartsAllPartsAccessor::FEPartsAllPartsAccessor(const char* name, FEPartsShoppingBasket* basket)
    : FEPositionableAccessor(name, 0, 2, kFEAccessorLocal, true, nullptr, nullptr), basket_(basket) {}

FEPartsAllPartsAccessor::~FEPartsAllPartsAccessor() {
  // An empty name means the sheet was not taken, so there is nothing to release; otherwise this
  // matches the one load in TakeIcons.
  if (!iconSheet_.empty()) FEShapeCache_Release(iconSheet_.c_str());
}

// The sheet is taken when the purchase screen resets the list (the list
// exists before the shape cache may be used; a sheet loaded while a frame
// is drawn would leave that frame's textures out) and held until the list
// goes.
void FEPartsAllPartsAccessor::TakeIcons() {
  // The stored name doubles as the "already taken" mark, so repeated resets load the sheet once.
  // No separator is added between folder and file name, so the folder must end with one.
  if (!iconSheet_.empty()) return;
  const char* dir = InstallPaths_Get(kInstallPathFrontendArt);
  iconSheet_ = std::string(dir ? dir : "") + kIconSheet;
  FEShapeCache_Load(iconSheet_.c_str());
}

const FEShape* FEPartsAllPartsAccessor::Icon(int32_t index) {
  return iconSheet_.empty() ? nullptr : FEShapeCache_GetShape(iconSheet_.c_str(), index);
}

FEPlayerCar* FEPartsAllPartsAccessor::Car() { return FEParts_CurrentOwnedCar(); }

void FEPartsAllPartsAccessor::Refresh() {
  // With section 1 closed its parts are neither counted nor shown, so the work waits until it
  // opens.
  if (!open1_) return;
  FEPlayerCar* car = Car();
  const int32_t year = Career_GetYear();
  if (!car) {
    // No car: no market parts (the list of a car no longer chosen is not shown).
    market_.clear();
    // Forgetting the car makes the list build again even if the same car is chosen next.
    builtFor_ = nullptr;
    return;
  }
  // The market list is kept while car and year stay the same, so closing and reopening the section
  // doesn't rebuild it.
  if (car != builtFor_ || year != builtYear_) {
    Parts_ListCompatible(market_, *car, year);
    builtFor_ = car;
    builtYear_ = year;
  }
  drawnYear_ = year;
}

int32_t FEPartsAllPartsAccessor::GetCount() {
  Refresh();
  // The two section headings count as rows even when both sections are closed, so the list is not
  // empty without a car or stock.
  int64_t n = 2;
  if (open1_) n += int64_t(market_.size());
  if (open2_) n += int64_t(Parts_StockList().size());
  return Held32(n);
}

// Maps a visible index to a row by stepping past each heading and open section. With three market
// parts and both sections open, 0 is heading 1, 1 to 3 are market parts, 4 is heading 2 and stock
// starts at 5; with section 1 closed, heading 2 is row 1. It doesn't refresh market_, so callers
// needing the current car do that first. Indices outside the rows, such as the -1 asked for above
// row 0, give an empty row.
FEPartsAllPartsAccessor::Row FEPartsAllPartsAccessor::RowAt(int32_t index) {
  if (index < 0) return {0, nullptr, false};
  size_t i = size_t(index);
  if (i == 0) return {1, nullptr, false};
  --i;
  if (open1_) {
    if (i < market_.size()) return {0, market_[i], true};
    i -= market_.size();
  }
  if (i == 0) return {2, nullptr, false};
  --i;
  if (open2_) {
    // The stock is fetched anew on each call while the section is open, so rows follow sales and
    // purchases at once.
    const std::vector<const Parts_tCarParts*> stock = Parts_StockList();
    if (i < stock.size()) return {0, stock[i], false};
  }
  return {0, nullptr, false};
}

void FEPartsAllPartsAccessor::SetIndex(int32_t index) {
  // GetCount also refreshes the market parts, so RowAt below works on the current car's list.
  if (index > GetCount()) index = 0;
  FEPositionableAccessor::SetIndex(index);
  if (!IsSet()) return;
  const Row row = RowAt(GetIndex());
  // A heading acts as a switch: the list is unset afterwards, so the same heading can be picked
  // again, and Refresh fills section 1 if it was the one just opened.
  if (row.heading) {
    bool& open = row.heading == 1 ? open1_ : open2_;
    open = !open;
    Unset();
    Refresh();
  } else if (row.part && basket_ && basket_->Contains(row.part)) {
    Unset();
  }
}

void FEPartsAllPartsAccessor::Reset() {
  TakeIcons();
  // Refresh does nothing once open1_ is false, so it has to run before the sections are closed.
  Refresh();
  open1_ = open2_ = false;
  Unset();
}

const Parts_tCarParts* FEPartsAllPartsAccessor::GetSelectedPart(bool* market) {
  // Set before the early returns, so the caller's flag is defined even when no part is selected.
  if (market) *market = false;
  if (!IsSet()) return nullptr;
  Refresh();
  const Row row = RowAt(GetIndex());
  if (market) *market = row.part && row.market;
  return row.part;
}

const char* FEPartsAllPartsAccessor::GetField(const char*) {
  const Parts_tCarParts* part = GetSelectedPart(nullptr);
  if (!part) return "";
  // Added in 64 bits and clamped, so a name id near the 32-bit limit can't overflow. A part with
  // name id 1200 is described by string 1700.
  return FEStrings_Get(int32_t(std::clamp<int64_t>(int64_t(part->nameId) + kPartsDescriptionOffset, 0, INT32_MAX)));
}

const char* FEPartsAllPartsAccessor::ItemText(int32_t index) {
  const Row row = RowAt(index);
  if (row.heading == 2) return FEStrings_Get(kPartsHeadingStockText);
  if (row.heading == 1) {
    // The member keeps the text alive behind the returned pointer; the next heading 1 or part text
    // overwrites it.
    text_ = HeadingText(Car());
    return text_.c_str();
  }
  if (!row.part) return "";
  text_ = Parts_RowText(*row.part);
  return text_.c_str();
}

int32_t FEPartsAllPartsAccessor::ItemHeight(int32_t index) {
  const Row row = RowAt(index);
  if (!row.part) return kPartsRowHeight;
  // Directly below a section heading `above` has no part, so each open section begins with a
  // category heading, even if the other section ended in the same category.
  const Row above = RowAt(index - 1);
  return PartRowHeight(row.part, above.part);
}

int32_t FEPartsAllPartsAccessor::ListHeight() {
  int64_t sum = 0;
  const int32_t n = GetCount();
  for (int32_t i = 0; i < n; ++i) sum += ItemHeight(i);
  return Held32(sum);
}

void FEPartsAllPartsAccessor::DrawItem(int32_t index, FEFont* font, float x, float y, float width, float textX,
                                       uint32_t textColour, uint32_t rowColour) {
  // A change of career year between two frames would leave old market parts on show, so the list
  // is refreshed before the row is looked up.
  if (drawnYear_ != Career_GetYear()) Refresh();
  const int32_t alpha = Alpha(textColour);
  const uint32_t black = FEColour_BlackAlpha(alpha);
  const Row row = RowAt(index);
  FEDraw_AddRect(x + kTreeX, y, 1, kPartsRowHeight, black);
  if (row.part) {
    const Row above = RowAt(index - 1);
    if (NeedsHeading(row.part, above.part)) {
      Parts_DrawCategoryHeading(font, x + kHeadingIndent, y, width - kHeadingIndent, Parts_CategoryName(*row.part),
                                alpha);
      y += kPartsCategoryHeadingHeight;
      // The tree's line drawn above covers 14 pixels; this second piece starts 13 lower, so the
      // line runs unbroken through a 27 pixel row.
      FEDraw_AddRect(x + kTreeX, y, 1, kPartsRowHeight, black);
    }
    FEDraw_AddRect(x + kTreeX, y + kTreeX, kTickWidth, 1, black);
    const bool greyed = !row.market && basket_ && basket_->Contains(row.part);
    uint32_t colour = textColour;
    // Multiplied before dividing, so the grey fades with the page: at alpha 255 it is 150, at
    // alpha 128 it is 75. A greyed row also gets no fill, so it shows no highlight.
    if (greyed) colour = FEColour_BlackAlpha(kGreyAlpha * alpha / 255);
    else FEDraw_AddRect(x, y, width, kPartsCategoryHeadingHeight, rowColour);
    FEDraw_AddText(font, x + textX + kPartTextIndent, y, kFEAlignLeft, colour, Parts_RowText(*row.part).c_str(), 1,
                   1);
    const int32_t year = Career_GetYear();
    // Both amounts are shown without a sign here; the basket is where a purchase turns negative.
    const int64_t amount = row.market ? Parts_Price(*row.part, year) : Parts_Value(*row.part, year);
    FEDraw_AddText(font, ControlX("ID_PRICEPOS", x + width) - 4, y, kFEAlignRight, colour,
                   std::to_string(amount).c_str(), 1, 1);
    return;
  }
  if (!row.heading) return;
  const uint32_t fill = rowColour ? rowColour : FEColour_DarkRedAlpha(alpha);
  FEDraw_AddRect(x, y, width, kPartsCategoryHeadingHeight, fill);
  if (rowColour && !FEMachine_NoShading()) FEDraw_SunkenFrame(x, y, width, kPartsCategoryHeadingHeight, alpha, 3);
  else FEDraw_GlossPanel(x, y, width, kPartsCategoryHeadingHeight, alpha);
  const bool open = row.heading == 1 ? open1_ : open2_;
  const FEShape* arrow = Icon(rowColour ? (open ? kIconOpenRow : kIconClosedRow) : (open ? kIconOpen : kIconClosed));
  float icon = kPartsCategoryHeadingHeight;
  if (arrow) {
    FEDraw_AddShape(arrow, x, y, FEColour_WhiteAlpha(alpha), 0, false);
    icon = float(arrow->width);
  } else {
    // Without the sheet: a plus or a minus where the icon stands.
    FEDraw_AddRect(x + 3, y + 6, icon - 6, 1, FEColour_WhiteAlpha(alpha));
    if (!open) FEDraw_AddRect(x + icon / 2, y + 3, 1, icon - 6, FEColour_WhiteAlpha(alpha));
  }
  FEDraw_AddRectOutline(x + icon, y, width - icon, kPartsCategoryHeadingHeight, black);
  const std::string text = ItemText(index);
  FEDraw_AddText(font, x + textX + icon + 2, y + 1, kFEAlignLeft, FEColour_WhiteAlpha(alpha), text.c_str(), 1, 1);
}

// ---- the car set-up inventory -------------------------------------------

FEPartsCarSetupInventoryAccessor::FEPartsCarSetupInventoryAccessor(const char* name)
    : FEPositionableAccessor(name, 0, 0, kFEAccessorLocal, true, nullptr, nullptr) {}

// Takes a snapshot that is not pruned on reading, unlike the basket. Call it again after a part is
// fitted, removed or sold, or the entries may point at parts that have moved or gone.
void FEPartsCarSetupInventoryAccessor::Rebuild(FEPlayerCar* car) {
  Unset();
  entries_.clear();
  if (car) {
    for (const PartRecord& p : car->GetParts())
      if (!Parts_IsBody(*p)) entries_.push_back({p.get(), true});
    std::vector<const Parts_tCarParts*> stock;
    Parts_ListStockForCar(stock, *car);
    for (const Parts_tCarParts* p : stock) entries_.push_back({p, false});
    // Fitted and stock parts are merged into one order, and only the `fitted` flag tells them
    // apart afterwards.
    for (size_t i = 0; i < entries_.size(); ++i)
      for (size_t j = i + 1; j < entries_.size(); ++j)
        if (entries_[j].part->LessThan(*entries_[i].part)) std::swap(entries_[i], entries_[j]);
  }
}

const Parts_tCarParts* FEPartsCarSetupInventoryAccessor::GetSelected(bool* fitted) {
  if (fitted) *fitted = false;
  const int32_t i = GetIndex();
  if (i < 0 || size_t(i) >= entries_.size()) return nullptr;
  // Whether the part is fitted is the state at the last Rebuild, not a fresh look at the car.
  if (fitted) *fitted = entries_[i].fitted;
  return entries_[i].part;
}

int32_t FEPartsCarSetupInventoryAccessor::GetCount() { return int32_t(entries_.size()); }

const char* FEPartsCarSetupInventoryAccessor::ItemText(int32_t index) {
  if (index < 0 || size_t(index) >= entries_.size()) return "";
  text_ = Parts_RowText(*entries_[index].part);
  return text_.c_str();
}

const char* FEPartsCarSetupInventoryAccessor::GetField(const char*) {
  const Parts_tCarParts* part = GetSelected(nullptr);
  if (!part) return "";
  return FEStrings_Get(int32_t(std::clamp<int64_t>(int64_t(part->nameId) + kPartsDescriptionOffset, 0, INT32_MAX)));
}

int32_t FEPartsCarSetupInventoryAccessor::ItemHeight(int32_t index) {
  if (index < 0 || size_t(index) >= entries_.size()) return kPartsRowHeight;
  return PartRowHeight(entries_[index].part, index ? entries_[index - 1].part : nullptr);
}

int32_t FEPartsCarSetupInventoryAccessor::ListHeight() { return SumHeights(entries_); }

void FEPartsCarSetupInventoryAccessor::DrawItem(int32_t index, FEFont* font, float x, float y, float width,
                                                float textX, uint32_t textColour, uint32_t rowColour) {
  if (index < 0 || size_t(index) >= entries_.size()) return;
  const Entry& e = entries_[index];
  y = HeadingThenRow(font, e.part, index ? entries_[index - 1].part : nullptr, x, y, width, textColour);
  if (rowColour) FEDraw_AddRect(x, y, width, kPartsRowHeight, rowColour);
  FEDraw_AddText(font, x + textX, y, kFEAlignLeft, textColour, Parts_RowText(*e.part).c_str(), 1, 1);
  // The Fitted / In stock word: black, a stock part's greyed, on a plain
  // row; on a highlighted row (hovered or chosen) in the colour the list
  // gives that row's text, which it picks to read on the highlight.
  const int32_t alpha = Alpha(textColour);
  // For a stock part on a plain row, alpha 255 becomes 127.
  const uint32_t wordColour = rowColour ? textColour : FEColour_BlackAlpha(e.fitted ? alpha : alpha / 2);
  FEDraw_AddText(font, ControlX("ID_INSTALLYPOS", x + width / 2) + 3, y, kFEAlignLeft, wordColour,
                 FEStrings_Get(e.fitted ? kPartsFittedText : kPartsInStockText), 1, 1);
}

// ---- the damage list ----------------------------------------------------

FEPartsDamageRepairAccessor::FEPartsDamageRepairAccessor(const char* name, const char* carAccessor,
                                                         FEPartsDamageRepairShoppingList* list, bool condition)
    : FEPositionableAccessor(name, 0, 0, kFEAccessorLocal, true, nullptr, nullptr),
      carAccessor_(carAccessor ? carAccessor : ""),
      list_(list),
      condition_(condition) {}

// The accessor's name is set at construction, so the same class can serve the owned car and the
// used car. The car is looked up on each call and not stored.
FEPlayerCar* FEPartsDamageRepairAccessor::Car() {
  auto* cars = AccessorRegistry_FindAs<FECarAccessor>(carAccessor_.c_str());
  return cars ? cars->GetSelectedCar() : nullptr;
}

// Nothing is cached: GetCount and PartAt read the selected car's parts each time.
void FEPartsDamageRepairAccessor::Refresh() {}

int32_t FEPartsDamageRepairAccessor::GetCount() {
  FEPlayerCar* car = Car();
  return car ? int32_t(car->GetParts().size()) : 0;
}

Parts_tCarParts* FEPartsDamageRepairAccessor::PartAt(int32_t index) {
  FEPlayerCar* car = Car();
  // Accepts any index, including the -1 that ItemHeight and DrawItem ask for above row 0; the null
  // answer then brings up the first category heading.
  if (!car || index < 0 || size_t(index) >= car->GetParts().size()) return nullptr;
  return car->GetParts()[index].get();
}

void FEPartsDamageRepairAccessor::SetIndex(int32_t index) {
  Parts_tCarParts* part = PartAt(index);
  if (!part) {
    Unset();
    return;
  }
  // Returns without touching the selection, so clicking an unworn part keeps the earlier choice.
  // Written as "not greater than 0", the test also turns away a wear that is not a number.
  if (!(Parts_HeldWear(part->wear) > 0)) return;
  if (list_ && list_->Contains(part)) {
    Unset();
    return;
  }
  FEPositionableAccessor::SetIndex(index);
}

Parts_tCarParts* FEPartsDamageRepairAccessor::GetSelectedPart() { return IsSet() ? PartAt(GetIndex()) : nullptr; }

const char* FEPartsDamageRepairAccessor::ItemText(int32_t index) {
  Parts_tCarParts* part = PartAt(index);
  return part ? FEStrings_Get(part->nameId) : "";
}

int32_t FEPartsDamageRepairAccessor::ItemHeight(int32_t index) {
  return PartRowHeight(PartAt(index), PartAt(index - 1));
}

int32_t FEPartsDamageRepairAccessor::ListHeight() {
  int64_t sum = 0;
  const int32_t n = GetCount();
  for (int32_t i = 0; i < n; ++i) sum += ItemHeight(i);
  return Held32(sum);
}

void FEPartsDamageRepairAccessor::DrawItem(int32_t index, FEFont* font, float x, float y, float width, float textX,
                                           uint32_t textColour, uint32_t rowColour) {
  Parts_tCarParts* part = PartAt(index);
  if (!part) return;
  const int32_t alpha = Alpha(textColour);
  // The same two conditions that SetIndex refuses, so a dimmed row is one that cannot be chosen.
  // Keep them in step.
  const bool dimmed = (list_ && list_->Contains(part)) || !(Parts_HeldWear(part->wear) > 0);
  y = HeadingThenRow(font, part, PartAt(index - 1), x, y, width, textColour);
  uint32_t colour = textColour;
  if (dimmed) colour = FEColour_BlackAlpha(kGreyAlpha * alpha / 255);
  else FEDraw_AddRect(x, y, width, kPartsRowHeight, rowColour);
  FEDraw_AddText(font, x + textX, y, kFEAlignLeft, colour, FEStrings_Get(part->nameId), 1, 1);
  const float held = Parts_HeldWear(part->wear);
  // Cut, not rounded: a wear of 18.4 reads "18 %", and 0.4 reads "0 %" although that part can
  // still be chosen.
  std::string value = std::to_string(int32_t(held)) + " %";
  if (condition_) {
    // Rounded as the car accessor's damage fields are ("82" for a wear of
    // 18.4), so a part alone in its group reads as its group does.
    char buf[32];
    std::snprintf(buf, sizeof buf, "%2.0f", 100.0 - double(held));
    value = buf;
  }
  FEDraw_AddText(font, ControlX("ID_DAMAGEPOS", x + width - 6) + 3, y, kFEAlignRight, colour, value.c_str(), 1, 1);
}

// ---- the repair list ----------------------------------------------------

FEPartsDamageRepairShoppingList::FEPartsDamageRepairShoppingList(const char* name)
    : FEPositionableAccessor(name, 0, 0, kFEAccessorLocal, true, nullptr, nullptr) {}

void FEPartsDamageRepairShoppingList::AddItem(Parts_tCarParts* part, bool replace) {
  // An unworn part has nothing to repair and is ignored. A part already listed isn't checked for
  // here; the damage list's SetIndex keeps such parts from being selected.
  if (!part || !(Parts_HeldWear(part->wear) > 0)) return;
  entries_.push_back({part, replace});
  Unset();
}

void FEPartsDamageRepairShoppingList::RemoveSelected() {
  // Entries that are stale go first, so the selected index is checked against the list as it now
  // stands.
  Prune();
  const int32_t i = GetIndex();
  if (i < 0 || size_t(i) >= entries_.size()) return;
  entries_.erase(entries_.begin() + i);
}

void FEPartsDamageRepairShoppingList::Clear() {
  Unset();
  entries_.clear();
}

bool FEPartsDamageRepairShoppingList::Contains(const Parts_tCarParts* part) {
  for (const Entry& e : Entries())
    if (e.part == part) return true;
  return false;
}

// Entries are parts fitted to the current owned car; a part that left it
// (the car changed, sold, a part taken off) is dropped.
void FEPartsDamageRepairShoppingList::Prune() {
  FEPlayerCar* car = FEParts_CurrentOwnedCar();
  // With no current car FittedTo answers false for each entry, so the whole list is emptied.
  std::erase_if(entries_, [car](const Entry& e) { return !FittedTo(car, e.part); });
}

const std::vector<FEPartsDamageRepairShoppingList::Entry>& FEPartsDamageRepairShoppingList::Entries() {
  Prune();
  return entries_;
}

int64_t FEPartsDamageRepairShoppingList::Total() {
  const int32_t year = Career_GetYear();
  int64_t total = 0;
  for (const Entry& e : Entries())
    total += e.replace ? Parts_ReplaceCost(*e.part, year) : Parts_RepairCost(*e.part, year);
  return total;
}

void FEPartsDamageRepairShoppingList::Accept() {
  const int64_t total = Total();
  // Costs are positive here, unlike in the basket, so cash is compared with the total directly: a
  // total of 300 needs at least 300.
  if (int64_t(PlayerInfo_GetCash()) < total) {
    (new FEDialogOneItemSelfDeleting(kPartsNoCashText, kFEDialogLabelOk))->Open();
    return;
  }
  FEPlayerCar* car = FEParts_CurrentOwnedCar();
  // Total has pruned the list against this same car, so without a car it is already empty and
  // there is nothing to carry out.
  if (!car) return;
  const Parts_tCarParts* body = car->FindBodyPart();
  const int32_t year = Career_GetYear();
  for (const Entry& e : entries_) {
    // The car's damage values are held apart from the part's wear, so repairing or replacing the
    // body has to reset both.
    if (e.part == body) std::fill(std::begin(car->damage), std::end(car->damage), 0.0f);
    if (e.replace) Parts_Replace(*e.part, year, Pay);
    else Parts_Repair(*e.part, year, Pay);
  }
  Unset();
  entries_.clear();
}

int32_t FEPartsDamageRepairShoppingList::GetFieldNumber(const char* keyword) {
  if (keyword && std::strcmp(keyword, "TOTAL") == 0) return Held32(Total());
  return 0;
}

const char* FEPartsDamageRepairShoppingList::GetField(const char* keyword) {
  if (!keyword || std::strcmp(keyword, "TOTAL") != 0) return kNotFound;
  total_ = std::to_string(GetFieldNumber("TOTAL"));
  return total_.c_str();
}

const char* FEPartsDamageRepairShoppingList::ItemText(int32_t) { return ""; }

// Even asking for the count prunes, so it can shrink between two calls when the car or its parts
// change.
int32_t FEPartsDamageRepairShoppingList::GetCount() { return int32_t(Entries().size()); }

int32_t FEPartsDamageRepairShoppingList::ItemHeight(int32_t index) {
  const auto& e = Entries();
  if (index < 0 || size_t(index) >= e.size()) return kPartsRowHeight;
  return PartRowHeight(e[index].part, index ? e[index - 1].part : nullptr);
}

int32_t FEPartsDamageRepairShoppingList::ListHeight() { return SumHeights(Entries()); }

void FEPartsDamageRepairShoppingList::DrawItem(int32_t index, FEFont* font, float x, float y, float width,
                                               float textX, uint32_t textColour, uint32_t rowColour) {
  const auto& e = Entries();
  if (index < 0 || size_t(index) >= e.size()) return;
  const Entry& entry = e[index];
  y = HeadingThenRow(font, entry.part, index ? e[index - 1].part : nullptr, x, y, width, textColour);
  FEDraw_AddRect(x, y, width, kPartsRowHeight, rowColour);
  FEDraw_AddText(font, x + textX, y, kFEAlignLeft, textColour, Parts_RowText(*entry.part).c_str(), 1, 1);
  const int32_t year = Career_GetYear();
  // Worked out again for each draw from the current wear and year, so the row follows changes made
  // since the entry was added.
  const int64_t cost = entry.replace ? Parts_ReplaceCost(*entry.part, year) : Parts_RepairCost(*entry.part, year);
  FEDraw_AddText(font, ControlX("ID_COSTPOS", x + width - 4), y, kFEAlignRight, textColour,
                 std::to_string(cost).c_str(), 1, 1);
}
