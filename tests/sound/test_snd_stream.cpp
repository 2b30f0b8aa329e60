// Sound streams over KILN streams, stepped on the null device.
#include <cstring>

#include "kiln/cmn/stream.h"
#include "tests/sound/snd_fixture.h"
#include "tools/lib/snd_stream_writer.h"

namespace {

using tools::StreamHeaderSpec;
using tools::StreamWriter;

// Numbers the samples in interleaved order from `base`, so a sample's value tells its place: in
// stereo with base 0, frame 5 holds 10 and 11.
std::vector<int16_t> ramp(int32_t frames, int32_t channels, int16_t base = 0) {
  std::vector<int16_t> v(static_cast<size_t>(frames * channels));
  for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<int16_t>(base + static_cast<int16_t>(i));
  return v;
}

// One request of `chunks` data chunks of `frames` frames each.
std::vector<uint8_t> request(int32_t channels, int32_t chunks, int32_t frames, int32_t rate = 22050) {
  StreamWriter w;
  StreamHeaderSpec h;
  h.channels = channels;
  h.rate = rate;
  // The header promises exactly the frames the chunks carry, so such a request ends without a
  // warning about missing data.
  h.total = chunks * frames;
  w.header(h);
  // Chunk c counts up from c * 1000, which keeps the chunks distinguishable.
  for (int32_t c = 0; c < chunks; ++c) w.pcm(ramp(frames, channels, static_cast<int16_t>(c * 1000)), channels);
  w.end();
  return w.bytes();
}

// Owns the memory that the streams and their requests point into, so it lasts for the whole test
// body. Tests move time on by hand: sndstreamservice() takes chunks from the stream into the sound
// queue, and run() mixes.
class SndStreamTest : public SndTest {
 protected:
  // Reuses mem_, so a test can have only one stream from here open at a time; opening another
  // needs the earlier one shut down first.
  int32_t open(int32_t requests = 4, int32_t entries = 8) {
    mem_.assign(static_cast<size_t>(SNDstreamtotalsize(requests, entries)) + 65536 + 16, 0);
    void* m = align(mem_.data());
    SNDPLAYPARAMS p;
    SNDparamsinit(&p);
    return SNDstreamopenown(&p, requests, entries, m, static_cast<int32_t>(mem_.size() - 16));
  }
  // Rounds up to 16 bytes, moving the pointer by at most 15; callers therefore allocate 16 bytes
  // more than they hand over.
  static void* align(uint8_t* p) {
    return reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(p) + 15) & ~uintptr_t{15});
  }
  int32_t queue(int32_t s, const std::vector<uint8_t>& bytes, int32_t prebuffer = 0) {
    // The stream gets a pointer into the stored copy. When blobs_ grows, the inner vectors are
    // moved and keep their buffers, so pointers given for earlier requests stay valid.
    blobs_.push_back(bytes);
    return SNDstreamqueue(s, prebuffer, blobs_.back().data(), static_cast<int64_t>(blobs_.back().size()), 1);
  }
  // Runs the service and the mixer until the stream has no request left.
  void playout(int32_t s, int32_t limit = 400) {
    // Reaching the limit returns quietly, so a test that depends on the stream being empty has to
    // check q[0] itself.
    uint32_t q[3];
    for (int32_t i = 0; i < limit; ++i) {
      sndstreamservice();
      run(1);
      SNDstreamqueued(s, q);
      if (q[0] == 0) return;
    }
  }
  std::vector<uint8_t> mem_;
  std::vector<std::vector<uint8_t>> blobs_;
};

// Looks straight into the library's queue table, for state that the public calls don't give. The
// tests use index 0, the queue of the one stream they open.
SNDQUEUE* queueof(int32_t index) { return sndlib().queues[index]; }

TEST_F(SndStreamTest, TwoRequestsOfOneFormatPlayOnOneVoice) {
  start();
  const int32_t s = open();
  ASSERT_GE(s, 0);
  const int32_t a = queue(s, request(1, 3, 512));
  const int32_t b = queue(s, request(1, 2, 512));
  ASSERT_GE(a, 0);
  // Handles of successive requests are 256 apart, which leaves their low byte the same.
  EXPECT_EQ(b, a + 256);
  sndstreamservice();   // header: the voice starts
  sndstreamservice();   // data
  uint32_t st[4];
  ASSERT_EQ(SNDstreamstatus(a, st), 0);
  EXPECT_EQ(st[0], 2u);
  // All three chunks are queued by the second service call: 1536 frames at 22050 Hz, cut to 69 ms.
  EXPECT_EQ(st[2], 1536u * 1000 / 22050);
  ASSERT_EQ(SNDstreamstatus(b, st), 0);
  EXPECT_EQ(st[0], 0u);   // nothing of it queued yet
  int32_t voices = 0, last = -1;
  for (int32_t i = 0; i < 400; ++i) {
    sndstreamservice();
    const int32_t q = 0;
    const int32_t h = queueof(q)->handle;
    // Counts each change to another valid handle. A new voice for the second request would make
    // the count 2.
    if (h >= 0 && h != last) {
      ++voices;
      last = h;
    }
    run(1);
    uint32_t qd[3];
    SNDstreamqueued(s, qd);
    if (qd[0] == 0) break;
  }
  EXPECT_EQ(voices, 1);
  EXPECT_EQ(SNDstreamstatus(a, st), 0);
  EXPECT_EQ(st[0], 3u);
  EXPECT_EQ(SNDstreamstatus(b, st), 0);
  EXPECT_EQ(st[0], 3u);
  EXPECT_EQ(SNDstreamclose(s), 0);
  // Closing the stream ends its request handles too: the one that just answered "finished" is now
  // refused.
  EXPECT_EQ(SNDstreamstatus(a, st), SND_ERR_HANDLE);
}

// A request whose data ends before the frames its header gives ends at the
// data's end, with a warning; so does one with a header and no data at all.
// The request queued behind them plays in full.
TEST_F(SndStreamTest, ARequestEndsWhereItsDataEnds) {
  start();
  const int32_t s = open();
  ASSERT_GE(s, 0);
  // Sets the header's frame total apart from the data written, which request() keeps equal.
  auto promising = [](uint32_t total, int32_t chunks) {
    StreamWriter w;
    StreamHeaderSpec h;
    h.channels = 1;
    h.rate = 22050;
    h.total = total;
    w.header(h);
    for (int32_t c = 0; c < chunks; ++c) w.pcm(ramp(512, 1), 1);
    w.end();
    return w.bytes();
  };
  // The exact count at the end needs a list free of earlier warnings.
  testing_support::clear_warnings();
  // Promises 10240 frames and brings one chunk of 512; the next promises 1000 and brings none.
  const int32_t a = queue(s, promising(20 * 512, 1));
  const int32_t b = queue(s, promising(1000, 0));
  const int32_t c = queue(s, request(1, 2, 512));
  ASSERT_GE(c, 0);
  playout(s);
  uint32_t q[3];
  SNDstreamqueued(s, q);
  EXPECT_EQ(q[0], 0u);
  uint32_t st[4];
  for (int32_t id : {a, b, c}) {
    ASSERT_EQ(SNDstreamstatus(id, st), 0);
    EXPECT_EQ(st[0], 3u) << id;
  }
  EXPECT_TRUE(testing_support::warning_contains("ends after 512 of the 10240 frames"));
  EXPECT_TRUE(testing_support::warning_contains("ends after 0 of the 1000 frames"));
  // One for each short request; the complete third one must add none.
  EXPECT_EQ(testing_support::warnings().size(), 2u);
}

// The second request is stereo after a mono one. A voice has one format, so the switch must wait
// until the mono data has been played, and then take a new voice.
TEST_F(SndStreamTest, FormatChangeWaitsForTheQueueToDrain) {
  start();
  const int32_t s = open();
  queue(s, request(1, 2, 256));
  queue(s, request(2, 2, 256));
  sndstreamservice();
  // Kept to show at the end that the stereo request did not reuse this voice.
  const int32_t first = queueof(0)->handle;
  ASSERT_GE(first, 0);
  sndstreamservice();   // data of the first and its end; the second header
  sndstreamservice();
  // The stereo header may have been read by now, but mono data is still pending and nothing has
  // been mixed, so the queue must keep its old format.
  EXPECT_EQ(queueof(0)->format.channels, 1);
  EXPECT_GT(SNDqueuepending(0), 0);
  playout(s);
  EXPECT_EQ(queueof(0)->format.channels, 2);
  EXPECT_NE(queueof(0)->handle, first);
}

TEST_F(SndStreamTest, NegativePrebufferHoldsTheRequestUntilStopped) {
  start();
  const int32_t s = open();
  // With -1 no amount of data releases the request; 20 rounds of service and mixing leave it
  // waiting.
  const int32_t a = queue(s, request(1, 2, 256), -1);
  for (int32_t i = 0; i < 20; ++i) {
    sndstreamservice();
    run(1);
  }
  uint32_t st[4];
  SNDstreamstatus(a, st);
  EXPECT_EQ(st[0], 0u);   // the header set its rate; no data went in
  EXPECT_EQ(SNDqueuepending(0), 0);
  EXPECT_EQ(SNDstreamstop(s), 0);
  SNDstreamstatus(a, st);
  // Stopping finishes a request even though none of its data was ever queued.
  EXPECT_EQ(st[0], 3u);
}

TEST_F(SndStreamTest, StatusCountsMillisecondsOfTheCurrentRate) {
  start();
  const int32_t s = open();
  const int32_t a = queue(s, request(1, 4, 1000, 11025));
  sndstreamservice();
  sndstreamservice();
  uint32_t st[4];
  ASSERT_EQ(SNDstreamstatus(a, st), 0);
  EXPECT_EQ(st[0], 2u);
  EXPECT_EQ(st[1], 0u);
  // 4000 frames at 11025 Hz are 362.8 ms, cut to 362. Nothing has been mixed yet, so the time
  // still queued equals the total.
  EXPECT_EQ(st[2], 4000u * 1000 / 11025);
  EXPECT_EQ(st[3], 4000u * 1000 / 11025);
  run(8);
  sndstreamservice();
  ASSERT_EQ(SNDstreamstatus(a, st), 0);
  EXPECT_GT(st[1], 0u);
  // Played and queued time are each cut to whole milliseconds, so their sum may miss 362 by one
  // either way.
  EXPECT_LE(st[1] + st[2], 4000u * 1000 / 11025 + 1);
  EXPECT_GE(st[1] + st[2], 4000u * 1000 / 11025 - 1);
}

// The same ramp is sent in both chunk layouts, and both must reach the queue as one separate block
// per channel.
TEST_F(SndStreamTest, InterleavedAndSplitChunksGiveChannelBlocks) {
  for (bool split : {false, true}) {
    SCOPED_TRACE(split);
    start();
    const int32_t s = open();
    StreamWriter w;
    StreamHeaderSpec h;
    h.channels = 2;
    h.total = 100;
    h.split = split;
    h.code = 0;
    w.header(h);
    w.pcm(ramp(100, 2), 2, split);
    w.end();
    queue(s, w.bytes());
    sndstreamservice();
    sndstreamservice();
    SNDQUEUE* q = queueof(0);
    ASSERT_EQ(q->available[0].load(), 1);
    const SNDQUEUEENTRY& e = q->entries[0];
    EXPECT_EQ(e.length, 100);
    // Bytes are counted per channel: 100 frames of 2 bytes, not the 400 of the whole chunk.
    EXPECT_EQ(e.bytes, 200);
    for (int32_t i = 0; i < 100; ++i) {
      int16_t l, r;
      std::memcpy(&l, e.data[0] + 2 * i, 2);
      std::memcpy(&r, e.data[1] + 2 * i, 2);
      // Frame i of the stereo ramp is 2i on the left and 2i + 1 on the right.
      ASSERT_EQ(l, 2 * i);
      ASSERT_EQ(r, 2 * i + 1);
    }
    // Splitting an interleaved chunk puts the right block directly behind the left one. For the
    // split layout only the contents are checked.
    if (!split) {
      EXPECT_EQ(e.data[1], e.data[0] + 200);
    }
    // Each pass starts the library again, so that queue 0 and its first entry are fresh.
    SNDshutdown();
  }
}

TEST_F(SndStreamTest, InterleavedStereoAdpcmSplitsIntoTwoBlocks) {
  start();
  const int32_t s = open();
  StreamWriter w;
  StreamHeaderSpec h;
  h.channels = 2;
  h.compression = 7;
  h.total = 28;
  w.header(h);
  // Two heads, then 30 bytes each holding a nibble of both channels.
  std::vector<uint8_t> p = {1, 2, 3, 4, 5, 6, 7, 8};
  // The high nibble counts up for the left channel and the low one counts down for the right, so a
  // swapped channel or nibble shows.
  for (int i = 0; i < 30; ++i) p.push_back(static_cast<uint8_t>((i & 15) << 4 | (15 - (i & 15))));
  w.data(28, p);
  w.end();
  queue(s, w.bytes());
  sndstreamservice();
  sndstreamservice();
  const SNDQUEUEENTRY& e = queueof(0)->entries[0];
  // Each channel gets its 4-byte head and 30 nibbles packed two to a byte: 4 + 15 = 19.
  ASSERT_EQ(e.bytes, 19);
  ASSERT_EQ(e.data[1], e.data[0] + 19);
  const uint8_t head0[4] = {1, 2, 3, 4}, head1[4] = {5, 6, 7, 8};
  EXPECT_EQ(std::memcmp(e.data[0], head0, 4), 0);
  EXPECT_EQ(std::memcmp(e.data[1], head1, 4), 0);
  // Two input bytes make one output byte per channel, the earlier nibble on top. For k = 3, inputs
  // 6 and 7 give 0x67 on the left and 0x98 on the right.
  for (int k = 0; k < 15; ++k) {
    const int a = 2 * k, b = 2 * k + 1;
    ASSERT_EQ(e.data[0][4 + k], ((a & 15) << 4) | (b & 15)) << k;
    ASSERT_EQ(e.data[1][4 + k], ((15 - (a & 15)) << 4) | (15 - (b & 15))) << k;
  }
}

// A chunk whose count or offsets don't fit its payload must be dropped with an error, while the
// good chunk behind it still plays and the request still ends.
TEST_F(SndStreamTest, HostileDataChunksAreRefusedAndReleased) {
  struct Case {
    const char* name;
    bool split;
    std::vector<uint8_t> payload;   // after the frame count
    uint32_t frames;
  };
  // Two little-endian channel offsets, 0 and 0xFFFFFFF0, then 4 bytes of samples; the second
  // offset points far outside the chunk.
  std::vector<uint8_t> offsets = {0, 0, 0, 0, 0xF0, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4};
  const std::vector<Case> cases = {
      {"frames past the chunk", false, std::vector<uint8_t>(40), 11},
      {"huge frame count", false, std::vector<uint8_t>(40), 0xFFFFFFF0u},
      {"offset past the chunk", true, offsets, 1},
      {"offset table cut", true, {0, 0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start();
    const int32_t s = open();
    StreamWriter w;
    StreamHeaderSpec h;
    h.channels = 2;
    h.total = 10;
    h.split = c.split;
    w.header(h);
    w.data(c.frames, c.payload);
    // A valid chunk of 10 frames follows, enough for the header's total.
    w.pcm(ramp(10, 2), 2, c.split);
    w.end();
    queue(s, w.bytes());
    testing_support::clear_errors();
    sndstreamservice();
    sndstreamservice();
    EXPECT_TRUE(testing_support::error_contains("SNDstream - DATA CHUNK REFUSED"));
    EXPECT_EQ(queueof(0)->available[0].load(), 1);   // only the good chunk
    playout(s);
    uint32_t qd[3];
    SNDstreamqueued(s, qd);
    EXPECT_EQ(qd[0], 0u);
    SNDshutdown();
  }
}

TEST_F(SndStreamTest, SeventeenthStreamIsRefused) {
  // Seventeen streams need more room than the default start gives, hence the larger arena.
  start(SndConfig{}, nullptr, 1 << 20);
  std::vector<std::vector<uint8_t>> blocks;
  SNDPLAYPARAMS p;
  SNDparamsinit(&p);
  for (int32_t i = 0; i < 17; ++i) {
    // Every stream needs its own block, alive until shutdown. Growing the outer vector moves the
    // blocks without moving their bytes.
    blocks.emplace_back(static_cast<size_t>(SNDstreamtotalsize(2, 4)) + 32768 + 16);
    const int32_t r = SNDstreamopenown(&p, 2, 4, align(blocks.back().data()),
                                       static_cast<int32_t>(blocks.back().size() - 16));
    if (i < 16) {
      // Indexes are handed out in order from 0; with 16 open, the next attempt gets an error
      // instead of an index.
      EXPECT_EQ(r, i);
    } else {
      EXPECT_EQ(r, SND_ERR_NOVOICE);
    }
  }
  // Shutting down closes them all.
  EXPECT_GE(SNDshutdown(), 0);
  EXPECT_EQ(SNDstreamclose(0), SND_ERR_NOTRUNNING);
}

TEST_F(SndStreamTest, MovieAudioTapPlaysThroughAttach) {
  start();
  // A movie-like file: video chunks to tap 1, the sound stream's chunks to tap 2.
  StreamWriter w;
  const uint32_t video = tools::stream_tag("VIDl");
  StreamHeaderSpec h;
  h.total = 600;
  w.header(h);
  for (int32_t i = 0; i < 3; ++i) {
    w.chunk(video, std::vector<uint8_t>(100, static_cast<uint8_t>(i)));
    w.pcm(ramp(200, 1), 1);
  }
  w.end();
  std::vector<uint8_t> block(STREAM_overhead(4, 2, 2) + 65536);
  StreamTap* tap1 = STREAM_create(4, 2, 2, block.data(), block.size());
  ASSERT_NE(tap1, nullptr);
  // The mask leaves out the tag's fourth byte, so any chunk whose tag starts with VID goes to tap
  // 1.
  STREAM_setfilter(tap1, 1, 0x00FFFFFF, video & 0x00FFFFFF, 1);
  // A zero mask matches every tag, so tap 2 takes what the video filter leaves, the sound header
  // and end chunks included.
  STREAM_setfilter(tap1, 2, 0, 0, 2);
  StreamTap* audio = STREAM_taphandle(tap1, 2);
  const uint32_t id = STREAM_queuemem(tap1, w.bytes().data(), static_cast<int64_t>(w.bytes().size()),
                                      tools::stream_tag("SCEl"));
  ASSERT_NE(id, 0u);
  alignas(16) static uint8_t ctl[16384];
  // The control block has a fixed size, so this check must hold before it is handed over. No
  // sample buffer is needed, as the data stays in the attached stream.
  ASSERT_LE(SNDstreamctlsize(2, 8), static_cast<int32_t>(sizeof ctl));
  SNDPLAYPARAMS p;
  SNDparamsinit(&p);
  const int32_t s = STREAM_attachaudio(audio, &p, 2, 8, ctl, sizeof ctl);
  ASSERT_GE(s, 0);
  // Ties a sound request to the stream request already queued, by its id.
  const int32_t r = STREAM_queueaudio(s, 0, id);
  ASSERT_GE(r, 0);
  int32_t videos = 0;
  uint32_t st[4];
  for (int32_t i = 0; i < 200; ++i) {
    // The test plays the video reader: it takes and releases the chunks of tap 1 while the sound
    // service reads tap 2.
    while (const uint8_t* c = STREAM_get(tap1)) {
      ++videos;
      STREAM_release(tap1, c);
    }
    sndstreamservice();
    run(1);
    SNDstreamstatus(r, st);
    if (st[0] == 3) break;
  }
  // Exactly three, so no sound chunk strayed into the video tap.
  EXPECT_EQ(videos, 3);
  EXPECT_EQ(st[0], 3u);
  // The sound stream reads from the tap, so it is closed before the stream under it is destroyed.
  EXPECT_EQ(SNDstreamclose(s), 0);
  STREAM_destroy(tap1);
}

}  // namespace
