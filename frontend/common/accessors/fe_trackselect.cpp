/*
 * Holds the frontend's track choices and turns them into the settings of a race. The data area
 * creates a track, direction, laps and traffic accessor for each slot, the knockout's aliases, the
 * circuit choice and the record lists. Other functions find them again by registry name, so a name
 * must be changed everywhere at once. The choices live in the accessors' indices, and
 * Track_GetRaceSettings reads them by game type, while career events bring their own track and
 * settings. Accessors may be absent, so lookups are tested for null before use.
 */
#include "frontend/common/accessors/fe_trackselect.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "frontend/common/accessors/fe_caraccessor.h"
#include "frontend/common/accessors/fe_forwarding.h"
#include "frontend/common/app/fe_application.h"
#include "frontend/common/base/fe_draw.h"
#include "frontend/common/base/fe_strings.h"
#include "frontend/common/cars/fe_career.h"
#include "frontend/common/cars/fe_knockout.h"
#include "game/common/app/setup_keys.h"
#include "game/common/hud/hud_util.h"
#include "game/common/net/net_session.h"
#include "kiln/cmn/error.h"

namespace {

// Setup keys of slot 1.
constexpr int32_t kKeyTrackLocaleId0 = 12;
constexpr int32_t kKeyTrackDirection0 = 13;
constexpr int32_t kKeyTrackTraffic0 = 14;
constexpr int32_t kKeyTrackLaps0 = 15;
// FE string offsets of a track's names from its base N.
constexpr int32_t kShortName = 40, kFullName = 60;
// Laps index of the reset (two laps).
constexpr int32_t kResetLapsIndex = 1;
constexpr int32_t kRecordRows = kTrackBestTimes;

// Despite its name the value is compared with a track's stringBase, not with its id; see
// AppliedNetworkTrack.
int32_t DefaultAppliedTrackId() { return GameSetup_FrontendVars().trackLocaleId0; }
bool DefaultIsJoined() {
  NetSession* s = NetSession_Get();
  // The host is in the session too but races its own choice, so it does not count as joined.
  return s && s->joined.load() && !NetSession_IsHost();
}
// Either function in it may be null; the two defaults above then take its place.
TrackNetworkSource gNetwork;

// List() returns a reference, so a provider without a list needs an empty vector that outlives the
// call.
const std::vector<const TrackListEntry*>& NoTracks() {
  static const std::vector<const TrackListEntry*> none;
  return none;
}

template <class T>
T* Find(const char* name) {
  return AccessorRegistry_FindAs<T>(name);
}
template <class T>
T* FindSlot(const char* kind, int32_t slot) {
  // Slots count from 0 and names from 1: slot 0 with kind "Laps" is "Track1.Laps".
  const std::string name = "Track" + std::to_string(slot + 1) + "." + kind;
  return AccessorRegistry_FindAs<T>(name.c_str());
}

const TrackListEntry* Selected(FETrackAccessor* a) { return a ? a->GetSelectedTrack() : nullptr; }

// The track of knockout slot 0..6 ("Track<slot+1>.Track").
FETrackAccessor* KnockoutSlotTrack(int32_t slot) {
  if (slot < 0 || slot >= kTrackSlots) return nullptr;
  return FindSlot<FETrackAccessor>("Track", slot);
}

}  // namespace

void Track_SetNetworkSource(const TrackNetworkSource& source) { gNetwork = source; }

const std::vector<const TrackListEntry*>* Track_SingleRaceList() {
  const auto& l = TrackList_ModeList();
  return l.size() == 1 ? &l : nullptr;
}

const std::vector<const TrackListEntry*>* Track_CircuitList() { return &TrackList_CircuitList(); }

// ---- FETrackAccessor ------------------------------------------------------------

FETrackAccessor::FETrackAccessor(const char* name, int32_t setupKeyCode, FETrackListProvider list, Selection onSelect,
                                 void* argument)
    : FEPositionableAccessor(name, setupKeyCode, 0, kFEAccessorSharedHost, false, nullptr, nullptr),
      list_(list),
      onSelect_(onSelect),
      argument_(argument) {
  // The count comes from list_, so this runs in the body, after the members are set. The call
  // reaches this class's own Refresh, as virtual calls in a constructor do not go to a derived
  // class.
  Refresh();
  // With an argument the first track is reported to the callback at once; without one the callback
  // waits for the first SetIndex.
  if (argument_) {
    FEPositionableAccessor::SetIndex(0);
    if (onSelect_) onSelect_(0, argument_);
  }
}

const std::vector<const TrackListEntry*>& FETrackAccessor::List() const {
  const std::vector<const TrackListEntry*>* l = list_ ? list_() : nullptr;
  return l ? *l : NoTracks();
}

// An index out of range gives the first track and not null: with three tracks, index 7 reads entry
// 0. Null means the list is empty.
const TrackListEntry* FETrackAccessor::At(int32_t index) {
  const auto& l = List();
  if (l.empty()) return nullptr;
  // The list is fetched anew on each call and may have become shorter than the count of the last
  // Refresh, so both limits are tested.
  if (index < 0 || index >= GetCount() || static_cast<size_t>(index) >= l.size()) index = 0;
  return l[static_cast<size_t>(index)];
}

void FETrackAccessor::WriteSetupRecord(FEDataStreamCursor& cursor) {
  if (!HasSetupKey()) return;
  const TrackListEntry* t = GetSelectedTrack();
  // Sends the track's string-id base, the same number AppliedNetworkTrack looks for on a joined
  // machine. With an empty list no record is written.
  if (t) FEDataStream_WriteInt(cursor, GetSetupKeyCode(), t->stringBase);
}

void FETrackAccessor::Refresh() {
  SetCount(static_cast<int32_t>(std::min<size_t>(List().size(), INT32_MAX)));
}

void FETrackAccessor::SetIndex(int32_t index) {
  FEPositionableAccessor::SetIndex(index);
  // Reports GetIndex() and not the argument, so the callback sees the index the base class stored.
  if (onSelect_) onSelect_(GetIndex(), argument_);
}

const char* FETrackAccessor::ItemText(int32_t index) {
  const TrackListEntry* t = At(index);
  return t ? FEStrings_Get(t->stringBase) : nullptr;
}

const char* FETrackAccessor::ItemShortText(int32_t index) {
  const TrackListEntry* t = At(index);
  return t ? FEStrings_Get(t->stringBase + kShortName) : nullptr;
}

const char* FETrackAccessor::ItemFullName(int32_t index) {
  const TrackListEntry* t = At(index);
  return t ? FEStrings_Get(t->stringBase + kFullName) : nullptr;
}

// Not a plain getter: when the stored index no longer fits the list it selects track 0 through
// SetIndex, which also runs the selection callback.
const TrackListEntry* FETrackAccessor::GetSelectedTrack() {
  if (List().empty()) return nullptr;
  if (GetIndex() < 0 || GetIndex() >= GetCount() || static_cast<size_t>(GetIndex()) >= List().size()) SetIndex(0);
  return At(GetIndex());
}

int32_t FETrackAccessor::GetSelectedTrackId() {
  const TrackListEntry* t = GetSelectedTrack();
  // No track answers -1 here, while GetSelectedStringId answers 0.
  return t ? t->id : -1;
}

int32_t FETrackAccessor::GetSelectedStringId() {
  const TrackListEntry* t = GetSelectedTrack();
  return t ? t->stringBase : 0;
}

const char* FETrackAccessor::GetField(const char* keyword) {
  if (!keyword) return kTrackUnknownField;
  const TrackListEntry* t = GetSelectedTrack();
  if (std::strcmp(keyword, "DIFFICULTY") == 0) return t ? FEStrings_Get(kTrackDifficultyText + t->difficulty) : "";
  if (std::strcmp(keyword, "SHORT") == 0) return t ? FEStrings_Get(t->stringBase + kShortName) : "";
  if (std::strcmp(keyword, "RECORDTIME") == 0) {
    // Row 0 of the track's times is the one shown as its record; a track without times gives an
    // empty text.
    const TrackBestTime* times = t ? TrackRecords_GetTimes(t->id) : nullptr;
    if (!times) return "";
    char buf[32] = {};
    HudUtil_FormatTime(times[0].time, buf, false);
    // buf ends with this block, so the text is copied into the member and the returned pointer
    // holds until the next "RECORDTIME" call.
    recordTime_ = buf;
    return recordTime_.c_str();
  }
  return kTrackUnknownField;
}

// ---- Track records accessors ----------------------------------------------------

namespace {

// The track whose records are shown: by game type, the circuit choice, the
// knockout's current slot or slot 1.
FETrackAccessor* RecordsTrack() {
  const int32_t type = FEGame_GetGameType();
  if (type == 1) return Find<FETrackAccessor>("LoopedTrack.Track");
  if (type == kFEGameTypeKnockout) {
    auto* number = Find<FEKnockoutTrackNumberAccessor>("Knockout.TrackNumber");
    // The track number's index is the knockout slot being looked at, so the records follow the
    // player through the slots.
    return number ? number->SlotTrack(number->GetIndex()) : nullptr;
  }
  return Find<FETrackAccessor>("Track1.Track");
}

}  // namespace

FETrackRecordsAccessor::FETrackRecordsAccessor(const char* name)
    : FEPositionableAccessor(name, 0, kRecordRows, kFEAccessorLocal, false, nullptr, nullptr) {}

const char* FETrackRecordsAccessor::ItemText(int32_t index) {
  return FEStrings_Get(TrackRecords_GetStringIdBase(index));
}

void FETrackRecordsAccessor::DrawItem(int32_t index, FEFont* font, float, float y, float, float,
                                      uint32_t textColour, uint32_t) {
  // index addresses the times array directly below, so a row outside the table has to stop here.
  if (index < 0 || index >= kRecordRows) return;
  // The records screen's track selection is Track1's or the circuit choice's.
  FETrackAccessor* track = FEGame_GetGameType() == 1 ? Find<FETrackAccessor>("LoopedTrack.Track")
                                                     : Find<FETrackAccessor>("Track1.Track");
  const TrackListEntry* t = Selected(track);
  const TrackBestTime* times = t ? TrackRecords_GetTimes(t->id) : nullptr;
  if (!times) return;
  const TrackBestTime& b = times[index];
  // Takes over just the alpha, the top byte of the colour, so the black text fades along with the
  // list.
  const uint32_t black = FEColour_BlackAlpha(static_cast<int32_t>(textColour >> 24));
  const float player = static_cast<float>(FEApplication_GetControlX("ID_RECORDPLAYERPOS"));
  const float car = static_cast<float>(FEApplication_GetControlX("ID_RECORDCARPOS"));
  const float time = static_cast<float>(FEApplication_GetControlX("ID_RECORDTIMEPOS"));
  char place[8];
  std::snprintf(place, sizeof place, "%d", index + 1);
  HudUtil_FormatTime(b.time, time_, false);
  FEDraw_AddText(font, player - 10, y, kFEAlignLeft, black, place, 1, 1);
  // The driver and car names may fill their 20 and 18 characters without a terminator, so each is
  // copied up to its limit before it is drawn.
  FEDraw_AddText(font, player + 4, y, kFEAlignLeft, black, std::string(b.driver, strnlen(b.driver, 20)).c_str(), 1, 1);
  FEDraw_AddText(font, car + 4, y, kFEAlignLeft, black, std::string(b.car, strnlen(b.car, 18)).c_str(), 1, 1);
  FEDraw_AddText(font, time + 4, y, kFEAlignLeft, black, time_, 1, 1);
}

FETrackRecordsDescripAccessor::FETrackRecordsDescripAccessor(const char* name)
    : FEPositionableAccessor(name, 0, 1, kFEAccessorLocal, false, nullptr, nullptr) {}

// The single row shows the chosen track whatever index is asked for.
const char* FETrackRecordsDescripAccessor::ItemText(int32_t) {
  FETrackAccessor* t = RecordsTrack();
  return t ? t->ItemText(t->GetIndex()) : nullptr;
}

const char* FETrackRecordsDescripAccessor::GetField(const char* keyword) {
  if (!keyword || std::strcmp(keyword, "DIFFICULTY") != 0) return kTrackUnknownField;
  const TrackListEntry* t = Selected(RecordsTrack());
  return t ? FEStrings_Get(kTrackDifficultyText + t->difficulty) : "";
}

// ---- The track data area --------------------------------------------------------

namespace {

template <class T, class... Args>
T* Make(Args&&... args) {
  // Returns null when memory runs out instead of throwing, which is why later lookups by name can
  // come back empty.
  return new (std::nothrow) T(std::forward<Args>(args)...);
}

std::string SlotName(int32_t slot, const char* kind) { return "Track" + std::to_string(slot + 1) + "." + kind; }

class FEdaTrack : public FEDataArea {
 public:
  void CreateAccessors() override {
    // Clears an earlier set first, so creating the area twice does not leave two accessors under
    // one name.
    DestroyAccessors();
    FEKnockoutTrackNumberAccessor::Slots slots{};
    for (int32_t s = 0; s < kTrackSlots; ++s) {
      // Slot 0 alone carries a setup key; the others pass 0. Traffic is local in every slot,
      // whereas direction and laps of slot 0 are shared by the host.
      slots.traffics[s] = Keep(Make<FELocalizedTextAccessor>(SlotName(s, "Traffic").c_str(),
                                                             s == 0 ? kKeyTrackTraffic0 : 0, kTrackTrafficIds,
                                                             kFEAccessorLocal, nullptr, nullptr));
    }
    for (int32_t s = 0; s < kTrackSlots; ++s) {
      slots.directions[s] = Keep(Make<FEDirectionAccessor>(SlotName(s, "Direction").c_str(),
                                                           s == 0 ? kKeyTrackDirection0 : 0, kTrackDirectionIds,
                                                           s == 0 ? kFEAccessorSharedHost : kFEAccessorLocal));
    }
    for (int32_t s = 0; s < kTrackSlots; ++s) {
      slots.lapses[s] = Keep(Make<FELocalizedTextAccessor>(SlotName(s, "Laps").c_str(), s == 0 ? kKeyTrackLaps0 : 0,
                                                           kTrackLapsIds,
                                                           s == 0 ? kFEAccessorSharedHost : kFEAccessorLocal,
                                                           nullptr, nullptr));
    }
    for (int32_t s = 0; s < kTrackSlots; ++s) {
      // The shared-host flag is set inside FETrackAccessor for all slots, so here slot 0 differs
      // from the rest just by its setup key.
      slots.tracks[s] = Keep(Make<FETrackAccessor>(SlotName(s, "Track").c_str(), s == 0 ? kKeyTrackLocaleId0 : 0,
                                                   Track_SingleRaceList, nullptr, nullptr));
    }
    // The four aliases start without a target. They go into slots beside the real accessors and
    // must exist before the track number accessor, which is given that table.
    slots.track = Keep(Make<FEAliasedPositionableAccessor>("Knockout.Track", nullptr));
    slots.traffic = Keep(Make<FEAliasedPositionableAccessor>("Knockout.Traffic", nullptr));
    slots.direction = Keep(Make<FEAliasedPositionableAccessor>("Knockout.Direction", nullptr));
    slots.laps = Keep(Make<FEAliasedPositionableAccessor>("Knockout.Laps", nullptr));
    Keep(Make<FEKnockoutTrackNumberAccessor>("Knockout.TrackNumber", slots));
    Keep(Make<FETrackAccessor>("LoopedTrack.Track", 0, Track_CircuitList, nullptr, nullptr));
    Keep(Make<FETrackRecordsAccessor>("Track.Records"));
    Keep(Make<FETrackRecordsDescripAccessor>("Record.Track"));
    // Comes last because the reset looks accessors up by name and skips those it does not find.
    Track_ResetSelections();
  }
  void DestroyAccessors() override { DeleteKept(); }
};

}  // namespace

FEDataArea* FEdaTrack_Area() {
  static FEdaTrack area;
  return &area;
}

// ---- Selections and race settings -----------------------------------------------

void Track_ResetSelections() {
  for (int32_t s = 0; s < kTrackSlots; ++s) {
    // Looked up as the common base class; SetIndex is virtual there, so a track accessor still
    // runs its own version with the callback.
    if (auto* a = FindSlot<FEPositionableAccessor>("Traffic", s)) a->SetIndex(0);
    if (auto* a = FindSlot<FEPositionableAccessor>("Direction", s)) a->SetIndex(0);
    if (auto* a = FindSlot<FEPositionableAccessor>("Laps", s)) a->SetIndex(kResetLapsIndex);
    if (auto* a = FindSlot<FEPositionableAccessor>("Track", s)) a->SetIndex(0);
  }
  if (auto* a = Find<FEPositionableAccessor>("Knockout.TrackNumber")) a->SetIndex(0);
  if (auto* a = Find<FEPositionableAccessor>("LoopedTrack.Track")) a->SetIndex(0);
}

int32_t Track_GetSingleRaceCount() { return static_cast<int32_t>(TrackList_ModeList().size()); }

namespace {

// A null track counts as no circuit, so callers can pass a failed lookup straight in.
bool IsCircuit(const TrackListEntry* t) { return t && t->circuit == 1; }

// The track a joined machine races: the one whose string-id base the host sent.
const TrackListEntry* AppliedNetworkTrack() {
  // Picks the function first and then calls it: the installed one if there is one, otherwise the
  // default.
  const int32_t base = (gNetwork.appliedTrackId ? gNetwork.appliedTrackId : DefaultAppliedTrackId)();
  const auto& all = TrackList_All();
  for (const TrackListEntry* t : all) {
    if (t->stringBase == base) return t;
  }
  // An unknown base falls back to the first track of the full list; null is left for an empty
  // list.
  return all.empty() ? nullptr : all.front();
}

// Laps, direction and traffic of one slot's accessors.
void SlotSettings(int32_t slot, const TrackListEntry* track, bool withTraffic, TrackRaceSettings* out) {
  // Without traffic the field keeps what the caller put there, which in Track_GetRaceSettings is
  // the default value.
  if (withTraffic) {
    if (auto* traffic = FindSlot<FEPositionableAccessor>("Traffic", slot)) {
      // The factor counts half cars so the sum stays in integers and rounds down: at 2.5 cars a
      // step, index 1 gives 2, index 2 gives 5 and index 3 gives 7.
      out->trafficCars = std::max(traffic->GetIndex(), 0) * kTrackTrafficHalfCars / 2;
    }
  }
  auto* laps = FindSlot<FEPositionableAccessor>("Laps", slot);
  // Laps are index plus one, so index 1 is two laps. A track that is no circuit gets one lap
  // whatever the accessor says.
  out->laps = IsCircuit(track) && laps ? std::max(laps->GetIndex(), 0) + 1 : 1;
  if (auto* direction = FindSlot<FELocalizedTextAccessor>("Direction", slot)) {
    // The offset from the base string is a pair of bits: 0 is plain, 1 reverse, 2 mirrored, 3
    // both. Any other offset leaves the two flags alone.
    const int32_t meaning = direction->GetStringId() - kTrackDirectionBase;
    if (meaning >= 0 && meaning <= 3) {
      out->reverse = (meaning & 1) != 0;
      out->mirror = (meaning & 2) != 0;
    }
  }
}

}  // namespace

bool Track_IsCircuit(int32_t mode, int32_t slot) {
  switch (mode) {
    case 0: return IsCircuit(Selected(Find<FETrackAccessor>("Track1.Track")));
    case 1: return IsCircuit(Selected(Find<FETrackAccessor>("LoopedTrack.Track")));
    case kFEGameTypeKnockout: return IsCircuit(Selected(KnockoutSlotTrack(slot)));
    case kFEGameTypeNetwork:
      // A joined machine asks about the track the host applied, and everyone else about their own
      // slot 1.
      if ((gNetwork.isJoined ? gNetwork.isJoined : DefaultIsJoined)()) return IsCircuit(AppliedNetworkTrack());
      return IsCircuit(Selected(Find<FETrackAccessor>("Track1.Track")));
    default: return false;
  }
}

// By game type:
//   0, 1, 3   slot 1's track (1: the circuit choice), laps on a circuit,
//             direction; 0 and 1 also slot 1's traffic (index x 2.5)
//   2         a running knockout races slot stage + 1 as above; without
//             one, the track "Knockout.Track" points at
//   6, 7, 8   slot 1's track, 5 traffic cars
//   4, 5      the career event's track, laps and direction (none without
//             an event)
//   10, 11    the era event's track (the first track: no event record)
//   9         and others: no track (no mission records)
const TrackListEntry* Track_GetRaceSettings(int32_t gameType, TrackRaceSettings* out) {
  // A caller that wants just the track may pass null; the settings then go into this local and are
  // dropped.
  TrackRaceSettings local;
  TrackRaceSettings& s = out ? *out : local;
  // Starts from defaults so that nothing of an earlier race stays in fields a case does not set.
  s = TrackRaceSettings{};
  switch (gameType) {
    case 0:
    case 1:
    case kFEGameTypeNetwork: {
      const TrackListEntry* t = Selected(Find<FETrackAccessor>(gameType == 1 ? "LoopedTrack.Track" : "Track1.Track"));
      SlotSettings(0, t, gameType != kFEGameTypeNetwork, &s);
      return t;
    }
    case kFEGameTypeKnockout: {
      if (!Knockout_IsActive()) {
        auto* alias = Find<FEAliasedPositionableAccessor>("Knockout.Track");
        // The alias may point at nothing or at another kind of accessor; dynamic_cast gives null
        // for both, and Selected passes that on. Laps and direction keep their defaults on this
        // path.
        return Selected(alias ? dynamic_cast<FETrackAccessor*>(alias->GetTarget()) : nullptr);
      }
      const int32_t slot = Knockout_GetStage();
      // The stage serves directly as the slot, counted from 0, so it is checked against the slot
      // count before use.
      if (slot < 0 || slot >= kTrackSlots) {
        KILN_WARNING("Track_GetRaceSettings - knockout stage %d has no track slot", slot);
        return nullptr;
      }
      const TrackListEntry* t = Selected(KnockoutSlotTrack(slot));
      SlotSettings(slot, t, true, &s);
      return t;
    }
    case 6:
    case 7:
    case 8:
      s.trafficCars = kTrackTestDriveTraffic;
      return Selected(Find<FETrackAccessor>("Track1.Track"));
    case 4:
    case 5: {
      int16_t id = 0;
      // The event fills laps, reverse and mirror straight into the settings. The track comes back
      // as an id and is looked up by it, not by string base as for a joined machine.
      if (!Career_GetEventRace(&id, &s.laps, &s.reverse, &s.mirror)) return nullptr;
      return TrackList_FindById(id);
    }
    case 10:
    case 11: return TrackList_FindById(Career_GetEraEventId());
    default: return nullptr;
  }
}
