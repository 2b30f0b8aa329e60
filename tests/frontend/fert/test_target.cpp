// Targets: event dispatch by type and messages up the parent chain.
#include "frontend/fert/target.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using FERT::Target;

// Sends messages and events straight to targets, with no window or pump, and checks who answers. A
// message looks for a handler under the sender's name and the message text, first on the sender
// and then up its parents, and stops at the first match. Recorder handlers append lines to this
// shared list, so a test clears it just before it sends.
std::vector<std::string> g_heard;

class Recorder : public Target {
 public:
  explicit Recorder(const char* name, Target* parent = nullptr) {
    SetName(name);
    SetParent(parent);
  }
  void Heard(const char* m) { g_heard.push_back(std::string(GetName()) + " heard " + m); }
  void Other(const char* m) { g_heard.push_back(std::string(GetName()) + " other " + m); }
};

TEST(Target, MessagesTable) {
  struct Case {
    const char* what;
    // Registrations: {owner index (0 button, 1 window, 2 screen), sender, message, other handler}.
    std::vector<std::tuple<int, const char*, const char*, bool>> regs;
    const char* message;
    std::vector<std::string> heard;
  } cases[] = {
      {"no handler on the chain", {}, "CLICKED", {}},
      {"control and window both have the key: only the control",
       {{0, "ID_BACKBUTTON", "CLICKED", false}, {1, "ID_BACKBUTTON", "CLICKED", false}},
       "CLICKED",
       {"ID_BACKBUTTON heard CLICKED"}},
      {"the nearest ancestor with the key",
       {{1, "ID_BACKBUTTON", "CLICKED", false}, {2, "ID_BACKBUTTON", "CLICKED", true}},
       "CLICKED",
       {"WINDOW heard CLICKED"}},
      {"a key of another sender name is never found",
       {{1, "ID_OKBUTTON", "CLICKED", false}, {2, "WINDOW", "CLICKED", false}}, "CLICKED", {}},
      {"another message of the same sender is not found", {{2, "ID_BACKBUTTON", "INUSE", false}}, "CLICKED", {}},
      {"a second registration of a key replaces the handler",
       {{2, "ID_BACKBUTTON", "CLICKED", false}, {2, "ID_BACKBUTTON", "CLICKED", true}},
       "CLICKED",
       {"SCREEN other CLICKED"}},
  };
  for (const Case& c : cases) {
    // Parents are declared before their children, so they are destroyed after them. Fresh targets
    // for each case keep one row's registrations out of the next.
    Recorder screen("SCREEN"), window("WINDOW", &screen), button("ID_BACKBUTTON", &window);
    Recorder* owners[] = {&button, &window, &screen};
    for (const auto& [owner, sender, message, other] : c.regs)
      owners[owner]->RegisterHandler(sender, message, other ? &Recorder::Other : &Recorder::Heard);
    g_heard.clear();
    // The button is always the sender, so only keys made with ID_BACKBUTTON can match, whichever
    // target holds them.
    button.SendMessage(c.message);
    EXPECT_EQ(g_heard, c.heard) << c.what;
  }
  Recorder t("T");
  t.RegisterHandler("T", "A", &Recorder::Heard);
  t.RegisterHandler("T", "A", &Recorder::Other);
  EXPECT_EQ(t.HandlerCount(), 1u);
}

class Inputs : public Target {
 public:
  std::vector<int> calls;
  // The comma operator drops push_back's void result and returns true. The number pushed is the
  // event type the test expects to land here, so calls shows which override ran.
  bool OnKey(const FERT::Event&) override { return calls.push_back(2), true; }
  bool OnMouseDown(const FERT::Event&) override { return calls.push_back(4), true; }
  bool OnMouseEnter(const FERT::Event&) override { return calls.push_back(5), true; }
  bool OnMouseLeave(const FERT::Event&) override { return calls.push_back(6), true; }
  bool OnMouseMove(const FERT::Event&) override { return calls.push_back(7), true; }
  bool OnMouseUp(const FERT::Event&) override { return calls.push_back(8), true; }
  bool OnTimer(const FERT::Event&) override { return calls.push_back(10), true; }
};

TEST(Target, EventsDispatchByTypeAndTheWheelIsNotHandled) {
  Inputs t;
  for (int type = 0; type <= 12; ++type) {
    FERT::Event e(type);
    bool handled = t.HandleEvent(e);
    // Types 0, 1, 3, 9, 11 and 12 must come back unhandled and leave no entry in calls.
    bool known = type == 2 || (type >= 4 && type <= 8) || type == 10;
    EXPECT_EQ(handled, known) << type;
  }
  EXPECT_EQ(t.calls, (std::vector<int>{2, 4, 5, 6, 7, 8, 10}));
  Target plain;
  EXPECT_FALSE(plain.HandleEvent(FERT::MouseWheelEvent(3)));
  // Inputs handles key events, but a plain Target has no override, so the default handler must
  // decline.
  EXPECT_FALSE(plain.HandleEvent(FERT::KeyPressEvent('a')));
}

TEST(Target, NamesAreCutTo199Characters) {
  Recorder t("");
  std::string longName(500, 'N');
  t.SetName(longName.c_str());
  EXPECT_EQ(std::string(t.GetName()), std::string(199, 'N'));
  // The message key uses the cut name; a long message is no problem.
  std::string message(1000, 'M');
  // Registered under 199 letters while the name was set from 500: the lookup succeeds only if the
  // key is built from the stored name.
  t.RegisterHandler(std::string(199, 'N').c_str(), message.c_str(), &Recorder::Heard);
  g_heard.clear();
  t.SendMessage(message.c_str());
  EXPECT_EQ(g_heard.size(), 1u);
  t.SetName(nullptr);
  EXPECT_STREQ(t.GetName(), "");
}

}  // namespace
