// fecheck DIR
// Loads every control and screen template and every layout of a data folder
// through the frontend runtime (the folders are install entries 36, 37 and
// 41 of DIR/install.txt, or fe/templates/, art/ and fe/layouts/ without one)
// and lists the templates with their parts and states, each layout's
// controls, and what the game would refuse or warn about: the ids a layout
// names that no template has, a text part whose font does not load, a list
// control's template without its box part, and every warning or error the
// loaders report (a layout or template over the size cap, a layout that does
// not parse, a damaged layout holding bytes that are no text, a layout name
// that cannot be read such as a folder, a file that names no template: what
// the game leaves out, and of its first page "gamesetup.lay" refuses to
// start without; a layout the game keeps but that lost part of itself, cut
// short, with a line or section it skips, more sections or entries than the
// reader takes, two sections of one name or its first header indented: a
// page the game shows with a message to the player).  Exit status 1 when there is any of these; the
// layout cache's own judgement is the game's, so the two agree.
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "frontend/common/controls/fe_combobox.h"
#include "frontend/fert/attribute.h"
#include "frontend/fert/catalogue.h"
#include "frontend/fert/control.h"
#include "frontend/fert/window.h"
#include "game/common/app/install_paths.h"
#include "kiln/cmn/error.h"
#include "kiln/cmn/filesys.h"
#include "kiln/cmn/font.h"
#include "kiln/pc/datapath.h"
#include "support/utility/param_file.h"
#include "tools/lib/fe_layout_writer.h"
#include "tools/lib/tool_help.h"

namespace {

constexpr int kTemplateEntry = 36, kArtEntry = 37, kLayoutEntry = 41;
const char kUsage[] = "usage: fecheck DIR\nLists the frontend templates and layouts of the data folder DIR.\n";

std::string Entry(int entry, const char* fallback) {
  const char* p = InstallPaths_Get(entry);
  return p && p[0] ? p : fallback;
}

// Errors the loaders report, counted (warnings are counted by the library).
int32_t gErrors = 0;
int32_t CountError(const char* format, ...) {
  ++gErrors;
  std::fprintf(stderr, "fecheck: ");
  va_list ap;
  va_start(ap, format);
  std::vfprintf(stderr, format, ap);
  va_end(ap);
  return 0;
}

// Whether a font file loads as the game loads it; each file is read once.
bool FontLoads(const std::string& path) {
  static std::map<std::string, bool> known;
  auto it = known.find(path);
  if (it != known.end()) return it->second;
  bool ok = false;
  std::vector<uint8_t> bytes;
  if (!path.empty() && DataPath_FileExists(path.c_str())) {
    KilnWarningScope quiet;  // the line below says what is wrong
    if (DataPath_LoadBytes(path.c_str(), &bytes) && !bytes.empty())
      if (FontObject* font = FONT_create(bytes.data(), int64_t(bytes.size()))) {
        FONT_destroy(font);
        ok = true;
      }
  }
  return known[path] = ok;
}

// Prints what the game would warn about in a control made from a template
// (and, in a layout, its instance values); returns their number.
int32_t PrintProblems(const char* indent, const char* classId, FERT::Control* c) {
  int32_t problems = 0;
  for (int32_t i = 0; i < c->GetPartCount(); ++i) {
    FERT::Part* p = c->GetPartAt(i);
    if (p->GetKind() != "TEXT" && p->GetKind() != "LOCALIZEDTEXT") continue;
    auto* font = dynamic_cast<FERT::StringAttribute*>(p->GetAttributeAt(p->FindAttribute("fontPathName")));
    if (!font) continue;
    font->Evaluate();
    const std::string path = TemplateCatalogue_ResolvePath(font->Value());
    if (FontLoads(path)) continue;
    std::printf("%sfont not loaded: \"%s\" (part %s); its text is not drawn\n", indent, path.c_str(),
                p->GetName().c_str());
    ++problems;
  }
  if (classId && FEComboBox_IsListClass(classId) && c->FindPart(kFEComboBoxBoxPart) < 0) {
    std::printf("%sno part %s, which a %s needs; the control is not drawn\n", indent, kFEComboBoxBoxPart, classId);
    ++problems;
  }
  return problems;
}

void PrintControl(const char* indent, FERT::Control* c) {
  for (int32_t i = 0; i < c->GetPartCount(); ++i) {
    FERT::Part* p = c->GetPartAt(i);
    std::printf("%spart %s %s\n", indent, p->GetName().c_str(), p->GetKind().c_str());
  }
  for (int32_t i = 0; i < c->GetStateCount(); ++i) {
    FERT::StateObject* s = c->GetStateAt(i);
    std::printf("%sstate %s:", indent, s->GetName().c_str());
    for (int32_t k = 0; k < s->GetShownCount(); ++k) std::printf(" %s", s->GetShownName(k).c_str());
    std::printf("\n");
  }
}

int32_t PrintTemplates(bool screens) {
  int32_t problems = 0;
  const int32_t n = screens ? TemplateCatalogue_GetScreenTemplateCount() : TemplateCatalogue_GetControlTemplateCount();
  for (int32_t i = 0; i < n; ++i) {
    const char* id = screens ? TemplateCatalogue_GetScreenTemplateId(i) : TemplateCatalogue_GetControlTemplateId(i);
    std::unique_ptr<FERT::Control> c(screens ? TemplateCatalogue_CreateScreenControl(id)
                                             : TemplateCatalogue_CreateControl(id));
    std::printf("%s template %s\n", screens ? "screen" : "control", id);
    if (!c) continue;
    PrintControl("  ", c.get());
    problems += PrintProblems("  ", screens ? nullptr : id, c.get());
  }
  return problems;
}

std::set<std::string> Ids(bool screens) {
  std::set<std::string> ids;
  const int32_t n = screens ? TemplateCatalogue_GetScreenTemplateCount() : TemplateCatalogue_GetControlTemplateCount();
  for (int32_t i = 0; i < n; ++i)
    ids.insert(screens ? TemplateCatalogue_GetScreenTemplateId(i) : TemplateCatalogue_GetControlTemplateId(i));
  return ids;
}

// Lists the sections whose id no template has; returns their number.
int32_t PrintUnknownIds(const std::string& key) {
  const std::string* text = LayoutCache_Find(key);
  ParamFile file;
  if (!text || !file.Parse(text->data(), text->size())) return 0;
  const std::set<std::string> controls = Ids(false), screens = Ids(true);
  int32_t unknown = 0;
  for (int32_t s = 0; s < ParamText_GetSectionCount(file.Text()); ++s) {
    ParamText_SelectSection(file.Text(), s);
    const char* id = ParamText_GetValue(file.Text(), "id");
    if (!id || (s == 0 ? screens : controls).count(id)) continue;
    // A first section that is a control's (the screen's header not read)
    // names a template the folder has, only not a screen's.
    if (s == 0 && controls.count(id))
      std::printf("  no screen: the first section read, %s, is the control template %s\n",
                  file.Text()->sectionNames[0].c_str(), id);
    else
      std::printf("  no template: %s (section %s)\n", id, file.Text()->sectionNames[size_t(s)].c_str());
    ++unknown;
  }
  return unknown;
}

}  // namespace

int main(int argc, char** argv) {
  if (Tool_Help(argc, argv, kUsage)) return 0;
  if (!Tool_KnownOptions(argc, argv, 1, "fecheck", kUsage, {})) return 2;
  Tool_InstallErrorPrinter("fecheck");
  KILN_seterrorcallback(&CountError);
  if (argc != 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::string root = argv[1];
  if (root.empty() || root.back() != '/') root += '/';
  const std::string install = root + "install.txt";
  if (std::filesystem::exists(install)) InstallPaths_Load(install.c_str());
  DataPaths_SetRoots(root.c_str(), "");
  // The loaders read through the file system, as in the game.
  if (!FILESYS_ready()) FILESYS_init(0, 0, 0);
  const uint64_t warnings = KILN_warningcount();
  const std::string templates = Entry(kTemplateEntry, tools::kFeSampleTemplateDir);
  const std::string art = Entry(kArtEntry, "art/");
  const std::string layouts = Entry(kLayoutEntry, tools::kFeSampleLayoutDir);

  FERT_Start(templates.c_str(), art.c_str());
  LayoutCache_SetDirectory(layouts.c_str());
  LayoutCache_Build();
  std::printf("templates in %s: %d control, %d screen; layouts in %s: %d\n", templates.c_str(),
              TemplateCatalogue_GetControlTemplateCount(), TemplateCatalogue_GetScreenTemplateCount(), layouts.c_str(),
              LayoutCache_Count());
  int status = 0;
  if (PrintTemplates(false) + PrintTemplates(true) > 0) status = 1;
  for (const std::string& key : LayoutCache_Keys()) {
    const std::string name = key.substr(layouts.size());
    std::printf("layout %s\n", name.c_str());
    FERT::Window window;
    window.LoadLayout(name.c_str());
    if (FERT::Control* bg = window.GetBackground()) std::printf("  background %s\n", bg->GetName()[0] ? bg->GetName() : "(unnamed)");
    for (int32_t i = 0; i < window.GetChildCount(); ++i) {
      FERT::Control* c = window.GetChildAt(i);
      const FERT::Rect b = c->GetBounds();
      std::printf("  control %s at %d,%d to %d,%d state %d\n", c->GetName(), b.left, b.top, b.right, b.bottom,
                  c->GetState());
      if (PrintProblems("    ", nullptr, c) > 0) status = 1;
    }
    if (PrintUnknownIds(key) > 0) status = 1;
  }
  if (gErrors > 0 || KILN_warningcount() > warnings) {
    std::printf("reported: %d error(s), %llu warning(s)\n", gErrors,
                static_cast<unsigned long long>(KILN_warningcount() - warnings));
    status = 1;
  }
  LayoutCache_Free();
  FERT_Stop();
  DataPaths_Shutdown();
  FILESYS_shutdown();
  InstallPaths_Free();
  return status;
}
