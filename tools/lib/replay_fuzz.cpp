/*
 * Makes seed replays by feeding scripted controls to the replay callback, and plays a given image
 * back through the same callback. Both directions share the global replay image, mode and game
 * setup, so runs must not overlap. The cars live only for the call.
 */
#include "tools/lib/replay_fuzz.h"

#include "game/common/app/control_state.h"
#include "game/common/app/race_progress_car.h"
#include "game/common/app/replay.h"
#include "game/common/app/setup_block.h"
#include "game/common/sim/car.h"
#include "game/common/sim/car_objects.h"

namespace {

// The replay's two human cars, outside any race.
struct Humans {
  Car_tObj car[kReplayHumans] = {};
  Humans() {
    for (int32_t h = 0; h < kReplayHumans; ++h) {
      car[h].humanIndex = h;
      car[h].carNumber = h;
      car[h].kind = kCarHuman | kCarRacer;
      // This points into the global setup, so later changes there show through the car.
      car[h].setup = &gGameSetup.cars[h];
    }
  }
};

std::vector<uint8_t> Recorded(int32_t humans, int32_t frames, uint32_t seed) {
  GameSetup_ClearBlock();
  gCarLists = CarLists{};
  gGameSetup.replay = 0;
  Replay_Start();
  Replay_Restart();
  Humans cars;
  uint32_t s = seed;
  for (int32_t f = 0; f < frames; ++f) {
    for (int32_t h = 0; h < humans; ++h) {
      s = s * 1103515245u + 12345u;
      // The generator is seeded, so equal arguments give equal frames. The third value is 126 for
      // 30 frames of each 40, then 0: frame 70 gives 0.
      const ControlState c{uint8_t((s >> 8) & 0xFB), int8_t(s >> 16), uint8_t(f % 40 < 30 ? 126 : 0),
                           uint8_t((s >> 24) & 0x81)};
      cars.car[h].controlFrame = c.Pack();
      Replay_CarCallback(&cars.car[h]);
    }
  }
  Replay_Image().setup = gGameSetup;
  // Only the image's copy is marked; gGameSetup.replay keeps the 0 set above.
  Replay_Image().setup.replay = 2;
  Replay_Image().finalTick = frames * 2;
  return Replay_ImageBytes(Replay_Image());
}

}  // namespace

int REPLAY_fuzzfile(const uint8_t* data, size_t size) {
  ReplayImage& image = Replay_Image();
  // A refused image returns before the mode is touched, so only a played one needs the reset to
  // recording below.
  if (!Replay_ImageFromBytes(data, size, &image)) return 0;
  gCarLists = CarLists{};
  Replay_SetMode(kReplayPlaying);
  Replay_Restart();
  Humans cars;
  // Every block holds at least 14 bytes: the buffer ends the playback within
  // this many frames per car.
  const size_t limit = (kReplayBufferSize / 14 + 1) * kReplayBlockFrames + 1;
  for (size_t f = 0; f < limit && Replay_Mode() == kReplayPlaying; ++f)
    for (Car_tObj& c : cars.car) Replay_CarCallback(&c);
  Replay_SetMode(kReplayRecording);
  return 1;
}

std::vector<std::vector<uint8_t>> REPLAY_fileseeds() {
  return {Recorded(1, 200, 7), Recorded(2, 333, 11), Recorded(2, 8, 3)};
}
