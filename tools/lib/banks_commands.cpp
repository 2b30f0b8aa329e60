/*
 * Implements two kilntool subcommands that print the contents of a tagged pack or a string bank.
 * Both check the argument count, load the file named first and then print to the given stream.
 * Exit code 2 means wrong arguments, 1 means the file could not be read or the string was not
 * found, and 0 means success. The pack listing walks the tree with its own stack, and the bank
 * listing selects a language before asking for its strings.
 */
#include "tools/lib/banks_commands.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "kiln/cmn/loc.h"
#include "support/utility/udata.h"
#include "support/utility/udata_file.h"

namespace {

std::string tag_text(const UDataEntry* e) {
  char t[5];
  UData_TagText(e->Tag(), t);
  // An indexed tag shows two characters followed by its index, as in 'ab'+5, and other tags show
  // four. Bytes outside printable ASCII become dots, so the exact tag is added in hex at the end.
  int shown = e->IsIndexed() ? 2 : 4;
  std::string s = "'";
  for (int i = 0; i < shown; ++i)
    s += (t[i] >= 0x20 && t[i] < 0x7F) ? t[i] : '.';
  s += "'";
  if (e->IsIndexed()) s += "+" + std::to_string(e->Index());
  char hex[16];
  std::snprintf(hex, sizeof hex, " %08X", e->Tag());
  return s + hex;
}

// Accepts the text only if all of it is one number within min..max, and leaves *out alone
// otherwise. Base 0 takes 0x.. as hex and a leading 0 as octal, so 010 is 8.
bool parse_number(const char* s, long min, long max, long* out) {
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it, so an old error would look like a new
  // one.
  errno = 0;
  long v = std::strtol(s, &end, 0);
  if (errno || end == s || *end || v < min || v > max) return false;
  *out = v;
  return true;
}

}  // namespace

int KILNTOOL_crp(int argc, char** argv, FILE* out) {
  if (argc != 1) {
    std::fprintf(stderr, "usage: kilntool crp <file.crp>\n");
    return 2;
  }
  UDataFile pack;
  if (!pack.Load(argv[0], false)) {
    std::fprintf(stderr, "kilntool: %s is not a readable pack\n", argv[0]);
    return 1;
  }
  std::fprintf(out, "%s: %u bytes\n", argv[0], pack.Size());
  // Depth-first, without recursion: a valid pack may nest deeply.
  std::vector<std::pair<const UDataEntry*, int>> stack{{pack.Root(), 0}};
  while (!stack.empty()) {
    auto [node, depth] = stack.back();
    stack.pop_back();
    std::string pad(2 * depth, ' ');
    std::fprintf(out, "%snode %s children %u items %u%s\n", pad.c_str(),
                 tag_text(node).c_str(), node->ChildCount(), node->ItemCount(),
                 (node->Flags() & UDATA_SORTED) ? " sorted" : "");
    for (const UDataEntry* it = node->Items(); it && it < node->ItemsEnd(); ++it)
      std::fprintf(out, "%s  item %s value %u size %u\n", pad.c_str(),
                   tag_text(it).c_str(), it->Value(), it->DataSize());
    const UDataEntry* kids = node->Children();
    // Pushed last to first, so the first child is popped next and the nodes print in file order,
    // each followed by its own subtree.
    for (uint32_t i = node->ChildCount(); kids && i > 0; --i)
      stack.emplace_back(kids + i - 1, depth + 1);
  }
  return 0;
}

int KILNTOOL_loc(int argc, char** argv, FILE* out) {
  if (argc != 1 && argc != 3) {
    std::fprintf(stderr, "usage: kilntool loc <file.loc> [language number]\n");
    return 2;
  }
  std::ifstream in(argv[0], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "kilntool: unable to open %s\n", argv[0]);
    return 1;
  }
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  LocStringBank bank;
  if (!LOC_open(&bank, bytes.data(), bytes.size())) {
    std::fprintf(stderr, "kilntool: %s is not a readable string bank\n", argv[0]);
    return 1;
  }
  int32_t languages = LOC_getstate(&bank, LOC_STATE_LANGUAGES);
  if (argc == 1) {
    std::fprintf(out, "%s: %d languages%s\n", argv[0], languages,
                 LOC_getstate(&bank, LOC_STATE_SPARSE) ? ", sparse ids" : "");
    for (int32_t l = 0; l < languages; ++l) {
      // The string count belongs to the selected language, so the selection must come first.
      LOC_setstate(&bank, LOC_STATE_LANGUAGE, l);
      std::fprintf(out, "  language %d: %d strings\n", l,
                   LOC_getstate(&bank, LOC_STATE_STRINGS));
    }
    return 0;
  }
  long language, number;
  // A bank with no languages gives an upper bound of -1, which refuses every number.
  if (!parse_number(argv[1], 0, languages - 1, &language)) {
    std::fprintf(stderr, "kilntool: language %s is not between 0 and %d\n",
                 argv[1], languages - 1);
    return 2;
  }
  // Limits the number to the 32-bit range, so the cast below keeps its value even where long is 64
  // bits.
  if (!parse_number(argv[2], -0x7FFFFFFFL - 1, 0x7FFFFFFFL, &number)) {
    std::fprintf(stderr, "kilntool: %s is not a string number\n", argv[2]);
    return 2;
  }
  LOC_setstate(&bank, LOC_STATE_LANGUAGE, static_cast<int32_t>(language));
  const char* s = LOC_getstring(&bank, static_cast<int32_t>(number));
  if (!s) {
    std::fprintf(stderr, "kilntool: no string %s in language %ld\n", argv[2],
                 language);
    return 1;
  }
  std::fprintf(out, "%s\n", s);
  return 0;
}
