// sampledata <folder>: writes a sample data folder the program runs on:
// install.txt, fe.txt, the stadium track with its scenes, the track spec
// file and object definitions, the render keyframes, the reference car, a
// sample font (fonts/sample.ffn), the shared texture banks (common.fsh,
// particle.fsh), the track's texture budget (tracks/stadium.dtx) and the
// sound files (a bank of effects with time-stretch data, a reverb preset,
// the song archive), the cop files, and the skies of the stadium by day,
// of the skid pad and the quarry run (the same day sky), of the autobahn (the
// day with two layers of cloud, a lake below the horizon and no sky under its
// roof, in the old version-8 layout), of the farmland
// circuit in winter (snow, fog, a storm, wind-driven clouds) and of the wet night (tracks/Sky/stadium.bin, .txt, .fsh and the same of
// farmland, autobahn, Skidpad, quarry and stadium_night; their domes are kept out of the test races' folders, whose
// frames stay cheap on the software driver without them), and the frontend's
// sample control and screen templates (fe/templates) and layouts
// (fe/layouts: sample.lay, the sample pages and the common controls'
// "controls" screen with the layouts it embeds).
#include <cstdio>
#include <string>

#include "kiln/cmn/error.h"
#include "tools/lib/car_writer.h"
#include "tools/lib/sky_writer.h"
#include "tools/lib/tool_help.h"

int main(int argc, char** argv) {
  if (Tool_Help(argc, argv, "usage: sampledata <folder>\nWrites the sample data files into <folder>.\n")) return 0;
  if (!Tool_KnownOptions(argc, argv, 1, "sampledata", "usage: sampledata <folder>\n", {})) return 2;
  if (argc != 2) {
    fprintf(stderr, "usage: sampledata <folder>\n");
    return 2;
  }
  if (!tools::WriteSampleDataFolder(argv[1]) ||
      !tools::SkyWriter_WriteSampleFiles(std::string(argv[1]) + "/tracks", "stadium") ||
      !tools::SkyWriter_WriteSampleWinterFiles(std::string(argv[1]) + "/tracks", "farmland") ||
      !tools::SkyWriter_WriteSampleAutobahnFiles(std::string(argv[1]) + "/tracks", "autobahn") ||
      !tools::SkyWriter_WriteSampleFiles(std::string(argv[1]) + "/tracks", "Skidpad") ||
      !tools::SkyWriter_WriteSampleFiles(std::string(argv[1]) + "/tracks", "quarry") ||
      !tools::SkyWriter_WriteSampleNightFiles(std::string(argv[1]) + "/tracks", "stadium_night")) {
    fprintf(stderr, "sampledata: could not write %s\n", argv[1]);
    return 1;
  }
  printf("sample data written to %s\n", argv[1]);
  return 0;
}
