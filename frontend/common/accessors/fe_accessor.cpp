/*
 * Keeps named values in a registry and passes a changed one to its callback and to the other
 * machines of a game. Stepping, wrapping, reapplying and loading a positionable accessor all end
 * in SetIndex, which clamps the index and hands it to StoreIndex; that stores it, runs the
 * callback and then shares through ShouldShare and SendRecords. SendRecords takes its words from
 * the virtual WriteSetupRecord, which the walk over the whole registry also calls. The registry
 * and the session pointer are state of the whole program, so the registry has to exist before an
 * accessor is constructed, or that accessor cannot be found by name.
 */
#include "frontend/common/accessors/fe_accessor.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "frontend/common/base/fe_draw.h"
#include "game/common/app/setup_keys.h"
#include "game/common/net/net_session.h"
#include "kiln/cmn/error.h"

namespace {

// The program's network session as sharing sees it.
class NetworkSession : public FEAccessorSession {
 public:
  FEAccessorSessionState State() override {
    FEAccessorSessionState st;
    NetSession* s = NetSession_Get();
    // With no session the defaults, all false, go back, and InSharedGame then turns sharing off.
    if (!s) return st;
    st.exists = true;
    st.connected = s->Connected();
    st.ended = s->dropped.load();
    st.admitted = s->joined.load();
    return st;
  }
  bool IsHost() override { return NetSession_IsHost(); }
  void SendSetupStream(const uint32_t* words, size_t count) override { NetSession_SendSetupStream(words, count); }
};

NetworkSession g_networkSession;
// Not owned, and not null either: FEAccessor_SetSession puts the built-in session back for a null,
// so the callers here use it unchecked. A replacement must outlive its use.
FEAccessorSession* g_session = &g_networkSession;

// std::string compares as unsigned bytes, a prefix first: the registry's order.
using Registry = std::map<std::string, FEAccessor*>;
std::unique_ptr<Registry> g_registry;

// Sharing needs the game: admitted, connected and not ended.
bool InSharedGame(const FEAccessorSessionState& st) {
  return st.exists && st.connected && !st.ended && st.admitted;
}

// Callers compute in 64 bits and narrow here, so a sum or product too large saturates instead of
// overflowing.
int32_t ClampToInt32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

}  // namespace

void FEAccessor_SetSession(FEAccessorSession* session) { g_session = session ? session : &g_networkSession; }
FEAccessorSession& FEAccessor_Session() { return *g_session; }

// ---- FEAccessor --------------------------------------------------------------

FEAccessor::FEAccessor(const char* name, int32_t setupKeyCode, int32_t networkMode, ChangeCallback onChange)
    : onChange_(onChange), name_(name ? name : ""), setupKeyCode_(setupKeyCode), networkMode_(networkMode) {
  if (!g_registry) {
    KILN_WARNING("FEAccessor - \"%s\" made without a registry; it is not registered", name_.c_str());
    return;
  }
  // Numbers are appended to the name as given, not to the last one tried: with "A" and "A2" taken
  // the next is "A3", not "A22".
  const std::string given = name_;
  for (int64_t n = 2; g_registry->count(name_) != 0; ++n) name_ = given + std::to_string(n);
  g_registry->emplace(name_, this);
}

FEAccessor::~FEAccessor() {
  if (!g_registry) return;
  // The pointer is compared as well as the name: after the registry has been created anew, the
  // name may belong to another accessor, whose entry must stay.
  auto it = g_registry->find(name_);
  if (it != g_registry->end() && it->second == this) g_registry->erase(it);
}

void FEAccessor::WriteSetupRecord(FEDataStreamCursor&) {}

const char* FEAccessor::GetField(const char*) { return GetText(); }

int32_t FEAccessor::GetFieldNumber(const char*) { return 0; }

bool FEAccessor::ShouldShare() const {
  // The mode is tested first, so a local accessor does not query the session at all.
  if (networkMode_ != kFEAccessorSharedAll && networkMode_ != kFEAccessorSharedHost) return false;
  if (!InSharedGame(g_session->State())) return false;
  return networkMode_ == kFEAccessorSharedAll || g_session->IsHost();
}

void FEAccessor::SendRecords() {
  std::vector<uint32_t> block;
  FEDataStreamCursor cursor = FEDataStreamCursor::AtStart(block, kFEAccessorShareWords);
  WriteSetupRecord(cursor);
  // Tested before Finish, while the position still shows whether a record was written. An accessor
  // without a setup key, or a per-car one without a local car, sends nothing.
  if (cursor.Position() == 0) return;
  cursor.Finish();
  g_session->SendSetupStream(block.data(), block.size());
}

// ---- FEPositionableAccessor --------------------------------------------------

FEPositionableAccessor::FEPositionableAccessor(const char* name, int32_t setupKeyCode, int32_t count,
                                               int32_t networkMode, bool canBeUnset, ChangeCallback onChange,
                                               RecordValueCallback recordValue)
    : FEAccessor(name, setupKeyCode, networkMode, onChange),
      count_(std::max(count, 0)),
      canBeUnset_(canBeUnset),
      unset_(canBeUnset),
      recordValue_(recordValue) {}

void FEPositionableAccessor::WriteSetupRecord(FEDataStreamCursor& cursor) {
  if (!HasSetupKey()) return;
  int32_t value = GetIndex();
  int32_t chosen = 0;
  // The callback's number counts only when it answers true; otherwise the index stays, -1 while
  // unset.
  if (recordValue_ && recordValue_(this, &chosen)) value = chosen;
  const int32_t code = GetSetupKeyCode();
  if (GameSetup_RecordHasCarIndex(code)) {
    const int32_t car = FEComms_GetLocalCarIndex();
    if (car >= 0) FEDataStream_WriteCarInt(cursor, code, car, value);
  } else {
    FEDataStream_WriteInt(cursor, code, value);
  }
}

void FEPositionableAccessor::Reapply() { SetIndex(GetIndex()); }

const char* FEPositionableAccessor::GetText() {
  const char* t = ItemText(index_);
  return t ? t : "";
}

const char* FEPositionableAccessor::GetField(const char* keyword) {
  if (!keyword) return "";
  if (std::strcmp(keyword, "SHORT") == 0) {
    const char* t = ItemShortText(GetIndex());
    return t ? t : "";
  }
  if (std::strcmp(keyword, "PERCENT") == 0) {
    const int64_t count = GetCount();
    // With 5 items, index 2 gives 200 / 4 = 50 and unset gives -100 / 4 = -25. A list of one item
    // or none skips the division, which would be by zero for one, and answers 100.
    int64_t percent = 100;
    // At most 100; an unset list (index -1) answers its negative share.
    if (count > 1) percent = std::min<int64_t>(int64_t(GetIndex()) * 100 / (count - 1), 100);
    // Kept in a member so that the returned pointer outlives the call; the next "PERCENT" query
    // overwrites it.
    percent_ = std::to_string(percent);
    return percent_.c_str();
  }
  return keyword;
}

bool FEAccessor::Load(ByteReader& in) {
  std::function<void()> apply;
  if (!Read(in, &apply)) return false;
  // Read may succeed with nothing to set, and calling an empty std::function throws.
  if (apply) apply();
  return true;
}

void FEPositionableAccessor::Save(ByteWriter& out) { out.i32(index_); }

// The stored function holds a bare pointer to this accessor, so it must run while the accessor is
// alive. The index is clamped when applied, against the count of that moment.
bool FEPositionableAccessor::Read(ByteReader& in, std::function<void()>* apply) {
  const int32_t index = in.i32();
  if (!in.ok()) return false;
  *apply = [this, index] { SetIndex(index); };
  return true;
}

int32_t FEPositionableAccessor::GetCount() { return count_; }

int32_t FEPositionableAccessor::GetIndex() { return unset_ ? -1 : index_; }

void FEPositionableAccessor::SetIndex(int32_t index) {
  const int32_t count = GetCount();
  // The upper bound goes first, so a count of 0 gives min(index, -1) and then 0, not -1.
  index = std::max(std::min(index, count - 1), 0);
  if (count == 0 && CanBeUnset()) {
    Unset();
    return;
  }
  StoreIndex(index);
}

void FEPositionableAccessor::StoreIndex(int32_t index) {
  // Set before the callback, so that it sees the new value through GetIndex. Records are built
  // after it and carry whatever value it leaves.
  unset_ = false;
  index_ = index;
  if (onChange_) onChange_(this);
  if (ShouldShare()) SendRecords();
}

const char* FEPositionableAccessor::ItemText(int32_t) { return nullptr; }

const char* FEPositionableAccessor::ItemShortText(int32_t index) { return ItemText(index); }

const char* FEPositionableAccessor::ShortText() { return ItemShortText(index_); }

void FEPositionableAccessor::DrawItem(int32_t index, FEFont* font, float x, float y, float width, float textX,
                                      uint32_t textColour, uint32_t rowColour) {
  FEDraw_AddRect(x, y, width, static_cast<float>(ItemHeight(index)), rowColour);
  const char* text = ItemText(index);
  if (text) FEDraw_AddText(font, x + textX, y + 2, kFEAlignLeft, textColour, text, 1.0f, 1.0f);
}

void FEPositionableAccessor::Unset() { unset_ = true; }

bool FEPositionableAccessor::CanBeUnset() { return canBeUnset_; }

bool FEPositionableAccessor::IsSet() { return !unset_; }

// From unset, a step of 1 gives -1 + 1 = 0, the first item; large steps stop at the ends of the
// list.
void FEPositionableAccessor::StepBy(int32_t n) { SetIndex(ClampToInt32(int64_t(GetIndex()) + n)); }

void FEPositionableAccessor::PrevWrap() {
  if (GetIndex() != 0)
    Prev();
  else
    SetIndex(GetCount() - 1);
}

void FEPositionableAccessor::NextWrap() {
  if (int64_t(GetIndex()) + 1 == GetCount())
    SetIndex(0);
  else
    Next();
}

void FEPositionableAccessor::Prev() { StepBy(-1); }

void FEPositionableAccessor::Next() { StepBy(1); }

void FEPositionableAccessor::SetCount(int32_t count) {
  count_ = std::max(count, 0);
  // Changed directly, without callback or sharing: cutting 5 items to 3 with index 4 stored
  // quietly selects item 0. The unset state is left alone.
  if (index_ >= count_) index_ = 0;
}

int32_t FEPositionableAccessor::ListHeight() {
  return ClampToInt32(int64_t(GetCount()) * kFEAccessorRowHeight);
}

int32_t FEPositionableAccessor::ItemHeight(int32_t) { return kFEAccessorRowHeight; }

// ---- Registry ------------------------------------------------------------------

void AccessorRegistry_Create() {
  if (g_registry) {
    KILN_WARNING("AccessorRegistry_Create - the registry exists; its %zu entries are dropped", g_registry->size());
  }
  g_registry = std::make_unique<Registry>();
}

void AccessorRegistry_Destroy() { g_registry.reset(); }

FEAccessor* AccessorRegistry_Find(const char* name) {
  // Looking up a null would build a std::string from it, which is undefined.
  if (!g_registry || !name) return nullptr;
  auto it = g_registry->find(name);
  return it == g_registry->end() ? nullptr : it->second;
}

size_t AccessorRegistry_Count() { return g_registry ? g_registry->size() : 0; }

// Returns a copy of the pointers, so accessors registered during a walk do not disturb it and are
// not visited. None may be destroyed during one, as its pointer would still be in the list.
std::vector<FEAccessor*> AccessorRegistry_InOrder() {
  std::vector<FEAccessor*> out;
  if (!g_registry) return out;
  out.reserve(g_registry->size());
  for (const auto& entry : *g_registry) out.push_back(entry.second);
  return out;
}

void AccessorRegistry_WriteAllSetupRecords(FEDataStreamCursor& cursor) {
  for (FEAccessor* a : AccessorRegistry_InOrder()) a->WriteSetupRecord(cursor);
}

void AccessorRegistry_ReapplyShared() {
  if (!InSharedGame(g_session->State())) return;
  for (FEAccessor* a : AccessorRegistry_InOrder()) {
    const int32_t mode = a->GetNetworkMode();
    // For a positionable accessor Reapply goes through SetIndex, so its change callback runs here
    // too, even though the index is the same.
    if (mode == kFEAccessorSharedAll || (mode == kFEAccessorSharedHost && g_session->IsHost())) a->Reapply();
  }
}
