// Accessors: the frontend's named values, and their registry.
//
// An accessor is a value the screens' controls show and edit.  It has a
// full name ("Game.GameType"), may be bound to a setup key code (the race
// launch then writes it as a setup record), is kept in the player's profile
// (the "accessor" section, AccessorRegistry_SaveSection / LoadSection) and
// may be shared with the other machines of a network game.
//
// The registry maps full names to accessors in byte order (a name that is a
// prefix of another comes first); every walk over all accessors goes in
// that order.  It holds pointers only: each accessor belongs to whoever
// made it, registers itself when constructed and leaves when destroyed.  A
// name already taken is registered with a number appended ("Track.Records",
// "Track.Records2", "Track.Records3"), which becomes the accessor's name.
//
// FEPositionableAccessor is the base of every accessor whose value is a
// position in a list of items: a count, a current index, and an unset state
// for those that may be unset.
//
// Sharing: while this machine has been admitted to a network game that has
// not ended, an accessor of network mode 1 sends its setup records to the
// game whenever its value is set; one of mode 2 does so only on the game's
// host.  The session is reached through FEAccessorSession, which tests
// replace.
//
// Main thread only; the session's state words are atomics that its receive
// thread writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "frontend/common/base/fe_datastream.h"
#include "kiln/cmn/bytes.h"

struct FEFont;

// Network modes.
constexpr int32_t kFEAccessorLocal = 0;
constexpr int32_t kFEAccessorSharedAll = 1;   // any machine of the game sends
constexpr int32_t kFEAccessorSharedHost = 2;  // only the game's host sends

// Pixels of one list row.
constexpr int32_t kFEAccessorRowHeight = 14;
// Words of the scratch stream a shared value is sent in (528 bytes).
constexpr size_t kFEAccessorShareWords = 132;

// What sharing needs of the network session.
struct FEAccessorSessionState {
  bool exists = false;     // there is a session
  bool connected = false;  // it has its own connection, not closing
  bool ended = false;      // the connection was lost or the game ended
  bool admitted = false;   // the game's state message said it was accepted
};

class FEAccessorSession {
 public:
  virtual ~FEAccessorSession() = default;
  virtual FEAccessorSessionState State() = 0;
  virtual bool IsHost() = 0;
  // A setup record stream ended by its 0 word.
  virtual void SendSetupStream(const uint32_t* words, size_t count) = 0;
};

// Null restores the program's network session (NetSession_Get).
void FEAccessor_SetSession(FEAccessorSession* session);
FEAccessorSession& FEAccessor_Session();

class FEAccessor {
 public:
  using ChangeCallback = void (*)(FEAccessor* accessor);

  // Registers the accessor (see the top of this file).
  FEAccessor(const char* name, int32_t setupKeyCode, int32_t networkMode, ChangeCallback onChange);
  virtual ~FEAccessor();
  FEAccessor(const FEAccessor&) = delete;
  FEAccessor& operator=(const FEAccessor&) = delete;

  // Appends the accessor's setup records; nothing here.
  virtual void WriteSetupRecord(FEDataStreamCursor& cursor);
  // Brings the value up to date with its source; nothing here.
  virtual void Refresh() {}
  // Applies the current value again (and shares it); nothing here.
  virtual void Reapply() {}
  // The display text of the current value.
  virtual const char* GetText() = 0;
  // A text chosen by a keyword; here the display text.
  virtual const char* GetField(const char* keyword);
  // A number chosen by a keyword; 0 here.
  virtual int32_t GetFieldNumber(const char* keyword);
  // The accessor's bytes in the profile section.
  virtual void Save(ByteWriter& out) = 0;
  // Reads them back without changing the accessor: on success `apply`
  // (left empty when there is nothing to set) sets what was read.  The
  // reader holds the section's entries only: false (reader failed) when the
  // bytes run out or a count does not fit in them.
  virtual bool Read(ByteReader& in, std::function<void()>* apply) = 0;
  // Read, then apply at once.
  bool Load(ByteReader& in);

  bool HasSetupKey() const { return setupKeyCode_ != 0; }
  int32_t GetSetupKeyCode() const { return setupKeyCode_; }
  const char* GetName() const { return name_.c_str(); }
  int32_t GetNetworkMode() const { return networkMode_; }
  // True when a value set now goes to the other machines of the game.
  bool ShouldShare() const;

 protected:
  // Writes the accessor's records into a scratch stream and, when it wrote
  // any, sends them to the game.  Callers check ShouldShare first.
  void SendRecords();
  ChangeCallback onChange_;

 private:
  std::string name_;
  int32_t setupKeyCode_;
  int32_t networkMode_;
};

class FEPositionableAccessor : public FEAccessor {
 public:
  // When set and answering true, the record carries *out instead of the index.
  using RecordValueCallback = bool (*)(FEPositionableAccessor* accessor, int32_t* out);

  // Index 0; starts unset when it can be unset.
  FEPositionableAccessor(const char* name, int32_t setupKeyCode, int32_t count, int32_t networkMode,
                         bool canBeUnset, ChangeCallback onChange, RecordValueCallback recordValue);

  // {code, value} or, for a per-car code, {code, local car, value}; the
  // value is the index (-1 while unset) or the record-value callback's.
  void WriteSetupRecord(FEDataStreamCursor& cursor) override;
  // SetIndex (GetIndex): an unset accessor with items becomes set at 0.
  void Reapply() override;
  // ItemText of the stored index ("" when it has none).
  const char* GetText() override;
  // "SHORT": the short text; "PERCENT": the position as a share of 100
  // (an unset list's is below 0); any other keyword answers itself.
  const char* GetField(const char* keyword) override;
  // The stored index (also while unset).
  void Save(ByteWriter& out) override;
  // Reads the index; applied, it is set (clamped, change callback, sharing).
  bool Read(ByteReader& in, std::function<void()>* apply) override;

  virtual int32_t GetCount();
  // -1 while unset.
  virtual int32_t GetIndex();
  // Clamps to 0..count-1; with count 0 an accessor that can be unset
  // becomes unset and nothing else happens.  Otherwise sets it, runs the
  // change callback (also when the index is the same) and shares it.
  virtual void SetIndex(int32_t index);
  // An item's text; null here and for an index without an item.
  virtual const char* ItemText(int32_t index);
  virtual const char* ItemShortText(int32_t index);
  virtual const char* ShortText();
  // One list row: the row rectangle, then the item's text at (x + textX,
  // y + 2).
  virtual void DrawItem(int32_t index, FEFont* font, float x, float y, float width, float textX,
                        uint32_t textColour, uint32_t rowColour);
  virtual void Unset();
  virtual bool CanBeUnset();
  virtual bool IsSet();
  virtual void StepBy(int32_t n);
  virtual void PrevWrap();
  virtual void NextWrap();
  virtual void Prev();
  virtual void Next();
  // Stores the count (at least 0); an index not below it becomes 0.
  virtual void SetCount(int32_t count);
  virtual int32_t ListHeight();
  virtual int32_t ItemHeight(int32_t index);

 protected:
  int32_t StoredIndex() const { return index_; }
  // The base SetIndex steps 3 and 4 for an index already checked.
  void StoreIndex(int32_t index);

 private:
  int32_t count_;
  int32_t index_ = 0;
  bool canBeUnset_;
  bool unset_;
  RecordValueCallback recordValue_;
  std::string percent_;
};

// The registry.  Create before the first accessor, destroy after the last.
void AccessorRegistry_Create();
void AccessorRegistry_Destroy();
// The accessor registered under exactly that name, or null.
FEAccessor* AccessorRegistry_Find(const char* name);
// The same, checked to be of kind T (null when it is another kind).
template <class T>
T* AccessorRegistry_FindAs(const char* name) {
  return dynamic_cast<T*>(AccessorRegistry_Find(name));
}
// Number of registered accessors.
size_t AccessorRegistry_Count();
// The registered accessors in name order.
std::vector<FEAccessor*> AccessorRegistry_InOrder();
// WriteSetupRecord of every accessor in name order; no end word.
void AccessorRegistry_WriteAllSetupRecords(FEDataStreamCursor& cursor);
// While admitted to a game that has not ended: Reapply of every accessor of
// mode 1, and of mode 2 on the host.
void AccessorRegistry_ReapplyShared();

// The profile's "accessor" section after its name: L (32-bit) and L bytes
// of entries, one per accessor in name order: its name, a NUL, its Save.
bool AccessorRegistry_SaveSection(ByteWriter& out);
// Reads L and the entries from the profile block the reader holds, and
// hands back in `apply` what sets them all, entry by entry; nothing changes
// before.  An entry under a name nobody has (compared whole) is skipped (a
// warning) and the bytes after it are read as the next name.  L of 0 or
// less applies nothing and leaves the reader after L.  Otherwise the reader
// ends at the entries' start + L, whether the entries were read whole or
// not.  Refused (false, reported, nothing to apply): L missing, L larger
// than what the block holds after it (the reader then ends at the block's
// end), an entry cut short or a count that does not fit in the section.
bool AccessorRegistry_ReadSection(ByteReader& in, std::function<void()>* apply);
// ReadSection, then the entries applied at once.
bool AccessorRegistry_LoadSection(ByteReader& in);
