/*
 * Turns an in-memory parameter document into text, and runs the parameter reader and the
 * expression evaluator over arbitrary bytes. The "param" seeds come from ParamWriter_Build, so
 * they exercise the reader with the writer's own output; the "expr" seeds are plain strings. The
 * fuzz entries discard what the getters and evaluators return, so they exercise the calls without
 * checking any value.
 */
#include "tools/lib/param_writer.h"

#include <algorithm>
#include <cstring>

#include "frontend/fert/expr.h"
#include "frontend/fert/symbols.h"
#include "support/utility/param_file.h"

namespace tools {

namespace {

const char* LineEnd(ParamLineEnd e) {
  switch (e) {
    case ParamLineEnd::CRLF: return "\r\n";
    case ParamLineEnd::CR: return "\r";
    default: return "\n";
  }
}

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

}  // namespace

std::string ParamWriter_Build(const ParamDoc& doc) {
  const std::string nl = LineEnd(doc.lineEnd);
  std::string out;
  if (doc.bom) out += "\xEF\xBB\xBF";
  for (const std::string& line : doc.preamble) out += line + nl;
  for (const ParamSection& s : doc.sections) {
    out += doc.headerIndent + "[" + s.name + "]" + nl;
    for (const ParamEntry& e : s.entries) {
      // Key, value and comment go out unescaped: a line end inside one of them splits the entry
      // over two lines.
      out += e.key + " = " + e.value;
      if (!e.comment.empty()) out += " ; " + e.comment;
      out += nl;
    }
    for (const std::string& line : s.freeLines) out += line + nl;
  }
  return out;
}

ParamDoc ParamWriter_Numbered(int32_t sections, int32_t entries) {
  ParamDoc d;
  for (int32_t i = 0; i < sections; ++i) {
    ParamSection s;
    s.name = "s" + std::to_string(i);
    // Keys repeat from section to section; only the section names differ. A count of zero or less
    // leaves a section with just its header.
    for (int32_t k = 0; k < entries; ++k) s.entries.push_back({"k" + std::to_string(k), std::to_string(k), ""});
    d.sections.push_back(std::move(s));
  }
  return d;
}

int PARAM_fuzz(const uint8_t* data, size_t size) {
  ParamFile f;
  if (!f.Parse(reinterpret_cast<const char*>(data), size)) return 0;
  ParamText* t = f.Text();
  const int32_t n = ParamText_GetSectionCount(t);
  float def[4] = {1, 2, 3, 4}, out[4];
  for (int32_t i = 0; i < n; ++i) {
    // The getters below take no section and t->entries is read afterwards, so the selection has to
    // come first in each round.
    ParamText_SelectSection(t, i);
    for (int32_t k = 0; k < int32_t(t->entries.size()); ++k) {
      const char* v = ParamText_GetValueAt(t, k);
      const char* key = t->entries[size_t(k)].first.c_str();
      (void)f.GetInt(key, 0);
      (void)f.GetFloat(key, 0);
      f.GetVector4(key, def, out);
      (void)Param_ParseInt(v);
      const std::string sv(v);
      // At most 16 fields are fetched, so a long value full of commas costs a bounded number of
      // calls.
      for (int32_t j = 0, m = Param_CountFields(sv, ','); j < m && j < 16; ++j) (void)Param_GetField(sv, j, ',');
    }
  }
  (void)ParamText_SelectSectionByName(t, "control");
  return 1;
}

std::vector<std::vector<uint8_t>> PARAM_seeds() {
  std::vector<std::vector<uint8_t>> seeds;
  ParamDoc d;
  d.sections.push_back({"control", {{"pos.value", "10,20", "where"}, {"size.value", "control.pos.x*2", ""}}, {}});
  d.sections.push_back({"part.frame", {{"parts", "a,b,c", ""}, {"color.value", "0x80ff00ff", ""}}, {"no equals"}});
  seeds.push_back(Bytes(ParamWriter_Build(d)));
  // The same document is built again after each change: first with LF, then CRLF, then CR together
  // with indented headers.
  d.lineEnd = ParamLineEnd::CRLF;
  seeds.push_back(Bytes(ParamWriter_Build(d)));
  d.lineEnd = ParamLineEnd::CR;
  d.headerIndent = "  ";
  seeds.push_back(Bytes(ParamWriter_Build(d)));
  seeds.push_back(Bytes(ParamWriter_Build(ParamWriter_Numbered(8, 4))));
  return seeds;
}

int EXPR_fuzz(const uint8_t* data, size_t size) {
  // The input's first line holds symbol definitions "name=text" separated by
  // ';', the rest is the text to evaluate.
  const std::string in(reinterpret_cast<const char*>(data), size);
  // Without a line feed, find gives npos and min turns it into the size: the whole input is then
  // definitions and the text is empty.
  const size_t nl = std::min(in.find('\n'), in.size());
  SymbolTable_Init();
  SymbolTable_Clear();
  std::string defs = in.substr(0, nl);
  // For "s=10+5;t=s##s" the pieces start at 0 and 7. The last one finds no ';', so semi is the
  // size, 13, and at becomes 14, which ends the loop. An empty first line makes one empty piece,
  // skipped for lack of '='.
  for (size_t at = 0; at <= defs.size();) {
    size_t semi = std::min(defs.find(';', at), defs.size());
    std::string d = defs.substr(at, semi - at);
    size_t eq = d.find('=');
    // Only the first '=' splits, so later ones stay in the symbol's text.
    if (eq != std::string::npos) SymbolTable_Define(d.substr(0, eq), d.substr(eq + 1));
    at = semi + 1;
  }
  const std::string text = nl < in.size() ? in.substr(nl + 1) : std::string();
  ExprContext* c = ExprContext_Create();
  (void)ExprContext_Evaluate(c, text.c_str());  // the raw text, unbounded
  ExprContext_Free(c);
  (void)SymbolTable_ExpandText(text);
  (void)SymbolTable_EvaluateInt(text);
  return 1;
}

std::vector<std::vector<uint8_t>> EXPR_seeds() {
  // Texts that start with a line feed define no symbols. The a, b, c chain doubles at each level
  // (a becomes two b, four c, eight d), and x refers to itself.
  const char* texts[] = {
      "\n1+2*3",
      "\n(10/2)+$FF-&FF*0xFF+0FFh+%1010+1010b+@17",
      "\n'A'+'AB'+\"a\\n\"",
      "\n(1?2:3)+(0?2:3)+(3<>4)+(5#6)",
      "\n<0x10002+>0x10002+intsin(256)+intcos(0)+sqrt(17)+abs(-7)",
      "s=10+5;t=s##s\ns*2+t",
      "a=b+b;b=c+c;c=d+d\na",
      "x=x+1\nx",
      "\n((((((((1))))))))",
  };
  std::vector<std::vector<uint8_t>> seeds;
  for (const char* t : texts) seeds.push_back(Bytes(t));
  return seeds;
}

}  // namespace tools
