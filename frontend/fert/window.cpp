#include "frontend/fert/window.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <set>

#include "frontend/fert/catalogue.h"
#include "frontend/fert/event_pump.h"
#include "frontend/fert/symbols.h"
#include "kiln/cmn/error.h"
#include "kiln/pc/datapath.h"
#include "support/utility/param_file.h"
#include "support/utility/ufilefind.h"

namespace FERT {

Window::~Window() {
  DeleteAllChildren();
  background_.reset();
}

Control* Window::GetChildAt(int32_t index) const {
  if (index < 0 || int64_t(index) >= int64_t(children_.size())) return nullptr;
  return children_[size_t(index)].get();
}

int32_t Window::FindChild(const char* name) const {
  if (!name) return -1;
  for (size_t i = 0; i < children_.size(); ++i)
    if (!strcmp(children_[i]->GetName(), name)) return int32_t(i);
  return -1;
}

void Window::BringChildToFront(Control* control) {
  auto it = std::find_if(children_.begin(), children_.end(), [&](const auto& c) { return c.get() == control; });
  if (it == children_.end()) return;
  std::rotate(children_.begin(), it, it + 1);
}

Control* Window::ChildAt(Point screen) {
  const Point pos = GetPos();
  const Point local{OffsetBy(screen.x, pos.x == INT32_MIN ? INT32_MAX : -pos.x),
                    OffsetBy(screen.y, pos.y == INT32_MIN ? INT32_MAX : -pos.y)};
  for (auto& c : children_)
    if (c->HitTest(local)) return c.get();
  return nullptr;
}

Control* Window::SetFocusedChild(Control* control) {
  Control* previous = focused_;
  focused_ = control;
  return previous;
}

int32_t Window::AddChild(Control* control) {
  if (!control) return -1;
  control->SetParent(this);
  children_.emplace_back(control);
  return int32_t(children_.size() - 1);
}

Control* Window::RemoveChild(int32_t index) {
  if (index < 0 || int64_t(index) >= int64_t(children_.size())) return nullptr;
  Control* child = children_[size_t(index)].release();
  children_.erase(children_.begin() + index);
  if (hovered_ == child) hovered_ = nullptr;
  if (focused_ == child) focused_ = nullptr;
  child->SetParent(nullptr);
  return child;
}

void Window::DeleteAllChildren() {
  // No pointer into the list may outlive it.
  hovered_ = nullptr;
  focused_ = nullptr;
  children_.clear();
}

void Window::LeaveHovered() {
  if (!hovered_) return;
  Control* was = hovered_;
  hovered_ = nullptr;
  was->HandleEvent(Event(EVENT_MOUSELEAVE));
}

bool Window::ParseCached(const char* name, ParamFile* file) {
  const std::string* text = name ? LayoutCache_Find(std::string(LayoutCache_GetDirectory()) + name) : nullptr;
  return text && file->Parse(text->data(), text->size());
}

void Window::LoadSection0(ParamText* text) {
  background_.reset();
  if (ParamText_GetSectionCount(text) < 1) return;
  ParamText_SelectSection(text, 0);
  const char* id = ParamText_GetValue(text, "id");
  if (!id) return;
  background_.reset(TemplateCatalogue_CreateScreenControl(id));
  if (background_) {
    ParamText_SelectSection(text, 0);
    background_->LoadInstance(text);
  }
}

void Window::LoadScreenTemplate(const char* name) {
  ParamFile file;
  if (!ParseCached(name, &file)) return;
  SetName(name);
  LoadSection0(file.Text());
}

void Window::LoadLayout(const char* name) {
  LeaveHovered();
  DeleteAllChildren();
  ParamFile file;
  if (!ParseCached(name, &file)) {
    // The page shows without controls; the frontend goes on.
    KILN_WARNING("FERT::Window::LoadLayout - Could not open layout file %s\n", name ? name : "(null)");
    return;
  }
  SetName(name);
  ParamText* text = file.Text();
  LoadSection0(text);
  const int32_t sections = ParamText_GetSectionCount(text);
  for (int32_t s = 1; s < sections; ++s) {
    ParamText_SelectSection(text, s);
    const char* id = ParamText_GetValue(text, "id");
    if (!id) continue;
    Control* control = TemplateCatalogue_CreateControl(id);
    if (!control) continue;
    AddChild(control);
    // Making the control selected other sections of its own template text,
    // not of this one; select again all the same.
    ParamText_SelectSection(text, s);
    control->LoadInstance(text);
  }
}

bool Window::HandleMove(const MouseMoveEvent& move) {
  lastMouse_ = {move.x, move.y};
  Control* found = ChildAt(lastMouse_);
  if (found && found != hovered_) {
    LeaveHovered();
    hovered_ = found;
    const bool captured = focused_ && focused_ != found && focused_->HasExclusiveCapture();
    if (!captured) found->HandleEvent(Event(EVENT_MOUSEENTER));
  } else if (!found && hovered_) {
    LeaveHovered();
  }
  // A handler above may have removed children: look the found one up again.
  if (focused_ && focused_->HandleEvent(move)) return true;
  if (found && std::none_of(children_.begin(), children_.end(), [&](const auto& c) { return c.get() == found; }))
    return false;
  return found ? found->HandleEvent(move) : false;
}

bool Window::HandleEvent(const Event& event) {
  switch (event.type) {
    case EVENT_KEYPRESS: {
      if (focused_) return focused_->HandleEvent(event);
      if (Control* c = ChildAt(lastMouse_)) return c->HandleEvent(event);
      return Target::HandleEvent(event);
    }
    case EVENT_MOUSEDOWN:
    case EVENT_MOUSEUP: {
      if (focused_) return focused_->HandleEvent(event);
      if (Control* c = ChildAt(lastMouse_)) return c->HandleEvent(event);
      return false;
    }
    case EVENT_WHEEL: {
      // The wheel turns what the pointer is over (an open list keeps it).
      if (focused_) return focused_->HandleEvent(event);
      if (Control* c = ChildAt(lastMouse_)) return c->HandleEvent(event);
      return false;
    }
    case EVENT_MOUSEMOVE: return HandleMove(static_cast<const MouseMoveEvent&>(event));
    default: return Target::HandleEvent(event);
  }
}

void Window::Refresh() {
  for (auto& c : children_) c->Refresh();
  Control::Refresh();
}

void Window::Draw(Point origin) {
  for (size_t i = children_.size(); i-- > 0;) children_[i]->Draw(origin);
}

void Window::DrawSecondPass(Point origin) {
  for (size_t i = children_.size(); i-- > 0;) children_[i]->DrawSecondPass(origin);
}

void Window::DrawThirdPass(Point origin) {
  for (size_t i = children_.size(); i-- > 0;) children_[i]->DrawThirdPass(origin);
}

}  // namespace FERT

namespace {

struct LayoutCache {
  std::string dir;
  std::map<std::string, std::string> files;
  std::map<std::string, std::string> damage;  // kept layouts that lost something: what
};

LayoutCache& Cache() {
  static LayoutCache cache;
  return cache;
}

int32_t& UseCount() {
  static int32_t count = 0;
  return count;
}

}  // namespace

void LayoutCache_SetDirectory(const char* dir) { Cache().dir = dir ? dir : ""; }

const char* LayoutCache_GetDirectory() { return Cache().dir.c_str(); }

namespace {

// Whether a layout's text makes any control: a section whose "id" names a
// template of the catalogue (the first section a screen template, the others
// control templates).  Without a catalogue there is nothing to judge by.
bool MakesAControl(const std::string& text) {
  if (!TemplateCatalogue_Loaded()) return true;
  ParamFile file;
  if (!file.Parse(text.data(), text.size())) return false;
  ParamText* t = file.Text();
  std::set<std::string> screens, controls;
  for (int32_t i = 0; i < TemplateCatalogue_GetScreenTemplateCount(); ++i)
    screens.insert(TemplateCatalogue_GetScreenTemplateId(i));
  for (int32_t i = 0; i < TemplateCatalogue_GetControlTemplateCount(); ++i)
    controls.insert(TemplateCatalogue_GetControlTemplateId(i));
  for (int32_t s = 0; s < ParamText_GetSectionCount(t); ++s) {
    ParamText_SelectSection(t, s);
    const char* id = ParamText_GetValue(t, "id");
    if (id && (s == 0 ? screens : controls).count(id)) return true;
  }
  return false;
}

// What a layout that reads as text lost to damage, for the player: "" when
// nothing.  A line the reader skips (neither a section header, an entry nor
// a comment line starting with ';' or '#'), a first header the reader does
// not take (indented: the screen's section is then lost), more sections or
// more entries in a section than the reader takes (the rest are dropped),
// two sections of one name (two controls of one name), a control section
// whose id names no control template or that has none (the page shows
// without that control), a first section that names no screen template,
// and a last line without its line end (the file was cut short: its last
// section lost what followed) are damage.
std::string LayoutDamage(const std::string& text) {
  std::string found;
  auto note = [&](const std::string& what) {
    if (found.empty()) found = what;
  };
  // Lines: 1-based numbers for the message.  A byte-order mark first is
  // read as nothing, and an end-of-file mark as the last byte ends it.
  size_t line = 0, sections = 0;
  size_t read = 0, entries = 0;  // sections the reader takes; entries of the last one
  std::map<std::string, size_t> headerLines;  // the reader's section names, at their lines
  std::string section;
  size_t end = text.size();
  if (end > 0 && text[end - 1] == 0x1A) --end;
  const size_t start = Param_ByteOrderMarkSize(text.data(), text.size());
  for (size_t p = start; p < end;) {
    size_t stop = p;
    while (stop < end && text[stop] != '\n' && text[stop] != '\r') ++stop;
    ++line;
    size_t q = p;
    while (q < stop && (text[q] == ' ' || text[q] == '\t' || text[q] == '\f' || text[q] == '\v')) ++q;
    if (q < stop) {
      const char c = text[q];
      const char* close = c == '[' ? static_cast<const char*>(std::memchr(text.data() + q, ']', stop - q)) : nullptr;
      const bool header = close != nullptr;
      if (header) ++sections;
      const bool entry = sections > 0 && std::memchr(text.data() + q, '=', stop - q) != nullptr;
      if (!header && !entry && c != ';' && c != '#')
        note("has text on line " + std::to_string(line) + " that is neither a section nor an entry");
      if (header && p == start && q != p) {
        note("has its first header indented (line 1): a first header is read only at the very start of its line, "
             "so the screen's section is not read");
      } else if (header && read == size_t(ParamText::kMaxSections)) {
        note("has more than " + std::to_string(ParamText::kMaxSections) + " sections: those from line " +
             std::to_string(line) + " on are not read");
        ++read;
      } else if (header && read < size_t(ParamText::kMaxSections)) {
        ++read;
        entries = 0;
        size_t a = q + 1, b = size_t(close - text.data());
        while (a < b && (text[a] == ' ' || text[a] == '\t')) ++a;
        while (b > a && (text[b - 1] == ' ' || text[b - 1] == '\t')) --b;
        section = text.substr(a, b - a);
        const auto [at, added] = headerLines.emplace(section, line);
        if (!added)
          note("has two sections [" + section + "] (lines " + std::to_string(at->second) + " and " +
               std::to_string(line) + "): two controls of one name");
      } else if (entry && !header && c != '[' && read > 0 && read <= size_t(ParamText::kMaxSections) &&
                 ++entries == size_t(ParamText::kMaxEntries) + 1) {
        note("has more than " + std::to_string(ParamText::kMaxEntries) + " entries in its section [" + section +
             "]: those from line " + std::to_string(line) + " on are not read");
      }
    }
    // Said first: what else is wrong follows from the cut.
    if (stop == end && q < stop) found = "is cut short (its last line, " + std::to_string(line) + ", has no end)";
    p = stop;
    if (p < end && text[p] == '\r') ++p;
    if (p < end && text[p] == '\n') ++p;
  }
  if (!TemplateCatalogue_Loaded() || !found.empty()) return found;
  ParamFile file;
  if (!file.Parse(text.data(), text.size())) return found;
  ParamText* t = file.Text();
  for (int32_t s = 0; s < ParamText_GetSectionCount(t); ++s) {
    ParamText_SelectSection(t, s);
    const char* id = ParamText_GetValue(t, "id");
    const std::string section = t->sectionNames[size_t(s)];
    bool known = false;
    if (id) {
      const int32_t n = s == 0 ? TemplateCatalogue_GetScreenTemplateCount() : TemplateCatalogue_GetControlTemplateCount();
      for (int32_t i = 0; i < n && !known; ++i)
        known = std::strcmp(id, s == 0 ? TemplateCatalogue_GetScreenTemplateId(i) : TemplateCatalogue_GetControlTemplateId(i)) == 0;
    }
    if (!id) note("has a section [" + section + "] with no template id");
    else if (!known) note("has a section [" + section + "] whose template \"" + id + "\" is not in the template folder");
  }
  return found;
}

// Where the bytes stop being text: the first control byte other than tab,
// line and page breaks (and an end-of-file mark as the last byte); size
// when there is none.
size_t NotTextAt(const std::vector<uint8_t>& bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    const uint8_t c = bytes[i];
    if (c >= 0x20 && c != 0x7F) continue;
    if (c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') continue;
    if (c == 0x1A && i + 1 == bytes.size()) continue;
    return i;
  }
  return bytes.size();
}

}  // namespace

void LayoutCache_Build() {
  LayoutCache& cache = Cache();
  cache.files.clear();
  cache.damage.clear();
  std::vector<std::string> names;
  {
    UFileFind find((cache.dir + "*.lay").c_str());
    std::string name;
    while (find.GetNext(&name)) names.push_back(name);
  }
  for (const std::string& name : names) {
    const std::string path = cache.dir + name;
    const int64_t size = DataPath_FileSizeQuiet(path.c_str());
    if (size > TEMPLATE_MAX_BYTES) {
      KILN_WARNING("LayoutCache_Build - %s is %lld bytes, over %lld: left out\n", path.c_str(), (long long)size,
                   (long long)TEMPLATE_MAX_BYTES);
      continue;
    }
    std::vector<uint8_t> bytes;
    bool read = false;
    {
      KilnWarningScope survivable;  // the page is left out, not the program ended
      read = DataPath_LoadBytes(path.c_str(), &bytes);
    }
    if (!read || int64_t(bytes.size()) > TEMPLATE_MAX_BYTES) {
      KILN_WARNING("LayoutCache_Build - %s cannot be read (a folder, or a file that cannot be opened): left out\n",
                   path.c_str());
      continue;
    }
    // A layout is text: a NUL or other control byte is a damaged file (its
    // text would end there, or hold garbage), not a page with fewer controls.
    const size_t bad = NotTextAt(bytes);
    if (bad != bytes.size()) {
      KILN_WARNING("LayoutCache_Build - %s is damaged (byte %zu, 0x%02X, is not text): left out\n", path.c_str(), bad,
                   unsigned(bytes[bad]));
      continue;
    }
    std::string text(bytes.begin(), bytes.end());
    // A page of nothing could not be left: it is as if the file were not there.
    if (!MakesAControl(text)) {
      KILN_WARNING("LayoutCache_Build - %s names no template of the template folder (not a layout, or its templates "
                   "are missing): left out\n",
                   path.c_str());
      continue;
    }
    std::string lower = name;
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    // A page that lost part of itself is kept (what it has can be shown)
    // and its damage noted for the frontend to tell the player.
    if (std::string lost = LayoutDamage(text); !lost.empty()) {
      KILN_WARNING("LayoutCache_Build - %s is damaged: it %s; its page shows what could be read\n", path.c_str(),
                   lost.c_str());
      cache.damage.emplace(cache.dir + lower, std::move(lost));
    }
    cache.files.emplace(cache.dir + lower, std::move(text));
  }
}

void LayoutCache_Free() {
  Cache().files.clear();
  Cache().damage.clear();
}

int32_t LayoutCache_Count() { return int32_t(Cache().files.size()); }

const std::string* LayoutCache_Find(const std::string& key) {
  auto it = Cache().files.find(key);
  return it == Cache().files.end() ? nullptr : &it->second;
}

const std::string* LayoutCache_Damage(const std::string& key) {
  auto it = Cache().damage.find(key);
  return it == Cache().damage.end() ? nullptr : &it->second;
}

std::vector<std::string> LayoutCache_Keys() {
  std::vector<std::string> keys;
  for (const auto& [key, text] : Cache().files) keys.push_back(key);
  return keys;
}

void FERT_Start(const char* templateDir, const char* artDir) {
  if (UseCount() <= 0) {
    SymbolTable_Init();
    TemplateCatalogue_Load(templateDir, artDir);
    TimerList_Init();
    UseCount() = 0;
  }
  ++UseCount();
}

void FERT_Stop() {
  if (--UseCount() > 0) return;
  UseCount() = 0;
  TimerList_Free();
  TemplateCatalogue_Free();
  SymbolTable_Free();
}

int32_t FERT_UseCount() { return UseCount(); }
