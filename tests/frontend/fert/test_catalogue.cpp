// The template catalogue: which templates it keeps, which one an id finds,
// the class the control factory makes, and art paths.
#include "frontend/fert/catalogue.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/common/error_capture.h"
#include "tests/frontend/fert/fert_fixture.h"

namespace {

using tools::FeTemplate;

// Writes template files to a temporary folder and checks what the catalogue counts, which control
// it makes for an id, and how it completes art paths. The tests put their files on disk and
// register their classes before the catalogue is loaded, by Start or by a direct load. The create
// functions hand the control over to the caller, hence the unique_ptr around each one. Part names
// serve as marks that tell which file a control was made from.
class Catalogue : public fert_test::DataFolder {};

// One part and one state that lists it, so a control loaded from this template has a part count
// and a state count of 1.
FeTemplate WithPart(const char* id, const char* part) {
  return {id, "d", {{"size", "10,10"}}, {{part, "RECT", {{"pos", "0,0"}, {"size", "1,1"}}}}, {{"on", {part}}}};
}

// Adds nothing to the base class; it is a distinct type that dynamic_cast can recognise.
class Registered : public FERT::Control {};

TEST_F(Catalogue, KeepsTemplatesWithIdAndDescription) {
  // b.ctr is written before a.ctr, so a catalogue that went by order of writing would find
  // "second" for T.Dup.
  WriteTemplate("b.ctr", WithPart("T.Dup", "second"));
  WriteTemplate("a.ctr", WithPart("T.Dup", "first"));
  WriteTemplate("c.ctr", WithPart("T.Other", "x"));
  Write("tpl/noid.ctr", "[control]\ndescription = d\n");
  Write("tpl/nodesc.ctr", "[control]\nid = T.NoDesc\n");
  Write("tpl/empty.ctr", "");
  // The filler alone is as long as the limit, so the lines before it push the file over, although
  // its id and description are valid.
  Write("tpl/huge.ctr", "[control]\nid = T.Huge\ndescription = d\n" + std::string(TEMPLATE_MAX_BYTES, ';'));
  WriteTemplate("s.scr", WithPart("S.Screen", "bg"));
  WriteTemplate("t.txt", WithPart("T.NotATemplate", "x"));
  // Cleared right before Start, so the warning about huge.ctr checked below can only come from
  // loading.
  testing_support::clear_warnings();
  Start();
  // Both T.Dup templates are counted although an id finds just one of them; with c.ctr that makes
  // 3.
  EXPECT_EQ(TemplateCatalogue_GetControlTemplateCount(), 3);
  EXPECT_EQ(TemplateCatalogue_GetScreenTemplateCount(), 1);
  EXPECT_TRUE(testing_support::warning_contains("huge.ctr"));

  struct Case {
    const char* id;
    bool screen;
    const char* part;  // the first part of the made control, or null for none made
  } cases[] = {
      {"T.Dup", false, "first"},  // of two with one id, the first file name
      {"T.Other", false, "x"},    {"t.other", false, nullptr}, {"T.NoDesc", false, nullptr},
      {"T.Huge", false, nullptr}, {"S.Screen", true, "bg"},    {"S.Screen", false, nullptr},
      {"T.Dup", true, nullptr},   {"T.NotATemplate", false, nullptr},
  };
  for (const Case& c : cases) {
    // Controls and screens are looked up separately: S.Screen is found as a screen and not as a
    // control. Ids are case-sensitive, so "t.other" finds nothing.
    std::unique_ptr<FERT::Control> made(c.screen ? TemplateCatalogue_CreateScreenControl(c.id)
                                                 : TemplateCatalogue_CreateControl(c.id));
    if (!c.part) {
      EXPECT_EQ(made, nullptr) << c.id;
      continue;
    }
    ASSERT_NE(made, nullptr) << c.id;
    ASSERT_EQ(made->GetPartCount(), 1) << c.id;
    EXPECT_EQ(made->GetPartAt(0)->GetName(), c.part) << c.id;
    EXPECT_EQ(made->GetStateCount(), 1) << c.id;
    EXPECT_EQ(made->GetParent(), nullptr) << c.id;
  }
}

TEST_F(Catalogue, ControlFactoryMakesTheRegisteredClass) {
  WriteTemplate("a.ctr", WithPart("T.Registered", "face"));
  WriteTemplate("b.ctr", WithPart("T.Plain", "face"));
  WriteTemplate("s.scr", WithPart("T.Registered", "face"));
  // The factory goes by template id. SetUp has cleared earlier registrations, and T.Plain gets
  // none here. The screen shares the registered id to show that the registration does not reach
  // it.
  ControlFactory_Register("T.Registered", [](const char*) -> FERT::Control* { return new Registered; });
  Start();
  std::unique_ptr<FERT::Control> reg(TemplateCatalogue_CreateControl("T.Registered"));
  std::unique_ptr<FERT::Control> plain(TemplateCatalogue_CreateControl("T.Plain"));
  std::unique_ptr<FERT::Control> screen(TemplateCatalogue_CreateScreenControl("T.Registered"));
  ASSERT_TRUE(reg && plain && screen);
  EXPECT_NE(dynamic_cast<Registered*>(reg.get()), nullptr);
  EXPECT_EQ(reg->GetPartCount(), 1);  // the registered class loads the template too
  EXPECT_EQ(dynamic_cast<Registered*>(plain.get()), nullptr);
  EXPECT_EQ(plain->GetPartCount(), 1);
  EXPECT_EQ(plain->GetStateCount(), 1);
  EXPECT_EQ(dynamic_cast<Registered*>(screen.get()), nullptr);  // screens are always plain
}

TEST_F(Catalogue, ResolvePathPutsTheArtFolderInFront) {
  Start();
  // A path stays as it is when it is empty or starts with a letter and a colon, two backslashes or
  // a slash. Others get "art/" in front as plain text, with no separator changed: a single leading
  // backslash gives "art/\name.fsh", and a digit before the colon is no drive.
  struct Case {
    const char* path;
    const char* resolved;
  } cases[] = {
      {"", ""},
      {"name.fsh", "art/name.fsh"},
      {"sub\\name.fsh", "art/sub\\name.fsh"},
      {"C:\\art\\name.fsh", "C:\\art\\name.fsh"},
      {"z:name.fsh", "z:name.fsh"},
      {"\\\\server\\name.fsh", "\\\\server\\name.fsh"},
      {"\\name.fsh", "art/\\name.fsh"},
      {"/abs/name.fsh", "/abs/name.fsh"},
      {"1:name.fsh", "art/1:name.fsh"},
  };
  for (const Case& c : cases) EXPECT_EQ(TemplateCatalogue_ResolvePath(c.path), c.resolved) << c.path;
}

TEST_F(Catalogue, TemplateFolderWithSeparatorsOfEitherKind) {
  std::filesystem::create_directories(tmp().path() / "fe" / "tpl");
  Write("fe/tpl/a.ctr", tools::FeLayoutWriter_Template(WithPart("T.Deep", "p")));
  for (const char* dir : {"fe/tpl", "fe/tpl/", "fe\\tpl", "fe\\tpl\\"}) {
    TemplateCatalogue_Load(dir, "");
    EXPECT_EQ(TemplateCatalogue_GetControlTemplateCount(), 1) << dir;
    std::unique_ptr<FERT::Control> made(TemplateCatalogue_CreateControl("T.Deep"));
    EXPECT_NE(made, nullptr) << dir;
    // Emptying the catalogue here means the next count of 1 comes from the next spelling alone.
    // The made control is destroyed after this call, at the end of the loop body, so it outlives
    // the catalogue.
    TemplateCatalogue_Free();
  }
}

}  // namespace
