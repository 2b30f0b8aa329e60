// tsan: driver tables and contexts the window thread and the main thread both reach.
// Choosing, loading and binding driver libraries; saved contexts; mode
// matching; the library services handed to drivers.
#include <dlfcn.h>

#include <algorithm>
#include <cmath>

#include "tests/drivers/driver_fixture.h"

namespace {

using Binding = DriverTest;

const QuarryDescription* About() { return QUARRY_about(); }

TEST_F(Binding, NameComesFromEnvironmentUnlessBang) {
  struct Case {
    const char* env;
    const char* name;
    int32_t ok;
    const char* bound;
  } cases[] = {
      {nullptr, "record", 1, "record"},
      {"record_noopt", "record", 1, "record_noopt"},
      {"record_noopt", "!record", 1, "record"},
      {nullptr, "!record", 1, "record"},
      {nullptr, "record.dll", 1, "record.dll"},
      {nullptr, "", 0, nullptr},
      {"", "record", 0, nullptr},  // set but empty replaces the name too
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.env ? c.env : "-") + " / " + c.name);
    if (c.env)
      setenv("QUARRY_DRIVERNAME", c.env, 1);
    else
      unsetenv("QUARRY_DRIVERNAME");
    EXPECT_EQ(QUARRY_selectdll(c.name), c.ok);
    if (c.ok) {
      ASSERT_NE(About(), nullptr);
      EXPECT_EQ(About()->id, QUARRY_ID_RECORD);
      EXPECT_STREQ(QUARRY_driverpath(), c.bound);
    }
  }
  EXPECT_EQ(QUARRY_selectdll(nullptr), 1);
  EXPECT_EQ(About(), nullptr);
}

TEST_F(Binding, RetriesWithZAppended) {
  EXPECT_EQ(QUARRY_selectdll("recordonly"), 1);
  ASSERT_NE(About(), nullptr);
  EXPECT_STREQ(QUARRY_driverpath(), "recordonly");
  // The setup-store default "dx" composes "dx7z", which is the software driver.
  std::string name;
  int32_t device = -1;
  QuarryNameInputs in;
  in.setup_driver = "registry";
  in.registry_driver = "dx";
  ASSERT_EQ(QUARRY_drivername(in, &name, &device), 1);
  EXPECT_EQ(QUARRY_selectdll(name.c_str()), 1);
  ASSERT_NE(About(), nullptr);
  EXPECT_EQ(About()->id, QUARRY_ID_SOFT);
}

TEST_F(Binding, ComposesNameFromSetupKeyAndRegistry) {
  struct Case {
    const char* setup;
    int32_t setup_device;
    const char* registry;
    int32_t registry_device;
    int32_t ok;
    const char* name;
    int32_t device;
  } cases[] = {
      {"registry", 5, "dx", 2, 1, "dx7z", 2},
      {"registry", 5, "record", 2, 1, "recordz", 0},
      {"registry", 0, "", 0, 0, "", 0},
      {"registry", 0, nullptr, 0, 0, "", 0},
      {"soft", 1, "dx", 3, 1, "soft", 1},
      {"", 0, "dx", 0, 0, "", 0},
  };
  for (const Case& c : cases) {
    QuarryNameInputs in;
    in.setup_driver = c.setup;
    in.setup_render_device = c.setup_device;
    in.registry_driver = c.registry;
    in.registry_device = c.registry_device;
    std::string name = "junk";
    int32_t device = -1;
    EXPECT_EQ(QUARRY_drivername(in, &name, &device), c.ok) << c.setup << " " << (c.registry ? c.registry : "-");
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(device, c.device);
  }
}

TEST_F(Binding, RefusesPathsFromAnySource) {
  for (const char* bad : {"../drivers/record", "/usr/lib/record", "sub/record", ".record", "rec ord",
                          "rec\\ord"}) {
    testing_support::clear_errors();
    EXPECT_EQ(QUARRY_selectdll(bad), 0) << bad;
    EXPECT_EQ(About(), nullptr);
    EXPECT_TRUE(testing_support::error_contains("QUARRY_opendll - LOADLIBRARY REFUSED")) << bad;
  }
  setenv("QUARRY_DRIVERNAME", "/tmp/evil", 1);
  EXPECT_EQ(QUARRY_selectdll("record"), 0);
  EXPECT_EQ(About(), nullptr);
}

TEST_F(Binding, MissingLibraryReportsLoaderError) {
  EXPECT_EQ(QUARRY_selectdll("nosuchdriver"), 0);
  EXPECT_EQ(About(), nullptr);
  EXPECT_TRUE(testing_support::error_contains("QUARRY_opendll - LOADLIBRARY FAILED ON \"nosuchdriver\""));
  EXPECT_TRUE(testing_support::error_contains("nosuchdriverz.so"));
  testing_support::clear_errors();
  EXPECT_EQ(QUARRY_opendll(nullptr), 0);
  EXPECT_TRUE(testing_support::error_contains("QUARRY_opendll - NO LIBRARY SPECIFIED.\n"));
}

TEST_F(Binding, MissingRequiredEntryIsRefused) {
  EXPECT_EQ(QUARRY_selectdll("record_nois"), 0);
  EXPECT_TRUE(testing_support::error_contains("QUARRY_opendll - not a 3uarry DLL"));
  EXPECT_EQ(About(), nullptr);
  const QuarryEntries& e = QUARRY_entries();
  EXPECT_EQ(e.setstate, nullptr);
  EXPECT_EQ(e.getstatef, nullptr);
}

TEST_F(Binding, MissingOptionalEntriesAreStubbed) {
  ASSERT_EQ(QUARRY_selectdll("record_noopt"), 1);
  const QuarryEntries& e = QUARRY_entries();
  EXPECT_EQ(e.drawsprite, nullptr);
  EXPECT_EQ(e.drawspritemesh, nullptr);
  ASSERT_NE(e.getstate, nullptr);
  ASSERT_NE(e.tfree, nullptr);
  // The aliases are filled after stubbing: none is left null.
  EXPECT_EQ(e.getstatef, e.getstate);
  EXPECT_EQ(e.getstate2, e.getstate);
  EXPECT_EQ(e.setstatef, e.setstate);
  EXPECT_EQ(e.setstate2, e.setstate);
  EXPECT_EQ(QUARRY_setstate(QS_CULL, 2), 1);
  EXPECT_EQ(QUARRY_getstate(QS_CULL), 0);
  EXPECT_EQ(e.getstatef(QS_FOGDENSITY), 0);
  EXPECT_EQ(e.tfree(99), 0);
  // The full driver answers through its own getstate.
  ASSERT_EQ(QUARRY_selectdll("record"), 1);
  EXPECT_EQ(QUARRY_setstate(QS_CULL, 2), 1);
  EXPECT_EQ(QUARRY_getstate(QS_CULL), 2);
  EXPECT_EQ(QUARRY_entries().getstatef(QS_CULL), 2);
}

TEST_F(Binding, SendsVersionAndDetects3dfx) {
  RecordTo();
  ASSERT_EQ(QUARRY_selectdll("record"), 1);
  std::vector<std::string> calls = Calls();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[0], "setstate 31 107");
  EXPECT_EQ(calls[1], "about");
  EXPECT_EQ(QUARRY_is3dfx(), 0);
  setenv("QUARRY_RECORD_ID", "0x33444658", 1);
  ASSERT_EQ(QUARRY_selectdll("record"), 1);
  EXPECT_EQ(QUARRY_is3dfx(), 1);
  unsetenv("QUARRY_RECORD_ID");
  ASSERT_EQ(QUARRY_selectdll("record"), 1);
  EXPECT_EQ(QUARRY_is3dfx(), 0);
}

TEST_F(Binding, ContextsSaveAndRestoreWholeBindings) {
  EXPECT_EQ(QUARRY_maxcontexts(), 8);
  ASSERT_EQ(QUARRY_selectdll("record"), 1);
  EXPECT_EQ(QUARRY_getcontext(), 1);  // the first selection moves off context 0
  QUARRY_selectcontext(2);
  EXPECT_EQ(About(), nullptr);
  ASSERT_EQ(QUARRY_opendll("soft"), 1);  // bound into context 2
  EXPECT_EQ(About()->id, QUARRY_ID_SOFT);
  QUARRY_selectcontext(1);
  ASSERT_NE(About(), nullptr);
  EXPECT_EQ(About()->id, QUARRY_ID_RECORD);
  QUARRY_selectcontext(2);
  EXPECT_EQ(About()->id, QUARRY_ID_SOFT);
  QUARRY_selectcontext(9);  // out of range means 0, which stays empty
  EXPECT_EQ(QUARRY_getcontext(), 0);
  EXPECT_EQ(About(), nullptr);
  QUARRY_selectcontext(-1);
  EXPECT_EQ(About(), nullptr);
  // Closing keeps the current index and empties only that context.
  QUARRY_selectcontext(1);
  QUARRY_closedll();
  EXPECT_EQ(QUARRY_getcontext(), 1);
  EXPECT_EQ(About(), nullptr);
  QUARRY_selectcontext(2);
  EXPECT_EQ(About()->id, QUARRY_ID_SOFT);
  QUARRY_selectcontext(0);
  EXPECT_EQ(About(), nullptr);
}

// A library stays loaded while the live table or any saved context names
// it, and each library is closed exactly once.  The loader's own count shows
// both: a library closed too early is gone while a context still calls it; a
// library closed twice takes the test's own hold on it with it.
TEST_F(Binding, ALibraryStaysLoadedWhileAContextNamesItAndClosesOnce) {
  const std::string path = CORVANE_BINARY_DIR "/drivers/soft.so";
  auto loaded = [&] {
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (h) dlclose(h);
    return h != nullptr;
  };
  ASSERT_FALSE(loaded());
  ASSERT_EQ(QUARRY_selectdll("!soft"), 1);  // context 1
  QUARRY_savecontext(2);
  QUARRY_savecontext(3);
  QUARRY_closedll();  // the live table and context 1 let go
  EXPECT_TRUE(loaded());
  QUARRY_selectcontext(2);
  ASSERT_NE(About(), nullptr);
  EXPECT_EQ(About()->id, QUARRY_ID_SOFT);
  // Overwriting one context, then leaving the other, closes it.
  QUARRY_selectcontext(3);
  QUARRY_selectcontext(1);
  QUARRY_savecontext(2);
  EXPECT_TRUE(loaded());
  QUARRY_savecontext(3);
  EXPECT_FALSE(loaded());

  void* mine = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(mine, nullptr);
  ASSERT_EQ(QUARRY_selectdll("!soft"), 1);
  ASSERT_EQ(QUARRY_selectdll("!soft"), 1);  // the same library bound again
  QUARRY_savecontext(4);
  QUARRY_savecontext(5);
  QUARRY_selectcontext(2);  // live empty; 1, 4 and 5 name the library
  QUARRY_shutdown();
  EXPECT_TRUE(loaded());  // our own hold is still there
  dlclose(mine);
  EXPECT_FALSE(loaded());
}

TEST_F(Binding, FindsBestDisplayMode) {
  struct Case {
    const char* modes;
    int32_t w, h, depth, pages, kind;
    int32_t expect;
  } cases[] = {
      {"640x480x32,640x480x16", 640, 480, 16, 2, 1, 2},  // exact match stops the search
      {"640x480x32,640x480x24", 640, 480, 16, 2, 1, 2},  // 8 beats 16
      {"640x480x8", 640, 480, 16, 2, 1, 0},              // never 8 bits for 16
      {"640x480x16,640x480x8", 640, 480, 8, 2, 1, 2},
      {"640x480x16", 640, 480, 8, 2, 1, 1},              // deeper is allowed, at 4x the score
      {"640x480x32,640x480x32", 640, 480, 16, 2, 1, 1},  // ties keep the earlier
      {"640x480x16:0:2:2", 640, 480, 16, 2, 1, 0},       // not usable
      {"640x480x16:1:2:1", 640, 480, 16, 2, 1, 0},       // too few pages with depth
      {"640x480x16:1:2:1", 640, 480, 16, 2, 0, 1},
      {"800x600x16,640x480x24", 640, 480, 32, 2, 1, 2},  // shallower scores double
      {"800x600x16", 640, 480, 16, 2, 1, 0},
  };
  for (const Case& c : cases) {
    setenv("QUARRY_RECORD_MODES", c.modes, 1);
    ASSERT_EQ(QUARRY_selectdll("record"), 1);
    EXPECT_EQ(QUARRY_findmode(c.w, c.h, c.depth, c.pages, c.kind), c.expect)
        << c.modes << " " << c.depth << " kind " << c.kind;
  }
  QUARRY_selectdll(nullptr);
  EXPECT_EQ(QUARRY_findmode(640, 480, 16, 2, 1), 0);
}

int32_t g_repaints = 0;
int32_t Repaint() { return ++g_repaints + 40; }

TEST_F(Binding, ServicesTableAnswersDrivers) {
  const QuarryServices* s = QUARRY_services();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->size, sizeof(QuarryServices));
  EXPECT_EQ(s->notify(2), 0);
  QUARRY_setrepainthook(&Repaint);
  EXPECT_EQ(s->notify(2), 41);
  EXPECT_EQ(s->notify(7), 5);
  QUARRY_setrepainthook(nullptr);
  s->message(0, "driver says no\n");
  EXPECT_TRUE(testing_support::error_contains("driver says no"));
  s->graphics_lock(1);
  EXPECT_EQ(QUARRY_graphicslocked(), 1);
  s->graphics_lock(0);
  EXPECT_EQ(QUARRY_graphicslocked(), 0);
  EXPECT_EQ(s->display_handover(nullptr), 0);
  auto handler = [](uint32_t, intptr_t a, intptr_t b) -> intptr_t { return a + b; };
  EXPECT_EQ(s->set_message_handler(0x1234, handler), 1);
  ASSERT_NE(s->get_message_handler(0x1234), nullptr);
  EXPECT_EQ(s->get_message_handler(0x1234)(0, 2, 3), 5);
  s->set_message_handler(0x1234, nullptr);
  EXPECT_EQ(s->get_message_handler(0x1234), nullptr);
}

TEST_F(Binding, ViewBlockClampsAnglesAndProjectsRays) {
  SET3D_setview(0, 0, 640, 480, 1.0f, 100.0f, 0.0f, 0.5f);
  const Set3dView& v = SET3D_view();
  EXPECT_EQ(v.set, 1);
  EXPECT_NEAR(v.tan_a, std::tan(0.002777778 * 2 * M_PI), 1e-6);
  EXPECT_NEAR(v.tan_b, std::tan(0.24722223 * 2 * M_PI), 1e-3);
  EXPECT_FLOAT_EQ(v.cx, 319.5f);
  EXPECT_FLOAT_EQ(v.cy, 239.5f);
  EXPECT_FLOAT_EQ(v.right, 640 - 0.5001f);
  EXPECT_FLOAT_EQ(v.inv_range, 1.0f / 99.0f);
  SET3D_setviewfov(10, 20, 640, 480, 1.0f, 100.0f, 0.125f);
  EXPECT_NEAR(SET3D_view().tan_a, 1.0, 1e-6);
  EXPECT_NEAR(SET3D_view().tan_b, 640.0 / 480.0, 1e-6);  // atan2(640 sin a, 480 cos a)
  float ray[3];
  SET3D_screenray(SET3D_view().cx, SET3D_view().cy, ray);
  EXPECT_FLOAT_EQ(ray[0], 0.0f);
  EXPECT_FLOAT_EQ(ray[1], 0.0f);
  EXPECT_FLOAT_EQ(ray[2], 1.0f);
  SET3D_screenray(SET3D_view().cx + SET3D_view().sx, SET3D_view().cy - SET3D_view().sy, ray);
  EXPECT_NEAR(ray[0], 1.0f, 1e-5);
  EXPECT_NEAR(ray[1], 1.0f, 1e-5);
}

}  // namespace

// The recording driver's log is appended to a file of its own only: a link
// planted at its name is not followed, so a file elsewhere is not written.
TEST_F(DriverTest, TheRecordLogFollowsNoLink) {
  const std::string outside = dir_ + "-victim";
  { std::ofstream(outside) << "outside\n"; }
  std::filesystem::create_symlink(outside, log_);
  RecordTo();
  ASSERT_EQ(QUARRY_selectdll("record"), 1);
  std::ifstream in(outside);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), "outside\n");
  EXPECT_TRUE(std::filesystem::is_symlink(log_));
  std::filesystem::remove(outside);
}
