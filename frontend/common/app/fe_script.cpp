// The frontend script; see fe_script.h.
#include "frontend/common/app/fe_script.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

#include "frontend/common/accessors/fe_accessor.h"
#include "frontend/common/accessors/fe_accessor_kinds.h"
#include "frontend/common/accessors/fe_caraccessor.h"
#include "frontend/common/accessors/fe_chat.h"
#include "frontend/common/accessors/fe_trackselect.h"
#include "frontend/common/app/fe_application.h"
#include "frontend/common/app/fe_bottombar.h"
#include "frontend/common/app/fe_callbacklist.h"
#include "frontend/common/base/fe_dialog.h"
#include "frontend/common/base/fe_strings.h"
#include "frontend/common/cars/fe_usedcars.h"
#include "frontend/common/controls/fe_combobox.h"
#include "frontend/common/controls/fe_control.h"
#include "frontend/common/controls/fe_menu.h"
#include "frontend/common/controls/fe_panel.h"
#include "frontend/fert/event_pump.h"
#include "game/common/app/app_print.h"
#include "game/common/net/net_session.h"
#include "game/common/render/render_race.h"
#include "kiln/cmn/error.h"
#include "kiln/cmn/mouse.h"
#include "kiln/cmn/window.h"
#include "kiln/pc/posix_io.h"
#include "kiln/pc/save_file.h"

namespace {

using Step = std::vector<std::string>;

constexpr auto kStepLimit = std::chrono::seconds(30);
constexpr int64_t kSleepLimitSeconds = 20;  // within the step limit
constexpr int32_t kWindowSyncMs = 2000;  // "press": how long the window may take to see the click
constexpr size_t kMaxScriptBytes = 64 * 1024;
constexpr size_t kMaxSteps = 1000;

struct Script {
  std::string file;
  std::vector<Step> steps;
  std::vector<std::string> lines;  // as written, for the messages
  size_t next = 0;
  int32_t runsEnded = 0;
  bool stopped = false;
  std::chrono::steady_clock::time_point since;
  bool inRun = false;  // a frame of the present Run was seen
  bool marketClockSet = false;
};
Script* g_script = nullptr;

// The used-car market's clock while a script holds it still.
int64_t g_marketClock = 0;
int64_t MarketClock() { return g_marketClock; }

// The words after the first `skip` joined by single blanks.
std::string Rest(const Step& s, size_t skip) {
  std::string out;
  for (size_t i = skip; i < s.size(); ++i) out += (i > skip ? " " : "") + s[i];
  return out;
}

bool Quiet(FEApplication* app) {
  FEMenu* top = app->GetTopScreen();
  if (!top || !top->IsShown() || app->GetPump()->Queued() > 0) return false;
  // A page still fading in closes its lists and drops what is clicked.
  if (top->GetFadeAmount() != 0) return false;
  if (app->GetBackdrop() && app->GetBackdrop()->IsFading()) return false;
  if (app->GetBottomBar() && app->GetBottomBar()->IsFading()) return false;
  // A dialog fading in or out counts as open.
  for (int32_t i = 0; i < FEDialogs_Count(); ++i)
    if (!FEDialogs_At(i)->IsClosed()) return false;
  return true;
}

// The control of that name in the window or, depth first, in the screens
// of its open panels.
FEControl* FindControl(FERT::Window* w, const std::string& name) {
  if (!w) return nullptr;
  const int32_t i = w->FindChild(name.c_str());
  if (auto* c = i < 0 ? nullptr : dynamic_cast<FEControl*>(w->GetChildAt(i))) return c;
  for (int32_t k = 0; k < w->GetChildCount(); ++k)
    if (auto* panel = dynamic_cast<FEPanel*>(w->GetChildAt(k)))
      if (FEControl* c = FindControl(panel->GetEmbeddedScreen(), name)) return c;
  return nullptr;
}

// The control of that name on the top page (or in its panels), else the
// bottom bar's.
FEControl* PageOrBarControl(FEApplication* app, const std::string& name) {
  if (FEControl* c = FindControl(app->GetTopScreen(), name)) return c;
  FEBottomBarMenu* bar = app->GetBottomBar();
  const int32_t b = bar ? bar->FindChild(name.c_str()) : -1;
  return b < 0 ? nullptr : dynamic_cast<FEControl*>(bar->GetChildAt(b));
}

// The control of the window, of its open panels' screens, or of those
// screens' panels, that shows its help text; null when none does.
FEControl* ShowingHelp(FERT::Window* w) {
  for (int32_t k = 0; w && k < w->GetChildCount(); ++k) {
    if (auto* c = dynamic_cast<FEControl*>(w->GetChildAt(k)); c && c->IsHelpTextShown()) return c;
    if (auto* panel = dynamic_cast<FEPanel*>(w->GetChildAt(k)))
      if (FEControl* c = ShowingHelp(panel->GetEmbeddedScreen())) return c;
  }
  return nullptr;
}

// The key code a script names: ESCAPE, ENTER, SPACE, BACKSPACE or one
// character as typed; 0 for anything else.
int32_t KeyCode(const std::string& name) {
  if (name == "ESCAPE") return 27;
  if (name == "ENTER") return 13;
  if (name == "SPACE") return 32;
  if (name == "BACKSPACE") return 8;
  return name.size() == 1 ? int32_t(uint8_t(name[0])) : 0;
}

// The shown dialog on top reads `text` (its lines one blank apart).
bool DialogReads(const std::string& text) {
  for (int32_t d = FEDialogs_Count() - 1; d >= 0; --d) {
    const FEDialog* dialog = FEDialogs_At(d);
    if (!dialog->IsShown()) continue;
    const FETextBlock& block = dialog->GetTextBlock();
    std::string shown;
    for (int32_t l = 0; l < block.GetLineCount(); ++l) shown += (l ? " " : "") + std::string(block.GetLine(l));
    return shown == text;
  }
  return false;
}

// Tries every item of a list accessor until one matches; true when found.
bool Choose(FEPositionableAccessor* a, const std::string& value) {
  a->Refresh();
  for (int32_t i = 0; i < a->GetCount(); ++i) {
    a->SetIndex(i);
    if (auto* car = dynamic_cast<FECarAccessor*>(a)) {
      const char* code = car->GetModelCode();
      if (code && value == code) return true;
    } else if (auto* track = dynamic_cast<FETrackAccessor*>(a)) {
      const TrackListEntry* t = track->GetSelectedTrack();
      if (t && value == t->fileName) return true;
    } else {
      const char* text = a->ItemText(i);
      if (text && value == text) return true;
    }
  }
  return false;
}

// The text without its blanks (a dialog's lines break at blanks).
std::string Unspaced(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c != ' ' && c != '\t' && c != '\n') out.push_back(c);
  return out;
}

// The button of a dialog's first answer (OK, Yes): a question's or a
// name field's first button, which is not the first in its control list;
// otherwise the dialog's only button.
FEDialogButton* FirstAnswer(FEDialog* dialog) {
  if (auto* question = dynamic_cast<FEDialogTwoItem*>(dialog)) return question->First();
  if (auto* input = dynamic_cast<FEDialogInputCancel*>(dialog)) return input->First();
  for (int32_t c = 0; c < dialog->GetControlCount(); ++c)
    if (auto* button = dynamic_cast<FEDialogButton*>(dialog->GetControl(c))) return button;
  return nullptr;
}

// Clicks the first answer of the top shown dialog (the one that takes the
// pointer) when it reads `text`; true when one was clicked.
bool AnswerDialog(const std::string& text) {
  for (int32_t d = FEDialogs_Count() - 1; d >= 0; --d) {
    FEDialog* dialog = FEDialogs_At(d);
    if (!dialog || !dialog->IsShown()) continue;
    std::string shown;
    for (int32_t l = 0; l < dialog->GetTextBlock().GetLineCount(); ++l) shown += dialog->GetTextBlock().GetLine(l);
    if (Unspaced(shown) != Unspaced(text)) return false;
    FEDialogButton* button = FirstAnswer(dialog);
    if (!button) return false;
    const int32_t x = button->Left() + FEDialogButton::kWidth / 2, y = button->Top() + FEDialogButton::kHeight / 2;
    FEDialogs_HandleEvent(FERT::MouseMoveEvent(x, y));
    FEDialogs_HandleEvent(FERT::MouseButtonEvent(FERT::EVENT_MOUSEUP, 0, x, y));
    return true;
  }
  return false;
}

// One step; true when it is done.
bool Do(FEApplication* app, const Step& s) {
  const std::string& verb = s[0];
  NetSession* net = NetSession_Get();
  if (verb == "page") {
    if (!Quiet(app)) return false;
    const std::string name = app->GetTopScreen()->GetLayoutName(), want = s[1] + ".lay";
    return name == want ||
           (name.size() > want.size() && name.compare(name.size() - want.size() - 1, std::string::npos, "/" + want) == 0);
  }
  if (verb == "command") {
    FECallBackList* c = app->GetCommandScreen();
    return c && c->RunCommand(s[1].c_str());
  }
  if (verb == "click" || verb == "mouse") {
    FEMenu* top = app->GetTopScreen();
    if (!top || !Quiet(app)) return false;
    FEControl* control = FindControl(top, s[1]);
    if (control && verb == "click") {
      if (control->IsDisabled()) return false;
      // A panel's control lies at the panel's place.
      const bool own = control->GetParent() == top;
      const FERT::Rect r = own ? control->GetBounds() : control->GetScreenRect();
      control->HandleEvent(
          FERT::MouseButtonEvent(FERT::EVENT_MOUSEUP, 0, (r.left + r.right) / 2, (r.top + r.bottom) / 2));
      return true;
    }
    // The pointer moves to the control's middle and clicks there, through
    // the pump as the player's mouse would: what is in front takes it.
    if (!control) control = PageOrBarControl(app, s[1]);
    if (!control || control->IsDisabled()) return false;
    // A panel's own page fades in after the page that holds it.
    if (const auto* panel = dynamic_cast<const FEMenu*>(control->GetScreen()); panel && panel->GetFadeAmount() != 0)
      return false;
    const FERT::Rect r = control->GetScreenRect();
    const int32_t x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
    app->GetPump()->Post(new FERT::MouseMoveEvent(x, y));
    app->GetPump()->Post(new FERT::MouseButtonEvent(FERT::EVENT_MOUSEDOWN, 0, x, y));
    app->GetPump()->Post(new FERT::MouseButtonEvent(FERT::EVENT_MOUSEUP, 0, x, y));
    return true;
  }
  if (verb == "hover") {
    // The window's mouse position moves (the pump sees it on its next
    // poll), so the pointer stays there whatever moves the pages post.
    if (!Quiet(app)) return false;
    FEControl* control = PageOrBarControl(app, s[1]);
    if (!control || control->IsHidden()) return false;
    const FERT::Rect r = control->GetScreenRect();
    MOUSE_windowmove((r.left + r.right) / 2, (r.top + r.bottom) / 2, 0, 0);
    return true;
  }
  if (verb == "type") {
    // The characters as the window system hands typed text to the window
    // (its messages, in order, read by the pump when it polls the keys).
    const std::string text = Rest(s, 1);
    for (char c : text)
      if (!GRAPH_postmessage(KWM_CHAR, GRAPH_keylparam(1, 0, false), uintptr_t(static_cast<unsigned char>(c)), 0))
        return false;
    return true;
  }
  if (verb == "press") {
    // A click at the control's middle as the window system tells it: a
    // move, the left button down and up, after whatever it told before.
    FEControl* control = Quiet(app) ? PageOrBarControl(app, s[1]) : nullptr;
    if (!control || control->IsDisabled() || control->IsHidden()) return false;
    const FERT::Rect r = control->GetScreenRect();
    const intptr_t at = GRAPH_mouselparam((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    if (!GRAPH_postmessage(KWM_MOUSEMOVE, at, 0, 0) || !GRAPH_postmessage(KWM_LBUTTONDOWN, at, KMK_LBUTTON, 0) ||
        !GRAPH_postmessage(KWM_LBUTTONUP, at, 0, 0))
      return false;
    // The window has taken the click, and what it was told before, by the
    // time the menus next poll their input (a window slower than that is
    // waited for a while, then the click comes when it comes).
    GRAPH_sync(kWindowSyncMs);
    return true;
  }
  if (verb == "key") {
    // As the pump posts a key it polled; pages and dialogs may be fading.
    app->GetPump()->Post(new FERT::KeyPressEvent(KeyCode(s[1])));
    return true;
  }
  if (verb == "focus") {
    // The window thread's activation message, as a window system sends it.
    return s[1] == "on" || s[1] == "off" ? GRAPH_postmessage(KWM_ACTIVATEAPP, 0, s[1] == "on" ? 1 : 0, 0) != 0 : false;
  }
  if (verb == "goto") {
    if (!Quiet(app)) return false;
    app->GoToScreen(s[1].c_str(), 0, true);
    return true;
  }
  if (verb == "index" || verb == "choose") {
    auto* a = AccessorRegistry_FindAs<FEPositionableAccessor>(s[1].c_str());
    if (!a) return false;
    if (verb == "choose") return Choose(a, Rest(s, 2));
    a->SetIndex(std::atoi(s[2].c_str()));
    return true;
  }
  if (verb == "text") {
    const std::string text = Rest(s, 2);
    if (auto* list = AccessorRegistry_FindAs<FECharVectAccessor>(s[1].c_str())) {
      list->AddString(text.c_str(), true);
      list->SetIndex(int32_t(list->GetStrings().size()) - 1);
      return true;
    }
    auto* a = AccessorRegistry_FindAs<FEStringAccessor>(s[1].c_str());
    if (!a) return false;
    a->Clear();
    a->AppendText(text.c_str());
    return true;
  }
  if (verb == "wait") {
    const std::string& what = s[1];
    if (what == "ingame") return net && net->InGame();
    if (what == "players") {
      if (!net) return false;
      std::lock_guard<std::recursive_mutex> hold(net->lock);
      return int32_t(net->players.size()) >= std::atoi(s[2].c_str());
    }
    if (what == "canplay") return app->GetCommandScreen() && app->GetCommandScreen()->CanPlayNow();
    if (what == "cannotplay") return app->GetCommandScreen() && !app->GetCommandScreen()->CanPlayNow();
    if (what == "dialog") return DialogReads(Rest(s, 2));
    if (what == "open" || what == "closed") {
      auto* combo = dynamic_cast<FEComboBox*>(FindControl(app->GetTopScreen(), s[2]));
      return combo && combo->IsOpen() == (what == "open");
    }
    if (what == "hidden" || what == "disabled" || what == "shown") {
      FEControl* c = Quiet(app) ? PageOrBarControl(app, s[2]) : nullptr;
      if (what == "shown") return c && !c->IsHidden();
      return c && (what == "hidden" ? c->IsHidden() : c->IsDisabled());
    }
    if (what == "run") return g_script->runsEnded >= std::atoi(s[2].c_str()) - 1;
    if (what == "item") {
      auto* a = AccessorRegistry_FindAs<FEPositionableAccessor>(s[2].c_str());
      if (!a) return false;
      a->Refresh();
      const char* item = a->ItemText(std::atoi(s[3].c_str()));
      return item && Rest(s, 4) == item;
    }
    if (what == "index") {
      auto* a = AccessorRegistry_FindAs<FEPositionableAccessor>(s[2].c_str());
      return a && a->GetIndex() == std::atoi(s[3].c_str());
    }
    if (what == "help") {
      FEControl* c = ShowingHelp(app->GetTopScreen());
      if (!c) c = ShowingHelp(app->GetBottomBar());
      const char* text = c ? FEStrings_Get(c->GetHelpTextId()) : nullptr;
      return text && Rest(s, 2) == text;
    }
    if (what == "chat") {
      std::string shown;
      for (const std::string& line : FEChat_Lines()) shown += (shown.empty() ? "" : " ") + line;
      return shown.find(Rest(s, 2)) != std::string::npos;
    }
    if (what == "text") {
      auto* a = AccessorRegistry_FindAs<FEStringAccessor>(s[2].c_str());
      return a && Rest(s, 3) == a->GetText();
    }
    if (what == "field") {
      FEAccessor* a = AccessorRegistry_Find(s[2].c_str());
      const char* field = a ? a->GetField(s[3].c_str()) : nullptr;
      return field && Rest(s, 4) == field;
    }
    return false;
  }
  if (verb == "sleep") {
    const int64_t seconds = std::clamp<int64_t>(std::atoll(s[1].c_str()), 0, kSleepLimitSeconds);
    return std::chrono::steady_clock::now() - g_script->since >= std::chrono::seconds(seconds);
  }
  if (verb == "answer") return AnswerDialog(Rest(s, 1));
  if (verb == "shot") {
    // The frame this update drew, as the window shows it.
    if (!Render_SaveShownFrame(s[1]))
      KILN_WARNING("Frontend script: no frame to save as %s (no display, or it cannot be read back)\n", s[1].c_str());
    return true;
  }
  if (verb == "back") {
    if (!Quiet(app)) return false;
    app->GoBack(0);
    return true;
  }
  if (verb == "quit") {
    app->LeaveFrontend(false);
    return true;
  }
  if (verb == "marketclock") {
    g_marketClock = std::strtoll(s[1].c_str(), nullptr, 10);
    UsedCarMarket_SetClock(&MarketClock);
    g_script->marketClockSet = true;
    return true;
  }
  if (verb == "close") {
    if (!GRAPH_postclose()) KILN_WARNING("Frontend script: no window to close\n");
    return true;
  }
  return false;
}

void Hook(FEApplication* app, void*) {
  Script* s = g_script;
  if (!s || s->stopped || s->next >= s->steps.size()) return;
  // What ran before this Run's first frame (a race before the options
  // opened over it) is not the script's wait.
  if (!s->inRun) {
    s->inRun = true;
    s->since = std::chrono::steady_clock::now();
  }
  if (Do(app, s->steps[s->next])) {
    App_Print("Frontend script: %s\n", s->lines[s->next].c_str());
    ++s->next;
    s->since = std::chrono::steady_clock::now();
    if (s->next == s->steps.size()) App_Print("Frontend script: done\n");
    // Typing takes the player no frame: the step after it is tried at once
    // (a click made right after the keys).
    if (s->steps[s->next - 1][0] == "type" && s->next < s->steps.size()) Hook(app, nullptr);
    return;
  }
  if (std::chrono::steady_clock::now() - s->since > kStepLimit) {
    App_Print("Frontend script: stuck at line %zu: %s\n", s->next + 1, s->lines[s->next].c_str());
    s->stopped = true;
    app->LeaveFrontend(false);
  }
}

// How many words a verb takes at least.
size_t LeastWords(const std::string& verb, const std::string& second) {
  if (verb == "back" || verb == "quit" || verb == "close") return 1;
  if (verb == "page" || verb == "command" || verb == "shot" || verb == "click" || verb == "goto" || verb == "mouse" ||
      verb == "answer" || verb == "sleep" || verb == "hover" || verb == "type" || verb == "press")
    return 2;
  if (verb == "marketclock") return 2;
  if (verb == "key") return KeyCode(second) ? 2 : 0;
  if (verb == "focus") return second == "on" || second == "off" ? 2 : 0;
  if (verb == "index" || verb == "choose" || verb == "text") return 3;
  if (verb == "wait") {
    if (second == "ingame" || second == "canplay" || second == "cannotplay") return 2;
    if (second == "players" || second == "run" || second == "dialog" || second == "open" || second == "closed" ||
        second == "hidden" || second == "disabled" || second == "shown" || second == "chat" || second == "help")
      return 3;
    if (second == "field" || second == "index" || second == "text") return 4;
    if (second == "item") return 5;
  }
  return 0;  // not a step
}

}  // namespace

bool FEScript_Parse(const std::string& text, std::vector<Step>* steps, int32_t* badLine) {
  steps->clear();
  std::istringstream in(text);
  int32_t number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    std::istringstream words(line);
    Step s;
    for (std::string w; words >> w;) s.push_back(w);
    if (s.empty()) continue;
    const size_t least = LeastWords(s[0], s.size() > 1 ? s[1] : "");
    if (least == 0 || s.size() < least || steps->size() >= kMaxSteps) {
      *badLine = number;
      return false;
    }
    steps->push_back(std::move(s));
  }
  return true;
}

bool FEScript_Start(const std::string& file) {
  FEScript_Stop();
  std::ifstream in;
  if (POSIXIO_regularfile("FEScript_Start", file.c_str())) in.open(file, std::ios::binary);
  std::string text;
  if (in.is_open()) {
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  if (!in.good() && !in.eof()) text.clear();
  if (text.empty() || text.size() > kMaxScriptBytes) {
    KILN_ERROR("FEScript_Start - cannot read the frontend script %s (empty, missing or over 64 KB)\n", file.c_str());
    return false;
  }
  auto* s = new Script;
  int32_t bad = 0;
  if (!FEScript_Parse(text, &s->steps, &bad)) {
    KILN_ERROR("FEScript_Start - line %d of %s is not a step\n", bad, file.c_str());
    delete s;
    return false;
  }
  for (const Step& step : s->steps) s->lines.push_back(Rest(step, 0));
  s->file = file;
  s->since = std::chrono::steady_clock::now();
  g_script = s;
  FEApplication_SetGlobalUpdateHook(&Hook, nullptr);
  return true;
}

void FEScript_Stop() {
  if (!g_script) return;
  FEApplication_SetGlobalUpdateHook(nullptr, nullptr);
  if (g_script->marketClockSet) UsedCarMarket_SetClock(nullptr);
  delete g_script;
  g_script = nullptr;
}

bool FEScript_Active() { return g_script != nullptr; }

void FEScript_RunEnded(int32_t result, const std::vector<uint32_t>& words) {
  Script* s = g_script;
  if (!s) return;
  ++s->runsEnded;
  s->inRun = false;
  s->since = std::chrono::steady_clock::now();  // the race between Runs is not the script's wait
  App_Print("Frontend run %d returned %d\n", s->runsEnded, result);
  std::vector<uint8_t> bytes;
  bytes.reserve(words.size() * 4);
  for (uint32_t w : words)
    for (int b = 0; b < 4; ++b) bytes.push_back(uint8_t(w >> (8 * b)));
  const std::string name = s->file + ".stream" + std::to_string(s->runsEnded);
  std::string temporary;
  FILE* f = SAVEFILE_opentemporary(name, &temporary);
  bool written = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if (f) written = std::fclose(f) == 0 && written;
  if (!f || !SAVEFILE_puttemporary(temporary, name, written))
    KILN_WARNING("The frontend script could not write %s\n", name.c_str());
}
