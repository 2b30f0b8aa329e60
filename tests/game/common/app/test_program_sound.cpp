// The whole program with its menus (FE=1, headless) on the sample data and
// SDL's disk audio driver: a new player races twice from the set-up page,
// looking at the options' Audio tab between the races.  What the program
// wrote to the audio file while each race ran (the file's growth between
// the race's start and its end, as the program printed them) holds the
// race's sound: the second race is not silent.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/common/sample_race.h"
#include "tests/common/temp_dir.h"
#include "tests/common/wall_time.h"
#include "tests/game/common/net/program_folder.h"
#include "tests/kiln/net/spawn.h"

namespace fs = std::filesystem;

namespace {

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

uintmax_t SizeOf(const fs::path& f) {
  std::error_code ec;
  const uintmax_t n = fs::file_size(f, ec);
  return ec ? 0 : n;
}

// The largest sample (16-bit) of the file's bytes [from, to).
int Peak(const fs::path& f, uintmax_t from, uintmax_t to) {
  std::ifstream in(f, std::ios::binary);
  in.seekg(std::streamoff(from & ~uintmax_t(1)));
  std::vector<char> b(size_t(to > from ? to - from : 0));
  in.read(b.data(), std::streamsize(b.size()));
  b.resize(size_t(in.gcount()));
  int peak = 0;
  for (size_t i = 0; i + 1 < b.size(); i += 2) {
    int16_t s;
    std::memcpy(&s, &b[i], 2);
    peak = std::max(peak, std::abs(int(s)));
  }
  return peak;
}

}  // namespace

TEST(ProgramSound, EveryRaceFromTheMenusHasItsSound) {
  const testing_support::TempDir folder("sound");
  const fs::path dir = folder.path();
  ASSERT_TRUE(testing_support::WriteSampleRaceFolder(folder.str()));
  std::ofstream(dir / "fe.txt", std::ios::app) << "\nDRIVER = record\n";
  std::ofstream(dir / "sound.fes") << "page selectname\n"
                                      "text UserList.NameInput Sam\n"
                                      "click ID_CREATEPLAYEROKBUTTON\n"
                                      "page gamesetup\n"
                                      "choose Track1.Track farmland\n"
                                      "index Track1.Laps 0\n"
                                      "click ID_PLAY\n"
                                      "wait run 2\n"
                                      "page gamesetup\n"
                                      "click ID_OPTIONS\n"
                                      "page options\n"
                                      "click ID_TABBUTTON2\n"
                                      "sleep 1\n"
                                      "click ID_BACK\n"
                                      "page gamesetup\n"
                                      "click ID_PLAY\n"
                                      "wait run 3\n"
                                      "page gamesetup\n"
                                      "quit\n";
  nettest::MakeRunFolder(dir.string());
  const fs::path audio = dir / "out.raw";
  std::ofstream(dir / "in.raw", std::ios::binary).write("\0\0\0\0", 4);
  std::vector<std::string> env = nettest::ProgramEnvironment(dir.string());
  for (std::string& e : env)
    if (e.rfind("SDL_AUDIODRIVER=", 0) == 0) e = "SDL_AUDIODRIVER=disk";
  env.push_back("SDL_DISKAUDIOFILE=" + audio.string());
  env.push_back("SDL_DISKAUDIOFILEIN=" + (dir / "in.raw").string());
  // Each race runs at the game's pace (the disk driver plays in real time)
  // until the seeded controls leave it after 12 s.
  nettest::Peer p("corvane",
         {"FE=1", "NOINTROMOVIES=1", "CAR[0].AIDRIVE=1", "CONTROLSEED=1", "CONTROLEXIT=400", "FESCRIPT=sound.fes"},
         dir.string(), env);
  ASSERT_TRUE(p.started());
  // Where the audio file stood at each race's start and end.
  struct Span {
    uintmax_t start = 0, end = 0;
  } races[2];
  const int bound = testing_support::ScaledSeconds(240);
  for (int i = 0; i < bound * 10 && !p.exited(); ++i) {
    p.said("\x01", 0);
    const std::string& out = p.output();
    const size_t started = Count(out, "Race on farmland"), ended = Count(out, "Race run ended");
    for (size_t r = 0; r < 2; ++r) {
      if (started > r && races[r].start == 0) races[r].start = SizeOf(audio) + 1;
      if (ended > r && races[r].end == 0) races[r].end = SizeOf(audio);
    }
    usleep(100000);
  }
  p.said("\x01", 0);
  ASSERT_EQ(p.wait(10), 0) << p.output();
  ASSERT_NE(p.output().find("Frontend script: done"), std::string::npos) << p.output();
  for (int r = 0; r < 2; ++r) {
    SCOPED_TRACE("race " + std::to_string(r + 1));
    ASSERT_GT(races[r].end, races[r].start);
    EXPECT_GT(Peak(audio, races[r].start, races[r].end), 1000) << "the race was silent";
  }
}
