// tsan: voice chat between the session and the sound library's mixing thread.
// Voice chat on the sound library's stepped null device: playback waits for
// ten frames, refused frames are dropped, capture goes out five frames to a
// message, and Stop never deadlocks against a running mixer (the
// NetVoiceThreads suite runs under ThreadSanitizer).
#include <atomic>
#include <thread>

#include "game/common/app/setup_block.h"
#include "game/common/net/net_conn.h"
#include "game/common/net/net_session.h"
#include "game/common/net/net_voice.h"
#include "tests/sound/snd_fixture.h"

namespace {

VoiceChat::Message VoiceMessage(uint8_t seed) {
  VoiceChat::Message m{};
  m[0] = NETMSG_VOICE;
  for (size_t i = 2; i < m.size(); ++i) m[i] = uint8_t(seed + i * 5);
  return m;
}

class NetVoiceTest : public SndTest {
 protected:
  void SetUp() override {
    start();
    session.hasConnection.store(true);
    session.joined.store(true);
    session.localSlot.store(1);
  }
  void Give(VoiceChat& v, int messages) {
    for (int i = 0; i < messages; ++i) {
      const VoiceChat::Message m = VoiceMessage(uint8_t(i));
      v.ReceiveFrames(m.data(), int32_t(m.size()));
    }
  }
  NetSession session;
};

TEST_F(NetVoiceTest, PlaybackWaitsForTenFramesAndStopsWhenDrained) {
  VoiceChat v(&session);
  Give(v, 1);
  run(4);
  EXPECT_FALSE(v.Playing());  // five frames wait
  EXPECT_EQ(v.Queued(), 5);
  Give(v, 1);
  run(1);
  EXPECT_TRUE(v.Playing());  // the tenth starts playback at once
  EXPECT_EQ(v.Queued(), 0);
  EXPECT_EQ(v.Stored(), 10u);
  run(60);  // 0.2 s of speech and more
  EXPECT_FALSE(v.Playing());
  EXPECT_EQ(v.Stored(), 0u);  // each frame freed as it was played
  Give(v, 1);
  run(4);
  EXPECT_FALSE(v.Playing());  // the next burst waits for ten again
  // A message of another size is not voice.
  const VoiceChat::Message m = VoiceMessage(0);
  v.ReceiveFrames(m.data(), 71);
  EXPECT_EQ(v.Queued(), 5);
}

TEST_F(NetVoiceTest, FramesTheFullQueueRefusesAreDroppedAndNothingIsFreedTwice) {
  VoiceChat v(&session);
  Give(v, 6);  // 30 frames; the queue takes 19
  run(1);
  EXPECT_TRUE(v.Playing());
  EXPECT_EQ(v.Queued(), 0);
  EXPECT_EQ(v.Stored(), 19u);
  run(120);
  EXPECT_EQ(v.Stored(), 0u);
  EXPECT_FALSE(v.Playing());
}

TEST_F(NetVoiceTest, CapturedFramesGoFiveToAMessageWhileSeated) {
  VoiceChat v(&session);
  run(1);
  EXPECT_TRUE(v.Capturing());
  std::vector<int16_t> speech(160 * 8);
  for (size_t i = 0; i < speech.size(); ++i) speech[i] = int16_t((i * 37 % 200) * 40 - 4000);
  dev_->feed(speech.data(), 160 * 3);
  run(2);
  std::vector<VoiceChat::Message> out;
  v.TakeOutgoing(&out);
  EXPECT_TRUE(out.empty());  // three frames wait for two more
  dev_->feed(speech.data() + 160 * 3, 160 * 2);
  run(2);
  v.TakeOutgoing(&out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0][0], NETMSG_VOICE);
  EXPECT_EQ(out[0][1], 0);
  // Unseated: capture stops at the next tick.
  session.localSlot.store(-2);
  run(1);
  EXPECT_FALSE(v.Capturing());
}

TEST_F(NetVoiceTest, TheSessionSendsWholeMessagesAndPlaysReceivedOnes) {
  std::vector<std::vector<uint8_t>> wire;
  gGameSetup.voiceOverNet = 1;
  NetSession s;
  s.AttachClient(new CConClient(
      [](void* h, const uint8_t* d, int32_t n) {
        static_cast<std::vector<std::vector<uint8_t>>*>(h)->emplace_back(d, d + n);
        return 1;
      },
      &wire));
  gGameSetup.voiceOverNet = 0;
  ASSERT_NE(s.voice, nullptr);
  s.joined.store(true);
  s.localSlot.store(0);
  run(1);
  std::vector<int16_t> speech(160 * 5, 1000);
  dev_->feed(speech.data(), int32_t(speech.size()));
  run(2);
  s.TimerStep(1000);
  ASSERT_EQ(wire.size(), 1u);
  EXPECT_EQ(wire[0].size(), 72u);
  EXPECT_EQ(wire[0][0], 193);
  for (int i = 0; i < 2; ++i) {
    const VoiceChat::Message m = VoiceMessage(uint8_t(i));
    s.Dispatch(m.data(), int32_t(m.size()));
  }
  run(1);
  EXPECT_TRUE(s.voice->Playing());
  s.Disconnect();
  EXPECT_EQ(s.voice, nullptr);
}

// The mixer runs the record task and the release callback under the sound
// lock and takes the voice lock; Stop on another thread must not hold the
// voice lock across its sound calls.
class NetVoiceThreads : public NetVoiceTest {};

TEST_F(NetVoiceThreads, StopUnderARunningMixerNeverDeadlocks) {
  std::atomic<bool> done{false};
  std::thread mixer([&] {
    while (!done.load()) {
      SNDoutstep();
      dev_->step(64);
    }
  });
  std::vector<int16_t> speech(160 * 5, 500);
  for (int round = 0; round < 40; ++round) {
    VoiceChat v(&session);
    Give(v, 3);
    dev_->feed(speech.data(), int32_t(speech.size()));
    std::vector<VoiceChat::Message> out;
    for (int i = 0; i < 50 && !v.Playing(); ++i) std::this_thread::yield();
    v.TakeOutgoing(&out);
    v.Stop();
    EXPECT_EQ(v.Stored(), 0u);
  }
  done.store(true);
  mixer.join();
}

}  // namespace
