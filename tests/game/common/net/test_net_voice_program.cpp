// Voice chat between two whole programs on 127.0.0.1, each on SDL's disk
// audio driver: the host's recording device reads a file holding a steady
// 1925 Hz whistle, the joiner's reads silence.  With VOICEOVERNET=1 on both
// the host sends what it records and the joiner plays it: in the joiner's
// sound file the whistle stands out of the race's sounds, which it does
// not when the host does not talk.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "tests/common/temp_dir.h"
#include "tests/game/common/net/program_folder.h"
#include "tests/kiln/net/spawn.h"

namespace {

constexpr double kWhistleHz = 1925.0;
constexpr int kOutputRate = 32000;   // the game's output rate at its default quality

// A program's run folder with its disk audio files: `record` is what its
// recording device reads (8000 Hz mono 16-bit, the voice chat's format).
struct VoicePlayer {
  VoicePlayer(const char* tag, int port, const std::vector<int16_t>& record) : dir(tag) {
    ok = nettest::WriteNetworkRaceFolder(dir.str(), port);
    std::ofstream(dir.path() / "in.raw", std::ios::binary)
        .write(reinterpret_cast<const char*>(record.data()), std::streamsize(record.size() * 2));
  }
  void Start(std::vector<std::string> words) {
    std::vector<std::string> env = nettest::ProgramEnvironment(dir.str());
    for (std::string& e : env)
      if (e.rfind("SDL_AUDIODRIVER=", 0) == 0) e = "SDL_AUDIODRIVER=disk";
    env.push_back("SDL_DISKAUDIOFILE=" + (dir.path() / "out.raw").string());
    env.push_back("SDL_DISKAUDIOFILEIN=" + (dir.path() / "in.raw").string());
    words.insert(words.begin(), {"FE=0", "LOCKSIM=1", "CONTROLEXIT=480"});
    peer = std::make_unique<nettest::Peer>("corvane", words, dir.str(), env);
  }
  // The played sound: interleaved stereo 16-bit.
  std::vector<int16_t> Played() const {
    std::ifstream in(dir.path() / "out.raw", std::ios::binary);
    std::vector<char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> s(b.size() / 2);
    if (!s.empty()) std::memcpy(s.data(), b.data(), s.size() * 2);
    return s;
  }
  testing_support::TempDir dir;
  bool ok = false;
  std::unique_ptr<nettest::Peer> peer;
};

// Power over [lo, hi] Hz (every 25 Hz) of a stereo recording, in blocks of
// 1/20 s (summed).
double Band(const std::vector<int16_t>& s, double lo, double hi) {
  const size_t frames = s.size() / 2, block = size_t(kOutputRate / 20);
  double total = 0;
  for (double f = lo; f <= hi; f += 25) {
    const double c = 2.0 * std::cos(2.0 * 3.14159265358979 * f / kOutputRate);
    for (size_t from = 0; from + block <= frames; from += block) {
      double s1 = 0, s2 = 0;
      for (size_t i = from; i < from + block; ++i) {
        const double s0 = 0.5 * (double(s[2 * i]) + s[2 * i + 1]) + c * s1 - s2;
        s2 = s1;
        s1 = s0;
      }
      total += s1 * s1 + s2 * s2 - c * s1 * s2;
    }
  }
  return total;
}

// The joiner's played sound after a race in which the host talks or not:
// its power about the whistle over that 300 Hz below it.
double WhistleHeard(bool hostTalks) {
  const int port = nettest::FreePort();
  EXPECT_NE(port, 0);
  std::vector<int16_t> whistle(size_t(8000 * 180));
  for (size_t i = 0; i < whistle.size(); ++i)
    whistle[i] = int16_t(9000.0 * std::sin(2.0 * 3.14159265358979 * kWhistleHz * double(i) / 8000.0));
  VoicePlayer host("voicehost", port, whistle), ann("voiceann", port, std::vector<int16_t>(8000 * 180, 0));
  if (!host.ok || !ann.ok) {
    ADD_FAILURE() << "no run folders";
    return 0;
  }
  host.Start({"HOSTGAME=1", "USERNAME=Host", "CONTROLSEED=5", hostTalks ? "VOICEOVERNET=1" : "VOICEOVERNET=0"});
  ann.Start({"JOINGAME=127.0.0.1", "USERNAME=Ann", "CONTROLSEED=9", "VOICEOVERNET=1"});
  EXPECT_TRUE(ann.peer->said("Race run ended", 120)) << ann.peer->output();
  EXPECT_EQ(ann.peer->wait(60), 0) << ann.peer->output();
  EXPECT_EQ(host.peer->wait(30), 0) << host.peer->output();
  const std::vector<int16_t> played = ann.Played();
  EXPECT_GT(played.size(), size_t(kOutputRate * 2 * 5));
  // Beside it: 300 Hz below (the race's own tones lie at 2000 Hz and up,
  // every 40 Hz, and at 1100 to 1850 Hz, every 150 Hz, so neither band
  // holds one).  On a loaded machine the sound may stutter: its clicks
  // sound in both bands alike.
  const double beside = Band(played, kWhistleHz - 325, kWhistleHz - 275);
  return beside > 0 ? Band(played, kWhistleHz - 25, kWhistleHz + 25) / beside : 0;
}

TEST(NetVoiceProgram, TheJoinerHearsWhatTheHostsRecordingDeviceRecords) {
  const double talking = WhistleHeard(true), silent = WhistleHeard(false);
  EXPECT_GT(talking, 5 * silent) << "talking " << talking << " silent " << silent;
  EXPECT_GT(talking, 1.5);
  EXPECT_GT(silent, 0.0);
}

}  // namespace
