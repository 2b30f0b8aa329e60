// Frontend movies: the frame-by-frame player and the full-screen player on
// a fake chunk source, decoder and clock (what is decoded against what, and
// when frames are shown), hostile first frames, and on the software driver
// the load-progress screen, the start-up sequence and a sample movie's
// frames in a movie page against the movie reader's own decode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "frontend/common/app/fe_intro.h"
#include "frontend/common/base/fe_draw.h"
#include "frontend/common/base/fe_movie.h"
#include "frontend/common/base/fe_shape_cache.h"
#include "game/common/app/app_trace.h"
#include "game/common/app/install_paths.h"
#include "game/common/app/setup_block.h"
#include "game/common/render/render_startup.h"
#include "kiln/cmn/drawwin.h"
#include "kiln/cmn/pixconv.h"
#include "kiln/cmn/video.h"
#include "kiln/pc/quarry.h"
#include "kiln/pc/regstore.h"
#include "tests/common/error_capture.h"
#include "tests/frontend/common/fe_draw_recorder.h"
#include "tests/kiln/files_fixture.h"
#include "tools/lib/car_writer.h"
#include "tools/lib/fsh_writer.h"
#include "tools/lib/loading_art.h"
#include "tools/lib/mad_writer.h"

namespace fs = std::filesystem;

namespace {

// ---- Fakes ----------------------------------------------------------------------------

constexpr uint32_t kTenthFixed = 100u << 16;       // 100 ms a frame
constexpr uint32_t kFifteenthFixed = 0x42AAAA;     // 66.666 ms a frame

// A chunk {tag, size} with a video header; its one data byte is its id.
std::vector<uint8_t> Chunk(const char* tag, uint8_t id, int32_t w = 16, int32_t h = 16,
                           uint32_t duration = kTenthFixed) {
  std::vector<uint8_t> c(25, 0);
  std::memcpy(c.data(), tag, 4);
  c[4] = 25;
  for (int i = 0; i < 4; ++i) c[12 + i] = uint8_t(duration >> (8 * i));
  c[16] = uint8_t(w), c[17] = uint8_t(w >> 8), c[18] = uint8_t(h), c[19] = uint8_t(h >> 8);
  c[21] = 4;
  c[24] = id;
  return c;
}

// Video chunks from a kind string ('k', 'm', 'e'), ids counting from 0.
std::vector<std::vector<uint8_t>> Movie(const std::string& kinds, uint32_t duration = kTenthFixed) {
  std::vector<std::vector<uint8_t>> v;
  for (size_t i = 0; i < kinds.size(); ++i) {
    const char tag[5] = {'M', 'A', 'D', kinds[i], 0};
    v.push_back(Chunk(tag, uint8_t(i), 16, 16, duration));
  }
  return v;
}

struct FakeHost : FEMovieHost {
  int64_t ms = 0;
  int32_t rate = 1000;  // ticks of a millisecond unless a test sets the game's 128
  bool active = true;
  int32_t pumps = 0;
  int32_t stopAfterPolls = -1;  // StopPressed answers true from this poll on
  int32_t polls = 0;
  std::function<void()> onPump;
  int32_t Ticks() override { return int32_t(ms * rate / 1000); }
  int32_t TickRate() override { return rate; }
  int64_t NowMs() override { return ms; }
  bool Active() override { return active; }
  void WaitWhileInactive() override {}
  void Pump() override {
    ++pumps;
    ms += 1;
    if (onPump) onPump();
  }
  bool StopPressed() override { return stopAfterPolls >= 0 && ++polls > stopAfterPolls; }
  int32_t SoundLatencyMs() override { return 0; }
};

// Decodes a frame as its chunk's id in every word; records each decode
// with the id of the frame it was predicted from, and each frame shown.
struct FakeVideo : FEMovieVideo {
  struct Decode {
    int32_t id, reference;
  };
  std::vector<Decode> decodes;
  struct Shown {
    int32_t id;
    int64_t at;
  };
  std::vector<Shown> shown;
  int32_t opens = 0, closes = 0;
  int32_t id = 0;
  bool predicted = false;
  bool software = false;
  FakeHost* host = nullptr;
  std::map<int32_t, int64_t> decodeCost;  // ms a frame's decode takes
  void SetQuant(const uint8_t* data, size_t bytes, bool p, int32_t) override {
    id = bytes ? data[0] : -1;
    predicted = p;
  }
  void DecodeMacroblock(const uint32_t* reference, uint32_t* frame, int32_t w, int32_t h, int32_t mbx,
                        int32_t mby) override {
    if (mbx == 0 && mby == 0) decodes.push_back({id, predicted ? int32_t(reference[0]) : -1});
    for (size_t i = 0; i < size_t(w) * h / 2; ++i) frame[i] = uint32_t(id);
    if (host && decodeCost.count(id)) host->ms += decodeCost[id];
  }
  void OpenOutput(int32_t, int32_t, int32_t, int32_t, int32_t) override { ++opens; }
  void CloseOutput() override { ++closes; }
  void Present(const uint32_t* frame) override { shown.push_back({int32_t(frame[0]), host ? host->ms : 0}); }
  bool SoftwareOutput() override { return software; }
  void Blit(int32_t, int32_t, const uint32_t*, int32_t, int32_t) override {}
  std::vector<int32_t> DecodedIds() const {
    std::vector<int32_t> v;
    for (const Decode& d : decodes) v.push_back(d.id);
    return v;
  }
};

struct FakeSource : FEMovieSource {
  std::vector<std::vector<uint8_t>> chunks;
  size_t next = 0;
  int32_t opens = 0, held = 0, drains = 0, plays = 0;
  bool opened = false, openedWithSound = false;
  bool soundWaiting = false, canAttach = true;
  std::vector<int32_t> volumes;
  // The sound's state and played ms (null: no status).
  std::function<bool(int32_t*, int32_t*)> status;
  bool Open(const std::string&, bool withSound) override {
    ++opens;
    next = 0;
    opened = true;
    openedWithSound = withSound;
    return true;
  }
  void Close() override { opened = false; }
  const uint8_t* Next(uint32_t* size) override {
    if (next >= chunks.size()) return nullptr;
    ++held;
    *size = uint32_t(chunks[next].size());
    return chunks[next++].data();
  }
  void Release(const uint8_t*) override { --held; }
  bool AttachSound() override { return canAttach; }
  bool SoundWaiting() override { return soundWaiting; }
  void DrainSound() override { ++drains; }
  int32_t PlaySound() override { return ++plays, 7; }
  bool SoundStatus(int32_t, int32_t* state, int32_t* played) override { return status && status(state, played); }
  void SetSoundVolume(int32_t v) override { volumes.push_back(v); }
};

class MovieTest : public files_test::FileSystemTest {
 protected:
  void SetUp() override {
    FileSystemTest::SetUp();
    GameSetup_ClearBlock();
    video_.host = &host_;
    FEMovie_SetHost(&host_);
    FEMovie_SetVideo(&video_);
    FEMovie_SetSourceMaker([this](size_t) {
      auto s = std::make_unique<ForwardSource>(&source_);
      return std::unique_ptr<FEMovieSource>(std::move(s));
    });
    testing_support::clear_errors();
    testing_support::clear_warnings();
  }
  void TearDown() override {
    FEMovie_SetHost(nullptr);
    FEMovie_SetVideo(nullptr);
    FEMovie_SetSourceMaker(nullptr);
    GameSetup_ClearBlock();
    FileSystemTest::TearDown();
  }
  // The players own their source: this one forwards to the test's.
  struct ForwardSource : FEMovieSource {
    explicit ForwardSource(FakeSource* s) : s(s) {}
    FakeSource* s;
    bool Open(const std::string& p, bool w) override { return s->Open(p, w); }
    void Close() override { s->Close(); }
    const uint8_t* Next(uint32_t* n) override { return s->Next(n); }
    void Release(const uint8_t* c) override { s->Release(c); }
    bool AttachSound() override { return s->AttachSound(); }
    bool SoundWaiting() override { return s->SoundWaiting(); }
    void DrainSound() override { s->DrainSound(); }
    int32_t PlaySound() override { return s->PlaySound(); }
    bool SoundStatus(int32_t p, int32_t* a, int32_t* b) override { return s->SoundStatus(p, a, b); }
    void SetSoundVolume(int32_t v) override { s->SetSoundVolume(v); }
  };
  // Advances the clock by `ms` and updates the movie.
  void Step(FEMovie& m, int64_t ms) {
    host_.ms += ms;
    m.Update(nullptr);
  }

  FakeHost host_;
  FakeVideo video_;
  FakeSource source_;
};

// ---- Hostile and empty movies ---------------------------------------------------------------

TEST_F(MovieTest, FirstFramesThatCannotSizeThePlayersAreRefused) {
  struct Case {
    const char* name;
    std::vector<std::vector<uint8_t>> chunks;
    bool page;     // FEMovie drawn into its 256 x 256 page
    bool movieOk;  // FEMovie plays it
    bool introOk;  // the full-screen player plays it
    const char* why;
  } cases[] = {
      {"page size", {Chunk("MADk", 0, 256, 256)}, true, true, true, ""},
      {"full screen", {Chunk("MADk", 0, 640, 480)}, false, true, true, ""},
      {"wider than a page", {Chunk("MADk", 0, 272, 16)}, true, false, true, "not a multiple of 16 up to 256 x 256"},
      {"taller than a page", {Chunk("MADk", 0, 16, 272)}, true, false, true, "up to 256 x 256"},
      {"wider than the screen", {Chunk("MADk", 0, 656, 16)}, false, false, false, "up to 640 x 480"},
      {"taller than the screen", {Chunk("MADk", 0, 16, 496)}, false, false, false, "up to 640 x 480"},
      {"huge", {Chunk("MADk", 0, 0xFFF0, 0xFFF0)}, false, false, false, "65520 x 65520"},
      {"zero width", {Chunk("MADk", 0, 0, 16)}, false, false, false, "0 x 16"},
      {"odd width", {Chunk("MADk", 0, 24, 16)}, false, false, false, "24 x 16"},
      {"odd height", {Chunk("MADk", 0, 16, 40)}, false, false, false, "16 x 40"},
      {"no duration", {Chunk("MADk", 0, 16, 16, 0)}, false, false, false, "frame duration"},
      {"endless frame", {Chunk("MADk", 0, 16, 16, 10001u << 16)}, false, false, false, "frame duration"},
      {"sound and other chunks only", {Chunk("SCHl", 0), Chunk("XXXX", 1)}, false, false, false,
       "no MAD chunks found"},
      {"video chunk cut short", {std::vector<uint8_t>{'M', 'A', 'D', 'k', 12, 0, 0, 0, 0, 0, 0, 0}}, false, false,
       false, "no MAD chunks found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    source_ = FakeSource{};
    source_.chunks = c.chunks;
    video_ = FakeVideo{};
    video_.host = &host_;
    testing_support::clear_warnings();
    {
      FEMovie m("movie.mad", 0, 0, 100, 100, false, !c.page);
      EXPECT_EQ(m.IsBroken(), !c.movieOk);
      EXPECT_EQ(FEMovie::LiveCount(), c.movieOk ? 1 : 0);
      Step(m, 1000);
      Step(m, 1000);
      EXPECT_EQ(video_.decodes.size(), c.movieOk ? 2u : 0u);
      if (!c.movieOk) {
        EXPECT_TRUE(testing_support::warning_contains(c.why));
      }
    }
    EXPECT_EQ(source_.held, 0);
    EXPECT_EQ(FEMovie::LiveCount(), 0);
    EXPECT_EQ(video_.closes, video_.opens);
    video_ = FakeVideo{};
    video_.host = &host_;
    testing_support::clear_warnings();
    bool soft = false;
    EXPECT_EQ(FEIntro_ShowMad("movie.mad", &soft, 3), c.introOk);
    EXPECT_EQ(video_.opens, c.introOk ? 1 : 0);
    EXPECT_EQ(video_.closes, video_.opens);
    EXPECT_EQ(source_.held, 0);
    if (!c.introOk) {
      EXPECT_TRUE(testing_support::warning_contains(c.why));
    }
  }
  EXPECT_TRUE(testing_support::errors().empty());
}

// ---- FEMovie playback -------------------------------------------------------------------

TEST_F(MovieTest, SilentMovieShowsOneFrameAnUpdateHowEverSlowTheCaller) {
  // Disposable frames too: a slow caller never makes a silent movie skip.
  source_.chunks = Movie("keeme");
  FEMovie m("movie.mad", 0, 0, 16, 16, false, false);
  EXPECT_EQ(video_.DecodedIds(), std::vector<int32_t>({0}));
  // The first update only starts the clock.
  Step(m, 5000);
  EXPECT_EQ(m.FrameCount(), 0);
  for (int32_t i = 1; i <= 4; ++i) {
    Step(m, 1000);  // ten frames' time
    EXPECT_EQ(m.FrameCount(), i);
    Step(m, 0);  // the time spent is used up
    EXPECT_EQ(m.FrameCount(), i);
  }
  EXPECT_EQ(video_.DecodedIds(), std::vector<int32_t>({0, 1, 2, 3, 4}));
  EXPECT_FALSE(m.HasEnded());
}

TEST_F(MovieTest, FramesKeepAFifteenthOfASecondScheduleWithoutDrift) {
  for (bool audio : {false, true}) {
    SCOPED_TRACE(audio);
    source_ = FakeSource{};
    source_.chunks = Movie(std::string(200, 'm'), kFifteenthFixed);
    source_.chunks[0] = Movie("k", kFifteenthFixed)[0];
    host_.ms = 0;
    host_.rate = 128;
    FEMovie m("movie.mad", 0, 0, 16, 16, audio, false);
    m.Update(nullptr);
    // Updated on every timer tick (1/128 s) for ten seconds: frame n is up
    // from n x 1000 / 15 ms on.
    for (int64_t tick = 1; tick <= 1280; ++tick) {
      host_.ms = (tick * 1000 + 127) / 128;  // the first millisecond of the tick
      m.Update(nullptr);
      ASSERT_EQ(m.FrameCount(), int32_t(tick * 15 / 128)) << "tick " << tick;
    }
  }
}

TEST_F(MovieTest, PauseHoldsTheFrameAndResumingDoesNotJump) {
  // With sound and disposable frames the count follows the clock exactly.
  source_.chunks = Movie("k" + std::string(200, 'e'));
  FEMovie m("movie.mad", 0, 0, 16, 16, true, false);
  m.Update(nullptr);
  Step(m, 300);
  EXPECT_EQ(m.FrameCount(), 3);
  m.Pause();
  EXPECT_FALSE(m.IsPlaying());
  for (int i = 0; i < 10; ++i) Step(m, 1000);
  EXPECT_EQ(m.FrameCount(), 3);
  m.Resume();
  Step(m, 100);
  EXPECT_EQ(m.FrameCount(), 4);
  Step(m, 200);
  EXPECT_EQ(m.FrameCount(), 6);
}

// The reference frame is the newest frame that is not disposable.
TEST_F(MovieTest, DisposableFramesAreNeverPredictedFrom) {
  struct Case {
    const char* kinds;
    bool audio;
    int64_t step;
    std::vector<FakeVideo::Decode> want;
  } cases[] = {
      // Silent, one frame an update: every frame decoded.
      {"kemeem", false, 100, {{0, -1}, {1, 0}, {2, 0}, {3, 2}, {4, 2}, {5, 2}}},
      {"kmmeek", false, 100, {{0, -1}, {1, 0}, {2, 1}, {3, 2}, {4, 2}, {5, -1}}},
      // With sound the clock leads: three frames' time at once skips the
      // disposable frames on the way.
      {"kmeemeem", true, 300, {{0, -1}, {1, 0}, {4, 1}, {7, 4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kinds);
    source_ = FakeSource{};
    source_.chunks = Movie(c.kinds);
    video_.decodes.clear();
    FEMovie m("movie.mad", 0, 0, 16, 16, c.audio, false);
    m.Update(nullptr);
    if (c.audio) Step(m, 100);
    while (video_.decodes.size() < c.want.size() && !m.HasEnded()) Step(m, c.step);
    ASSERT_EQ(video_.decodes.size(), c.want.size());
    for (size_t i = 0; i < c.want.size(); ++i) {
      EXPECT_EQ(video_.decodes[i].id, c.want[i].id) << i;
      EXPECT_EQ(video_.decodes[i].reference, c.want[i].reference) << i;
    }
  }
}

TEST_F(MovieTest, TheEndReopensTheMovieAndMarksItEnded) {
  source_.chunks = Movie("kmm");
  source_.chunks.insert(source_.chunks.begin() + 1, Chunk("junk", 99));  // skipped
  FEMovie m("movie.mad", 0, 0, 16, 16, false, false);
  m.Update(nullptr);
  Step(m, 100);
  Step(m, 100);
  EXPECT_FALSE(m.HasEnded());
  Step(m, 100);
  EXPECT_TRUE(m.HasEnded());
  EXPECT_EQ(source_.opens, 2);
  EXPECT_EQ(m.FrameCount(), 0);
  Step(m, 100);
  EXPECT_EQ(m.FrameCount(), 1);
  EXPECT_TRUE(m.HasEnded());  // for good
  EXPECT_EQ(video_.DecodedIds(), std::vector<int32_t>({0, 1, 2, 0, 1}));
  // Restart: from the first frame, playing.
  m.Pause();
  m.Restart();
  EXPECT_TRUE(m.IsPlaying());
  EXPECT_EQ(m.FrameCount(), 0);
  EXPECT_EQ(source_.opens, 3);
  EXPECT_EQ(source_.held, 1);  // the current chunk only
}

TEST_F(MovieTest, SoundStartsOnTheFirstUpdateAndFollowsTheMusicLevel) {
  struct Case {
    const char* name;
    int32_t audioOff;
    bool wanted, waiting;
    bool opensWithSound;
    int32_t plays;
    bool drains;
  } cases[] = {
      {"sound", 0, true, true, true, 1, false},
      {"no sound data", 0, true, false, true, 0, true},
      {"AUDIOOFF", 1, true, true, false, 0, false},
      {"silent movie", 0, false, true, false, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    source_ = FakeSource{};
    source_.chunks = Movie("kmmm");
    source_.soundWaiting = c.waiting;
    gGameSetup.audioOff = c.audioOff;
    gGameSetup.musicLevel = 90;
    FEMovie m("movie.mad", 0, 0, 16, 16, c.wanted, false);
    EXPECT_EQ(source_.openedWithSound, c.opensWithSound);
    EXPECT_EQ(source_.plays, 0);
    m.Update(nullptr);
    Step(m, 100);
    Step(m, 100);
    EXPECT_EQ(source_.plays, c.plays);
    EXPECT_EQ(source_.drains > 0, c.drains);
    gGameSetup.musicLevel = 500;  // out of range: the most the stream takes
    Step(m, 100);
    EXPECT_EQ(source_.volumes, c.plays ? std::vector<int32_t>({90, 127}) : std::vector<int32_t>{});
  }
}

TEST_F(MovieTest, TheOutputStaysOpenWhileAnyMovieLives) {
  source_.chunks = Movie("km");
  auto a = std::make_unique<FEMovie>("a.mad", 0, 0, 16, 16, false, false);
  auto b = std::make_unique<FEMovie>("b.mad", 0, 0, 16, 16, false, false);
  EXPECT_EQ(video_.opens, 1);
  a.reset();
  EXPECT_EQ(video_.closes, 0);
  b.reset();
  EXPECT_EQ(video_.closes, 1);
  // An inactive program updates nothing.
  FEMovie c("c.mad", 0, 0, 16, 16, false, false);
  c.Update(nullptr);
  host_.active = false;
  Step(c, 100);
  EXPECT_EQ(c.FrameCount(), 0);
}

// ---- Full-screen playback --------------------------------------------------------------------

TEST_F(MovieTest, FullScreenFramesAreShownAtTheirTimeWithoutDrift) {
  source_.chunks = Movie("k" + std::string(299, 'm'), kFifteenthFixed);
  source_.chunks[0] = Movie("k", kFifteenthFixed)[0];
  bool soft = true;
  ASSERT_TRUE(FEIntro_ShowMad("movie.mad", &soft, 0));
  EXPECT_FALSE(soft);
  ASSERT_EQ(video_.shown.size(), 300u);
  for (size_t n = 0; n < video_.shown.size(); ++n) {
    EXPECT_EQ(video_.shown[n].id, int32_t(n % 256));  // ids are a byte
    EXPECT_LE(std::fabs(double(video_.shown[n].at) - n * 1000.0 / 15), 1.0) << n;
  }
  EXPECT_EQ(source_.held, 0);
  EXPECT_FALSE(source_.opened);
}

TEST_F(MovieTest, FullScreenPlayerDropsLateFramesUpToAKeyFrame) {
  // 100 ms frames; six decoded ahead (0-5), then frame 6 takes 760 ms:
  // frame 7 (disposable, due 700) is dropped as less than 133 ms ahead,
  // frame 8 (due 800) is less than 67 ms ahead, so 8 and 9 go up to the
  // key frame 10.
  source_.chunks = Movie("kmmmmmkemmkmm");
  video_.decodeCost[6] = 760;
  bool soft = false;
  ASSERT_TRUE(FEIntro_ShowMad("movie.mad", &soft, 0));
  EXPECT_EQ(video_.DecodedIds(), std::vector<int32_t>({0, 1, 2, 3, 4, 5, 6, 10, 11, 12}));
  // During frame 6's decode the newest due frame (5) was shown, 1-4 skipped.
  ASSERT_GE(video_.shown.size(), 2u);
  EXPECT_EQ(video_.shown[0].id, 0);
  EXPECT_EQ(video_.shown[1].id, 5);
  EXPECT_EQ(video_.shown.back().id, 12);

  // Software output drops every disposable frame, even on time.
  source_ = FakeSource{};
  source_.chunks = Movie("kmmmmmmemem");
  video_ = FakeVideo{};
  video_.host = &host_;
  video_.software = true;
  ASSERT_TRUE(FEIntro_ShowMad("movie.mad", &soft, 0));
  EXPECT_TRUE(soft);
  EXPECT_EQ(video_.DecodedIds(), std::vector<int32_t>({0, 1, 2, 3, 4, 5, 6, 8, 10}));
}

TEST_F(MovieTest, FullScreenClockFollowsTheSoundPastTheDriftLimit) {
  // The sound runs `lead` ms ahead of the clock.  The smoothed drift
  // settles at 8 x lead: below 264 the clock stays; above it moves toward
  // the sound and frames come early; behind, they come late.
  struct Case {
    int32_t lead;
    int64_t lastShownMin, lastShownMax;  // frame 29 is due at 2900 ms
  } cases[] = {{0, 2900, 2900}, {30, 2900, 2900}, {40, 2000, 2899}, {-40, 2901, 4000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lead);
    source_ = FakeSource{};
    source_.chunks = Movie("k" + std::string(29, 'm'));
    source_.soundWaiting = true;
    int64_t start = -1;
    source_.status = [&](int32_t* state, int32_t* played) {
      if (start < 0) start = host_.ms;
      *state = 2;
      *played = int32_t(host_.ms - start + c.lead);
      return true;
    };
    video_ = FakeVideo{};
    video_.host = &host_;
    host_.ms = 0;
    bool soft = false;
    ASSERT_TRUE(FEIntro_ShowMad("movie.mad", &soft, 0));
    ASSERT_FALSE(video_.shown.empty());
    EXPECT_EQ(video_.shown.back().id, 29);
    EXPECT_GE(video_.shown.back().at, c.lastShownMin);
    EXPECT_LE(video_.shown.back().at, c.lastShownMax);
  }
}

TEST_F(MovieTest, FullScreenEndWaitsForTheSoundAtMostABoundedTime) {
  struct Case {
    const char* name;
    int64_t soundEnds;  // ms; -1 never
    int32_t stopAfter;  // StopPressed polls before it answers true; -1 never
    int64_t endMin, endMax;
    size_t decodedMax;
  } cases[] = {
      {"sound ends at 2 s", 2000, -1, 2000, 2001, 10},
      {"sound never ends", -1, -1, 5000, 6000, 10},
      {"stopped after the second frame", -1, 1, 0, 100, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    source_ = FakeSource{};
    source_.chunks = Movie("kmmmmmmmmm");
    source_.soundWaiting = true;
    source_.status = [&](int32_t* state, int32_t* played) {
      *played = int32_t(host_.ms);
      *state = c.soundEnds >= 0 && host_.ms >= c.soundEnds ? 3 : 2;
      return true;
    };
    video_ = FakeVideo{};
    video_.host = &host_;
    host_.ms = 0;
    host_.polls = 0;
    host_.stopAfterPolls = c.stopAfter;
    bool soft = false;
    ASSERT_TRUE(FEIntro_ShowMad("movie.mad", &soft, 0));
    EXPECT_GE(host_.ms, c.endMin);
    EXPECT_LE(host_.ms, c.endMax);
    EXPECT_LE(video_.decodes.size(), c.decodedMax);
    EXPECT_EQ(video_.closes, 1);
  }
}

// ---- On the software driver -------------------------------------------------------------------

// 5-6-5 to the 1-5-5-5 of the screenshots (alpha bit left out).
uint16_t To555(uint16_t c565) {
  return uint16_t((c565 >> 11) << 10 | ((c565 >> 6) & 31) << 5 | (c565 & 31));
}

class MovieScreenTest : public files_test::FileSystemTest {
 protected:
  void SetUp() override {
    FileSystemTest::SetUp();
    old_ = fs::current_path();
    fs::current_path(dir_.path());
    REGSTORE_setroot((dir_.path() + "/config").c_str());
    ASSERT_TRUE(tools::WriteSampleDataFolder(dir_.path()));
    ASSERT_TRUE(InstallPaths_Load("install.txt"));
    GameSetup_ClearBlock();
    std::strcpy(gGameSetup.driver, "soft");
    gGameSetup.width = 640;
    gGameSetup.height = 480;
    QUARRY_setdriverfolder(CORVANE_BINARY_DIR "/drivers");
    ASSERT_EQ(Render_StartUp(RenderStartUpOptions{}), 0);
    FEMovie_SetHost(&host_);
    testing_support::clear_errors();
    testing_support::clear_warnings();
  }
  void TearDown() override {
    FEIntro_ShowLoadProgress(-1);
    FEIntro_ShowLoadProgress(9);  // frees the pictures
    FEMovie_SetHost(nullptr);
    Render_Shutdown();
    QUARRY_setdriverfolder(nullptr);
    InstallPaths_Free();
    GameSetup_ClearBlock();
    REGSTORE_setroot(nullptr);
    fs::current_path(old_);
    FileSystemTest::TearDown();
  }
  // The visible page through a screenshot: 15-bit colours, top row first.
  std::vector<uint16_t> Screen() {
    WINDOW_display();
    const std::string name = dir_ / "shot.tga";
    EXPECT_EQ(WINDOW_screenshot(1, name.c_str()), 1);
    WINDOW_deselect();
    const std::vector<uint8_t> tga = files_test::read_file(name);
    std::vector<uint16_t> px(640 * 480);
    if (tga.size() < 18 + px.size() * 2) {
      ADD_FAILURE() << "screenshot of " << tga.size() << " bytes";
      return px;
    }
    EXPECT_EQ(tga[12] | tga[13] << 8, 640);
    EXPECT_EQ(tga[14] | tga[15] << 8, 480);
    const int32_t bits = tga[16];
    if (bits == 32 && tga.size() >= 18 + px.size() * 4) {
      for (size_t i = 0; i < px.size(); ++i) {
        const uint8_t* p = &tga[18 + 4 * i];  // blue, green, red, alpha
        px[i] = uint16_t((p[2] >> 3) << 10 | (p[1] >> 3) << 5 | p[0] >> 3);
      }
      return px;
    }
    EXPECT_EQ(bits, 16);
    for (size_t i = 0; i < px.size(); ++i) px[i] = uint16_t((tga[18 + 2 * i] | tga[19 + 2 * i] << 8) & 0x7FFF);
    return px;
  }
  static uint16_t At(const std::vector<uint16_t>& s, int32_t x, int32_t y) { return s[size_t(y) * 640 + x]; }
  static uint16_t Tile(int32_t era, int32_t t) { return To555(tools::LoadingArt_TileColour(era, t)); }
  std::string Art(const char* file) { return dir_ / (std::string("art/") + file); }

  fs::path old_;
  FakeHost host_;
};

TEST_F(MovieScreenTest, LoadProgressBarGrowsToA124PixelBarAtStepNine) {
  constexpr uint16_t kOrange = 31 << 10 | 23 << 5;  // 0xFFFFBB00 in 5-5-5
  struct Case {
    int32_t step, width;
  } cases[] = {{-1, 0}, {0, 0}, {1, 13}, {5, 68}, {8, 110}, {9, 124}, {12, 124}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    FEIntro_ShowLoadProgress(c.step);
    const std::vector<uint16_t> s = Screen();
    for (int32_t y = 466; y <= 473; ++y)
      for (int32_t x = 300; x < 430; ++x) {
        const bool bar = y >= 467 && y < 473 && x >= 302 && x < 302 + c.width;
        // The background tiles there: 128-pixel tiles 42 and 43 of the last row.
        const uint16_t under = Tile(0, 40 + x / 128);
        ASSERT_EQ(At(s, x, y), bar ? kOrange : under) << x << "," << y;
      }
    EXPECT_EQ(At(s, 0, 0), Tile(0, 0));
    EXPECT_EQ(At(s, 639, 479), Tile(0, 44));
  }
}

TEST_F(MovieScreenTest, LoadProgressKeepsItsPicturesUntilStepNine) {
  gGameSetup.language = 2;
  FEIntro_ShowLoadProgress(0);
  const tools::LoadingArtPlace text = tools::LoadingArt_TextShape(1);
  EXPECT_EQ(At(Screen(), text.x + 1, text.y + 1), To555(text.colour));
  // New pictures on disk are not read while the old ones are held ...
  const std::vector<uint8_t> era1 = tools::LoadingArt_EraBank(1, false);
  files_test::write_file(Art("era0.fsh"), era1);
  FEIntro_ShowLoadProgress(3);
  EXPECT_EQ(At(Screen(), 0, 0), Tile(0, 0));
  // ... step 9 lets them go, so the next start reads them again.
  FEIntro_ShowLoadProgress(9);
  FEIntro_ShowLoadProgress(0);
  EXPECT_EQ(At(Screen(), 0, 0), Tile(1, 0));
  // A language the overlay sheet does not hold draws no overlay.
  gGameSetup.language = 1000;
  FEIntro_ShowLoadProgress(9);
  FEIntro_ShowLoadProgress(0);
  EXPECT_EQ(At(Screen(), text.x + 1, text.y + 1), Tile(1, (text.x + 1) / 32));
  EXPECT_TRUE(testing_support::errors().empty());
}

TEST_F(MovieScreenTest, IntroSequenceShowsTheLegalScreenForFourSecondsThenTheTiles) {
  constexpr uint16_t kLegal565 = 0x07E0;  // green
  FshWriter legal;
  std::vector<uint8_t> px(8 * 8 * 2);
  for (size_t i = 0; i < px.size(); i += 2) px[i] = uint8_t(kLegal565), px[i + 1] = uint8_t(kLegal565 >> 8);
  legal.Add("lgl0", 0x78, 8, 8, px);
  ASSERT_TRUE(legal.WriteFile(Art("legal.fsh")));
  files_test::write_file(Art("loadscrn.fsh"), tools::LoadingArt_EraBank(1, false));
  // Every wait step: what the screen shows at two corners, and when.
  struct Seen {
    uint32_t a, b;
    int64_t ms;
  };
  std::vector<Seen> seen;
  host_.onPump = [&] {
    WINDOW_display();
    const Seen now{WINDOW_pixeltoargb(WINDOW_getpixel(0, 0)), WINDOW_pixeltoargb(WINDOW_getpixel(639, 479)), host_.ms};
    WINDOW_deselect();
    if (seen.empty() || seen.back().a != now.a || seen.back().b != now.b) seen.push_back(now);
  };
  FEIntro_PlayIntroSequence();
  host_.onPump = nullptr;
  // The legal screen filled the screen while the sequence waited.
  const uint32_t legalArgb = 0x00F800;  // 5-6-5 green, compared to 5 bits a colour
  for (Seen& s : seen) s.a &= 0xF8F8F8, s.b &= 0xF8F8F8;
  ASSERT_FALSE(seen.empty());
  const Seen& last = seen.back();
  EXPECT_EQ(last.a, legalArgb);
  EXPECT_EQ(last.b, legalArgb);
  // It stayed four seconds of timer ticks (512 at 128 a second).
  int64_t from = last.ms;
  for (size_t i = seen.size(); i-- > 0 && seen[i].a == legalArgb;) from = seen[i].ms;
  EXPECT_GE(host_.ms - from, 4000 - 8);
  // Then the loading tiles on every page.
  for (int page = 0; page < 2; ++page) {
    const std::vector<uint16_t> s = Screen();
    EXPECT_EQ(At(s, 0, 0), Tile(1, 0));
    EXPECT_EQ(At(s, 40, 40), Tile(1, 20));
    EXPECT_EQ(At(s, 639, 479), Tile(1, 44));
    RenderDriver_PageFlip();
  }
  EXPECT_TRUE(testing_support::errors().empty()) << testing_support::errors().front();
}

// Full screen, each frame shown reaches the window: the drivers show a page
// at its flip, so a frame left on the visible page without one never shows.
TEST_F(MovieScreenTest, FullScreenFramesAreFlippedToTheWindow) {
  AppTrace_Enable(true);
  AppTrace_Take();
  bool software = false;
  EXPECT_TRUE(FEIntro_ShowMad(dir_ / "movies/brandintro-av.mad", &software, 0));
  const std::vector<std::string> trace = AppTrace_Take();
  AppTrace_Enable(false);
  EXPECT_GT(std::count(trace.begin(), trace.end(), std::string("QUARRY_pageflip")), 5);
  // The last frame is on the shown page: not all black.
  const std::vector<uint16_t> s = Screen();
  EXPECT_GT(std::count_if(s.begin(), s.end(), [](uint16_t p) { return p != 0; }), 1000);
}

// The sample start-up shows fill the window: each movie, doubled, covers
// most of it, and the legal screen that follows is a picture with the
// game's name in gold and its words in white, not a couple of flat fills.
TEST_F(MovieScreenTest, SampleStartupMoviesAndLegalScreenFillTheWindow) {
  auto lit = [](const std::vector<uint16_t>& s) { return std::count_if(s.begin(), s.end(), [](uint16_t p) { return p != 0; }); };
  for (const char* movie : {"movies/brandintro-av.mad", "movies/inPC-av.mad"}) {
    SCOPED_TRACE(movie);
    EXPECT_TRUE(FEIntro_ShowMad(dir_ / movie, nullptr, 3));  // doubled, as the game plays them
    EXPECT_GE(lit(Screen()), 640 * 480 * 3 / 4);
  }
  // The screen every half second: the last one is during the legal wait
  // (nothing pumps once the loading tiles are up).
  std::vector<uint16_t> legal;
  int64_t shot = -1000;
  host_.onPump = [&] {
    if (host_.ms - shot < 500) return;
    shot = host_.ms;
    legal = Screen();
  };
  FEIntro_PlayIntroSequence();
  host_.onPump = nullptr;
  ASSERT_FALSE(legal.empty());
  std::map<uint16_t, int> colours;
  size_t gold = 0, wordsBelowTheRoad = 0;
  for (int32_t y = 0; y < 480; ++y)
    for (int32_t x = 0; x < 640; ++x) {
      const uint16_t p = At(legal, x, y);
      ++colours[p];
      const int r = p >> 10 & 31, g = p >> 5 & 31, b = p & 31;
      gold += r > 26 && g > 20 && g < 28 && b < 14;
      wordsBelowTheRoad += y > 320 && r > 26 && g > 26 && b > 26;
    }
  EXPECT_GE(colours.size(), 12u);
  EXPECT_GE(gold, 4000u) << "the name";
  EXPECT_GE(wordsBelowTheRoad, 1500u) << "the words";
  EXPECT_TRUE(testing_support::errors().empty()) << testing_support::errors().front();
}

TEST_F(MovieScreenTest, SampleMovieFramesInAPageAreTheDecodersFrames) {
  // The start-up pictures at a size a movie page holds.
  const std::vector<uint8_t> bytes = tools::MadStartupMovie(false, 160, 96);
  files_test::write_file(dir_ / (std::string(InstallPaths_Get(35)) + "inPage.mad"), bytes);
  tools::MadFrames want;
  ASSERT_TRUE(tools::MadDecode(bytes, &want));
  ASSERT_GE(want.frames.size(), 10u);
  // Each reader frame as the page's pixels, converted at the page's depth.
  DrawWindow* expect = nullptr;
  auto page_of = [&](size_t n) {
    std::vector<uint32_t> px;
    WINDOW_set(expect);
    VIDEO_blityuv(0, 0, want.frames[n].data(), want.width, want.height, 0);
    for (int32_t y = 0; y < want.height; ++y)
      for (int32_t x = 0; x < want.width; ++x) px.push_back(WINDOW_getpixel(x, y));
    WINDOW_deselect();
    return px;
  };
  for (bool audio : {false, true}) {
    SCOPED_TRACE(audio);
    FEMovie m((std::string(InstallPaths_Get(35)) + "inPage.mad").c_str(), 0, 0, 256, 256, audio, false);
    ASSERT_FALSE(m.IsBroken());
    ASSERT_NE(m.Page(), nullptr);
    if (!expect) expect = WINDOW_new(256, 256, m.Page()->storagebits, 0);
    ASSERT_NE(expect, nullptr);
    EXPECT_EQ(m.MovieWidth(), want.width);
    m.Update(nullptr);
    size_t checked = 0;
    // Past the end and round again.
    for (int32_t update = 0; update < int32_t(want.frames.size()) + 5; ++update) {
      host_.ms += 70;
      m.Update(nullptr);
      const size_t n = size_t(m.FrameCount());
      ASSERT_LT(n, want.frames.size());
      const std::vector<uint32_t> expected = page_of(n);
      WINDOW_set(m.Page());
      size_t differ = 0;
      for (int32_t y = 0; y < want.height; ++y)
        for (int32_t x = 0; x < want.width; ++x)
          differ += WINDOW_getpixel(x, y) != expected[size_t(y) * want.width + x];
      WINDOW_deselect();
      ASSERT_EQ(differ, 0u) << "frame " << n << " at update " << update;
      ++checked;
    }
    EXPECT_TRUE(m.HasEnded());
    EXPECT_GT(checked, want.frames.size());
  }
  WINDOW_kill(expect);
  EXPECT_TRUE(testing_support::errors().empty()) << testing_support::errors().front();
}

// The start-up movies run seconds, not a blink: the main one three
// seconds (48 frames at 15 a second), the maker's more than one and a half;
// their pictures move from frame to frame, and the game's name stands
// bright (yellow-white letters) in the main movie's last frame, which its
// first frame does not show.
TEST(StartupMovies, RunSecondsWithMotionAndEndOnTheName) {
  for (bool brand : {true, false}) {
    SCOPED_TRACE(brand ? "brandintro" : "inPC");
    tools::MadFrames m;
    ASSERT_TRUE(tools::MadDecode(tools::MadStartupMovie(brand), &m));
    const double ms = double(m.frames.size()) * double(m.duration) / 65536.0;
    EXPECT_GE(ms, brand ? 1500.0 : 3000.0);
    size_t moved = 0;
    for (size_t i = 1; i < m.frames.size(); ++i) {
      size_t differ = 0;
      for (size_t k = 0; k < m.frames[i].size(); ++k) differ += m.frames[i][k] != m.frames[i - 1][k];
      moved += differ > m.frames[i].size() / 100 ? 1 : 0;
    }
    EXPECT_GE(moved, m.frames.size() / 2);
    auto bright = [&](size_t n) {
      const std::vector<uint32_t> argb = tools::MadFrameToArgb(m.frames[n], m.width, m.height);
      return std::count_if(argb.begin(), argb.end(), [](uint32_t c) {
        return (c >> 16 & 0xFF) > 200 && (c >> 8 & 0xFF) > 170 && (c & 0xFF) < 150;
      });
    };
    if (!brand) {
      EXPECT_GT(bright(m.frames.size() - 1), 300) << "the name's letters";
      EXPECT_LT(bright(0), 30);
    }
  }
}

TEST_F(MovieScreenTest, DrawQueuesTheMovieShapeScaledOrClippedToItsRectangle) {
  fe_draw_test::Recorder rec;
  FEDraw_Init();
  FEDraw_SetSink(&rec);
  const std::string name = std::string(InstallPaths_Get(35)) + "inPage.mad";
  files_test::write_file(dir_ / name, tools::MadStartupMovie(false, 160, 96));
  struct Case {
    const char* name;
    int32_t width, height;
    int32_t moviesSwitch;  // FEMOVIESENABLED
    bool drawn;
    float right, bottom, uRight, vBottom;  // the quad from (15, 26), u and v from 0
  } cases[] = {
      {"scaled up", 256, 256, 0, true, 271, 282, 160 / 256.0f, 96 / 256.0f},
      {"wider and lower: clipped", 200, 64, 0, true, 215, 90, 160 / 256.0f, 64 / 256.0f},
      {"narrower and lower: scaled", 100, 64, 0, true, 115, 90, 160 / 256.0f, 96 / 256.0f},
      {"movies switched off", 256, 256, 1, false, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gGameSetup.feMoviesEnabled = c.moviesSwitch;
    FEMovie m(name.c_str(), 10, 20, c.width, c.height, false, false);
    ASSERT_NE(m.MovieShape(), nullptr);
    rec.runs.clear();
    FEDraw_BeginFrame();
    rec.runs.clear();
    m.Draw(5, 6, 0x80FFFFFFu);
    host_.ms += 70;
    m.Draw(5, 6, 0x80FFFFFFu);
    FEDraw_Flush();
    EXPECT_EQ(m.FrameCount(), c.drawn ? 1 : 0);
    const std::vector<fe_draw_test::RecordedQuad> quads = rec.Quads();
    ASSERT_EQ(quads.size(), c.drawn ? 2u : 0u);
    if (!c.drawn) continue;
    EXPECT_EQ(rec.runs.back().texture, m.MovieShape()->texture);
    EXPECT_FALSE(rec.runs.back().opaque);
    const fe_draw_test::RecordedQuad& q = quads.back();
    EXPECT_FLOAT_EQ(q.xyzw[0][0], 15);
    EXPECT_FLOAT_EQ(q.xyzw[0][1], 26);
    EXPECT_FLOAT_EQ(q.xyzw[2][0], c.right);
    EXPECT_FLOAT_EQ(q.xyzw[2][1], c.bottom);
    EXPECT_FLOAT_EQ(q.uv[0][0], 0);
    EXPECT_FLOAT_EQ(q.uv[0][1], 0);
    EXPECT_FLOAT_EQ(q.uv[2][0], c.uRight);
    EXPECT_FLOAT_EQ(q.uv[2][1], c.vBottom);
    EXPECT_EQ(q.colours[0], 0x80FFFFFFu);
  }
  FEDraw_SetSink(nullptr);
  FEDraw_Shutdown();
  EXPECT_TRUE(testing_support::errors().empty()) << testing_support::errors().front();
}

// A movie whose sound runs far ahead of its first picture: the sound that
// nobody plays must not fill the stream's ring and starve the pictures.
TEST_F(MovieScreenTest, SoundAheadOfThePicturesDoesNotStallTheMovie) {
  tools::MadMovie mad(32, 16, 6);
  for (int i = 0; i < 40; ++i) mad.Sound(std::vector<uint8_t>(8000, uint8_t(i)));  // 320 KB
  mad.Key(tools::MadPatternFrame(32, 16, 1));
  mad.Predicted(tools::MadPredict::All(1, 0, 0));
  const std::string name = std::string(InstallPaths_Get(35)) + "ahead.mad";
  files_test::write_file(dir_ / name, mad.Build());
  FEMovie m(name.c_str(), 0, 0, 32, 16, true, false);  // no sound library runs here
  ASSERT_FALSE(m.IsBroken());
  m.Update(nullptr);
  host_.ms += 100;
  m.Update(nullptr);
  EXPECT_EQ(m.FrameCount(), 1);
  EXPECT_TRUE(testing_support::warnings().empty()) << testing_support::warnings().front();
}

}  // namespace
