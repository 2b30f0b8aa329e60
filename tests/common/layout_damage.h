// Test support: the ways a page's layout file is found damaged, each with
// what the game makes of it (shown whole, shown with the player told what
// it lost, or left out), for the tests of the layout loader, of fecheck and
// of the frontend that tells the player.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace testing_support {

enum LayoutVerdict { kLayoutWhole, kLayoutToldDamaged, kLayoutLeftOut };

struct LayoutDamageKind {
  const char* name;
  std::vector<uint8_t> (*damage)(std::vector<uint8_t>);  // the page's bytes in, the damaged bytes out
  LayoutVerdict verdict;
  const char* told;  // what the damage message says it lost (a part of it); null: not checked
};

namespace layout_damage {

// Cut inside a line near byte n: the last byte kept is no line end.
inline std::vector<uint8_t> CutNear(std::vector<uint8_t> b, size_t n) {
  b.resize(std::min(n, b.size()));
  while (!b.empty() && (b.back() == '\n' || b.back() == '\r')) b.pop_back();
  return b;
}
// Where the n-th (from 0) section's header line starts.
inline size_t SectionAt(const std::vector<uint8_t>& b, int n) {
  const std::string t(b.begin(), b.end());
  size_t at = 0;
  for (int i = 0; i <= n && at != std::string::npos; ++i) at = t.find('[', i == 0 ? 0 : at + 1);
  return at == std::string::npos ? b.size() : at;
}
// Where the section's template id's value starts.
inline size_t IdValueAt(const std::vector<uint8_t>& b, int section) {
  const std::string t(b.begin(), b.end());
  const size_t at = t.find("id = ", SectionAt(b, section));
  return at == std::string::npos ? b.size() : at + 5;
}
inline std::vector<uint8_t> HighBytesAt(std::vector<uint8_t> b, size_t at, size_t n) {
  for (size_t i = at; i < std::min(b.size(), at + n); ++i) b[i] = uint8_t(0x80 + (i * 37) % 0x80);
  return b;
}
inline std::vector<uint8_t> Insert(std::vector<uint8_t> b, size_t at, const std::string& text) {
  b.insert(b.begin() + std::ptrdiff_t(std::min(at, b.size())), text.begin(), text.end());
  return b;
}

}  // namespace layout_damage

// Thirteen kinds: two the game shows whole, eight it shows telling what the
// page lost (cut short, bytes over an id or a header, more sections than a
// page reads before its last control, more entries than a section reads, a
// control's section twice, the screen's header indented) and three it
// leaves out.
inline const std::vector<LayoutDamageKind>& LayoutDamageKinds() {
  using namespace layout_damage;
  static const std::vector<LayoutDamageKind> kinds = {
      {"as written", [](std::vector<uint8_t> b) { return b; }, kLayoutWhole, nullptr},
      {"a UTF-8 byte-order mark first",
       [](std::vector<uint8_t> b) {
         b.insert(b.begin(), {0xEF, 0xBB, 0xBF});
         return b;
       },
       kLayoutWhole, nullptr},
      {"cut near byte 400", [](std::vector<uint8_t> b) { return CutNear(std::move(b), 400); }, kLayoutToldDamaged,
       "is cut short"},
      {"cut near its half", [](std::vector<uint8_t> b) { return CutNear(b, b.size() / 2); }, kLayoutToldDamaged,
       "is cut short"},
      {"60 high bytes over a control's template id",
       [](std::vector<uint8_t> b) { return HighBytesAt(b, IdValueAt(b, 1), 60); }, kLayoutToldDamaged, nullptr},
      {"high bytes over a section's header", [](std::vector<uint8_t> b) { return HighBytesAt(b, SectionAt(b, 2), 3); },
       kLayoutToldDamaged, nullptr},
      {"760 sections more before its last control",
       [](std::vector<uint8_t> b) {
         std::string filler;
         for (int i = 0; i < 760; ++i) filler += "[filler" + std::to_string(i) + "]\n";
         const std::string t(b.begin(), b.end());
         return Insert(b, t.rfind("\n[") + 1, filler);
       },
       kLayoutToldDamaged, "has more than 700 sections: those from line "},
      {"101 entries more in a control's section",
       [](std::vector<uint8_t> b) {
         std::string filler;
         for (int i = 0; i < 101; ++i) filler += "filler" + std::to_string(i) + " = 1\n";
         const std::string t(b.begin(), b.end());
         return Insert(b, t.find('\n', SectionAt(b, 1)) + 1, filler);
       },
       kLayoutToldDamaged, "entries in its section ["},
      {"a control's section twice",
       [](std::vector<uint8_t> b) {
         const size_t from = SectionAt(b, 1), to = SectionAt(b, 2);
         const std::string section(b.begin() + std::ptrdiff_t(from), b.begin() + std::ptrdiff_t(to));
         return Insert(b, to, section);
       },
       kLayoutToldDamaged, "): two controls of one name"},
      {"its first header indented", [](std::vector<uint8_t> b) { return Insert(b, 0, "  "); }, kLayoutToldDamaged,
       "has its first header indented (line 1)"},
      {"three NUL bytes at byte 100",
       [](std::vector<uint8_t> b) {
         std::fill(b.begin() + 100, b.begin() + 103, 0);
         return b;
       },
       kLayoutLeftOut, nullptr},
      {"random bytes after byte 100",
       [](std::vector<uint8_t> b) {
         std::mt19937 draw(96);
         for (size_t i = 100; i < b.size(); ++i) b[i] = uint8_t(draw());
         return b;
       },
       kLayoutLeftOut, nullptr},
      {"empty", [](std::vector<uint8_t>) { return std::vector<uint8_t>{}; }, kLayoutLeftOut, nullptr},
  };
  return kinds;
}

}  // namespace testing_support
