// The whole program with its menus (FE=1, headless, the software driver) on
// the sample data, driven by a frontend script: the race set-up page's
// "More" page leads to the track records page, whose Reset records button
// puts the list's own times back over the records a player's races left in
// the working copy, which the profile's save then keeps.  The frames the
// script saves are kept in CORVANE_FRAME_DIR when that is set.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "frontend/common/cars/fe_tracklist.h"
#include "kiln/cmn/bytes.h"
#include "tests/common/env_word.h"
#include "tests/common/program_folder.h"
#include "tests/common/run_program.h"
#include "tests/common/sample_race.h"
#include "tests/common/temp_dir.h"
#include "tests/common/wall_time.h"
#include "tools/lib/list_writer.h"

namespace fs = std::filesystem;

namespace {

// The program's own bound: the script gives up on a step after 30 seconds.
constexpr int kProgramSeconds = 200;

std::vector<TrackListEntry> ReadTracks(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ByteReader r(bytes.data(), bytes.size());
  std::vector<TrackListEntry> out;
  for (TrackListEntry e; TrackListEntry_Read(r, &e);) out.push_back(e);
  return out;
}

const TrackListEntry* Farmland(const std::vector<TrackListEntry>& tracks) {
  for (const TrackListEntry& t : tracks)
    if (t.id == tools::kListFarmlandId) return &t;
  return nullptr;
}

TEST(ProgramRecords, TheRecordsPageIsReachedAndResetsTheRecords) {
  const testing_support::TempDir folder("records");
  const fs::path dir = folder.path();
  ASSERT_TRUE(testing_support::WriteSampleRaceFolder(folder.str()));
  std::ofstream(dir / "fe.txt", std::ios::app) << "\nDRIVER = soft\n";
  // The working copy holds a time of a player's race ahead of the list's.
  std::vector<TrackListEntry> played = tools::ListWriter_SampleTracks();
  TrackListEntry* farm = nullptr;
  for (TrackListEntry& t : played)
    if (t.id == tools::kListFarmlandId) farm = &t;
  ASSERT_NE(farm, nullptr);
  for (int i = kTrackBestTimes - 1; i > 0; --i) farm->best[i] = farm->best[i - 1];
  std::strcpy(farm->best[0].driver, "Zed");
  std::strcpy(farm->best[0].car, "Rocket");
  farm->best[0].time = 3000;
  const std::vector<uint8_t> bytes = tools::ListWriter_TrackBytes(played);
  std::ofstream(dir / "save" / "vlx5.trk", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  ASSERT_STREQ(Farmland(ReadTracks(dir / "save" / "vlx5.trk"))->best[0].driver, "Zed");

  std::ofstream(dir / "records.fes") << "page selectname\n"
                                        "text UserList.NameInput Rita\n"
                                        "click ID_CREATEPLAYEROKBUTTON\n"
                                        "page gamesetup\n"
                                        "choose Track1.Track farmland\n"
                                        "click ID_GOTO_SECOND\n"
                                        "page second\n"
                                        "click ID_GOTO_RECORDS\n"
                                        "page trackrecords\n"
                                        "shot recordsbefore.tga\n"
                                        "click ID_RESETRECORDS\n"
                                        "page trackrecords\n"
                                        "shot recordsafter.tga\n"
                                        "click ID_BACK\n"
                                        "page second\n"
                                        "quit\n";
    std::string out;
  int status = -1;
  {
    testing_support::ProgramFolder in(dir);
    status = testing_support::run_program("corvane", "FE=1 NOINTROMOVIES=1 FESCRIPT=records.fes", &out,
                                          testing_support::ScaledSeconds(kProgramSeconds));
    in.Leave();
  }
  if (const char* keep = std::getenv("CORVANE_FRAME_DIR"))
    for (const char* shot : {"recordsbefore.tga", "recordsafter.tga"})
      if (fs::exists(dir / shot)) fs::copy_file(dir / shot, fs::path(keep) / shot, fs::copy_options::overwrite_existing);
  ASSERT_EQ(status, 0) << out;
  EXPECT_NE(out.find("Frontend script: click ID_RESETRECORDS\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Frontend script: done"), std::string::npos) << out;
  EXPECT_TRUE(fs::exists(dir / "recordsbefore.tga"));

  // The list's own times are back in the working copy, the player's gone.
  const std::vector<TrackListEntry> kept = ReadTracks(dir / "save" / "vlx5.trk");
  const TrackListEntry* now = Farmland(kept);
  ASSERT_NE(now, nullptr) << out;
  const std::vector<TrackListEntry> sample = tools::ListWriter_SampleTracks();
  const TrackListEntry* master = Farmland(sample);
  ASSERT_NE(master, nullptr);
  for (int i = 0; i < kTrackBestTimes; ++i) {
    SCOPED_TRACE(i);
    EXPECT_STRNE(now->best[i].driver, "Zed");
    if (master->best[i].time != 0) {
      EXPECT_STREQ(now->best[i].driver, master->best[i].driver);
      EXPECT_EQ(now->best[i].time, master->best[i].time);
    }
  }
}

}  // namespace
