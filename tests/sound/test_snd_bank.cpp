// Sound banks: the chunk grammar, layers chosen by note and velocity,
// layered handles, envelopes and the checks that refuse malformed images.
#include <cstring>

#include "sound/snd_mixer.h"
#include "tests/sound/snd_fixture.h"
#include "tools/lib/bnk_writer.h"
#include "tools/lib/snd_fuzz.h"

namespace {

using tools::bnk_filler;
using tools::bnk_marker;
using tools::bnk_raw;
using tools::bnk_table;
using tools::bnk_value;

// One sample with two layers is built and then read straight through sndlayerread, without a
// running library. The return value says whether another layer follows: 1 after the first, 0 after
// the last, -1 on a bad chunk.
TEST(SndChunks, GrammarFillersMarkersAndLongLengths) {
  tools::BnkWriter w;
  const int curve = w.addtable(std::vector<uint8_t>(128, 7));
  tools::BnkSampleSpec s;
  // The filler, the marker and the unknown tag must be stepped over by their lengths, or the
  // values behind them would be misread. The -300 is stored in two bytes, so the read has to
  // extend its sign.
  s.layers = {tools::BnkLayerSpec{{bnk_filler(), bnk_marker(253), bnk_value(7, 48, 1), bnk_value(16, -300, 2),
                                   bnk_raw(20, std::vector<uint8_t>(300, 1)),   // long length form
                                   bnk_raw(99, {1, 2, 3}),                       // unknown tag: skipped
                                   bnk_value(132, 11025, 3), bnk_table(18, curve), bnk_value(160, 9, 1)}},
              tools::BnkLayerSpec{{bnk_value(3, 61, 1), bnk_value(4, 72, 1), bnk_table(18, curve)}}};
  w.addsample(s);
  const std::vector<uint8_t> img = w.build();
  const uint8_t* p = img.data() + 20 + 4 + 4;   // header, one table entry, entry header
  SNDLAYER a, b;
  // The read moves p past the layer, so the second call carries on where this one ended. The two
  // results go to separate records because their curve pointers are compared afterwards.
  ASSERT_EQ(sndlayerread(&p, img.data() + img.size(), &a), 1);
  EXPECT_EQ(a.root, 48);
  EXPECT_EQ(a.tuning, -300);
  EXPECT_EQ(a.attachcount, 1);
  EXPECT_EQ(a.attachlen[0], 300);
  EXPECT_EQ(a.rate, 11025);
  EXPECT_EQ(a.format, 9);
  EXPECT_EQ(a.velhi, 127);   // defaults
  EXPECT_EQ(a.pan, 64);
  EXPECT_EQ(a.segments, 1);
  ASSERT_EQ(sndlayerread(&p, img.data() + img.size(), &b), 0);
  EXPECT_EQ(b.notelo, 61);
  EXPECT_EQ(b.notehi, 72);
  // Both layers point at the one shared table.
  EXPECT_EQ(a.volcurve, b.volcurve);
  EXPECT_EQ(a.volcurve[0], 7);
  // A chunk running past the end is refused.
  const uint8_t cut[] = {7, 4, 0, 0};
  // Tag 7 announces four bytes of value but only two remain.
  const uint8_t* q = cut;
  EXPECT_EQ(sndlayerread(&q, cut + sizeof cut, &a), -1);
  // The length byte 255 brings in the long form with four bytes of length. In either byte order
  // that length exceeds the single byte left.
  const uint8_t longcut[] = {20, 255, 0, 0, 1, 0, 9};
  q = longcut;
  EXPECT_EQ(sndlayerread(&q, longcut + sizeof longcut, &a), -1);
}

class SndBankTest : public SndTest {};

TEST_F(SndBankTest, AddSizeMoveAndRemove) {
  start();
  tools::BnkWriter empty;
  tools::BnkSampleSpec none;
  // An absent sample still takes a place in the sample table, with 0 as its entry, so the bank
  // itself is valid although nothing in it can be played.
  none.present = false;
  empty.addsample(none);
  const std::vector<uint8_t> e = empty.build();
  int32_t h = -1;
  EXPECT_EQ(SNDbankadd(&h, e.data(), e.size()), 7);
  EXPECT_EQ(SNDbanksize(h), static_cast<int32_t>(e.size()));
  // The destination has room for the whole image, the size SNDbanksize has just reported.
  std::vector<uint8_t> moved(e.size());
  EXPECT_EQ(SNDbankmove(moved.data(), h), 0);
  EXPECT_EQ(SNDplay(h, 0, nullptr), SND_ERR_HANDLE);   // entry 0
  EXPECT_EQ(SNDbankremove(h), 0);
  EXPECT_EQ(SNDbankremove(h), SND_ERR_HANDLE);
  EXPECT_EQ(SNDbanksize(h), SND_ERR_HANDLE);
  const int32_t bank = addbank(tools::bnk_sample_bank());
  EXPECT_EQ(SNDplay(bank, 5, nullptr), SND_ERR_HANDLE);   // = sample count
  EXPECT_EQ(SNDplay(bank, 4, nullptr), SND_ERR_HANDLE);   // no entry
  EXPECT_EQ(SNDplay(bank, -1, nullptr), SND_ERR_HANDLE);
  EXPECT_EQ(SNDplay(9, 0, nullptr), SND_ERR_HANDLE);      // empty slot
  const int32_t v = SNDplay(bank, 0, nullptr);
  ASSERT_GE(v, 0);
  EXPECT_EQ(SNDbankremove(bank), 0);
  EXPECT_EQ(SNDdone(v), 1);   // removing a bank stops its voices
  // Every slot taken: -9.
  for (int i = 0; i < 16; ++i) SNDbankadd(&h, e.data(), e.size());
  // The earlier banks are gone, so sixteen adds fill the sixteen slots and this seventeenth finds
  // none.
  EXPECT_EQ(SNDbankadd(&h, e.data(), e.size()), SND_ERR_NOVOICE);
  // The images are locals of this test and die before TearDown shuts the library down, so the
  // banks using them must be removed here.
  EXPECT_EQ(SNDbankremove(-1), 0);   // before the images go
}

TEST_F(SndBankTest, LayersChosenByNoteShareOneHandle) {
  start();
  const int32_t bank = addbank(tools::bnk_sample_bank());
  SNDPLAYPARAMS p;
  SNDparamsinit(&p);
  // Note 60 matches only the second layer of sample 2 (60..127).
  const int32_t one = SNDplay(bank, 2, &p);
  ASSERT_GE(one, 0);
  // The low byte of a handle is its voice index. A set id of 0 marks a voice started alone, not as
  // part of a layered sound.
  EXPECT_EQ(sndlib().voices[one & 255].setid, 0);
  SNDstop(one);
  // A sample whose two layers both match: two voices, one set.
  tools::BnkWriter w;
  const int d = w.adddata16(std::vector<int16_t>(300, 100));
  const int d2 = w.adddata16(std::vector<int16_t>(3000, 100));
  tools::BnkSampleSpec s;
  s.layers = {tools::bnk_pcmlayer(d, 300, 22050), tools::bnk_pcmlayer(d2, 3000, 22050)};
  w.addsample(s);
  const int32_t b2 = addbank(w.build());
  const int32_t h = SNDplay(b2, 0, &p);
  ASSERT_GE(h, 0);
  int32_t inset = 0;
  uint8_t id = 0;
  for (int v = 0; v < sndlib().totalvoices; ++v) {
    const SNDVOICE& x = sndlib().voices[v];
    if (x.state == 1 && x.setid != 0) {
      ++inset;
      id = x.setid;
    }
  }
  EXPECT_EQ(inset, 2);
  EXPECT_NE(id, 0);
  // The call returns only the index of the handle's own voice, yet the change reaches the other
  // voice of the set too, as the loop below checks.
  EXPECT_EQ(SNDvol(h, 50), h & 255);
  // This loop looks at whatever is playing, so it relies on the first sound having been stopped
  // above.
  for (int v = 0; v < sndlib().totalvoices; ++v) {
    if (sndlib().voices[v].state == 1) {
      // The volume carries 16 fraction bits; the shift leaves the whole level.
      EXPECT_EQ(sndlib().voices[v].volume >> 16, 50);
    }
  }
  // The short layer ends first: the handle (of the last layer) stays valid.
  run(4);
  // Four steps of 256 advance the device 1024 frames, past the short layer's 300 but not the long
  // one's 3000. The 30 steps that follow bring the total to 8704, so both have ended.
  EXPECT_EQ(SNDdone(h), 0);
  run(30);
  EXPECT_EQ(SNDdone(h), 1);
  // Velocity outside every layer: -9.
  tools::BnkWriter w3;
  const int d3 = w3.adddata16(std::vector<int16_t>(30, 1));
  tools::BnkSampleSpec s3;
  // Tags 1 and 2 limit the layer to velocities 0 to 50. The velocity SNDparamsinit sets lies
  // outside, while the 40 used afterwards lies inside.
  s3.layers = {tools::bnk_pcmlayer(d3, 30, 22050, {bnk_value(1, 0, 1), bnk_value(2, 50, 1)})};
  w3.addsample(s3);
  const int32_t b3 = addbank(w3.build());
  EXPECT_EQ(SNDplay(b3, 0, &p), SND_ERR_NOVOICE);
  p.velocity = 40;
  EXPECT_GE(SNDplay(b3, 0, &p), 0);
}

// Packs each segment as two little-endian 32-bit numbers, ticks then level, eight bytes in all:
// {2, 127} becomes 02 00 00 00 7F 00 00 00.
std::vector<uint8_t> envelope(std::initializer_list<std::pair<int32_t, int32_t>> segs) {
  std::vector<uint8_t> t;
  for (auto [ticks, level] : segs)
    for (int32_t v : {ticks, level})
      for (int i = 0; i < 4; ++i) t.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
  return t;
}

// Runs one voice tick by hand, under the library lock. The device is not stepped, so no sample
// frames are used up and a voice can end only through its envelope.
void tick() {
  sndlock();
  sndvoicetick();
  sndunlock();
}

TEST_F(SndBankTest, EnvelopesHoldOrStopTheSound) {
  start();
  tools::BnkWriter w;
  const int d = w.adddata16(std::vector<int16_t>(100000, 100));
  // The segment lasts the largest 32-bit tick count, so it cannot run out during the test.
  const int hold = w.addtable(envelope({{2147483647, 127}}));
  const int two = w.addtable(envelope({{2, 127}, {3, 0}}));
  tools::BnkSampleSpec a, b;
  // No segment count is given, so the default of 1 applies. Tag 28 sets the starting level, here
  // equal to the target, which keeps the volume flat.
  a.layers = {tools::bnk_pcmlayer(d, 100000, 22050, {bnk_table(25, hold), bnk_value(28, 127, 1)})};
  // Starts at 0, rises to 127 in two ticks and falls back to 0 in three. Tag 9 gives the two
  // segments.
  b.layers = {tools::bnk_pcmlayer(d, 100000, 22050,
                                  {bnk_table(25, two), bnk_value(9, 2, 1), bnk_value(28, 0, 1)})};
  w.addsample(a);
  w.addsample(b);
  const int32_t bank = addbank(w.build());
  SNDPLAYPARAMS p;
  SNDparamsinit(&p);
  const int32_t h1 = SNDplay(bank, 0, &p);
  const int32_t h2 = SNDplay(bank, 1, &p);
  ASSERT_GE(h1, 0);
  ASSERT_GE(h2, 0);
  EXPECT_EQ(SNDgetvol(h2), 0);   // starts at level 0, rising
  tick();
  EXPECT_GT(SNDgetvol(h2), 0);
  // With the tick above this makes five, exactly 2 + 3. The voice still counts as playing then and
  // ends on the sixth.
  for (int i = 0; i < 4; ++i) tick();
  EXPECT_EQ(SNDdone(h2), 0);
  tick();
  EXPECT_EQ(SNDdone(h2), 1);   // 2 + 3 ticks and the second segment ran out
  for (int i = 0; i < 200; ++i) tick();
  EXPECT_EQ(SNDgetvol(h1), 127);
}

// ---- Malformed banks: one image per row, each refused with its message --------------

std::vector<uint8_t> goodbank() { return tools::bnk_sample_bank(); }

// Overwrites four bytes in little-endian order without a bounds check, so at + 4 must not exceed
// the image size.
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

TEST_F(SndBankTest, MalformedBanksAreRefused) {
  start();
  // The maker is a plain function pointer, so its lambda cannot capture and has to build the whole
  // image itself.
  struct Row {
    const char* name;
    std::vector<uint8_t> (*make)();
    const char* message;
  };
  const Row rows[] = {
      {"short header",
       [] {
         auto b = goodbank();
         b.resize(8);
         return b;
       },
       "IMAGE SHORTER"},
      {"count past the image",
       [] {
         auto b = goodbank();
         // The count at bytes 6 and 7 becomes 0x7FFF, or 32767 samples, whose four-byte table
         // entries would need 131068 bytes.
         b[6] = 0xFF;
         b[7] = 0x7F;
         return b;
       },
       "SAMPLE TABLE OUTSIDE"},
      {"bank size field too big",
       [] {
         auto b = goodbank();
         put32(b, 8, static_cast<uint32_t>(b.size() + 1));
         return b;
       },
       "BANK SIZE FIELD"},
      {"entry offset outside",
       [] {
         auto b = goodbank();
         // Only 255 below the signed 32-bit limit, so a bounds check that adds more than that to
         // the offset in 32 bits would overflow.
         put32(b, 20, 0x7FFFFF00u);
         return b;
       },
       "SAMPLE ENTRY OUTSIDE"},
      {"negative entry offset",
       [] {
         auto b = goodbank();
         // Read as signed, this offset is below zero, so a check against the image's end alone
         // would let it through.
         put32(b, 20, static_cast<uint32_t>(-100));
         return b;
       },
       "SAMPLE ENTRY OUTSIDE"},
      {"data offset outside",
       [] {
         tools::BnkWriter w;
         tools::BnkSampleSpec s;
         // The writer is given no sample data; length and offset are written as bare values with
         // nothing in the image behind them.
         s.layers = {tools::BnkLayerSpec{{bnk_value(160, 8, 1), bnk_value(133, 1000, 4), bnk_value(136, 64, 4)}}};
         w.addsample(s);
         return w.build();
       },
       "SAMPLE DATA OUTSIDE"},
      {"table offset outside",
       [] {
         tools::BnkWriter w;
         tools::BnkSampleSpec s;
         s.layers = {tools::BnkLayerSpec{{bnk_value(18, 100000, 4)}}};
         w.addsample(s);
         return w.build();
       },
       "VOLUME CURVE OUTSIDE"},
      {"envelope segments past the table",
       [] {
         tools::BnkWriter w;
         const int t = w.addtable(envelope({{5, 100}}));
         tools::BnkSampleSpec s;
         // The table holds one segment of 8 bytes, while 40 segments would need 320.
         s.layers = {tools::BnkLayerSpec{{bnk_table(25, t), bnk_value(9, 40, 1)}}};
         w.addsample(s);
         return w.build();
       },
       "ENVELOPE TABLE OUTSIDE"},
      {"five channels",
       [] {
         tools::BnkWriter w;
         tools::BnkSampleSpec s;
         s.layers = {tools::BnkLayerSpec{{bnk_value(130, 5, 1)}}};
         w.addsample(s);
         return w.build();
       },
       "CHANNEL COUNT"},
      {"loop past the length",
       [] {
         tools::BnkWriter w;
         const int d = w.adddata16(std::vector<int16_t>(100, 0));
         tools::BnkSampleSpec s;
         // The end equals the length and is still refused: with 100 frames the last usable loop
         // end is 99.
         s.layers = {tools::bnk_pcmlayer(d, 100, 22050, {bnk_value(134, 10, 4), bnk_value(135, 100, 4)})};
         w.addsample(s);
         return w.build();
       },
       "LOOP OUTSIDE"},
      {"ADPCM predictor above 3",
       [] {
         tools::BnkWriter w;
         std::vector<uint8_t> blocks(30, 0);
         // Two 15-byte blocks give 56 samples. Byte 15 is the second block's header, with
         // predictor 4 in its high four bits, so checking only the first block would miss it.
         blocks[15] = 0x40;
         const int d = w.adddata(blocks);
         tools::BnkSampleSpec s;
         s.layers = {tools::bnk_adpcmlayer(d, 56, 22050)};
         w.addsample(s);
         return w.build();
       },
       "PREDICTOR ABOVE 3"},
      {"ADPCM shift above 12",
       [] {
         tools::BnkWriter w;
         std::vector<uint8_t> blocks(15, 0);
         // The low four bits hold the shift, 13 here, one above the limit; the predictor stays 0.
         blocks[0] = 0x0D;
         const int d = w.adddata(blocks);
         tools::BnkSampleSpec s;
         s.layers = {tools::bnk_adpcmlayer(d, 28, 22050)};
         w.addsample(s);
         return w.build();
       },
       "SHIFT ABOVE 12"},
      {"chunk past the end",
       [] {
         tools::BnkWriter w;
         tools::BnkSampleSpec s;
         s.layers = {tools::BnkLayerSpec{{bnk_value(7, 60, 1)}}};
         w.addsample(s);
         auto b = w.build();
         b.back() = 7;   // the final 255 becomes a tag with no length byte
         return b;
       },
       "CHUNK RUNS PAST"},
  };
  for (const Row& r : rows) {
    // Without this, a message left by an earlier row could satisfy the check for this one.
    testing_support::clear_errors();
    const std::vector<uint8_t> img = r.make();
    int32_t h = -1;
    EXPECT_EQ(SNDbankadd(&h, img.data(), img.size()), SND_ERR_HANDLE) << r.name;
    EXPECT_TRUE(testing_support::error_contains(r.message)) << r.name;
    // A refused add leaves the caller's handle as it was.
    EXPECT_EQ(h, -1) << r.name;
  }
  // The good bank is accepted and holds four samples.
  const std::vector<uint8_t> img = goodbank();
  int32_t h = -1;
  EXPECT_EQ(SNDbankadd(&h, img.data(), img.size()), 8);
}

}  // namespace

namespace {

// Every byte of the seed banks flipped in turn: refused or played safely.
TEST(SndBankFuzz, ByteFlippedSeedsAreRefusedOrPlayedSafely) {
  for (const auto& seed : SND_bnkseeds()) {
    // The stride keeps long seeds affordable: below 300 bytes each offset is used, while a
    // 3000-byte seed is sampled every 11 bytes.
    for (size_t i = 0; i < seed.size(); i += 1 + seed.size() / 300) {
      // The masks invert the whole byte, its top bit, which turns signs and large sizes, and its
      // lowest bit, for off-by-one values.
      for (uint8_t x : {uint8_t{0xFF}, uint8_t{0x80}, uint8_t{0x01}}) {
        // A fresh copy each time keeps the image exactly one byte away from its seed.
        std::vector<uint8_t> b = seed;
        b[i] ^= x;
        SND_fuzzbnk(b.data(), b.size());
      }
    }
  }
  // Nothing is compared in the loop, so a failure has to show as a crash or come from within
  // SND_fuzzbnk.
  SUCCEED();
}

}  // namespace
