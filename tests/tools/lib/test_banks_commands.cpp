/*
 * Runs the pack and string-bank commands of kilntool on files made by the writers, and checks
 * their exit codes and printed text. Most tests call the command functions directly with a
 * temporary output stream; the last one starts the real program to prove that its subcommands
 * reach them.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/lib/banks_commands.h"
#include "tools/lib/crp_writer.h"
#include "tools/lib/loc_writer.h"
#include "tests/common/run_program.h"
#include "tests/common/temp_dir.h"

namespace {

struct CmdResult {
  int code;
  std::string out;
};

// Arguments are taken by value because the commands want writable char pointers, which stay valid
// while args is left unchanged. The program name is not passed, and the output is read back from a
// temporary file after a rewind.
CmdResult run(int (*cmd)(int, char**, FILE*), std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  FILE* f = std::tmpfile();
  int code = cmd(static_cast<int>(argv.size()), argv.data(), f);
  std::rewind(f);
  std::string out;
  char buf[256];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  std::fclose(f);
  return {code, out};
}

class BanksCommands : public ::testing::Test {
 protected:
  std::string file(const char* name) { return (dir_ / name).string(); }
  testing_support::TempDir dir_{"banks"};
};

}  // namespace

TEST_F(BanksCommands, DumpsAPackTree) {
  CrpWriter w;
  CrpNode& art = w.Root().AddChild(UDATA_TAGS("Arti"));
  art.AddItem(UDATA_TAGS("Name")).data.cstr("bridge");
  art.AddItem(UDATA_TAGS("tr"), 3).SetValue(9).data.zeros(64);
  w.Root().AddItem(UDATA_TAGS("SimD")).SetValue(2).data.zeros(160);
  std::string path = file("t.crp");
  ASSERT_TRUE(w.WriteFile(path));
  CmdResult r = run(KILNTOOL_crp, {path});
  EXPECT_EQ(r.code, 0);
  // The root has tag 0, shown as dots. Each level adds two spaces of indent, and an indexed tag
  // prints its family and number, as in 'tr'+3.
  EXPECT_NE(r.out.find("node '....' 00000000 children 1 items 1 sorted"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  item 'SimD' 53696D44 value 2 size 160"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  node 'Arti' 41727469 children 0 items 2"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("    item 'tr'+3 74720003 value 9 size 64"), std::string::npos) << r.out;

  std::string junk = file("junk.crp");
  FILE* f = std::fopen(junk.c_str(), "wb");
  std::fputs("not a pack at all, really", f);
  std::fclose(f);
  // Code 1 means the file could not be used, code 2 that the command line was wrong.
  EXPECT_EQ(run(KILNTOOL_crp, {junk}).code, 1);
  EXPECT_EQ(run(KILNTOOL_crp, {}).code, 2);
}

TEST_F(BanksCommands, PrintsStringsOfABank) {
  LocWriter w(true);
  w.AddLanguage({"Lap", "Best"});
  w.AddLanguage({"Runde", "Beste"});
  // Id 0x100 maps to string 1 of each language, so language 1 prints "Beste".
  w.AddId(0x100, 1);
  std::string path = file("hud.loc");
  ASSERT_TRUE(w.WriteFile(path));
  CmdResult r = run(KILNTOOL_loc, {path, "1", "0x100"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "Beste\n");
  r = run(KILNTOOL_loc, {path});
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.out.find("2 languages, sparse ids"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("language 1: 2 strings"), std::string::npos) << r.out;
  // An unknown id gives 1 like a missing file, while a language out of range or an id that is no
  // number counts as wrong usage and gives 2.
  EXPECT_EQ(run(KILNTOOL_loc, {path, "0", "5"}).code, 1);
  EXPECT_EQ(run(KILNTOOL_loc, {path, "2", "0x100"}).code, 2);
  EXPECT_EQ(run(KILNTOOL_loc, {path, "0", "abc"}).code, 2);
  EXPECT_EQ(run(KILNTOOL_loc, {path + ".none"}).code, 1);
}

TEST_F(BanksCommands, KilntoolRunsThem) {
  CrpWriter w;
  w.Root().AddChild(UDATA_TAGS("Arti")).AddItem(UDATA_TAGS("Name")).data.cstr("a");
  std::string pack = file("k.crp");
  ASSERT_TRUE(w.WriteFile(pack));
  LocWriter l;
  l.AddLanguage({"Start", "Quit"});
  std::string bank = file("k.loc");
  ASSERT_TRUE(l.WriteFile(bank));
  auto run_tool = [](const std::string& args, std::string* out) {
    std::string text;
    const int status = testing_support::run_program("kilntool", args, &text);
    *out += text;
    return status;
  };

  std::string out;
  EXPECT_EQ(run_tool("crp " + pack, &out), 0);
  EXPECT_NE(out.find("  node 'Arti' 41727469 children 0 items 1"), std::string::npos) << out;
  // The helper appends to its output, so the text of the first run must be cleared before an exact
  // comparison.
  out.clear();
  // This bank was built without sparse ids, so id 1 is directly the second string.
  EXPECT_EQ(run_tool("loc " + bank + " 0 1", &out), 0);
  EXPECT_EQ(out, "Quit\n");
}
