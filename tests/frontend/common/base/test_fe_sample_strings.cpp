// The sample string bank holds every text id the frontend's code asks for:
// the numbers and named constants handed to FEStrings_Get, and the id
// tables of the localised-text accessors (the options' choices), each in
// every language, so no sample page shows "Not Found".
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tools/lib/fe_text_writer.h"

namespace {

std::string WithoutComments(const std::string& text) {
  std::string out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) out += line.substr(0, line.find("//")) + "\n";
  return out;
}

// The text from `open` (an opening parenthesis) to its partner.
std::string Argument(const std::string& text, size_t open) {
  int depth = 0;
  for (size_t i = open; i < text.size(); ++i) {
    if (text[i] == '(') ++depth;
    if (text[i] == ')' && --depth == 0) return text.substr(open + 1, i - open - 1);
  }
  return text.substr(open + 1);
}

// The text from `open` (an opening brace) to its partner.
std::string Block(const std::string& text, size_t open) {
  int depth = 0;
  for (size_t i = open; i < text.size(); ++i) {
    if (text[i] == '{') ++depth;
    if (text[i] == '}' && --depth == 0) return text.substr(open + 1, i - open - 1);
  }
  return text.substr(open + 1);
}

// An argument list split at its own commas (not those inside brackets).
std::vector<std::string> Split(const std::string& list) {
  std::vector<std::string> out(1);
  int depth = 0;
  for (char c : list) {
    if (c == '(' || c == '{' || c == '[') ++depth;
    if (c == ')' || c == '}' || c == ']') --depth;
    if (c == ',' && depth == 0) {
      out.emplace_back();
      continue;
    }
    out.back() += c;
  }
  return out;
}

struct Sources {
  std::vector<std::string> texts;
  // k-names defined as a number, a name, or a table of numbers and names.
  std::map<std::string, std::vector<std::string>> defined;

  Sources() {
    const std::regex scalar(R"(\b(k\w+)\s*=\s*(\d+|k\w+)\s*[;,])"), table(R"(\b(k\w+)\[\d*\]\s*=\s*\{([^}]*)\})"),
        item(R"(\s*(\d+|k\w+)\s*)");
    for (const char* dir : {"/frontend/common", "/frontend/fert"}) {
      for (const auto& e : std::filesystem::recursive_directory_iterator(std::string(CORVANE_SOURCE_DIR) + dir)) {
        if (!e.is_regular_file()) continue;
        std::ifstream in(e.path());
        texts.push_back(WithoutComments({std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}));
        const std::string& t = texts.back();
        for (std::sregex_iterator m(t.begin(), t.end(), scalar), end; m != end; ++m)
          defined[(*m)[1]].push_back((*m)[2]);
        for (std::sregex_iterator m(t.begin(), t.end(), table), end; m != end; ++m) {
          std::vector<std::string> items;
          std::stringstream list((*m)[2].str());
          std::string one;
          std::smatch im;
          bool plain = true;
          while (std::getline(list, one, ','))
            if (std::regex_match(one, im, item)) items.push_back(im[1]);
            else if (one.find_first_not_of(" \n\t") != std::string::npos) plain = false;
          if (plain) defined[(*m)[1]] = items;
        }
      }
    }
  }
  // The numbers a name stands for; none when it is not a constant.
  void Resolve(const std::string& name, std::set<int32_t>* ids, int depth = 0) const {
    if (std::isdigit(static_cast<unsigned char>(name[0]))) {
      ids->insert(std::stoi(name));
      return;
    }
    const auto it = defined.find(name);
    if (it == defined.end() || depth > 4) return;
    for (const std::string& v : it->second) Resolve(v, ids, depth + 1);
  }

  // Functions that hand an integer parameter of theirs straight to
  // FEStrings_Get (a format checked before use, a dialog's text): their
  // names, each with that parameter's place.
  std::map<std::string, std::set<size_t>> Wrappers() const {
    std::map<std::string, std::set<size_t>> out;
    const std::regex definition(R"(\b(\w+)\s*\(([^()]*)\)\s*(?:const\s*)?(?:override\s*)?\{)"),
        parameter(R"(^\s*(?:const\s+)?(?:int32_t|int)\s+(\w+)\s*$)");
    for (const std::string& t : texts)
      for (std::sregex_iterator d(t.begin(), t.end(), definition), end; d != end; ++d) {
        const std::vector<std::string> params = Split((*d)[2]);
        const std::string body = Block(t, size_t(d->position() + d->length() - 1));
        for (size_t i = 0; i < params.size(); ++i) {
          std::smatch pm;
          if (std::regex_match(params[i], pm, parameter) &&
              std::regex_search(body, std::regex("FEStrings_Get\\(\\s*" + pm[1].str() + "\\s*\\)")))
            out[(*d)[1]].insert(i);
        }
      }
    return out;
  }

  // The ids of an argument that is a number or a name (a name with an
  // offset added is a base, not an id).
  void ArgumentIds(const std::string& arg, std::set<int32_t>* ids) const {
    const std::regex name(R"(\b(k\w+)\b)"), number(R"(^\s*(\d+)\s*$)");
    std::smatch m;
    if (std::regex_match(arg, m, number)) ids->insert(std::stoi(m[1]));
    for (std::sregex_iterator n(arg.begin(), arg.end(), name), end; n != end; ++n) {
      const size_t before = arg.find_last_not_of(" ", n->position() ? n->position() - 1 : std::string::npos);
      const size_t after = arg.find_first_not_of(" ", n->position() + n->length());
      const bool offset = (before != std::string::npos && n->position() && (arg[before] == '+' || arg[before] == '-')) ||
                          (after != std::string::npos && (arg[after] == '+' || arg[after] == '-'));
      if (!offset) Resolve((*n)[1], ids);
    }
  }

  // The ids asked for: FEStrings_Get of a number, of a name or a table
  // entry, and the same handed to a function that passes it on to
  // FEStrings_Get; every table a localised-text accessor is made with
  // (directly, or through the options' Text helper).
  std::set<int32_t> Asked() const {
    std::set<int32_t> ids;
    const std::regex name(R"(\b(k\w+)\b)");
    const std::map<std::string, std::set<size_t>> wrappers = Wrappers();
    for (const std::string& t : texts) {
      for (size_t at = t.find("FEStrings_Get("); at != std::string::npos; at = t.find("FEStrings_Get(", at + 1))
        ArgumentIds(Argument(t, at + 13), &ids);
      for (const auto& [function, places] : wrappers) {
        const std::regex call("\\b" + function + "\\s*\\(");
        for (std::sregex_iterator c(t.begin(), t.end(), call), end; c != end; ++c) {
          const std::vector<std::string> args = Split(Argument(t, size_t(c->position() + c->length() - 1)));
          for (const size_t place : places)
            if (place < args.size()) ArgumentIds(args[place], &ids);
        }
      }
      const std::regex maker(R"((FELocalizedTextAccessor>|\bText)\()");
      for (std::sregex_iterator call(t.begin(), t.end(), maker), end; call != end; ++call) {
        const std::string arg = Argument(t, size_t(call->position() + call->length() - 1));
        for (std::sregex_iterator n(arg.begin(), arg.end(), name), end; n != end; ++n) {
          const auto it = defined.find((*n)[1]);
          if (it != defined.end() && it->second.size() > 1) Resolve((*n)[1], &ids);
        }
      }
    }
    ids.erase(0);  // the empty text, never looked up
    return ids;
  }
};

TEST(FESampleStrings, TheSampleBankHoldsEveryIdTheFrontendAsksFor) {
  const Sources sources;
  const std::set<int32_t> asked = sources.Asked();
  // The scan finds what the pages were seen to lack: the key-capture
  // prompt, the Space key's name, the Display tab's "Lights" choices, the
  // lobby's chat lines and the key binding's format (handed on through
  // the binding text's format check), with the pad's and button's.
  for (const int32_t id : {603, 207, 1508, 1505, 580, 581, 208, 218, 219})
    EXPECT_TRUE(asked.count(id)) << "the scan misses " << id;

  std::map<int32_t, const tools::FETextString*> bank;
  for (const tools::FETextString& s : tools::FETextWriter_SampleStrings()) bank[s.id] = &s;
  for (const int32_t id : asked) {
    const auto it = bank.find(id);
    if (it == bank.end()) {
      ADD_FAILURE() << "the sample bank has no text " << id;
      continue;
    }
    ASSERT_EQ(it->second->texts.size(), 7u) << id;
    for (size_t lang = 0; lang < it->second->texts.size(); ++lang)
      EXPECT_FALSE(it->second->texts[lang].empty()) << "text " << id << " is empty in language " << lang;
  }
}

}  // namespace
