// The accessors that hold a plain value: an integer range, yes/no, a
// decimal range, a choice of frontend texts, a list of texts, the display
// modes and a free text.  Every kind but FEStringAccessor is positionable
// and keeps its list behaviour (fe_accessor.h); the colour accessor is in
// fe_accessor_colour.h.
//
// Saved bytes (32-bit little-endian integers): the index for every
// positionable kind; a text list without no-save: its count, each text and
// its NUL, then the index; a string accessor: its text and NUL.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "frontend/common/accessors/fe_accessor.h"

// Integers minimum..maximum; the index is value - minimum.
class FEIntAccessor : public FEPositionableAccessor {
 public:
  FEIntAccessor(const char* name, int32_t setupKeyCode, int32_t initial, int32_t minimum, int32_t maximum,
                int32_t networkMode, ChangeCallback onChange);
  // "%d" of index + minimum; null outside the range.
  const char* ItemText(int32_t index) override;
  // Minimum - 1 while unset.
  virtual int32_t GetValue();
  virtual void SetValue(int32_t value);
  // A new range: the count follows and the item texts are made again.
  void SetRange(int32_t minimum, int32_t maximum);
  int32_t GetMinimum() const { return minimum_; }
  int32_t GetMaximum() const { return maximum_; }

 private:
  int32_t minimum_, maximum_;
  std::string current_;
  // Item texts made on first use, one per index asked for; the texts stay
  // put until the range changes.
  std::map<int32_t, std::string> texts_;
};

// Two items: 0 no (FE string 705), 1 yes (FE string 704).
class FEBoolAccessor : public FEPositionableAccessor {
 public:
  FEBoolAccessor(const char* name, int32_t setupKeyCode, int32_t initial, int32_t networkMode);
  const char* ItemText(int32_t index) override;
  virtual bool IsTrue();
  virtual int32_t GetValue();
  // NextWrap unless locked; answers the locked flag.
  virtual bool Toggle();
  void Lock() { locked_ = true; }
  void Unlock() { locked_ = false; }
  bool IsLocked() const { return locked_; }

 private:
  bool locked_ = false;
};

// minimum..maximum by step, shown with 0 to 3 decimals; writes no record and
// is never shared.
class FEFloatAccessor : public FEPositionableAccessor {
 public:
  FEFloatAccessor(const char* name, float minimum, float maximum, float step, int32_t decimals);
  const char* ItemText(int32_t index) override;
  float GetValue();
  void SetValue(float value);

 private:
  float ValueAt(int32_t index) const;
  float minimum_, step_;
  int32_t decimals_;
  std::string text_;
};

// One of a 0-ended table of FE string ids (a long and a short table, the
// same table when one is given).
class FELocalizedTextAccessor : public FEPositionableAccessor {
 public:
  FELocalizedTextAccessor(const char* name, int32_t setupKeyCode, const int32_t* ids, int32_t networkMode,
                          ChangeCallback onChange, RecordValueCallback recordValue);
  FELocalizedTextAccessor(const char* name, int32_t setupKeyCode, const int32_t* longIds, const int32_t* shortIds,
                          int32_t networkMode, ChangeCallback onChange, RecordValueCallback recordValue);
  const char* ItemText(int32_t index) override;
  const char* ItemShortText(int32_t index) override;
  // The long table's id at the index; 0 while unset.
  virtual int32_t GetStringId();

 protected:
  int32_t LongId(int32_t index) const;
  int32_t ShortId(int32_t index) const;

 private:
  std::vector<int32_t> long_, short_;
};

// A direction: the short texts of 411..413 are 416..418.
class FEDirectionAccessor : public FELocalizedTextAccessor {
 public:
  FEDirectionAccessor(const char* name, int32_t setupKeyCode, const int32_t* ids, int32_t networkMode);
  const char* ItemShortText(int32_t index) override;
};

// A list of owned texts; shows the default text (or "") while empty.
class FECharVectAccessor : public FEPositionableAccessor {
 public:
  // Saved texts longer than this are cut on load.
  static constexpr size_t kMaxLoadedText = 199;

  // maxCount 0: no limit.  defaultText and fixedFirst may be null; a fixed
  // first text is added and stays first.
  FECharVectAccessor(const char* name, int32_t setupKeyCode, bool noSave, bool canBeUnset, int32_t maxCount,
                     const char* defaultText, const char* fixedFirst);
  const char* ItemText(int32_t index) override;
  void Save(ByteWriter& out) override;
  bool Read(ByteReader& in, std::function<void()>* apply) override;
  virtual bool IsEmpty();
  // At the end, or at the front (after the fixed first text); past the
  // maximum count the entry at the other end goes (appending drops the
  // front, or the one after the fixed first text; inserting drops the last).
  void AddString(const char* text, bool atEnd);
  // Removes the first entry equal to entry index.
  void RemoveString(int32_t index);
  const std::vector<std::string>& GetStrings() const { return list_; }
  bool IsNoSave() const { return noSave_; }

 private:
  int32_t maxCount_;
  bool hasDefault_;
  std::string default_;
  bool hasFixedFirst_;
  bool noSave_;
  std::vector<std::string> list_;
};

// Profile base names: never saved but for the index; rows show the text
// from its second character (the first is the profile's picture digit).
class FESpecialUserListCharVectAccessor : public FECharVectAccessor {
 public:
  FESpecialUserListCharVectAccessor(const char* name, int32_t setupKeyCode, bool canBeUnset, int32_t maxCount,
                                    const char* defaultText, const char* fixedFirst);
  void DrawItem(int32_t index, FEFont* font, float x, float y, float width, float textX, uint32_t textColour,
                uint32_t rowColour) override;
};

// Where the display modes come from; the default asks the driver's list
// (GfxModes_*).
struct FEDisplayModeSource {
  int32_t (*count)();
  bool (*get)(int32_t index, int32_t* width, int32_t* height, int32_t* depth);
  bool (*usable)(int32_t index);
};
void FEDisplayModes_SetSource(const FEDisplayModeSource* source);  // null: the driver's
// Most modes the list takes.
constexpr int32_t kFEMaxDisplayModes = 256;

// The usable display modes as "%d x %d x %d"; writes WIDTH, HEIGHT and
// DEPTH (62, 63, 64) of the chosen mode.
class FEScreenResolutionAccessor : public FECharVectAccessor {
 public:
  explicit FEScreenResolutionAccessor(const char* name);
  void WriteSetupRecord(FEDataStreamCursor& cursor) override;
  int32_t GetSelectedWidth();
  int32_t GetSelectedHeight();

 private:
  std::vector<int32_t> widths_, heights_, depths_;
};

// A text of at most a maximum length, edited a character at a time.
class FEStringAccessor : public FEAccessor {
 public:
  // The account password's accessor: saved as an empty text, and it
  // writes no setup record (so it is never launched or shared).
  static constexpr const char* kPasswordName = "COMMS.PASSWORD";

  FEStringAccessor(const char* name, int32_t setupKeyCode, int32_t maxLength, int32_t networkMode,
                   bool fileNameSafe);
  void WriteSetupRecord(FEDataStreamCursor& cursor) override;
  // Shares the text (editing alone does not).
  void Reapply() override;
  const char* GetText() override { return text_.c_str(); }
  const char* GetField(const char*) override { return text_.c_str(); }
  void Save(ByteWriter& out) override;
  // Reads a text that ends inside the section; keeps at most MaxLength
  // characters and drops those InsertChar would refuse.
  bool Read(ByteReader& in, std::function<void()>* apply) override;

  virtual bool AppendText(const char* text);
  virtual void SetInt(int32_t n);
  // False, changing nothing, for "%", for what the file-name-safe set
  // refuses, when full, or for a position outside 0..Length.
  virtual bool InsertChar(char c, int32_t position);
  virtual bool AppendChar(char c);
  virtual bool DeleteChar(int32_t position);
  virtual bool DeleteLast();
  virtual int32_t MaxLength() { return maxLength_; }
  virtual int32_t Length() { return static_cast<int32_t>(text_.size()); }
  virtual void Clear() { text_.clear(); }
  // True for a character InsertChar refuses.
  bool Refuses(char c) const;

 private:
  std::string text_;
  int32_t maxLength_;
  bool fileNameSafe_;
};
