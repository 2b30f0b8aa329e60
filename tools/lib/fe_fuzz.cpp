#include "tools/lib/fe_fuzz.h"

#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "frontend/common/app/fe_script.h"
#include "frontend/common/base/fe_font.h"
#include "frontend/common/base/fe_heap.h"
#include "frontend/common/base/fe_resource_cache.h"
#include "frontend/common/base/fe_shape_cache.h"
#include "frontend/common/base/fe_strings.h"
#include "frontend/common/controls/fe_control.h"
#include "frontend/common/controls/fe_menu.h"
#include "frontend/common/controls/fe_parts.h"
#include "frontend/fert/catalogue.h"
#include "frontend/fert/control.h"
#include "frontend/fert/parts.h"
#include "frontend/fert/window.h"
#include "game/common/app/install_paths.h"
#include "kiln/cmn/filesys.h"
#include "kiln/cmn/mem.h"
#include "kiln/pc/datapath.h"
#include "support/utility/param_file.h"
#include "tools/lib/fe_art.h"
#include "tools/lib/fe_career_layout.h"
#include "tools/lib/fe_carscreens_parts.h"
#include "tools/lib/fe_carscreens_shop.h"
#include "tools/lib/fe_controls.h"
#include "tools/lib/fe_knockout_layout.h"
#include "tools/lib/fe_layout_writer.h"
#include "tools/lib/fe_menus.h"
#include "tools/lib/fe_mp_layout.h"
#include "tools/lib/fe_script_writer.h"
#include "tools/lib/fe_text_writer.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// The folder of the fuzzed page, apart from the sample layouts so that the
// layout cache holds only that page.
constexpr const char* kPageDir = "fuzzpage/";
constexpr const char* kPageName = "fuzz.lay";

// The sample frontend data in a temporary folder, and the frontend's
// runtime started over it: the data roots, the install entries of the
// template, art, text, layout and save folders, the frontend heap, its
// caches, strings and control classes.  Made once; the folder goes at exit.
class SampleFrontend {
 public:
  static SampleFrontend& Get() {
    static SampleFrontend* s = new SampleFrontend;
    return *s;
  }
  const std::string& Root() const { return root_; }
  // The data roots and install entries back on the folder when another
  // user of the process moved them; false when the folder could not be made.
  bool Use() {
    if (!ok_) return false;
    if (!DataPaths_RootsSet() || root_ != DataPath_InstallRoot()) DataPaths_SetRoots(root_.c_str(), "");
    const char* pages = InstallPaths_Get(41);
    if (!pages || std::string(pages) != kPageDir) InstallPaths_Parse(lines_);
    return true;
  }

 private:
  SampleFrontend() {
    char pattern[] = "/tmp/corvane-fefuzz-XXXXXX";
    if (!mkdtemp(pattern)) return;
    struct RemoveAtExit {  // the folder goes even when the start below fails
      std::string dir;
      ~RemoveAtExit() {
        std::error_code ec;
        fs::remove_all(dir, ec);
      }
    };
    static RemoveAtExit folder{pattern};
    root_ = std::string(pattern) + "/";
    std::error_code ec;
    for (const char* sub : {"art", "text", "save", "fuzzpage"}) fs::create_directories(root_ + sub, ec);
    ok_ = !ec && tools::FeLayoutWriter_WriteSampleFiles(root_) && tools::FEControls_WriteSampleFiles(root_) &&
          tools::FEMenus_WriteSampleFiles(root_) && tools::FECarScreensShop_WriteSampleFiles(root_) &&
          tools::FECarScreensParts_WriteSampleFiles(root_) && tools::FECareer_WriteSampleFiles(root_) &&
          tools::FEMpLayout_WriteSampleFiles(root_) && tools::FEKnockout_WriteSampleFiles(root_) &&
          tools::FEArt_WriteSampleFiles(root_ + "art") &&
          tools::FETextWriter_WriteSample(root_ + "text/FEStrings.loc") &&
          tools::FEScriptWriter_WriteSampleFiles(root_);
    if (!ok_) return;
    if (!MEM_poolname(0)) MEM_initramsize(size_t{32} << 20);
    if (!FILESYS_ready()) FILESYS_init(256, 0, 256);
    DataPaths_SetRoots(root_.c_str(), "");
    std::string& lines = lines_;
    for (int i = 0; i <= 48; ++i) {
      char tag[8];
      std::snprintf(tag, sizeof tag, "D%02d", i);
      lines += tag;
      if (i == 36) lines += tools::kFeSampleTemplateDir;
      if (i == 37) lines += "art/";
      if (i == 40) lines += "text/";
      if (i == 41) lines += kPageDir;
      if (i == 48) lines += "save/";
      lines += "\n";
    }
    InstallPaths_Parse(lines);
    FEHeap_Create();
    FEResourceCache_Create();
    FEShapeCache_Init();
    FEStrings_Load();
    FERT_Start(tools::kFeSampleTemplateDir, "art/");
    PartFactory_ClearRegistrations();
    ControlFactory_ClearRegistrations();
    FEParts_Register();
    ControlFactory_Init();
    // Every sample font and shape sheet held for the whole run, so a page
    // does not load them anew each time.  Their text fonts (the help font's too) are
    // pointed to only from the frontend heap, which the leak check does not
    // search: the pointers are kept here.
    std::error_code ec2;
    for (const auto& e : fs::directory_iterator(root_ + "art", ec2)) {
      const std::string name = e.path().filename().string();
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".fsh") == 0) FEShapeCache_Load(("art/" + name).c_str());
      if (name.size() < 5 || name.compare(name.size() - 4, 4, ".ffn") != 0) continue;
      if (auto* font = static_cast<FEFont*>(
              FEResourceCache_Acquire(("art/" + name).c_str(), FEHeap_Get(), FEFont_Load, FEFont_Free))) {
        fonts_.push_back(font);
        textFonts_.push_back(font->font);
      }
    }
    LayoutCache_SetDirectory(kPageDir);
    // Registered last, so it runs before the exit takes down the statics
    // the start above made.
    std::atexit([] { Get().Stop(); });
  }

  // Takes the runtime down: what the frontend heap's blocks point to is
  // freed, not left for the leak check.
  void Stop() {
    if (ok_) {
      LayoutCache_Free();
      for (FEFont* f : fonts_) FEResourceCache_Release(f);
      fonts_.clear();
      ControlFactory_Shutdown();
      ControlFactory_ClearRegistrations();
      PartFactory_ClearRegistrations();
      FERT_Stop();
      FEStrings_Free();
      FEShapeCache_Shutdown();
      FEResourceCache_Free();
      FEHeap_Destroy();
      ok_ = false;
    }
  }

  std::string root_, lines_;
  std::vector<FEFont*> fonts_;
  std::vector<const void*> textFonts_;
  bool ok_ = false;
};

// The data roots as they were before a run, put back after it: the runs
// move them onto the sample folder, and the process's other users (a tool
// given a file by its path, another target) expect them where they were.
class RootsKept {
 public:
  RootsKept() : had_(DataPaths_RootsSet()) {
    if (had_) previous_ = DataPath_InstallRoot();
  }
  ~RootsKept() {
    if (had_) DataPaths_SetRoots(previous_.c_str(), "");
    else DataPaths_Shutdown();
  }
  RootsKept(const RootsKept&) = delete;
  RootsKept& operator=(const RootsKept&) = delete;

 private:
  bool had_;
  std::string previous_;
};

// The files of a sample folder whose names end in one of the suffixes, in
// name order.
std::vector<Bytes> SampleFiles(const std::string& dir, std::initializer_list<const char*> suffixes) {
  RootsKept roots;
  std::vector<fs::path> paths;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(SampleFrontend::Get().Root() + dir, ec)) {
    const std::string name = e.path().filename().string();
    for (const char* s : suffixes)
      if (name.size() > std::string(s).size() && name.compare(name.size() - std::string(s).size(), std::string::npos, s) == 0)
        paths.push_back(e.path());
  }
  std::sort(paths.begin(), paths.end());
  std::vector<Bytes> out;
  for (const fs::path& p : paths) {
    FILE* f = std::fopen(p.c_str(), "rb");
    if (!f) continue;
    Bytes b;
    uint8_t buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) b.insert(b.end(), buf, buf + n);
    std::fclose(f);
    out.push_back(std::move(b));
  }
  return out;
}

bool WriteFile(const std::string& path, const uint8_t* data, size_t size) {
  // A new file each time: truncating the old one makes the file system
  // write it out first.
  std::remove(path.c_str());
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

// Moves the pointer over a control's bounds and updates it, as a page does
// each frame.
void Exercise(FERT::Control* c) {
  const FERT::Rect r = c->GetBounds();
  c->HandleEvent(FERT::MouseMoveEvent(r.left + (r.right - r.left) / 2, r.top + (r.bottom - r.top) / 2));
  c->Update();
  c->Refresh();
  (void)c->GetBounds();
}

}  // namespace

int FE_fuzztemplate(const uint8_t* data, size_t size) {
  RootsKept roots;
  SampleFrontend& fe = SampleFrontend::Get();
  if (!fe.Use() || int64_t(size) > TEMPLATE_MAX_BYTES) return 0;
  // As the catalogue reads a template: its first section's id picks the
  // class, which loads the whole template.
  ParamFile file;
  if (!file.Parse(reinterpret_cast<const char*>(data), size) || ParamText_GetSectionCount(file.Text()) < 1) return 0;
  ParamText_SelectSection(file.Text(), 0);
  const char* found = ParamText_GetValue(file.Text(), "id");
  if (!found) return 0;
  const std::string id = found;
  std::unique_ptr<FERT::Control> control(ControlFactory_Create(id.c_str()));
  if (!control) return 0;
  control->LoadTemplate(file.Text());
  // Placed as a layout's section places it.
  const std::string instance = "[control1]\nid = " + id + "\nname = fuzzed\npos.value = 40,30\nstate = normal\n";
  ParamFile placed;
  if (placed.Parse(instance.data(), instance.size())) {
    ParamText_SelectSection(placed.Text(), 0);
    control->LoadInstance(placed.Text());
  }
  Exercise(control.get());
  return 1;
}

std::vector<Bytes> FE_templateseeds() { return SampleFiles(tools::kFeSampleTemplateDir, {".ctr", ".scr"}); }

int FE_fuzzlayout(const uint8_t* data, size_t size) {
  RootsKept roots;
  SampleFrontend& fe = SampleFrontend::Get();
  if (!fe.Use() || int64_t(size) > TEMPLATE_MAX_BYTES) return 0;
  if (!WriteFile(fe.Root() + kPageDir + kPageName, data, size)) return 0;
  // As the screen cache makes a page: the screen template first, then the
  // whole layout.
  LayoutCache_Build();
  int accepted = 0;
  {
    FEMenu page;
    const std::string key = FEScreenCache_Key(kPageName);
    page.LoadScreenTemplate(key.c_str());
    page.Load();
    page.SendInUse();
    page.Update();
    for (int32_t i = 0; i < page.GetChildCount(); ++i)
      if (FERT::Control* c = page.GetChildAt(i)) Exercise(c);
    page.SendNotInUse();
    accepted = page.GetBackground() || page.GetChildCount() > 0 ? 1 : 0;
  }
  LayoutCache_Free();
  return accepted;
}

std::vector<Bytes> FE_layoutseeds() { return SampleFiles(tools::kFeSampleLayoutDir, {".lay"}); }

int FE_fuzzscript(const uint8_t* data, size_t size) {
  RootsKept roots;
  SampleFrontend& fe = SampleFrontend::Get();
  if (!fe.Use()) return 0;
  const std::string path = fe.Root() + "fuzz.fes";
  if (!WriteFile(path, data, size)) return 0;
  const int accepted = FEScript_Start(path) && FEScript_Active() ? 1 : 0;
  FEScript_Stop();
  return accepted;
}

std::vector<Bytes> FE_scriptseeds() {
  std::vector<Bytes> seeds = SampleFiles("", {".fes"});
  const std::string every =
      "# every step once\n"
      "page selectname\ncommand ID_NEWPROFILE\nclick ID_OK\ngoto mainmenu\nindex Game.Car 2\n"
      "choose Game.Track farmland\ntext Player.Name Anna Berg\nwait ingame\nwait players 2\n"
      "wait canplay\nwait field Comms.Data state ready to race\nwait run 2\nshot page.tga\nback\nquit\n";
  seeds.emplace_back(every.begin(), every.end());
  return seeds;
}
