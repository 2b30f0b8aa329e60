/*
 * Reads the template files into memory once and later builds controls from the kept bytes, without
 * going back to disk. Loading fills one list for controls and one for screens; creating looks up
 * the id, makes an object through the factory (or a plain one for screens) and parses the bytes
 * again to fill it. The catalogue and the factory's class table are separate process-wide state:
 * freeing or reloading templates leaves registrations alone, and clearing registrations leaves
 * templates alone. A class must be registered before a control of its id is created, but not
 * before the templates load.
 */
#include "frontend/fert/catalogue.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "frontend/fert/control.h"
#include "kiln/cmn/error.h"
#include "kiln/pc/datapath.h"
#include "support/utility/param_file.h"
#include "support/utility/ufilefind.h"

namespace {

// Holds the whole file as read, not a parsed form, so each control made from it gets a parse of
// its own.
struct TemplateEntry {
  std::string id, description, file;
  std::vector<uint8_t> text;
};

struct Catalogue {
  std::vector<TemplateEntry> controls, screens;
  std::string artDir;
};

// Null means not loaded, which differs from a loaded catalogue that found no templates.
std::unique_ptr<Catalogue>& TheCatalogue() {
  static std::unique_ptr<Catalogue> catalogue;
  return catalogue;
}

struct ControlClass {
  std::string id;
  ControlFactory_Function make;
};

// A local static is built on first use, so registration works however early it is called.
std::vector<ControlClass>& ControlClasses() {
  static std::vector<ControlClass> table;
  return table;
}

// The folder joined to a name with one separator ("\" counts as one).
std::string Join(const std::string& dir, const std::string& name) {
  // Adding a separator to an empty folder would turn a relative name into an absolute path.
  if (dir.empty()) return name;
  const char last = dir.back();
  return (last == '/' || last == '\\') ? dir + name : dir + "/" + name;
}

void LoadKind(const std::string& dir, const char* pattern, std::vector<TemplateEntry>* out) {
  std::vector<std::string> names;
  {
    UFileFind find(Join(dir, pattern).c_str());
    std::string name;
    while (find.GetNext(&name)) names.push_back(name);
  }
  // Find returns the first match, so this order settles which duplicate is used. Bytes are
  // compared, not letters: "B.ctr" comes before "a.ctr".
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string path = Join(dir, name);
    const int64_t size = DataPath_FileSizeQuiet(path.c_str());
    if (size > TEMPLATE_MAX_BYTES) {
      KILN_WARNING("TemplateCatalogue_Load - %s is %lld bytes, over %lld: left out\n", path.c_str(),
                   (long long)size, (long long)TEMPLATE_MAX_BYTES);
      continue;
    }
    TemplateEntry e;
    // The limit is tested again on the bytes actually read, in case their count differs from the
    // size reported before.
    if (!DataPath_LoadBytes(path.c_str(), &e.text) || int64_t(e.text.size()) > TEMPLATE_MAX_BYTES) continue;
    ParamFile file;
    // This parse only proves the text readable and fetches the two header values. It ends with the
    // loop turn, so the values are copied into strings first.
    if (!file.Parse(reinterpret_cast<const char*>(e.text.data()), e.text.size())) continue;
    if (ParamText_GetSectionCount(file.Text()) < 1) continue;
    ParamText_SelectSection(file.Text(), 0);
    const char* id = ParamText_GetValue(file.Text(), "id");
    const char* description = ParamText_GetValue(file.Text(), "description");
    if (!id || !description) continue;
    e.id = id;
    e.description = description;
    e.file = name;
    out->push_back(std::move(e));
  }
}

const TemplateEntry* Find(const std::vector<TemplateEntry>& list, const char* id) {
  if (!id) return nullptr;
  for (const TemplateEntry& e : list)
    if (e.id == id) return &e;
  return nullptr;
}

// Takes ownership of the control at once, so a failed parse deletes it and the caller gets null.
// On success ownership passes to the caller. The entry must not be null.
FERT::Control* Create(const TemplateEntry* entry, FERT::Control* control) {
  std::unique_ptr<FERT::Control> made(control);
  ParamFile file;
  if (!made || !file.Parse(reinterpret_cast<const char*>(entry->text.data()), entry->text.size())) return nullptr;
  made->LoadTemplate(file.Text());
  return made.release();
}

// The returned text belongs to the catalogue and dies when that is freed or loaded again.
const char* IdAt(const std::vector<TemplateEntry>* list, int32_t index) {
  if (!list || index < 0 || int64_t(index) >= int64_t(list->size())) return nullptr;
  return (*list)[size_t(index)].id.c_str();
}

}  // namespace

// The new catalogue is built aside and swapped in at the end, which destroys the old one along
// with the id pointers handed out from it.
void TemplateCatalogue_Load(const char* templateDir, const char* artDir) {
  auto catalogue = std::make_unique<Catalogue>();
  catalogue->artDir = artDir ? artDir : "";
  const std::string dir = templateDir ? templateDir : "";
  LoadKind(dir, "*.ctr", &catalogue->controls);
  LoadKind(dir, "*.scr", &catalogue->screens);
  TheCatalogue() = std::move(catalogue);
}

void TemplateCatalogue_Free() { TheCatalogue().reset(); }

bool TemplateCatalogue_Loaded() { return TheCatalogue() != nullptr; }

int32_t TemplateCatalogue_GetControlTemplateCount() {
  return TheCatalogue() ? int32_t(TheCatalogue()->controls.size()) : 0;
}

int32_t TemplateCatalogue_GetScreenTemplateCount() {
  return TheCatalogue() ? int32_t(TheCatalogue()->screens.size()) : 0;
}

const char* TemplateCatalogue_GetControlTemplateId(int32_t index) {
  return IdAt(TheCatalogue() ? &TheCatalogue()->controls : nullptr, index);
}

const char* TemplateCatalogue_GetScreenTemplateId(int32_t index) {
  return IdAt(TheCatalogue() ? &TheCatalogue()->screens : nullptr, index);
}

// The template is looked up before the factory runs, so an id without a template never constructs
// a control.
FERT::Control* TemplateCatalogue_CreateControl(const char* id) {
  if (!TheCatalogue()) return nullptr;
  const TemplateEntry* e = Find(TheCatalogue()->controls, id);
  return e ? Create(e, ControlFactory_Create(id)) : nullptr;
}

FERT::Control* TemplateCatalogue_CreateScreenControl(const char* id) {
  if (!TheCatalogue()) return nullptr;
  const TemplateEntry* e = Find(TheCatalogue()->screens, id);
  return e ? Create(e, new FERT::Control) : nullptr;
}

std::string TemplateCatalogue_ResolvePath(const char* path) {
  const std::string p = path ? path : "";
  const bool drive = p.size() >= 2 && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')) && p[1] == ':';
  const bool network = p.size() >= 2 && p[0] == '\\' && p[1] == '\\';
  if (p.empty() || drive || network || p[0] == '/') return p;
  // The prefix is joined as it stands: with "art/", "a.tga" becomes "art/a.tga". Before loading
  // there is no prefix and the path comes back unchanged.
  return (TheCatalogue() ? TheCatalogue()->artDir : std::string()) + p;
}

// Replacing in place keeps ids unique in the table, which is why the other lookups can stop at the
// first match.
void ControlFactory_Register(const char* id, ControlFactory_Function make) {
  if (!id || !make) return;
  for (ControlClass& c : ControlClasses())
    if (c.id == id) {
      c.make = make;
      return;
    }
  ControlClasses().push_back({id, make});
}

namespace {
ControlFactory_Function g_defaultClass = nullptr;
}

void ControlFactory_RegisterDefault(ControlFactory_Function make) { g_defaultClass = make; }

void ControlFactory_Unregister(const char* id, ControlFactory_Function make) {
  if (!id) return;
  auto& classes = ControlClasses();
  for (auto it = classes.begin(); it != classes.end(); ++it)
    if (it->id == id) {
      // The erase invalidates the iterator, so the function must return here instead of going on
      // with the loop.
      if (it->make == make) classes.erase(it);
      return;
    }
}

void ControlFactory_UnregisterDefault(ControlFactory_Function make) {
  if (g_defaultClass == make) g_defaultClass = nullptr;
}

void ControlFactory_ClearRegistrations() {
  ControlClasses().clear();
  g_defaultClass = nullptr;
}

// A null id goes straight to the default class. If the default returns null, a plain control is
// made; a null from a registered class is passed on as it is.
FERT::Control* ControlFactory_Create(const char* id) {
  if (id)
    for (const ControlClass& c : ControlClasses())
      if (c.id == id) return c.make(id);
  if (g_defaultClass)
    if (FERT::Control* c = g_defaultClass(id)) return c;
  // The runtime on its own (tools, its tests) makes plain controls.
  return new FERT::Control;
}
