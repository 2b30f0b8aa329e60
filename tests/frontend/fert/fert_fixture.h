// Shared set-up of the control, catalogue and window tests: controls made
// from template tables and instance entries, and a data folder with
// templates and layouts on disk for the catalogue and the layout cache.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "frontend/fert/catalogue.h"
#include "frontend/fert/control.h"
#include "frontend/fert/parts.h"
#include "frontend/fert/symbols.h"
#include "frontend/fert/window.h"
#include "kiln/cmn/filesys.h"
#include "kiln/pc/datapath.h"
#include "support/utility/param_file.h"
#include "tests/common/temp_dir.h"
#include "tools/lib/fe_layout_writer.h"
#include "tools/lib/save_bytes.h"

namespace fert_test {

// Loads a control from a template table, then from one instance section.
inline void Build(FERT::Control* c, const tools::FeTemplate& t, std::vector<tools::ParamEntry> instance = {}) {
  const std::string text = tools::FeLayoutWriter_Template(t);
  ParamFile tpl;
  ASSERT_TRUE(tpl.Parse(text.data(), text.size()));
  c->LoadTemplate(tpl.Text());
  tools::ParamDoc d;
  d.sections.push_back({"instance", std::move(instance), {}});
  const std::string inst = tools::ParamWriter_Build(d);
  ParamFile in;
  ASSERT_TRUE(in.Parse(inst.data(), inst.size()));
  ParamText_SelectSection(in.Text(), 0);
  c->LoadInstance(in.Text());
}

// A fresh symbol table and no registered kinds or classes around each test.
class Runtime : public ::testing::Test {
 protected:
  void SetUp() override {
    SymbolTable_Free();
    SymbolTable_Init();
    PartFactory_ClearRegistrations();
    ControlFactory_ClearRegistrations();
  }
  void TearDown() override {
    PartFactory_ClearRegistrations();
    ControlFactory_ClearRegistrations();
    SymbolTable_Free();
  }
};

// A data folder with "tpl/" (templates), "lay/" (layouts) and "art/" as
// the data root; the runtime and the layout cache are stopped at the end.
class Folder {
 public:
  void Make() {
    ASSERT_EQ(FILESYS_init(256, 0, 256), 1);
    for (const char* d : {"tpl", "lay", "art"}) std::filesystem::create_directories(tmp_ / d);
    DataPaths_SetRoots(tmp_.slash().c_str(), "");
  }
  ~Folder() {
    LayoutCache_Free();
    while (FERT_UseCount() > 0) FERT_Stop();
    TemplateCatalogue_Free();
    DataPaths_Shutdown();
  }
  void Write(const std::string& relative, const std::string& text) {
    ASSERT_TRUE(TOOLS_savebytes((tmp_ / relative).string(), std::vector<uint8_t>(text.begin(), text.end())));
  }
  void WriteTemplate(const std::string& file, const tools::FeTemplate& t) {
    Write("tpl/" + file, tools::FeLayoutWriter_Template(t));
  }
  void WriteLayout(const std::string& file, const tools::FeLayout& l) {
    Write("lay/" + file, tools::FeLayoutWriter_Layout(l));
  }
  // Starts the runtime over the template folder and "art/" and caches the
  // layout folder.
  void Start(const char* templates = "tpl", const char* layouts = "lay/") {
    FERT_Start(templates, "art/");
    LayoutCache_SetDirectory(layouts);
    LayoutCache_Build();
  }
  testing_support::TempDir tmp_{"fert"};
};

class DataFolder : public Runtime {
 protected:
  void SetUp() override {
    Runtime::SetUp();
    folder_ = std::make_unique<Folder>();
    folder_->Make();
  }
  void TearDown() override {
    folder_.reset();
    Runtime::TearDown();
  }
  void Write(const std::string& relative, const std::string& text) { folder_->Write(relative, text); }
  void WriteTemplate(const std::string& file, const tools::FeTemplate& t) { folder_->WriteTemplate(file, t); }
  void Start() { folder_->Start(); }
  const testing_support::TempDir& tmp() const { return folder_->tmp_; }
  std::unique_ptr<Folder> folder_;
};

}  // namespace fert_test
