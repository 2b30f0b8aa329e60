/*
 * Turns setup text into a record stream and a stream back into text. GameSetup_BuildStream runs
 * fe.txt and then the command line through one Parser, which looks up the key of each assignment
 * and appends a record; an include is read at the point where it stands. Order carries meaning:
 * records are applied first to last, so later lines win, and GameSetup_RemoveDuplicates keeps the
 * last record of a key. Writing goes the other way, one record at a time through
 * GameSetup_FormatRecord, as lines of the same key = value form.
 */
#include "game/common/app/setup_text.h"

#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "game/common/app/app_main.h"
#include "game/common/app/setup_file.h"
#include "game/common/app/setup_keys.h"
#include "kiln/cmn/error.h"
#include "kiln/pc/save_file.h"

namespace {

// The device kind of a binding line: a kind's name (letter case ignored), or
// the number of a kind without a name (0 to 255) as fe_out.txt writes it;
// anything else is Null.
uint32_t DeviceKindOf(const std::string& text) {
  // Three digits at most, so std::stoul cannot overflow. 256 to 999 go on to the name lookup,
  // where a text that names no kind gives 0.
  if (!text.empty() && text.size() <= 3 &&
      std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    const unsigned long n = std::stoul(text);
    if (n <= 255) return static_cast<uint32_t>(n);
  }
  return static_cast<uint32_t>(GameSetup_FindDeviceKind(text.c_str()));
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The text with blanks, tabs and carriage returns removed, cut at maximum.
std::string Strip(std::string_view text, size_t maximum) {
  std::string s;
  for (char c : text) {
    if (IsBlank(c)) continue;
    if (s.size() == maximum) break;
    s.push_back(c);
  }
  return s;
}

// How many characters a text value keeps.  REPLAY_FILENAME names a file:
// cut short it would name another one (or none, and the last race's replay
// would play in its place), so it keeps what its variable holds, more than
// a file name may have: the replay then refuses the name whole.
constexpr int32_t kReplayFileNameCode = 272;
size_t TextLimit(int32_t code) { return code == kReplayFileNameCode ? kSetupFileNameMax : kSetupStringMax; }

// A file name's value: the text between the blanks around it, its blanks and
// tabs inside kept (taken out they would name another file; kept, the name
// is refused as no plain file name), cut at maximum.
std::string FileNameValue(std::string_view text, size_t maximum) {
  size_t a = 0, b = text.size();
  while (a < b && IsBlank(text[a])) ++a;
  while (b > a && IsBlank(text[b - 1])) --b;
  return std::string(text.substr(a, std::min(b - a, maximum)));
}

// The items of a list value, parsed as numbers; empty items are skipped.
std::vector<int32_t> ParseList(std::string_view value) {
  // The value must hold no NUL: GameSetup_ReadToken stops at one without passing it, and this loop
  // would not end. Scan cuts its text at the first NUL, which ensures this. "1,,2," gives 1 and 2.
  std::vector<int32_t> values;
  std::string item;
  while (!value.empty()) {
    GameSetup_ReadToken(value, ',', kSetupNameMax, item);
    if (!item.empty()) values.push_back(GameSetup_ParseNumber(item));
  }
  return values;
}

// Scan finds the lines that matter and hands them to Assignment or File, and File calls Scan again
// on what it loads. The include state lives in the object, so the file limit counts over
// everything one Parser reads.
class Parser {
 public:
  explicit Parser(SetupStreamWriter& out) : out_(out) {}

  void File(const std::string& name) {
    if (out_.full()) return;
    if (static_cast<int>(open_.size()) >= kSetupMaxIncludeDepth) {
      KILN_WARNING("GameSetup_ParseFile - %s: includes nest deeper than %d files; not read\n",
                   name.c_str(), kSetupMaxIncludeDepth);
      return;
    }
    if (filesRead_ >= kSetupMaxFiles) {
      KILN_WARNING("GameSetup_ParseFile - %s: more than %d setup files read; not read\n",
                   name.c_str(), kSetupMaxFiles);
      return;
    }
    std::string text, resolved;
    if (!SetupFile_Load(name, text, &resolved)) return;  // a missing file adds nothing
    // The cycle test needs the resolved name, which only loading gives. open_ holds just the files
    // still being scanned, so a file may be read twice one after the other but not from within
    // itself.
    if (std::find(open_.begin(), open_.end(), resolved) != open_.end()) {
      KILN_WARNING("GameSetup_ParseFile - %s includes itself again (include cycle); not read\n",
                   name.c_str());
      return;
    }
    ++filesRead_;
    open_.push_back(resolved);
    Scan(text, true);
    open_.pop_back();
  }

  // Scans a text for assignments, includes and (in files) comments.
  void Scan(std::string_view text, bool comments) {
    text = text.substr(0, std::min(text.find('\0'), text.size()));
    size_t lineStart = 0;
    size_t i = 0;
    while (i < text.size() && !out_.full()) {
      // The first '=', '[', '@' or (in files) '#' on a line decides how the whole line is read. A
      // '#' after an '=' is therefore part of the value, and a '[' after it opens no car range.
      const char c = text[i];
      if (c == '\n') {
        lineStart = ++i;
      } else if (c == '#' && comments) {
        lineStart = i = LineEnd(text, i);
      } else if (c == '=' || c == '[') {
        const size_t end = LineEnd(text, i);
        // lineLen is a position in text: the line's end without its line feed. For "A=1", a line
        // feed and "B=2", the first '=' is at 1, end is 4 and lineLen is 3, so Assignment gets "A"
        // and "1".
        const size_t lineLen = (end > 0 && text[end - 1] == '\n') ? end - 1 : end;
        Assignment(text.substr(lineStart, i - lineStart), c,
                   text.substr(i + 1, lineLen - (i + 1)));
        lineStart = i = end;
      } else if (c == '@') {
        const size_t end = LineEnd(text, i);
        const size_t lineLen = (end > 0 && text[end - 1] == '\n') ? end - 1 : end;
        const std::string name = Strip(text.substr(i + 1, lineLen - (i + 1)), kSetupIncludeMax);
        if (!name.empty()) File(name + ".txt");
        lineStart = i = end;
      } else {
        ++i;
      }
    }
  }

 private:
  // The position after the line feed that ends the line holding pos.
  static size_t LineEnd(std::string_view text, size_t pos) {
    const size_t lf = text.find('\n', pos);
    return lf == std::string_view::npos ? text.size() : lf + 1;
  }

  void Assignment(std::string_view before, char trigger, std::string_view rest) {
    const std::string name = Strip(before, kSetupNameMax);
    const SetupKey* key = GameSetup_FindKeyByName(name.c_str());
    if (!key) return;  // unknown keys are skipped
    const int32_t code = key->code;

    if (trigger == '[') {
      if (code == 542) {
        CarForm(rest);
      } else {
        KILN_ERROR("GameSetup_ParseAssignment - %s: only CAR takes a car range in brackets\n",
                   key->name);
      }
      return;
    }
    if (code == 542) {
      KILN_ERROR("GameSetup_ParseAssignment - CAR needs a car range: CAR[first to last].KEY = value\n");
      return;
    }

    // Stripped at the larger limit because the value may serve as a number, a file name or a text;
    // the String case below cuts it again to its own limit.
    const std::string value = code == kReplayFileNameCode ? FileNameValue(rest, TextLimit(code))
                                                          : Strip(rest, std::max(kSetupNameMax, TextLimit(code)));
    if (code == 7) {  // FE: main's frontend switch, set at once
      App_FrontendSwitch() = GameSetup_ParseNumber(value);
      return;
    }
    if (code == 1) {  // IMPORT: a file name, taken unchanged
      const std::string file = value.substr(0, kSetupStringMax);
      // The imported file's records land between those of the lines before and after this one, so
      // lines after the import override it.
      if (!file.empty()) File(file);
      return;
    }
    if (GameSetup_RecordHasCarIndex(code)) {
      KILN_ERROR("GameSetup_ParseAssignment - %s is a per-car key: write it as CAR[first to last]%s = value\n",
                 key->name, key->name);
      return;
    }
    switch (GameSetup_KindOfCode(code)) {
      case SetupKind::Binding: {
        // Read from rest: the kind ends at the first comma, and the number after it may hold
        // commas of its own. "3, 30" gives 3 + 30 * 256 = 7683. In unsigned arithmetic the top 8
        // bits of a large number simply fall away.
        std::string_view cursor = rest;
        std::string kindName, number;
        GameSetup_ReadToken(cursor, ',', kSetupNameMax, kindName);
        GameSetup_ReadToken(cursor, '\n', kSetupNameMax, number);
        const uint32_t kind = DeviceKindOf(kindName);
        const uint32_t v = static_cast<uint32_t>(GameSetup_ParseNumber(number));
        out_.Binding(code, static_cast<int32_t>(kind + v * 256u));
        break;
      }
      case SetupKind::IntList:
        out_.List(code, ParseList(Strip(rest, kSetupListMax)));
        break;
      case SetupKind::String:
        out_.Text(code, std::string_view(value).substr(0, TextLimit(code)));
        break;
      default:
        out_.Int(code, GameSetup_ParseNumber(value));
        break;
    }
  }

  // rest: the text after "CAR[".
  void CarForm(std::string_view rest) {
    const size_t close = rest.find(']');
    if (close == std::string_view::npos) {
      KILN_ERROR("GameSetup_ParseAssignment - CAR[ without its closing bracket\n");
      return;
    }
    const size_t eq = rest.find('=', close);
    if (eq == std::string_view::npos) return;
    const std::string range = Strip(rest.substr(0, close), kSetupListMax);
    const std::string name = Strip(rest.substr(close + 1, eq - close - 1), kSetupNameMax);
    const std::string value = Strip(rest.substr(eq + 1), kSetupListMax);

    const SetupKey* key = GameSetup_FindKeyByName(name.c_str());
    if (!key && name.size() > 1 && name[0] == '.') {
      // A race-wide key written with the point of the car form.
      key = GameSetup_FindKeyByName(name.c_str() + 1);
      // Only race-wide keys are left, so what this second lookup finds leads to the message below
      // and never to a record.
      if (key && GameSetup_RecordHasCarIndex(key->code)) key = nullptr;
    }
    if (!key) return;  // unknown car-form keys write nothing
    const int32_t code = key->code;
    if (!GameSetup_RecordHasCarIndex(code)) {
      KILN_ERROR("GameSetup_ParseAssignment - %s is not a per-car key: write it as %s = value\n",
                 key->name, key->name);
      return;
    }

    int32_t first, last;
    size_t t = std::string::npos;
    // The blanks are gone, so "0 to 3" is "0to3": the T is at 1, first is read from "0" and last
    // from "3". The letter after the T is not looked at. Without a T the range is one car.
    for (size_t i = 0; i + 1 < range.size(); ++i)
      if (range[i] == 't' || range[i] == 'T') { t = i; break; }
    if (t != std::string::npos) {
      first = GameSetup_ParseNumber(std::string_view(range).substr(0, t));
      last = GameSetup_ParseNumber(std::string_view(range).substr(std::min(t + 2, range.size())));
    } else {
      first = last = GameSetup_ParseNumber(range);
    }

    const SetupKind kind = GameSetup_KindOfCode(code);
    int32_t number = 0;
    std::vector<int32_t> list;
    if (kind == SetupKind::CarInteger) {
      number = GameSetup_ParseNumber(value);
      if (code == 543) {  // .TYPE may name a model code
        const int32_t model = GameSetup_FindModelCode(value.c_str());
        // A model code wins over whatever number the text gave; a text that is no model code keeps
        // that number.
        if (model >= 0) number = model;
      }
    } else if (kind == SetupKind::CarIntList) {
      list = ParseList(value);
    }
    // Clamped to cars 0 to 8: "-2 to 20" writes nine records, "5 to 2" none.
    for (int32_t k = std::max(first, 0); k <= last && k < kGameSetupCarCount; ++k) {
      if (kind == SetupKind::CarInteger) out_.CarInt(code, k, number);
      else if (kind == SetupKind::CarIntList) out_.CarList(code, k, list);
      else out_.CarText(code, k, std::string_view(value).substr(0, kSetupStringMax));
    }
  }

  // Has to agree with the car range GameSetup_ApplyRecord accepts, which refuses records beyond
  // it.
  static constexpr int32_t kGameSetupCarCount = 9;
  SetupStreamWriter& out_;
  // Resolved names of the files being scanned, outermost first; its size is the include depth.
  std::vector<std::string> open_;
  // Never goes down, unlike the size of open_, so it also bounds files included side by side.
  int filesRead_ = 0;
};

std::string Lower(const char* s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

void Appendf(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Appendf(std::string& out, const char* format, ...) {
  // A longer result is cut to 255 characters: vsnprintf returns the full length, hence the min.
  // Texts of free length are appended to the string directly instead.
  char buf[256];
  va_list ap;
  va_start(ap, format);
  const int n = std::vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  if (n > 0) out.append(buf, std::min<size_t>(static_cast<size_t>(n), sizeof buf - 1));
}

}  // namespace

// ---- numbers and tokens ----

int32_t GameSetup_ParseNumber(std::string_view text) {
  // a is the part being read, p the parts before commas, already moved into place. The arithmetic
  // is unsigned, so large input wraps, and the sign is multiplied into each digit: "-12" makes -1,
  // then -10 - 2.
  uint32_t a = 0, p = 0, s = 1, base = 10;
  int commas = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ' ') {
      // A space starts the part over, so "12 34" is 34; base is left as it was.
      a = 0;
      s = 1;
    } else if (c == '-') {
      s = static_cast<uint32_t>(-1);
    } else if ((c == 'x' || c == 'X') && a == 0) {
      // In "0x1F" the leading 0 leaves a at 0, so the x switches to base 16; then come 1 and 1 *
      // 16 + 15 = 31.
      base = 16;
    } else if (c >= '0' && c <= '9') {
      a = a * base + static_cast<uint32_t>(c - '0') * s;
    } else if (base == 16 && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
      const uint32_t digit = static_cast<uint32_t>((c | 0x20) - 'a' + 10);
      a = a * 16 + digit * s;
    } else if (c == ',') {
      // Four parts land at bits 20, 16, 8 and 0. "1,2,10,200" makes 65536, then (65536 + 8192) *
      // 16 = 0x120000, then 0x120A00, and with the last part 0x120AC8. With two parts the first
      // lands at bit 16: "1,5" is 0x10005.
      if (commas < 2) p = (p + a * 4096u) * 16u;
      else p |= a * 256u;
      ++commas;
      a = 0;
      s = 1;
      base = 10;
    } else if (((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) && a == 0) {
      // The whole rest of the text is the symbol's name, so reading ends here. Its value replaces
      // a, without the sign, and is still added to the parts in p.
      a = static_cast<uint32_t>(GameSetup_SymbolValue(text.data() + i, text.size() - i));
      break;
    }
  }
  return static_cast<int32_t>(p + a);
}

// Moves cursor past the token and its delimiter. Characters beyond maximum are dropped but still
// passed, so the next token starts in the right place. An empty token also returns 0, so a loop
// has to test the cursor and not the result.
size_t GameSetup_ReadToken(std::string_view& cursor, char delimiter, size_t maximum,
                           std::string& out) {
  out.clear();
  if (!cursor.empty() && cursor[0] == delimiter) {
    cursor.remove_prefix(1);
    return 0;
  }
  size_t i = 0;
  while (i < cursor.size() && cursor[i] != delimiter && cursor[i] != '\0') {
    if (!IsBlank(cursor[i]) && out.size() < maximum) out.push_back(cursor[i]);
    ++i;
  }
  if (i < cursor.size() && cursor[i] == delimiter) ++i;
  cursor.remove_prefix(i);
  return out.size();
}

// ---- building ----

void GameSetup_ParseFile(const std::string& name, SetupStreamWriter& out) {
  // Neither this nor GameSetup_ParseArgs writes the end word; the caller finishes the stream.
  Parser(out).File(name);
}

namespace {

// The command-line words read as lines of a set-up file: the command line
// was split at blanks, so a word that neither sets a key ('=') nor names an
// include ('@') is the rest of the value before it, blank and all ("my
// race.rpl" is one file name, refused whole as no plain one, never "my").
void ScanWords(Parser& parser, int argc, const char* const* argv) {
  std::string line;
  for (int i = 0; i < argc; ++i) {
    if (!argv[i]) continue;
    const std::string_view word(argv[i]);
    // A word with '=' starts a new line, so the key, or the whole CAR[...] form, has to stand in
    // one word with its '=': "KEY= 3" works, "KEY =3" does not.
    if (!line.empty() && word.find('=') == std::string_view::npos && word.substr(0, 1) != "@") {
      line.append(" ").append(word);
      continue;
    }
    // A line is complete only once the next one begins, hence the second call after the loop.
    // Comments are off, so '#' is an ordinary character here.
    if (!line.empty()) parser.Scan(line, false);
    line.assign(word);
  }
  if (!line.empty()) parser.Scan(line, false);
}

}  // namespace

void GameSetup_ParseArgs(int argc, const char* const* argv, SetupStreamWriter& out) {
  Parser parser(out);
  ScanWords(parser, argc, argv);
}

FEDataStream GameSetup_BuildStream(int argc, const char* const* argv) {
  FEDataStream stream;
  stream.words.reserve(8192);
  SetupStreamWriter out(stream);
  Parser parser(out);
  parser.File("fe.txt");
  // Comes after fe.txt so that command-line records stand later in the stream and override the
  // file's.
  ScanWords(parser, argc, argv);
  out.Finish();
  stream.words.shrink_to_fit();
  return stream;
}

void GameSetup_RemoveDuplicates(FEDataStream& stream) {
  const int64_t used = GameSetup_CheckStream(stream.words.data(), stream.words.size());
  if (used < 0) return;
  struct Rec { size_t pos; int32_t size; };
  std::vector<Rec> recs;
  // The first pass notes the last record of each code and car, the second copies only those, in
  // stream order: A = 1, B = 2, A = 3 becomes B = 2, A = 3. Race-wide keys count as car 0.
  std::map<std::pair<int32_t, int32_t>, size_t> last;  // (code, car) -> record
  for (size_t pos = 0; stream.words[pos] != 0;) {
    const int32_t size = GameSetup_RecordSize(&stream.words[pos], static_cast<size_t>(used) - pos);
    const int32_t code = static_cast<int32_t>(stream.words[pos]);
    const int32_t car = GameSetup_RecordHasCarIndex(code) ? static_cast<int32_t>(stream.words[pos + 1]) : 0;
    last[{code, car}] = recs.size();
    recs.push_back({pos, size});
    pos += static_cast<size_t>(size);
  }
  std::vector<uint32_t> kept;
  kept.reserve(static_cast<size_t>(used));
  for (size_t i = 0; i < recs.size(); ++i) {
    const int32_t code = static_cast<int32_t>(stream.words[recs[i].pos]);
    const int32_t car = GameSetup_RecordHasCarIndex(code) ? static_cast<int32_t>(stream.words[recs[i].pos + 1]) : 0;
    if (last[{code, car}] != i) continue;
    kept.insert(kept.end(), stream.words.begin() + static_cast<ptrdiff_t>(recs[i].pos),
                stream.words.begin() + static_cast<ptrdiff_t>(recs[i].pos + recs[i].size));
  }
  kept.push_back(0);
  stream.words = std::move(kept);
}

// ---- writing ----

void GameSetup_FormatRecord(const uint32_t* record, std::string& out) {
  // Reads without bounds: the record must have passed GameSetup_RecordSize.
  const int32_t code = static_cast<int32_t>(record[0]);
  const SetupKey* key = GameSetup_FindKeyByCode(code);
  std::string name;
  if (key) {
    name = Lower(key->name);
  } else {
    char buf[32];
    std::snprintf(buf, sizeof buf, code >= 542 ? ".UNDEFINED[%d]" : "UNDEFINED[%d]", code);
    name = buf;
  }
  const auto word = [&](size_t i) { return static_cast<int32_t>(record[i]); };
  const SetupKind kind = GameSetup_KindOfCode(code);
  // Per-car names begin with their point, so "car[2]" and ".type" join into "car[2].type".
  if (GameSetup_RecordHasCarIndex(code)) Appendf(out, "car[%d]", word(1));
  switch (kind) {
    case SetupKind::Integer:
      Appendf(out, "%s = %d\n", name.c_str(), word(1));
      break;
    case SetupKind::CarInteger:
      Appendf(out, "%s = %d\n", name.c_str(), word(2));
      break;
    case SetupKind::String:
    case SetupKind::CarString: {
      std::string text = GameSetup_RecordText(record);
      // One record a line: control characters cannot be written.
      text.erase(std::remove_if(text.begin(), text.end(),
                                [](char c) { return static_cast<unsigned char>(c) < 0x20; }),
                 text.end());
      out += name + " = " + text + "\n";
      break;
    }
    case SetupKind::IntList:
    case SetupKind::CarIntList: {
      const size_t at = kind == SetupKind::IntList ? 1 : 2;
      const uint32_t count = record[at];
      out += name + " =";
      for (uint32_t i = 0; i < count; ++i) Appendf(out, i ? ", %d" : " %d", word(at + 1 + i));
      out += "\n";
      break;
    }
    case SetupKind::Binding: {
      const int32_t w = word(1);
      const int32_t device = w & 0xFF;
      const InputDeviceKindRow* kinds = GameSetup_DeviceKinds();
      if (device >= kInputDeviceKindCount) {
        // A kind without a name (from a peer or a replay) is written as its
        // number, which reads back as the same kind.
        Appendf(out, "%s = %d, %d\n", name.c_str(), device, w >> 8);
        break;
      }
      Appendf(out, "%s = %s, ", name.c_str(), kinds[device].name);
      switch (device) {
        // Undoes the packing of GameSetup_ParseNumber, 8 bits higher because of the kind byte:
        // 0x120AC801 gives back 1, 2, 10, 200.
        case kDeviceAnalog:
          // Device, axis (bits 24-27), lower and upper bound.
          Appendf(out, "%d, %d, %d, %d\n", w >> 28, (w >> 24) & 15, (w >> 16) & 255, (w >> 8) & 255);
          break;
        case kDeviceButton:
        case kDevicePov:
          Appendf(out, "%d, %d\n", w >> 24, (w >> 8) & 65535);
          break;
        case kDeviceKey:
        case kDeviceIntface: {
          const char* symbol = nullptr;
          // Only names starting with SC_ count, so another symbol with the same value is not
          // written in its place. The first match in table order is used; a value without one is
          // written as a number.
          for (const SetupSymbol* s = GameSetup_SymbolTable(); s->name; ++s)
            if (s->value == (w >> 8) && std::string_view(s->name).substr(0, 3) == "SC_") {
              symbol = s->name;
              break;
            }
          if (symbol) Appendf(out, "%s\n", symbol);
          else Appendf(out, "%d\n", w >> 8);
          break;
        }
        default:
          Appendf(out, "%d\n", w >> 8);
          break;
      }
      break;
    }
  }
}

std::string GameSetup_FormatStream(const FEDataStream& stream) {
  std::string text;
  const int64_t used = GameSetup_CheckStream(stream.words.data(), stream.words.size());
  // A malformed stream gives an empty text. Once the check has passed, the walk below can rely on
  // valid sizes and on meeting the end word.
  if (used < 0) return text;
  for (size_t pos = 0; stream.words[pos] != 0;) {
    const int32_t size = GameSetup_RecordSize(&stream.words[pos], static_cast<size_t>(used) - pos);
    GameSetup_FormatRecord(&stream.words[pos], text);
    pos += static_cast<size_t>(size);
  }
  return text;
}

bool GameSetup_WriteText(const FEDataStream& stream, const std::string& path) {
  const std::string text = GameSetup_FormatStream(stream);
  // The + 1 hands over the closing NUL as well; Scan cuts its text at the first NUL, so it adds
  // nothing on reading. A malformed stream is still written, as that NUL alone.
  return SAVEFILE_write("GameSetup_WriteText", path, text.c_str(), static_cast<int64_t>(text.size() + 1));
}
