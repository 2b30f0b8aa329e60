// tsan: the leader picture read while a connection thread writes it.
// What the gauges are made of: sheets shared by name with texture ids from
// 0, missing and damaged files reported and shown as nothing, and the
// leader picture read while a connection thread writes it.
#include <atomic>
#include <fstream>
#include <thread>

#include "game/common/hud/hud_gauge_position.h"
#include "game/common/net/net_session.h"
#include "tests/game/common/hud/hud_gauge_fixture.h"

namespace gauge_test {
namespace {

class GaugeAssets : public GaugeTest {};

TEST_F(GaugeAssets, SheetsAreSharedByNameAndNumberedFromZero) {
  Open();
  std::unique_ptr<HGraphicVisual> a(new HGraphicVisual("321go", 0, 0, 0, 10, 10, false, false, false));
  std::unique_ptr<HGraphicVisual> b(new HGraphicVisual("321go", 2, 0, 0, 10, 10, false, false, false));
  std::unique_ptr<HGraphicVisual> c(new HGraphicVisual("pingmeter", 0, 0, 0, 5, 5, false, false, false));
  EXPECT_EQ(a->TextureId(), b->TextureId());
  EXPECT_NE(a->TextureId(), c->TextureId());
  EXPECT_NE(a->CurrentUV()[0], b->CurrentUV()[0]);  // one sheet, images apart
  a->Draw();
  b->Draw();
  c->Draw();
  EXPECT_EQ(HudBatch_BucketCount(0), 2);
  EXPECT_EQ(HudBatch_BucketCount(1), 1);
  Flush();
  a.reset();
  b.reset();
  c.reset();
  HGraphicVisual::ResetTextureIds();
  std::unique_ptr<HGraphicVisual> d(new HGraphicVisual("pingmeter", 0, 0, 0, 5, 5, false, false, false));
  d->Draw();
  EXPECT_EQ(HudBatch_BucketCount(0), 1);
}

TEST_F(GaugeAssets, MissingAndDamagedFilesAreReportedAndShowNothing) {
  Open();
  std::unique_ptr<HGraphicVisual> missing(new HGraphicVisual("nosuch", 0, 0, 0, 10, 10, false, false, false));
  EXPECT_TRUE(testing_support::warning_contains("cannot read sheet \"nosuch\""));
  EXPECT_EQ(missing->CurrentUV()[4], 0.0f);  // an empty image
  std::vector<uint8_t> bad = HudGaugeWriter_Sheet("radar");
  bad[20] = 0xF0;  // image 0's header far outside the sheet
  std::ofstream((tmp_ / "hud" / "broken.fsh").string(), std::ios::binary)
      .write(reinterpret_cast<const char*>(bad.data()), static_cast<std::streamsize>(bad.size()));
  testing_support::clear_errors();
  testing_support::clear_warnings();
  std::unique_ptr<HGraphicVisual> broken(new HGraphicVisual("broken", 0, 0, 0, 10, 10, false, false, false));
  EXPECT_TRUE(testing_support::warning_contains("HudSheet_Inspect"));
  testing_support::clear_errors();
  testing_support::clear_warnings();
  HTextVisual text("nofont", 0xFFFFFFFFu, 0, 0, 0, 10, 10, kTextAlignLeft, false);
  EXPECT_TRUE(testing_support::warning_contains("HTextVisual"));
  EXPECT_EQ(HudText_Width(text, "abc"), 0.0f);
}

class LeaderThreads : public GaugeTest {};

// Run under ThreadSanitizer by scripts/sanitize.sh.
TEST_F(LeaderThreads, PictureReadWhileTheConnectionThreadWritesIt) {
  Open();
  NetSession session;
  NetSession_Register(&session);
  NetPlayer p;
  p.carIndex = 0;
  session.players.push_back(p);
  HLeader leader;
  leader.SetState(kOverlayShown);
  const std::vector<uint8_t> picture = HudGaugeWriter_Picture(0xFF00FF00u);
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int i = 0; !stop.load(); ++i) {
      std::lock_guard<std::recursive_mutex> g(session.lock);
      NetPlayer& pl = session.players[0];
      pl.FreeDataPackets();
      if (i % 2 == 0) pl.AddDataPacket(0, picture.data(), int32_t(picture.size()))->count = int32_t(picture.size());
    }
  });
  // Each frame sees one whole state: the tray and picture together, or
  // nothing at all.
  for (int i = 0; i < 300; ++i) {
    leader.Draw();
    const int quads = Count(Flush(), "quad");
    EXPECT_EQ(quads, leader.DrewPicture() ? 2 : 0) << i;
  }
  stop = true;
  writer.join();
  NetSession_Register(nullptr);
}

}  // namespace
}  // namespace gauge_test
