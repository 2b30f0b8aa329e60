// A frontend data folder for the frontend's tests: data roots on a fresh
// temporary folder, the install entries of the art, text and save folders,
// the file system and a RAM pool, and the set-up block cleared.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "frontend/common/base/fe_strings.h"
#include "game/common/app/install_paths.h"
#include "game/common/app/setup_block.h"
#include "kiln/cmn/filesys.h"
#include "kiln/cmn/mem.h"
#include "kiln/pc/datapath.h"
#include "tests/common/error_capture.h"
#include "tests/common/temp_dir.h"
#include "tools/lib/loc_writer.h"

class FEFolder {
 public:
  static constexpr int kArt = 37, kText = 40, kSave = 48;

  void MakeFolder() {
    saved_ = gGameSetup;
    GameSetup_ClearBlock();
    MEM_initramsize(32u << 20);
    ASSERT_EQ(FILESYS_init(256, 0, 256), 1);
    for (const char* sub : {"art", "text", "save"}) std::filesystem::create_directories(tmp_ / sub);
    DataPaths_SetRoots(tmp_.slash().c_str(), "");
    std::string lines;
    for (int i = 0; i <= kSave; ++i) {
      char tag[8];
      std::snprintf(tag, sizeof tag, "D%02d", i);
      lines += tag;
      if (i == kArt) lines += "art/";
      if (i == kText) lines += "text/";
      if (i == kSave) lines += "save/";
      lines += "\n";
    }
    InstallPaths_Parse(lines);
    testing_support::clear_errors();
    testing_support::clear_warnings();
  }
  void FreeFolder() {
    InstallPaths_Free();
    DataPaths_Shutdown();
    FILESYS_shutdown();
    MEM_shutdown();
    gGameSetup = saved_;
  }
  // The path a file of a sub-folder has, relative to the data root.
  static std::string Rel(const char* sub, const std::string& name) { return std::string(sub) + "/" + name; }
  std::filesystem::path Abs(const char* sub, const std::string& name) const { return tmp_ / sub / name; }
  void Write(const char* sub, const std::string& name, const std::vector<uint8_t>& bytes) const {
    FILE* f = std::fopen(Abs(sub, name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    if (!bytes.empty()) {
      ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    }
    std::fclose(f);
  }
  // Writes "text/FEStrings.loc", one language holding these ids and texts
  // (in that order), and loads it with language 0 chosen.
  void LoadStrings(const std::vector<std::pair<uint16_t, std::string>>& ids) const {
    LocWriter w(true);
    std::vector<std::string> texts;
    for (size_t i = 0; i < ids.size(); ++i) {
      texts.push_back(ids[i].second);
      w.AddId(ids[i].first, uint16_t(i));
    }
    w.AddLanguage(texts);
    std::vector<uint8_t> bank;
    ASSERT_TRUE(w.Build(&bank));
    Write("text", "FEStrings.loc", bank);
    FEStrings_SetLanguageSource([] { return int32_t(0); });
    ASSERT_TRUE(FEStrings_Load());
  }

  testing_support::TempDir tmp_{"frontend"};
  GameSetupBlock saved_{};
};
