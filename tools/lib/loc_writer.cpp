/*
 * Collects strings per language, plus optional id pairs, and lays them out as one binary bank. The
 * Add methods only store data; Build checks it, writes header, id table and language sections in
 * that order, and fills in offsets once the positions are known. WriteFile saves what Build
 * returns.
 */
#include "tools/lib/loc_writer.h"

#include <algorithm>

#include "kiln/cmn/bytes.h"
#include "kiln/cmn/error.h"
#include "tools/lib/crp_writer.h"

size_t LocWriter::AddLanguage(std::vector<std::string> strings) {
  languages_.push_back(std::move(strings));
  return languages_.size() - 1;
}

size_t LocWriter::AddString(size_t language, std::string text) {
  // Languages skipped over are created empty: language 3 on a writer holding one language makes
  // four.
  if (language >= languages_.size()) languages_.resize(language + 1);
  languages_[language].push_back(std::move(text));
  return languages_[language].size() - 1;
}

bool LocWriter::Build(std::vector<uint8_t>* out) const {
  if (languages_.empty() || languages_.size() > 0xFFFF) {
    KILN_ERROR("LocWriter::Build - %zu languages (1 to 65535 allowed)\n",
               languages_.size());
    return false;
  }
  // Build is const, so it sorts a copy. Sorting also puts equal ids side by side, where the next
  // loop finds them.
  auto ids = ids_;
  std::stable_sort(ids.begin(), ids.end(),
                   [](auto& a, auto& b) { return a.first < b.first; });
  for (size_t i = 1; i < ids.size(); ++i) {
    if (ids[i].first == ids[i - 1].first) {
      KILN_ERROR("LocWriter::Build - id %u is given twice\n", ids[i].first);
      return false;
    }
  }
  ByteWriter w;
  w.u32(0);
  w.u32(0);  // id table offset, patched below
  w.u32(sparse_ ? 1 : 0);
  w.u16(static_cast<uint16_t>(languages_.size()));
  w.u16(current_);
  size_t table = w.size();
  // Room for one offset per language, starting at byte 16 after the header and patched as each
  // section begins.
  w.zeros(4 * languages_.size());
  if (sparse_) {
    w.pad_to(4);
    // Byte 4 is the id table's offset; in a dense bank it stays 0.
    w.patch_u32(4, static_cast<uint32_t>(w.size()));
    w.zeros(8);
    w.u32(static_cast<uint32_t>(ids.size()));
    w.u32(0);
    for (auto& [id, index] : ids) {
      w.u16(id);
      w.u16(index);
    }
  }
  for (size_t l = 0; l < languages_.size(); ++l) {
    w.pad_to(4);
    size_t section = w.size();
    w.patch_u32(table + 4 * l, static_cast<uint32_t>(section));
    const auto& strings = languages_[l];
    w.zeros(12);
    w.u32(static_cast<uint32_t>(strings.size()));
    size_t offsets = w.size();
    w.zeros(4 * strings.size());
    for (size_t s = 0; s < strings.size(); ++s) {
      // String offsets count from the start of their section, not of the file. With two strings
      // the first lies at 16 + 8 = 24.
      w.patch_u32(offsets + 4 * s, static_cast<uint32_t>(w.size() - section));
      w.cstr(strings[s]);
    }
  }
  // Offsets were narrowed to 32 bits above, so a larger bank is refused here, before out is
  // touched.
  if (w.size() > 0xFFFFFFFFu) {
    KILN_ERROR("LocWriter::Build - bank of %zu bytes is too large\n", w.size());
    return false;
  }
  *out = std::move(w.buffer());
  return true;
}

bool LocWriter::WriteFile(const std::string& path) const {
  std::vector<uint8_t> bytes;
  if (!Build(&bytes)) return false;
  return TOOLS_savebytes(path, bytes);
}

std::vector<std::vector<uint8_t>> LocWriter_SampleBanks() {
  std::vector<std::vector<uint8_t>> out;
  std::vector<uint8_t> b;
  LocWriter dense;
  dense.AddLanguage({"Start", "Options", "Quit"});
  dense.AddLanguage({"Départ", "Options", "Quitter", "Crédits"});
  dense.AddLanguage({""});
  if (dense.Build(&b)) out.push_back(b);
  LocWriter sparse(true);
  sparse.AddLanguage({"Lap", "Best", "Pos"});
  sparse.AddLanguage({"Runde", "Beste"});
  // The ids are added out of order to exercise the sort. Id 7 names string 2, which the second
  // language, with two strings, does not have.
  sparse.AddId(0x0100, 1);
  sparse.AddId(0x0007, 2);
  sparse.AddId(0xFFFF, 0);
  sparse.SetCurrentLanguage(1);
  if (sparse.Build(&b)) out.push_back(b);
  return out;
}
