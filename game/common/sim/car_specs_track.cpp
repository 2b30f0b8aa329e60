// The AI spec's factors by track and model: the model groups, the car factor
// by track and the track speed factor with its speed segments.  The models
// are the codes of the model-code table (setup_keys.h); the rows are the
// game's tuning of its computer drivers per track.
#include <cstring>
#include <strings.h>

#include "game/common/app/setup_block.h"
#include "game/common/sim/car_specs.h"

namespace {

// Model codes, compared ignoring case.
const char* const kRaceClass[] = {"CVR1", "CVR2", "CVR3", "CVR4"};
const char* const kGroup1[] = {"CV10", "CV12", "CV14"};
const char* const kGroup1OnAlps[] = {"CVR1", "CVR2"};  // race models, on "alps" only
const char* const kGroup2[] = {"CV16", "CV18", "CV20", "CV22"};
const char* const kGroup3[] = {"CV24", "CV26", "CV28", "CV30"};
const char* const kGroup4[] = {"CV36", "CV38", "CV40", "CVR1", "CVR2", "CVR3", "CVR4"};
// These codes are in none of the group lists, so AISpecs_ModelGroup puts them in group 5; this
// list serves the car factor alone.
const char* const kTurbo[] = {"CVT10", "CVT12"};
const char* const kCurrent[] = {"CV36", "CV38", "CV40"};
const char* const kMonaco2Model = "CV34";

template <size_t N>
bool In(const char* model, const char* const (&list)[N]) {
  // A null model matches no list, so it ends up in group 5 with a car factor of 1.0.
  if (!model) return false;
  for (const char* m : list)
    if (strcasecmp(model, m) == 0) return true;
  return false;
}

// TRACK_NAME as text (the field may lack its terminator).
bool TrackIs(const char* name) {
  const size_t n = strlen(name);
  // The length test keeps the index of the terminator check inside the field. That check makes the
  // match a whole-name one: a track "monaco10" does not pass for "monaco1".
  return n < sizeof gGameSetup.trackName && strncasecmp(gGameSetup.trackName, name, n) == 0 &&
         gGameSetup.trackName[n] == '\0';
}

bool Reversed() { return gGameSetup.reverse != 0; }

// One row of the track speed table: the track, its direction, the segments
// it fills (up to five) and the factor per model group 1..5.
struct SpeedRow {
  const char* track;
  bool reversed;
  // Entries a row leaves out are zero, factor included, so segmentCount must match the entries
  // written; a larger count would copy factors of 0 over the neutral 1.0.
  AITrackSpeedSegment segments[5];
  int segmentCount;
  float byGroup[5];
};

// The first row matching track and direction wins. In the "monaco1" forward row two segments meet
// at node 525; as end nodes are excluded, that node gets neither factor.
const SpeedRow kSpeedRows[] = {
    {"monaco1", false,
     {{30, 70, 1.15f}, {90, 110, 1.2f}, {425, 525, 1.15f}, {525, 557, 1.13f}, {200, 300, 0.7f}},
     5, {1.175f, 1.22f, 1.275f, 1.325f, 1.5f}},
    {"monaco1", true, {}, 0, {1.15f, 1.2f, 1.25f, 1.3f, 1.45f}},
    {"monaco2", false, {}, 0, {1.15f, 1.2f, 1.25f, 1.3f, 1.45f}},
    {"monaco2", true, {}, 0, {1.15f, 1.2f, 1.25f, 1.3f, 1.45f}},
    {"monaco3", false, {}, 0, {1.1f, 1.15f, 1.2f, 1.25f, 1.4f}},
    {"monaco3", true, {}, 0, {1.1f, 1.15f, 1.2f, 1.25f, 1.4f}},
    {"monaco4", false, {}, 0, {1.1f, 1.15f, 1.2f, 1.25f, 1.4f}},
    {"monaco4", true, {}, 0, {1.1f, 1.15f, 1.2f, 1.25f, 1.4f}},
    {"monaco5", false, {}, 0, {1.1f, 1.15f, 1.2f, 1.25f, 1.4f}},
    {"monaco5", true, {}, 0, {1.1f, 1.15f, 1.2f, 1.25f, 1.4f}},
    {"alps", false, {}, 0, {1.05f, 1.1f, 1.15f, 1.2f, 1.3f}},
    {"alps", true, {}, 0, {1.05f, 1.1f, 1.15f, 1.2f, 1.3f}},
    {"autobahn", false, {}, 0, {1.0f, 1.05f, 1.1f, 1.1f, 1.2f}},
    {"autobahn", true, {}, 0, {1.0f, 1.05f, 1.1f, 1.1f, 1.2f}},
    {"canyon", false, {}, 0, {1.05f, 1.1f, 1.15f, 1.2f, 1.3f}},
    {"canyon", true, {}, 0, {1.05f, 1.1f, 1.15f, 1.2f, 1.3f}},
    {"castle", false, {}, 0, {1.1f, 1.15f, 1.2f, 1.25f, 1.4f}},
    {"castle", true, {}, 0, {1.1f, 1.15f, 1.2f, 1.25f, 1.4f}},
    {"coastal", false, {}, 0, {1.05f, 1.1f, 1.15f, 1.2f, 1.3f}},
    {"coastal", true, {}, 0, {1.05f, 1.1f, 1.15f, 1.2f, 1.3f}},
    {"farmland", false, {}, 0, {1.0f, 1.05f, 1.1f, 1.15f, 1.25f}},
    {"farmland", true, {}, 0, {1.0f, 1.05f, 1.1f, 1.15f, 1.25f}},
    {"foothills", false, {}, 0, {1.05f, 1.1f, 1.15f, 1.2f, 1.3f}},
    {"foothills", true, {}, 0, {1.05f, 1.1f, 1.15f, 1.2f, 1.3f}},
    {"forest", false, {}, 0, {1.05f, 1.1f, 1.15f, 1.2f, 1.3f}},
    {"forest", true, {}, 0, {1.05f, 1.1f, 1.15f, 1.2f, 1.3f}},
    {"industrial", false, {}, 0, {1.1f, 1.15f, 1.2f, 1.25f, 1.4f}},
    {"industrial", true, {}, 0, {1.1f, 1.15f, 1.2f, 1.25f, 1.4f}},
};

// Shared by the whole program, not kept per car. The entries depend on track and direction but not
// on the model, so loading several cars in one race refills the same values. Before the first
// AISpecs_TrackSpeedFactor call the factors are 0, not 1.0.
AITrackSpeedSegment gSegments[kAITrackSpeedSegments];
float gLaneDivisor = 12.0f;

}  // namespace

bool AISpecs_IsRaceClass(const char* model) { return In(model, kRaceClass); }

int AISpecs_ModelGroup(const char* model) {
  // Must precede the kGroup4 test, which also lists these two models: on "alps" CVR1 gets group 1
  // and the factor 1.05 instead of group 4 and 1.2.
  if (TrackIs("alps") && In(model, kGroup1OnAlps)) return 1;
  if (In(model, kGroup1)) return 1;
  if (In(model, kGroup2)) return 2;
  if (In(model, kGroup3)) return 3;
  if (In(model, kGroup4)) return 4;
  return 5;
}

// AISpecs_Load multiplies the result into aiSteerGain, so 1.0 leaves the spec's gain as it is and
// 0.8 takes a fifth off.
float AISpecs_CarTrackFactor(const char* model) {
  const bool race = AISpecs_IsRaceClass(model);
  if (TrackIs("castle")) {
    if (race) return 0.8f;
    if (In(model, kTurbo)) return 0.85f;
    if (In(model, kCurrent)) return 0.9f;
    return 1.0f;
  }
  if (TrackIs("monaco2")) {
    if (race) return 0.85f;
    if (model && strcasecmp(model, kMonaco2Model) == 0) return 0.925f;
    return 1.0f;
  }
  // The one case that raises the gain: turbo models on the reversed track.
  if (TrackIs("monaco3")) return Reversed() && In(model, kTurbo) ? 1.1f : 1.0f;
  // Autobahn counts in both directions, "monaco1" in reverse only.
  if (TrackIs("autobahn") || (TrackIs("monaco1") && Reversed())) return race ? 0.85f : 1.0f;
  return 1.0f;
}

float AISpecs_TrackSpeedFactor(const char* model) {
  // The reset comes before the search so that a track with no row, or a row with fewer segments,
  // keeps nothing from the previous track.
  for (AITrackSpeedSegment& s : gSegments) s = AITrackSpeedSegment{0, 0, 1.0f};
  gLaneDivisor = 12.0f;
  for (const SpeedRow& row : kSpeedRows) {
    if (!TrackIs(row.track) || row.reversed != Reversed()) continue;
    for (int i = 0; i < row.segmentCount && i < kAITrackSpeedSegments; ++i) gSegments[i] = row.segments[i];
    // Groups 1..5 index entries 0..4. CV12 on "monaco1" forward is in group 1 and gets 1.175; an
    // unlisted model gets 1.5.
    return row.byGroup[AISpecs_ModelGroup(model) - 1];
  }
  return 1.0f;
}

// Points at the shared array of kAITrackSpeedSegments entries; the pointer stays valid, but the
// next AISpecs_TrackSpeedFactor call rewrites what it shows.
const AITrackSpeedSegment* AISpecs_TrackSpeedSegments() { return gSegments; }
float AISpecs_LaneDivisor() { return gLaneDivisor; }
