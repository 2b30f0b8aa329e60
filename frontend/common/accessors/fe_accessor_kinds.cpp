/*
 * Turns plain values into list positions and back, so that numbers, yes/no, texts and display
 * modes can all be stepped through, drawn and saved by index. Each positionable kind works out its
 * item count for the base class, makes item texts on request and converts between index and value;
 * the free text alone has no index and is edited by character. Read only parses and checks,
 * leaving the accessor untouched until the function it hands back through apply is run. Item texts
 * are returned as pointers into the accessor's own strings, so later calls can invalidate them.
 */
#include "frontend/common/accessors/fe_accessor_kinds.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "frontend/common/base/fe_draw.h"
#include "frontend/common/base/fe_strings.h"
#include "game/common/render/gfx_options.h"
#include "kiln/cmn/error.h"
#include "quarry_driver.h"

namespace {

// FE strings of the yes/no items.
constexpr int32_t kFEStringNo = 705, kFEStringYes = 704;
// Setup keys of the chosen display mode.
constexpr int32_t kSetupWidth = 62, kSetupHeight = 63, kSetupDepth = 64;
// Longest id table a text accessor takes (the tables are the program's own).
constexpr size_t kMaxIdTable = 4096;

// Worked out in 64 bits because maximum - minimum can overflow 32: 3..7 gives 5, a maximum below
// the minimum gives 0, and the full 32-bit range is cut to INT32_MAX.
int32_t CountOf(int32_t minimum, int32_t maximum) {
  return static_cast<int32_t>(std::clamp<int64_t>(int64_t(maximum) - minimum + 1, 0, INT32_MAX));
}

int32_t ClampToInt32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// Copies the ids up to, but without, the ending 0; a null table gives an empty list.
std::vector<int32_t> IdTable(const int32_t* ids) {
  std::vector<int32_t> out;
  for (size_t i = 0; ids && ids[i] != 0 && i < kMaxIdTable; ++i) out.push_back(ids[i]);
  return out;
}

// Counts through a temporary copy because the base class needs the count before the accessor's own
// tables are constructed.
int32_t CountIds(const int32_t* ids) { return static_cast<int32_t>(IdTable(ids).size()); }

}  // namespace

// ---- Integers ------------------------------------------------------------------

FEIntAccessor::FEIntAccessor(const char* name, int32_t setupKeyCode, int32_t initial, int32_t minimum,
                             int32_t maximum, int32_t networkMode, ChangeCallback onChange)
    : FEPositionableAccessor(name, setupKeyCode, CountOf(minimum, maximum), networkMode, false, onChange, nullptr),
      minimum_(minimum),
      maximum_(maximum) {
  // The subtraction is done in 64 bits so that an extreme initial value and minimum cannot
  // overflow. With a minimum of 3, an initial value of 5 becomes index 2.
  SetIndex(ClampToInt32(int64_t(initial) - minimum));
}

const char* FEIntAccessor::ItemText(int32_t index) {
  if (index < 0 || index >= GetCount()) return nullptr;
  const std::string text = std::to_string(int64_t(index) + minimum_);
  // The current item's text goes into current_, which the next such call overwrites, so stepping
  // through a large range does not fill the map. Other texts live in map nodes, which do not move,
  // so their pointers last until SetRange clears them.
  if (index == StoredIndex()) {
    current_ = text;
    return current_.c_str();
  }
  return texts_.try_emplace(index, text).first->second.c_str();
}

int32_t FEIntAccessor::GetValue() { return ClampToInt32(int64_t(GetIndex()) + minimum_); }

void FEIntAccessor::SetValue(int32_t value) { SetIndex(ClampToInt32(int64_t(value) - minimum_)); }

void FEIntAccessor::SetRange(int32_t minimum, int32_t maximum) {
  if (minimum == minimum_ && maximum == maximum_) return;
  minimum_ = minimum;
  maximum_ = maximum;
  SetCount(CountOf(minimum, maximum));
  // The texts are stored by index and were made with the old minimum: index 2 of 3..7 reads "5",
  // but after a change to 10..20 it has to read "12". Pointers handed out from the map end here.
  texts_.clear();
}

// ---- Yes/no --------------------------------------------------------------------

FEBoolAccessor::FEBoolAccessor(const char* name, int32_t setupKeyCode, int32_t initial, int32_t networkMode)
    : FEPositionableAccessor(name, setupKeyCode, 2, networkMode, false, nullptr, nullptr) {
  SetIndex(initial != 0 ? 1 : 0);
}

const char* FEBoolAccessor::ItemText(int32_t index) {
  if (index == 0) return FEStrings_Get(kFEStringNo);
  if (index == 1) return FEStrings_Get(kFEStringYes);
  return nullptr;
}

bool FEBoolAccessor::IsTrue() { return GetIndex() != 0; }

int32_t FEBoolAccessor::GetValue() { return IsTrue() ? 1 : 0; }

// The answer is the lock state, not the new value: true means the toggle was refused, false that
// it took place.
bool FEBoolAccessor::Toggle() {
  if (locked_) return locked_;
  NextWrap();
  return locked_;
}

// ---- Decimals ------------------------------------------------------------------

namespace {

int32_t FloatCount(float minimum, float maximum, float step) {
  const float n = (maximum - minimum) / step + 1.0f;
  if (!std::isfinite(n) || !(step > 0.0f)) return 1;
  return static_cast<int32_t>(std::clamp(std::nearbyint(n), 0.0f, 1.0e9f));
}

// Values this near 0 show as 0, never as "-0.00".
float NearZeroAsZero(float v) { return (v > -0.0001f && v < 0.0000001f) ? 0.0f : v; }

}  // namespace

FEFloatAccessor::FEFloatAccessor(const char* name, float minimum, float maximum, float step, int32_t decimals)
    : FEPositionableAccessor(name, 0, FloatCount(minimum, maximum, step), kFEAccessorLocal, false, nullptr,
                             nullptr),
      minimum_(minimum),
      step_(step),
      decimals_(decimals) {
  if (!(step > 0.0f) || !std::isfinite(step)) {
    KILN_WARNING("FEFloatAccessor - \"%s\" has step %g; it holds one value", GetName(), double(step));
  }
}

// Computes the value from the index each time instead of adding steps up, so rounding errors do
// not build up along the range.
float FEFloatAccessor::ValueAt(int32_t index) const {
  return NearZeroAsZero(static_cast<float>(index) * step_ + minimum_);
}

const char* FEFloatAccessor::ItemText(int32_t index) {
  static const char* const kFormats[] = {"%1.0f", "%1.1f", "%1.2f", "%1.3f"};
  // The check keeps decimals_ inside the four-entry format table; other values give an empty text,
  // not null. All items share text_, so a returned pointer holds its text only until the next
  // call.
  if (decimals_ < 0 || decimals_ > 3) {
    text_.clear();
    return text_.c_str();
  }
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, kFormats[decimals_], double(ValueAt(index)));
  text_ = buffer;
  return text_.c_str();
}

float FEFloatAccessor::GetValue() { return ValueAt(GetIndex()); }

void FEFloatAccessor::SetValue(float value) {
  // Snaps to the nearest step: in 0..1 by 0.25, the value 0.6 is 2.4 steps, so index 2 and the
  // value 0.5 are chosen. The clamp comes before the cast because converting a float outside the
  // integer's range is undefined; a result that is not finite chooses index 0.
  const float steps = std::nearbyint((value - minimum_) / step_);
  SetIndex(std::isfinite(steps) ? static_cast<int32_t>(std::clamp(steps, -1.0e9f, 1.0e9f)) : 0);
}

// ---- Frontend texts ------------------------------------------------------------

FELocalizedTextAccessor::FELocalizedTextAccessor(const char* name, int32_t setupKeyCode, const int32_t* ids,
                                                 int32_t networkMode, ChangeCallback onChange,
                                                 RecordValueCallback recordValue)
    : FELocalizedTextAccessor(name, setupKeyCode, ids, ids, networkMode, onChange, recordValue) {}

// The item count comes from the long table alone. If the short table has fewer ids, ShortId
// answers 0 for the items it lacks.
FELocalizedTextAccessor::FELocalizedTextAccessor(const char* name, int32_t setupKeyCode, const int32_t* longIds,
                                                 const int32_t* shortIds, int32_t networkMode,
                                                 ChangeCallback onChange, RecordValueCallback recordValue)
    : FEPositionableAccessor(name, setupKeyCode, CountIds(longIds), networkMode, false, onChange, recordValue),
      long_(IdTable(longIds)),
      short_(IdTable(shortIds ? shortIds : longIds)) {}

int32_t FELocalizedTextAccessor::LongId(int32_t index) const {
  return index >= 0 && size_t(index) < long_.size() ? long_[size_t(index)] : 0;
}

int32_t FELocalizedTextAccessor::ShortId(int32_t index) const {
  return index >= 0 && size_t(index) < short_.size() ? short_[size_t(index)] : 0;
}

const char* FELocalizedTextAccessor::ItemText(int32_t index) {
  return index >= 0 && index < GetCount() ? FEStrings_Get(LongId(index)) : nullptr;
}

const char* FELocalizedTextAccessor::ItemShortText(int32_t index) {
  return index >= 0 && index < GetCount() ? FEStrings_Get(ShortId(index)) : nullptr;
}

int32_t FELocalizedTextAccessor::GetStringId() { return LongId(GetIndex()); }

FEDirectionAccessor::FEDirectionAccessor(const char* name, int32_t setupKeyCode, const int32_t* ids,
                                         int32_t networkMode)
    : FELocalizedTextAccessor(name, setupKeyCode, ids, networkMode, nullptr, nullptr) {}

// Starts from the long id and does not consult the short table; ids outside the three directions
// show the same text in both forms.
const char* FEDirectionAccessor::ItemShortText(int32_t index) {
  if (index < 0 || index >= GetCount()) return nullptr;
  int32_t id = LongId(index);
  // The long texts of the three directions have short forms five ids on.
  if (id >= 411 && id <= 413) id += 5;
  return FEStrings_Get(id);
}

// ---- Text lists ----------------------------------------------------------------

FECharVectAccessor::FECharVectAccessor(const char* name, int32_t setupKeyCode, bool noSave, bool canBeUnset,
                                       int32_t maxCount, const char* defaultText, const char* fixedFirst)
    : FEPositionableAccessor(name, setupKeyCode, 0, kFEAccessorLocal, canBeUnset, nullptr, nullptr),
      maxCount_(std::max(maxCount, 0)),
      hasDefault_(defaultText != nullptr),
      default_(defaultText ? defaultText : ""),
      hasFixedFirst_(fixedFirst != nullptr),
      noSave_(noSave) {
  SetIndex(0);
  SetCount(0);
  // The list is still empty, so AddString puts this text at position 0 even though the fixed-first
  // flag is already set.
  if (fixedFirst) AddString(fixedFirst, false);
}

const char* FECharVectAccessor::ItemText(int32_t index) {
  // An empty list answers every index with the default text or "", while a filled one gives null
  // outside its range. The pointer belongs to the list entry and lasts only until the list
  // changes.
  if (list_.empty()) return hasDefault_ ? default_.c_str() : "";
  if (index < 0 || size_t(index) >= list_.size()) return nullptr;
  return list_[size_t(index)].c_str();
}

bool FECharVectAccessor::IsEmpty() { return list_.empty(); }

void FECharVectAccessor::AddString(const char* text, bool atEnd) {
  // Copied before the list is touched, so the argument may point into one of the list's own
  // entries.
  std::string copy = text ? text : "";
  // Where the entries after the fixed first text start.
  const size_t front = (hasFixedFirst_ && !list_.empty()) ? 1 : 0;
  if (atEnd)
    list_.push_back(std::move(copy));
  else
    list_.insert(list_.begin() + std::ptrdiff_t(front), std::move(copy));
  // With a maximum of 3 and the list F, A, B, where F is the fixed first text, appending C drops A
  // and leaves F, B, C; inserting C drops B and leaves F, C, A. With a maximum of 1 the new text
  // itself is dropped and F stays.
  if (maxCount_ > 0 && list_.size() > size_t(maxCount_)) {
    if (atEnd)
      list_.erase(list_.begin() + std::ptrdiff_t(front));
    else
      list_.pop_back();
  }
  SetCount(static_cast<int32_t>(std::min<size_t>(list_.size(), INT32_MAX)));
}

void FECharVectAccessor::RemoveString(int32_t index) {
  if (index < 0 || size_t(index) >= list_.size()) return;
  // Removal goes by text, not by position: index 2 of A, B, A removes the first A and leaves B, A.
  // The search always succeeds because the target was taken from the list.
  const std::string target = list_[size_t(index)];
  list_.erase(std::find(list_.begin(), list_.end(), target));
  SetCount(static_cast<int32_t>(list_.size()));
}

void FECharVectAccessor::Save(ByteWriter& out) {
  // Read expects this same order, texts before index, and takes the same noSave_ branch. Changing
  // the flag for an accessor would make profiles already saved unreadable in that place.
  if (!noSave_) {
    out.i32(static_cast<int32_t>(list_.size()));
    for (const std::string& s : list_) out.cstr(s);
  }
  FEPositionableAccessor::Save(out);
}

bool FECharVectAccessor::Read(ByteReader& in, std::function<void()>* apply) {
  if (noSave_) return FEPositionableAccessor::Read(in, apply);
  const int32_t count = in.i32();
  // Every text takes at least its NUL: a count above the bytes left lies.
  if (!in.ok() || count < 0 || uint64_t(count) > in.remaining()) {
    in.fail();
    return false;
  }
  // The whole entry is read before any of it is applied.
  std::vector<std::string> texts;
  // The count was checked against the bytes left, so a damaged one cannot ask for a huge
  // reservation here.
  texts.reserve(size_t(count));
  for (int32_t i = 0; i < count; ++i) {
    std::string text = in.cstr();
    if (text.size() > kMaxLoadedText) text.resize(kMaxLoadedText);
    texts.push_back(std::move(text));
  }
  const int32_t index = in.i32();
  if (!in.ok()) return false;
  *apply = [this, texts = std::move(texts), index] {
    // This also drops the fixed first text, which comes back as the first saved text because Save
    // writes the whole list. Appending in saved order applies the maximum count again, and the
    // index is set last, once the count covers the restored texts.
    list_.clear();
    SetCount(0);
    for (const std::string& text : texts) AddString(text.c_str(), true);
    SetIndex(index);
  };
  return true;
}

FESpecialUserListCharVectAccessor::FESpecialUserListCharVectAccessor(const char* name, int32_t setupKeyCode,
                                                                     bool canBeUnset, int32_t maxCount,
                                                                     const char* defaultText,
                                                                     const char* fixedFirst)
    : FECharVectAccessor(name, setupKeyCode, true, canBeUnset, maxCount, defaultText, fixedFirst) {}

void FESpecialUserListCharVectAccessor::DrawItem(int32_t index, FEFont* font, float x, float y, float width,
                                                 float textX, uint32_t textColour, uint32_t rowColour) {
  FEDraw_AddRect(x, y, width, static_cast<float>(ItemHeight(index)), rowColour);
  const char* text = ItemText(index);
  // The test for an empty text has to come first, as text + 1 would otherwise point past the
  // ending NUL. A text of one character draws nothing after it.
  if (text && text[0]) FEDraw_AddText(font, x + textX, y + 2, kFEAlignLeft, textColour, text + 1, 1.0f, 1.0f);
}

// ---- Display modes -------------------------------------------------------------

namespace {

bool DriverMode(int32_t index, int32_t* width, int32_t* height, int32_t* depth) {
  QuarryMode m{};
  if (!GfxModes_Get(index, &m)) return false;
  *width = m.width;
  *height = m.height;
  *depth = m.bits;
  return true;
}

const FEDisplayModeSource kDriverModes = {GfxModes_Count, DriverMode, GfxModes_IsUsable};
const FEDisplayModeSource* g_modes = &kDriverModes;

}  // namespace

// Only the pointer is kept, so the source must outlive its use. Set it before creating a
// resolution accessor, which reads the modes once in its constructor and does not follow later
// changes.
void FEDisplayModes_SetSource(const FEDisplayModeSource* source) { g_modes = source ? source : &kDriverModes; }

FEScreenResolutionAccessor::FEScreenResolutionAccessor(const char* name)
    : FECharVectAccessor(name, 0, true, false, 0, nullptr, nullptr) {
  const int32_t count = g_modes->count();
  if (count > kFEMaxDisplayModes) {
    KILN_WARNING("FEScreenResolutionAccessor - %d display modes; the first %d are listed", count,
                 kFEMaxDisplayModes);
  }
  // The limit applies to the modes looked at, including unusable ones, so fewer than 256 may be
  // listed.
  for (int32_t i = 0; i < std::min(count, kFEMaxDisplayModes); ++i) {
    int32_t w = 0, h = 0, d = 0;
    // A skipped mode adds nothing to the three vectors or to the text list, which keeps one index
    // valid for all four. Adding or removing texts elsewhere would break that match.
    if (!g_modes->usable(i) || !g_modes->get(i, &w, &h, &d)) continue;
    widths_.push_back(w);
    heights_.push_back(h);
    depths_.push_back(d);
    // Three 32-bit numbers take at most 11 characters each, so with the separators and the NUL the
    // text needs no more than 40 bytes.
    char text[48];
    std::snprintf(text, sizeof text, "%d x %d x %d", w, h, d);
    AddString(text, true);
  }
}

// The accessor has setup key 0 and writes three fixed keys itself. With no mode listed or chosen,
// it writes none of them.
void FEScreenResolutionAccessor::WriteSetupRecord(FEDataStreamCursor& cursor) {
  const int32_t i = GetIndex();
  if (i < 0 || size_t(i) >= widths_.size()) return;
  FEDataStream_WriteInt(cursor, kSetupWidth, widths_[size_t(i)]);
  FEDataStream_WriteInt(cursor, kSetupHeight, heights_[size_t(i)]);
  FEDataStream_WriteInt(cursor, kSetupDepth, depths_[size_t(i)]);
}

int32_t FEScreenResolutionAccessor::GetSelectedWidth() {
  const int32_t i = GetIndex();
  return i >= 0 && size_t(i) < widths_.size() ? widths_[size_t(i)] : 0;
}

int32_t FEScreenResolutionAccessor::GetSelectedHeight() {
  const int32_t i = GetIndex();
  return i >= 0 && size_t(i) < heights_.size() ? heights_[size_t(i)] : 0;
}

// ---- Free text -----------------------------------------------------------------

FEStringAccessor::FEStringAccessor(const char* name, int32_t setupKeyCode, int32_t maxLength, int32_t networkMode,
                                   bool fileNameSafe)
    : FEAccessor(name, setupKeyCode, networkMode, nullptr),
      maxLength_(std::max(maxLength, 0)),
      fileNameSafe_(fileNameSafe) {}

void FEStringAccessor::WriteSetupRecord(FEDataStreamCursor& cursor) {
  // The account password goes only in the lobby's sign-on message: never
  // in a set-up stream, so neither the race launch nor sharing carries it.
  if (std::strcmp(GetName(), kPasswordName) == 0) return;
  if (HasSetupKey()) FEDataStream_WriteString(cursor, GetSetupKeyCode(), text_);
}

void FEStringAccessor::Reapply() {
  if (ShouldShare()) SendRecords();
}

void FEStringAccessor::Save(ByteWriter& out) {
  // No profile holds the account password.
  out.cstr(std::strcmp(GetName(), kPasswordName) == 0 ? std::string() : text_);
}

bool FEStringAccessor::Read(ByteReader& in, std::function<void()>* apply) {
  const std::string saved = in.cstr();
  if (!in.ok()) return false;
  std::string text;
  size_t refused = 0;
  // Refused characters are dropped without using up length: with a maximum of 4, "ab%cde" becomes
  // "abcd" and one refusal is counted. The warning covers refused characters only; cutting at the
  // maximum length is silent.
  for (char c : saved) {
    if (Refuses(c)) {
      ++refused;
      continue;
    }
    if (text.size() < size_t(std::max<int32_t>(maxLength_, 0))) text.push_back(c);
  }
  if (refused) {
    KILN_WARNING("FEStringAccessor::Load - \"%s\": %zu characters it does not take were left out", GetName(),
                 refused);
  }
  *apply = [this, text = std::move(text)] { text_ = text; };
  return true;
}

bool FEStringAccessor::Refuses(char c) const {
  // "%" would turn a text used in a message into a format; a NUL would end it.
  if (c == '%' || c == '\0') return true;
  if (!fileNameSafe_) return false;
  // As a plain char, bytes from 128 up can be negative and would be taken for control characters
  // below. Among the codes under 32, only 8 is let through.
  const unsigned char u = static_cast<unsigned char>(c);
  if (u < 32 && u != 8) return true;
  // strchr also finds the ending NUL, but a NUL was already refused above.
  return std::strchr("\\/:*?\"<>|", c) != nullptr;
}

bool FEStringAccessor::InsertChar(char c, int32_t position) {
  if (Refuses(c)) return false;
  if (Length() >= maxLength_) return false;
  // A position equal to the length is allowed and appends. All checks come before the insertion,
  // so a refusal leaves the text as it was.
  if (position < 0 || position > Length()) return false;
  text_.insert(text_.begin() + position, c);
  return true;
}

bool FEStringAccessor::AppendChar(char c) { return InsertChar(c, Length()); }

bool FEStringAccessor::AppendText(const char* text) {
  bool all = true;
  // AppendChar stands before "&& all" so that it still runs after a refusal: "a%b" adds "ab" and
  // answers false.
  for (const char* p = text; p && *p; ++p) all = AppendChar(*p) && all;
  return all;
}

void FEStringAccessor::SetInt(int32_t n) {
  Clear();
  text_ = std::to_string(n);
  // Cuts digits from the right when the number is too long, so 123 with a maximum length of 2
  // becomes "12". A minus sign counts towards the length.
  if (Length() > maxLength_) text_.resize(size_t(maxLength_));
}

bool FEStringAccessor::DeleteChar(int32_t position) {
  if (position < 0 || position > Length()) return false;
  // A position equal to the length answers true but removes nothing, as there is no character
  // there to erase.
  if (position < Length()) text_.erase(text_.begin() + position);
  return true;
}

// On an empty text the position is -1, so DeleteChar answers false.
bool FEStringAccessor::DeleteLast() { return DeleteChar(Length() - 1); }
