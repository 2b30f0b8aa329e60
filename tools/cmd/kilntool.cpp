// kilntool: inspects the library's data files.
//
//   kilntool list <archive>                  entries of a BIG archive
//   kilntool extract <archive> <dir> [names] writes entries (all by default)
//   kilntool unpack <in> <out>               unpacks a packed file (a file
//                                            that is not packed is copied)
//   kilntool crp <pack>                      the tree of a tagged pack
//   kilntool loc <bank> [language number]    a string of a string bank
//   kilntool fsh <bank> [NAME out.tga]       entries of a shape bank, or one
//                                            shape as a TGA
//   kilntool ffn <font> ["text" out.tga]     counts, flags and metrics of a
//                                            font, or a text drawn as a TGA
//   kilntool mad <movie> [N out.tga]         frames of a movie, or frame N
//                                            as a TGA
//   kilntool sav <profile.sav> [DIR]         sections of a player profile,
//                                            then the game's own reading of
//                                            it in the data folder DIR (the
//                                            current folder by default):
//                                            exit 1 when the game refuses
//                                            it or warns
//
// Files are read through the KILN file system (an "archive|entry" name reads
// one entry of an archive); outputs are written with plain POSIX calls to a
// temporary name and renamed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kiln/cmn/big.h"
#include "kiln/cmn/error.h"
#include "kiln/cmn/file.h"
#include "kiln/cmn/pack.h"
#include "kiln/pc/posix_io.h"
#include "tools/lib/model_tools.h"
#include "tools/lib/sky_writer.h"
#include "tools/lib/banks_commands.h"
#include "tools/lib/ffn_commands.h"
#include "tools/lib/mad_writer.h"
#include "tools/lib/sav_check.h"
#include "tools/lib/sav_writer.h"
#include "tools/lib/fsh_commands.h"
#include "tools/lib/tool_help.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Reads a whole file through the file system.  "archive|entry" opens the
// archive into the file system first, so entries read like files.
bool read_file(const std::string& path, Bytes* out) {
  if (!FILESYS_ready()) FILESYS_init(256, 0, 256);
  const size_t bar = path.find('|');
  // A FIFO or a device would block the open or never end: only regular
  // files are read (a missing one is reported by the open below).
  struct stat st;
  const std::string disk = bar != std::string::npos && bar > 0 ? path.substr(0, bar) : path;
  if (::stat(disk.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    std::fprintf(stderr, "kilntool: %s is not a regular file\n", disk.c_str());
    return false;
  }
  if (bar != std::string::npos && bar > 0) {
    int32_t id = 0;
    if (!FILE_openarchive(path.substr(0, bar).c_str(), FILE_DEFAULTPRIORITY, 0, &id)) {
      std::fprintf(stderr, "kilntool: cannot open archive %s\n", path.substr(0, bar).c_str());
      return false;
    }
  }
  int32_t file = 0;
  if (!FILE_open(path.c_str(), FILEMODE_READ, FILE_DEFAULTPRIORITY, &file)) {
    std::fprintf(stderr, "kilntool: cannot open %s: %s\n", path.c_str(),
                 std::strerror(FILE_lasterror() ? FILE_lasterror() : ENOENT));
    return false;
  }
  const int64_t size = FILE_handlesize(file, FILE_DEFAULTPRIORITY - 1);
  out->assign(static_cast<size_t>(size > 0 ? size : 0), 0);
  const int64_t got =
      size > 0 ? FILE_read(file, 0, out->data(), size, FILE_DEFAULTPRIORITY - 1) : 0;
  FILE_close(file, FILE_DEFAULTPRIORITY - 1);
  if (got != size) {
    std::fprintf(stderr, "kilntool: cannot read %s (%lld of %lld bytes)\n", path.c_str(),
                 static_cast<long long>(got), static_cast<long long>(size));
    return false;
  }
  return true;
}

bool write_file(const std::string& path, const uint8_t* data, size_t size) {
  const std::string tmp = path + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::fprintf(stderr, "kilntool: cannot create %s: %s\n", tmp.c_str(), std::strerror(errno));
    return false;
  }
  int err = 0;
  if (POSIXIO_writeall(fd, data, static_cast<int64_t>(size), -1, &err) != static_cast<int64_t>(size)) {
    std::fprintf(stderr, "kilntool: cannot write %s: %s\n", tmp.c_str(),
                 std::strerror(err ? err : EIO));
    ::close(fd);
    ::unlink(tmp.c_str());
    return false;
  }
  if (::close(fd) != 0 || ::rename(tmp.c_str(), path.c_str()) != 0) {
    std::fprintf(stderr, "kilntool: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}

// An entry name made into a relative path below the output folder: parts
// split at '/' or '\', none empty, "." or "..".  False for any other name,
// so an archive cannot write outside the folder.
bool safe_relative_path(const std::string& name, std::string* path) {
  path->clear();
  std::string part;
  auto flush = [&]() {
    if (part.empty() || part == "." || part == "..") return false;
    if (!path->empty()) *path += '/';
    *path += part;
    part.clear();
    return true;
  };
  for (char c : name) {
    if (c == '/' || c == '\\') {
      if (!flush()) return false;
    } else if (c == ':') {
      return false;
    } else {
      part += c;
    }
  }
  return flush();
}

bool make_parents(const std::string& dir, const std::string& rel) {
  for (size_t i = rel.find('/'); i != std::string::npos; i = rel.find('/', i + 1)) {
    std::string d = dir + "/" + rel.substr(0, i);
    if (::mkdir(d.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  return true;
}

int cmd_list(int argc, char** argv) {
  if (argc != 1) {
    std::fprintf(stderr, "usage: kilntool list <archive>\n");
    return 2;
  }
  Bytes a;
  if (!read_file(argv[0], &a)) return 1;
  const int kind = BIG_kind(a.data(), a.size());
  if (!kind) {
    std::fprintf(stderr, "kilntool: %s is not a BIG archive\n", argv[0]);
    return 1;
  }
  std::printf("kind %d, %u entries, header %u bytes\n", kind, BIG_entrycount(a.data(), a.size()),
              BIG_headerlength(a.data(), a.size()));
  for (int32_t i = 0;; ++i) {
    uint32_t off = 0, size = 0;
    const char* name = BIG_findentry(a.data(), a.size(), nullptr, i, &off, &size);
    if (!name) break;
    std::printf("%6d %10u %10u %s%s\n", i, off, size, name,
                BIG_entryfits(off, size, a.size()) ? "" : "  (outside the archive)");
  }
  return 0;
}

int cmd_extract(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: kilntool extract <archive> <dir> [entry...]\n");
    return 2;
  }
  Bytes a;
  if (!read_file(argv[0], &a)) return 1;
  if (!BIG_kind(a.data(), a.size())) {
    std::fprintf(stderr, "kilntool: %s is not a BIG archive\n", argv[0]);
    return 1;
  }
  const std::string dir = argv[1];
  std::vector<std::string> names;
  for (int i = 2; i < argc; ++i) names.emplace_back(argv[i]);
  if (names.empty()) {
    char name[BIG_NAMEMAX * 4];
    for (int32_t i = 0; BIG_entryname(a.data(), a.size(), i, name, sizeof name); ++i)
      names.emplace_back(name);
  }
  int status = 0;
  for (const std::string& name : names) {
    uint32_t size = 0;
    const uint8_t* data = BIG_entrynamed(a.data(), a.size(), name.c_str(), &size);
    std::string rel;
    if (!data) {
      std::fprintf(stderr, "kilntool: no entry %s\n", name.c_str());
      status = 1;
    } else if (!safe_relative_path(name, &rel)) {
      std::fprintf(stderr, "kilntool: refusing entry name %s (not a plain relative path)\n",
                   name.c_str());
      status = 1;
    } else if (!make_parents(dir, rel) || !write_file(dir + "/" + rel, data, size)) {
      status = 1;
    } else {
      std::printf("%s %u\n", rel.c_str(), size);
    }
  }
  return status;
}

int cmd_unpack(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kilntool unpack <in> <out>\n");
    return 2;
  }
  Bytes in;
  if (!read_file(argv[0], &in)) return 1;
  const uint32_t n = PACK_unpackedsize(in.data(), in.size());
  if (n == 0) {
    std::printf("%s is not packed: %zu bytes copied\n", argv[0], in.size());
    return write_file(argv[1], in.data(), in.size()) ? 0 : 1;
  }
  Bytes out(n);
  if (!PACK_unpack(in.data(), in.size(), out.data(), out.size())) {
    std::fprintf(stderr, "kilntool: unable to unpack %s\n", argv[0]);
    return 1;
  }
  std::printf("type 0x%02X: %zu bytes unpacked to %u\n", in[0], in.size(), n);
  return write_file(argv[1], out.data(), out.size()) ? 0 : 1;
}

// The largest profile the game writes; anything longer is not one.
constexpr size_t kSavMaxBytes = 400000;

int cmd_sav(int argc, char** argv) {
  if (argc != 1 && argc != 2) {
    std::fprintf(stderr, "usage: kilntool sav <profile.sav> [data folder]\n");
    return 2;
  }
  Bytes in;
  if (!read_file(argv[0], &in)) return 1;
  if (in.size() > kSavMaxBytes) {
    std::fprintf(stderr, "kilntool: %s holds %zu bytes, more than a profile may (%zu)\n", argv[0], in.size(),
                 kSavMaxBytes);
    return 1;
  }
  std::vector<tools::SavSection> sections;
  std::string error;
  const bool ok = tools::SavWriter_Sections(in, &sections, &error);
  size_t at = 0;
  for (const tools::SavSection& s : sections) {
    std::printf("%06zu %-14s %zu bytes\n", at, s.name.c_str(), s.payload.size());
    at += s.name.size() + 1 + s.payload.size();
  }
  std::printf("%zu sections, %zu bytes\n", sections.size(), in.size());
  if (!ok) {
    std::fprintf(stderr, "kilntool: %s: %s\n", argv[0], error.c_str());
    return 1;
  }
  // The game refuses a profile without every section it writes.
  if (in.empty()) {
    std::fprintf(stderr, "kilntool: %s: the file is empty\n", argv[0]);
    return 1;
  }
  const std::vector<std::string> missing = tools::SavWriter_Missing(sections);
  if (!missing.empty()) {
    std::fprintf(stderr, "kilntool: %s: the profile lacks the section %s (%zu missing): it is cut short\n", argv[0],
                 missing.front().c_str(), missing.size());
    return 1;
  }
  // The sections' lengths hold: the game's own reader has the last word
  // (each accessor entry, each car's parts).
  const tools::SavCheckResult game = tools::SavCheck_GameReads(in, argc == 2 ? argv[1] : ".");
  if (!game.taken) {
    std::fprintf(stderr, "kilntool: %s: the game refuses this profile (over a parts table of %d parts)\n", argv[0],
                 game.parts);
    return 1;
  }
  if (game.warnings > 0 || game.errors > 0) {
    std::fprintf(stderr, "kilntool: %s: the game takes this profile with %llu warning(s) and %d error(s)\n", argv[0],
                 static_cast<unsigned long long>(game.warnings), game.errors);
    return 1;
  }
  return 0;
}

int cmd_crp(int argc, char** argv) { return KILNTOOL_crp(argc, argv, stdout); }
int cmd_loc(int argc, char** argv) { return KILNTOOL_loc(argc, argv, stdout); }
int cmd_fsh(int argc, char** argv) { return KILNTOOL_fsh(argc, argv, stdout); }
int cmd_ffn(int argc, char** argv) { return KILNTOOL_ffn(argc, argv, stdout); }
int cmd_mad(int argc, char** argv) { return tools::KILNTOOL_mad(argc, argv, stdout); }
int cmd_model(int argc, char** argv) { return KILNTOOL_model(argc, argv, stdout); }
int cmd_sky(int argc, char** argv) { return tools::KILNTOOL_sky(argc, argv, stdout); }

struct Command {
  const char* name;
  int (*run)(int argc, char** argv);
  const char* help;
};

const Command kCommands[] = {
    {"list", cmd_list, "list <archive>                   entries of a BIG archive"},
    {"extract", cmd_extract, "extract <archive> <dir> [entry...] write entries into dir"},
    {"unpack", cmd_unpack, "unpack <in> <out>                unpack a packed file"},
    {"crp", cmd_crp, "crp <pack>                       tags, counts and sizes of a pack"},
    {"loc", cmd_loc, "loc <bank> [language number]     languages, or one string of a bank"},
    {"fsh", cmd_fsh, "fsh <bank> [NAME out.tga]        entries of a shape bank, or one as TGA"},
    {"ffn", cmd_ffn, "ffn <font|builtin> [\"text\" out.tga] counts and metrics of a font, or a text as TGA"},
    {"mad", cmd_mad, "mad <movie> [N out.tga]          frames of a movie, or frame N as TGA"},
    {"model", cmd_model, "model <pack>                     methods, materials, articles, LODs and pieces of a model"},
    {"sav", cmd_sav, "sav <profile.sav> [data folder]  sections of a player profile, read as the game reads it"},
    {"sky", cmd_sky, "sky <file.bin>                   a sky configuration: geometry, sun, backgrounds, tracks"},
};

int usage(FILE* out = stderr) {
  std::fprintf(out, "usage: kilntool <command> [arguments]\n");
  for (const Command& c : kCommands) std::fprintf(out, "  %s\n", c.help);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (Tool_Help(argc, argv, "")) {
    usage(stdout);
    return 0;
  }
  Tool_InstallErrorPrinter("kilntool");
  if (argc < 2) return usage();
  for (const Command& c : kCommands) {
    if (std::strcmp(argv[1], c.name) != 0) continue;
    // No command takes an option.  Only ffn's text (its second word) may
    // start with "-".
    for (int i = 2; i < argc; ++i) {
      const bool text = std::strcmp(c.name, "ffn") == 0 && i == 3;
      if (argv[i][0] == '-' && argv[i][1] != 0 && !text) {
        std::fprintf(stderr, "kilntool: unknown option %s\n", argv[i]);
        return usage();
      }
    }
    return c.run(argc - 2, argv + 2);
  }
  return usage();
}
