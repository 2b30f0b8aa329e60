// Writer of parameter files (reader: support/utility/param_file.h): sections
// of "key = value ; comment" entries from tables, with a chosen line end,
// an optional indented or byte-order-marked first line and free lines, and
// the fuzz entries "param" (the reader and every getter) and "expr" (the
// expression evaluator and the symbol table's expansion).
//
//   ParamDoc d;
//   d.sections.push_back({"control", {{"pos.value", "10,20"}, {"size.value", "4", "half"}}});
//   std::string text = ParamWriter_Build(d);            // LF, first line "[control]"
//   ParamWriter_Build(ParamWriter_Numbered(701, 1));    // 701 sections "s0".."s700"
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tools {

struct ParamEntry {
  std::string key, value;
  std::string comment;  // written after " ; " when not empty
};

struct ParamSection {
  std::string name;
  std::vector<ParamEntry> entries;
  std::vector<std::string> freeLines;  // written as they are after the entries
};

enum class ParamLineEnd { LF, CRLF, CR };

struct ParamDoc {
  std::vector<std::string> preamble;  // lines before the first header
  std::vector<ParamSection> sections;
  ParamLineEnd lineEnd = ParamLineEnd::LF;
  std::string headerIndent;  // written before every header, the first one too
  bool bom = false;          // the UTF-8 byte-order mark before everything
};

std::string ParamWriter_Build(const ParamDoc& doc);
// `sections` sections named "s0", "s1", ... each with `entries` entries
// "k0 = 0", "k1 = 1", ...
ParamDoc ParamWriter_Numbered(int32_t sections, int32_t entries);

int PARAM_fuzz(const uint8_t* data, size_t size);
std::vector<std::vector<uint8_t>> PARAM_seeds();
int EXPR_fuzz(const uint8_t* data, size_t size);
std::vector<std::vector<uint8_t>> EXPR_seeds();

}  // namespace tools
