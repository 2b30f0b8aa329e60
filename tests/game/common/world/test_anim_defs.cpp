// "animdefs.txt": the reduction, the sections, the limits and hostile files.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "game/common/app/app_print.h"
#include "game/common/world/anim_defs.h"
#include "tests/common/error_capture.h"
#include "tests/common/temp_dir.h"
#include "tools/lib/scene_writer.h"

namespace fs = std::filesystem;

namespace {

// Tests judge a parse by the definitions it leaves behind, so the object is returned whole, even
// for broken text.
AnimDefs Parsed(const std::string& text) {
  AnimDefs d;
  d.Parse(text);
  return d;
}

TEST(AnimDefs, NumbersReadAsTheirDigitsAndTagsUpperCase) {
  const AnimDefs d = Parsed(
      "section:anim {\n"
      "  tag = \"sign\";   // a comment; with = and { } inside\n"
      "  radius = 2.5;\n"
      "  mass = -3;\n"
      "  velocityfactor = 500;\n"
      "  frameTickOffset = 4; ticksPerVertFrame = 12;\n"
      "  triggerable = 1; drivethrough = 1; dynamicLight = 0;\n"
      "  collidetype = kSmackable;\n"
      "  audiotype = kAudWoodbox;\n"
      "}\n");
  ASSERT_EQ(d.Objects().size(), 1u);
  // The reference points into d, which must outlive it.
  const ObjectDef& o = *d.Objects()[0];
  EXPECT_EQ(o.tag, AnimDefs_TagWord("SIGN"));
  // A tag packs its first letter into the lowest byte, so the word lies in memory as S, I, G, N on
  // a little-endian machine.
  EXPECT_EQ(o.tag, uint32_t('S') | uint32_t('I') << 8 | uint32_t('G') << 16 | uint32_t('N') << 24);
  EXPECT_FLOAT_EQ(o.radius, 25.0f);  // "." dropped
  EXPECT_FLOAT_EQ(o.mass, 3.0f);     // "-" dropped
  // The file gives this factor in thousandths: 500 reads as 0.5. That keeps fractions possible
  // although the reduction drops the decimal point.
  EXPECT_FLOAT_EQ(o.velocityFactor, 0.5f);
  EXPECT_EQ(o.frameTickOffset, 4);
  EXPECT_EQ(o.ticksPerVertFrame, 12);
  EXPECT_EQ(o.triggerable, 1);
  EXPECT_EQ(o.driveThrough, 1);
  EXPECT_EQ(o.collideType, 3);
  EXPECT_EQ(o.audioType, 3);
  // The lower-case spelling finds the same object, since AnimDefs_TagWord raises letters to upper
  // case just as the parser does.
  EXPECT_EQ(d.FindObject(AnimDefs_TagWord("sign")), &o);
  // The comment leaves no trace.
  EXPECT_EQ(AnimDefs_Reduce("a=1;// x=2; {\nb=3;"), "a=1;b=3;");
}

TEST(AnimDefs, TypeNamesAreTestedLongestFirstAndUnknownNamesChangeNothing) {
  // kAudWoodbox begins with kAudWood, so trying the shorter name first would give 8 in place of 3.
  const struct {
    const char* value;
    int32_t audio;
  } cases[] = {{"kAudWoodbox", 3}, {"kAudWood", 8}, {"kAudSign", 0}, {"kAudMetalSign", 1},
               {"kAudRock", 12},   {"kAudNothing", 9}};
  for (const auto& c : cases) {
    // Setting kAudSnow first gives the field a known value of 9. A known second name replaces it,
    // while kAudNothing leaves the 9 standing.
    const AnimDefs d = Parsed(std::string("section:anim{audiotype=kAudSnow;audiotype=") + c.value +
                              ";collidetype=kBox;collidetype=kPlane;}");
    ASSERT_EQ(d.Objects().size(), 1u) << c.value;
    EXPECT_EQ(d.Objects()[0]->audioType, c.audio) << c.value;
    EXPECT_EQ(d.Objects()[0]->collideType, 2) << c.value;
  }
}

TEST(AnimDefs, PiecesCountUnderTheSpeedTheyFollow) {
  const AnimDefs d = Parsed(
      "section:anim { tag=POLE;\n"
      "  section:piece { basegroup=base; properties=LOOP, DIRECTED; playbackrate=2; }\n"
      "  speed=10;\n"
      "  section:piece { quatgroup=qa; properties=LOOP; properties=DIRECTED; }\n"
      "  speed=20;\n"
      "  section:piece { vertgroup=vert; properties=LANDFLAT; }\n"
      "  section:piece { }\n"
      "}\n");
  ASSERT_EQ(d.Objects().size(), 1u);
  const ObjectDef& o = *d.Objects()[0];
  ASSERT_EQ(o.pieceCount, 4);
  // Two pieces come before the second speed line and two after it, so slot 0 and slot 1 hold two
  // each and together make up pieceCount.
  EXPECT_EQ(o.speedCount, 2);
  EXPECT_FLOAT_EQ(o.speeds[1], 20.0f);
  // Before any speed and after the first both count in slot 0.
  EXPECT_EQ(o.piecesPerSpeed[0], 2);
  EXPECT_EQ(o.piecesPerSpeed[1], 2);
  EXPECT_EQ(o.pieces[0]->properties, 1u);  // "loopdirected": loop only
  EXPECT_EQ(o.pieces[0]->baseGroup, AnimDefs_TagWord("BASE"));
  EXPECT_FLOAT_EQ(o.pieces[0]->playbackRate, 2.0f);
  // Repeated properties lines add up: LOOP is 1 and DIRECTED is 8, giving 9. Writing each on its
  // own line is how a piece gets both.
  EXPECT_EQ(o.pieces[1]->properties, 9u);
  // A short tag is padded with zeros.
  EXPECT_EQ(o.pieces[1]->quatGroup, uint32_t('Q') | uint32_t('A') << 8);
  EXPECT_EQ(o.pieces[2]->properties, 0x10u);
  // An empty piece section still makes a piece, with a playback rate of 1 by default.
  EXPECT_FLOAT_EQ(o.pieces[3]->playbackRate, 1.0f);
}

TEST(AnimDefs, OtherBlocksAreSkippedWholeAndAudioSectionsRead) {
  const AnimDefs d = Parsed(
      "section:other { x=1; { nested { section:anim { tag=bad; } } } }\n"
      "section:audio { tag=bell; section:sound { PatchID=7; Range=30; FadeIn=2; Volume=90; "
      "junk=1; } section:sound { Trigger=1; } }\n"
      "section:anim { tag=good; }\n");
  // The anim section nested inside the unknown block must not become an object, so only the last
  // one counts.
  ASSERT_EQ(d.Objects().size(), 1u);
  EXPECT_EQ(d.Objects()[0]->tag, AnimDefs_TagWord("GOOD"));
  const AudioDef* a = d.FindAudio(AnimDefs_TagWord("BELL"));
  ASSERT_NE(a, nullptr);
  // The unknown junk key is passed over without ending its sound or the section round it.
  ASSERT_EQ(a->soundCount, 2);
  EXPECT_EQ(a->sounds[0]->patchId, 7);
  EXPECT_FLOAT_EQ(a->sounds[0]->range, 30.0f);
  EXPECT_EQ(a->sounds[0]->volume, 90);
  EXPECT_EQ(a->sounds[1]->trigger, 1);
  // An unknown audio tag finds nothing, unlike an unknown object tag below.
  EXPECT_EQ(d.FindAudio(AnimDefs_TagWord("NONE")), nullptr);
  // Unknown ids fall back to the first definition; tag 0 finds nothing.
  EXPECT_EQ(d.FindObject(AnimDefs_TagWord("XXXX")), d.Objects()[0].get());
  EXPECT_EQ(d.FindObject(0), nullptr);
}

TEST(AnimDefs, ExtraPiecesSpeedsAndSoundsAreIgnoredWithAWarning) {
  std::string text = "section:anim{tag=many;";
  // Speeds run from 1 to 6 and the pieces and sounds below are numbered from 0, so the values that
  // survive show which entries were kept.
  for (int i = 0; i < 6; ++i) text += "speed=" + std::to_string(i + 1) + ";";
  for (int i = 0; i < 20; ++i) text += "section:piece{playbackrate=" + std::to_string(i) + ";}";
  text += "mass=9;}section:audio{tag=loud;";
  for (int i = 0; i < 10; ++i) text += "section:sound{PatchID=" + std::to_string(i) + ";}";
  text += "}";
  // Printing has to be captured before the parse, because the warnings are raised during it.
  App_CapturePrint(true);
  const AnimDefs d = Parsed(text);
  const std::string printed = App_TakePrinted();
  App_CapturePrint(false);
  const ObjectDef& o = *d.Objects()[0];
  EXPECT_EQ(o.speedCount, 4);
  // Speed i holds i + 1, so 4 in the last slot means the fifth and sixth were dropped and did not
  // overwrite it.
  EXPECT_FLOAT_EQ(o.speeds[3], 4.0f);
  EXPECT_EQ(o.pieceCount, 16);
  EXPECT_FLOAT_EQ(o.pieces[15]->playbackRate, 15.0f);
  // All pieces follow the last speed line, so the 16 kept ones count under the last speed kept.
  // The surplus speeds open no further slot.
  EXPECT_EQ(o.piecesPerSpeed[3], 16);
  EXPECT_FLOAT_EQ(o.mass, 9.0f);  // parsing went on after the extras
  EXPECT_EQ(d.Audios()[0]->soundCount, 8);
  EXPECT_NE(printed.find("more than 16 pieces"), std::string::npos);
  EXPECT_NE(printed.find("more than 4 speeds"), std::string::npos);
  EXPECT_NE(printed.find("more than 8 sounds"), std::string::npos);
}

TEST(AnimDefs, BrokenTextEndsTheParseWithoutHarm) {
  const char* cases[] = {
      "section:anim tag=x;}",                  // header without "{"
      "section:anim{tag=abcd",                 // no ";" and no "}"
      "section:anim{mass=5}section:anim{tag=x", // value up to a later ";" never comes
      "section:audio{section:sound{PatchID=99999999999999999999;",
      "{{{{{{{{",
      "}}}};;;===",
      "section:anim{section:piece{section:piece{",
      "\x01\x02\xff\xfe//\n\n",
      ""};
  App_CapturePrint(true);
  for (const char* text : cases) {
    const AnimDefs d = Parsed(text);
    // No text here opens more than two anim sections, so a greater count would mean objects made
    // from nothing.
    EXPECT_LE(d.Objects().size(), 2u) << text;
  }
  // A section cut off by the end of the file is still listed, with the fields read up to that
  // point.
  const AnimDefs open = Parsed("section:anim{tag=abcd;mass=3;");
  EXPECT_NE(App_TakePrinted().find("an anim section runs to the end of the file"),
            std::string::npos);
  App_CapturePrint(false);
  ASSERT_EQ(open.Objects().size(), 1u);
  EXPECT_FLOAT_EQ(open.Objects()[0]->mass, 3.0f);
  // The radius is too large for a float, whose greatest value is about 3.4e38, yet must come out
  // finite. The tick offset exceeds 32 bits and stops at the largest int32_t.
  const AnimDefs big = Parsed("section:anim{radius=99999999999999999999999999999999999999999;"
                              "frameTickOffset=99999999999999;}");
  EXPECT_TRUE(std::isfinite(big.Objects()[0]->radius));
  EXPECT_EQ(big.Objects()[0]->frameTickOffset, 2147483647);
}

TEST(AnimDefs, WriterOutputReadsBack) {
  ObjectDef o;
  o.tag = AnimDefs_TagWord("TREE");
  o.mass = 40;
  o.radius = 2;
  o.audioType = 5;
  o.collideType = 1;
  o.triggerable = 1;
  // This has to be written as 250 to read back as 0.25, since the parser takes thousandths.
  o.velocityFactor = 0.25f;
  o.speedCount = 2;
  o.speeds[0] = 5;
  o.speeds[1] = 9;
  o.pieceCount = 3;
  for (int i = 0; i < 3; ++i) {
    o.pieces[i] = std::make_unique<PieceDef>();
    // The fourth letter sits in the top byte, so adding i there gives BSE0, BSE1 and BSE2.
    o.pieces[i]->baseGroup = AnimDefs_TagWord("BSE0") + (static_cast<uint32_t>(i) << 24);
    // The 9 needs both properties to survive the trip, which takes separate lines, as a joined
    // list reads back as LOOP alone.
    o.pieces[i]->properties = i == 2 ? 9u : 0x10u;
  }
  // The slots must add up to pieceCount: one piece follows speed 5 and two follow speed 9, and the
  // writer has to place the speed lines accordingly.
  o.piecesPerSpeed[0] = 1;
  o.piecesPerSpeed[1] = 2;
  AudioDef a;
  // A three-letter tag leaves its top byte zero, so the lookup further down also covers padding.
  a.tag = AnimDefs_TagWord("HUM");
  a.soundCount = 1;
  a.sounds[0] = std::make_unique<SoundDef>();
  a.sounds[0]->patchId = 12;
  a.sounds[0]->range = 50;
  const AnimDefs d = Parsed(tools::AnimDefsText({&o}, {&a}));
  ASSERT_EQ(d.Objects().size(), 1u);
  const ObjectDef& r = *d.Objects()[0];
  EXPECT_EQ(r.tag, o.tag);
  EXPECT_FLOAT_EQ(r.mass, 40.0f);
  EXPECT_EQ(r.audioType, 5);
  EXPECT_EQ(r.collideType, 1);
  EXPECT_FLOAT_EQ(r.velocityFactor, 0.25f);
  EXPECT_EQ(r.pieceCount, 3);
  EXPECT_EQ(r.piecesPerSpeed[0], 1);
  EXPECT_EQ(r.piecesPerSpeed[1], 2);
  EXPECT_EQ(r.pieces[2]->properties, 9u);
  EXPECT_EQ(r.pieces[1]->baseGroup, o.pieces[1]->baseGroup);
  ASSERT_NE(d.FindAudio(a.tag), nullptr);
  EXPECT_EQ(d.FindAudio(a.tag)->sounds[0]->patchId, 12);
}

TEST(AnimDefs, MissingFileLeavesNoListsAndOversizedFileIsRefused) {
  const testing_support::TempDir tmp("animdefs");
  const fs::path dir = tmp.path();
  // The definitions are one shared object, so any left by an earlier test are destroyed before a
  // new one is made.
  AnimDefs_Destroy();
  AnimDefs_Create();
  AnimDefs* d = AnimDefs_Get();
  EXPECT_FALSE(d->Load((dir / "animdefs.txt").string().c_str()));
  EXPECT_FALSE(d->HasLists());
  // With no lists there is no first definition to fall back to, so even a valid tag finds nothing.
  EXPECT_EQ(d->FindObject(AnimDefs_TagWord("SIGN")), nullptr);

  {
    // The inner block closes the stream, which flushes the text to disk before Load opens the
    // file.
    std::ofstream f(dir / "animdefs.txt", std::ios::binary);
    f << "section:anim{tag=sign;}";
  }
  EXPECT_TRUE(d->Load((dir / "animdefs.txt").string().c_str()));
  EXPECT_EQ(d->Objects().size(), 1u);

  {
    std::ofstream f(dir / "animdefs.txt", std::ios::binary);
    // One byte above the limit is the smallest size that must be refused.
    std::string block(AnimDefs::kMaxFileBytes + 1, ' ');
    f << block;
  }
  testing_support::clear_errors();
  EXPECT_FALSE(d->Load((dir / "animdefs.txt").string().c_str()));
  // The previous load had succeeded, so this shows that a refused file also drops the lists
  // already held.
  EXPECT_FALSE(d->HasLists());
  EXPECT_TRUE(testing_support::error_contains("AnimDefs::Load - "));
  AnimDefs_Destroy();
  EXPECT_EQ(AnimDefs_Get(), nullptr);
}

}  // namespace
