// setupdump: prints the setup record stream that "fe.txt" and a command line
// give, one record a line, and writes the stream back as "fe_out.txt".
//
//   setupdump [-root DIR] [-cd DIR] [-out FILE] [-dedupe] [KEY=value | @file ...]
//
// "fe.txt" and its includes are read through the data paths: -root names the
// installation folder and -cd the CD root (without either, the roots are the
// game's: the current folder and the CD it finds); -out names the text
// written (default "fe_out.txt"); -dedupe removes overridden records first,
// as race set-up does.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "game/common/app/app_main.h"
#include "game/common/app/setup_keys.h"
#include "game/common/app/setup_stream.h"
#include "game/common/app/setup_text.h"
#include "kiln/cmn/error.h"
#include "kiln/pc/datapath.h"
#include "tools/lib/tool_help.h"

namespace {

void PrintRecord(const uint32_t* r) {
  const int32_t code = static_cast<int32_t>(r[0]);
  const SetupKey* key = GameSetup_FindKeyByCode(code);
  const std::string name = key ? key->name : "UNDEFINED[" + std::to_string(code) + "]";
  std::printf("%4d  ", code);
  size_t at = 1;
  if (GameSetup_RecordHasCarIndex(code)) {
    std::printf("car %d ", static_cast<int32_t>(r[1]));
    at = 2;
  }
  std::printf("%s = ", name.c_str());
  switch (GameSetup_KindOfCode(code)) {
    case SetupKind::Integer:
    case SetupKind::CarInteger:
      std::printf("%d\n", static_cast<int32_t>(r[at]));
      break;
    case SetupKind::String:
    case SetupKind::CarString:
      std::printf("\"%s\"\n", GameSetup_RecordText(r).c_str());
      break;
    case SetupKind::IntList:
    case SetupKind::CarIntList:
      std::printf("[%u]", r[at]);
      for (uint32_t i = 0; i < r[at]; ++i) std::printf("%s %d", i ? "," : "", static_cast<int32_t>(r[at + 1 + i]));
      std::printf("\n");
      break;
    case SetupKind::Binding: {
      const int32_t w = static_cast<int32_t>(r[1]);
      const int32_t kind = w & 0xFF;
      std::printf("%s %d (word 0x%08X)\n",
                  kind < kInputDeviceKindCount ? GameSetup_DeviceKinds()[kind].name : "?", w >> 8,
                  static_cast<uint32_t>(w));
      break;
    }
  }
}

// A root as the data paths take it: "" or a folder ending in a separator.
std::string RootFolder(const std::string& dir) {
  if (dir.empty() || dir.back() == '/') return dir;
  return dir + "/";
}

}  // namespace

int main(int argc, char** argv) {
  Tool_InstallErrorPrinter("setupdump");
  if (!Tool_KnownOptions(argc, argv, 1, "setupdump",
                         "usage: setupdump [-root DIR] [-cd DIR] [-out FILE] [-dedupe] [KEY=value | @file ...]\n",
                         {{"-root", true}, {"-cd", true}, {"-out", true}, {"-dedupe", false}, {"-h", false},
                          {"--help", false}}))
    return 2;
  GameSetup_Init();
  std::string installRoot, cdRoot;
  bool rootsGiven = false;
  std::string out = "fe_out.txt";
  bool dedupe = false;
  std::vector<const char*> words{"setupdump"};
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "-root") && i + 1 < argc) {
      installRoot = RootFolder(argv[++i]);
      rootsGiven = true;
    } else if (!std::strcmp(argv[i], "-cd") && i + 1 < argc) {
      cdRoot = RootFolder(argv[++i]);
      rootsGiven = true;
    } else if (!std::strcmp(argv[i], "-out") && i + 1 < argc) {
      out = argv[++i];
    } else if (!std::strcmp(argv[i], "-dedupe")) {
      dedupe = true;
    } else if (!std::strcmp(argv[i], "-h") || !std::strcmp(argv[i], "--help")) {
      std::printf(
          "usage: setupdump [-root DIR] [-cd DIR] [-out FILE] [-dedupe] [KEY=value | @file ...]\n");
      return 0;
    } else {
      words.push_back(argv[i]);
    }
  }
  if (rootsGiven)
    DataPaths_SetRoots(installRoot.c_str(), cdRoot.c_str());
  else
    DataPaths_Init();
  FEDataStream stream = GameSetup_BuildStream(static_cast<int>(words.size()), words.data());
  if (dedupe) GameSetup_RemoveDuplicates(stream);
  size_t records = 0;
  for (size_t pos = 0; pos < stream.words.size() && stream.words[pos] != 0; ++records) {
    const int32_t size = GameSetup_RecordSize(&stream.words[pos], stream.words.size() - pos);
    if (size < 0) return 1;
    PrintRecord(&stream.words[pos]);
    pos += static_cast<size_t>(size);
  }
  std::printf("%zu records, FE = %d\n", records, App_FrontendSwitch());
  return GameSetup_WriteText(stream, out) ? 0 : 1;
}
