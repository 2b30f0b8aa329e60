// The knockout's sample page and its art, written by `sampledata`:
//  - templates of the track controls "VLX5.TrackPicture" (a frame the
//    track's picture is drawn over) and "VLX5.KNOCKOUTTRACKLIST" (the list
//    draws its own rows);
//  - the page "knockout" (command screen "ID_KNOCKOUTSCREEN"): the number
//    of opponents, the difficulty, the race whose track is chosen, its
//    track, laps, traffic and direction, the knockout's list of races,
//    the chosen race's track picture, a random knockout and back; and
//    "knockoutraceinfo" (command screen "ID_KNOCKOUTRACESCREEN"), where a
//    Run after a race of a running knockout starts: the next race's track
//    and its picture, the races (each one's number, track and laps over
//    the list's rows), Race ("ID_KORACE", the knockout's next race) and
//    leaving the knockout ("ID_BACK");
//  - the track pictures "<track>_pic.fsh" of the sample tracks (art
//    folder): shape 0 a picture of kFEKnockoutPictureW x kFEKnockoutPictureH
//    (sky, fields and a road), its sky in FEKnockout_PictureSky(track);
//  - the opponents' names (the sample personalities' name strings) and the
//    messages of a knockout's end.
// The race set-up page's Knockout button (fe_layout_writer.h) leads here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/lib/fe_layout_writer.h"
#include "tools/lib/fe_text_writer.h"

namespace tools {

constexpr int16_t kFEKnockoutPictureW = 160, kFEKnockoutPictureH = 96;
// Where the page puts the race list and the picture.
constexpr int32_t kFEKnockoutListX = 340, kFEKnockoutListY = 60, kFEKnockoutListW = 240, kFEKnockoutListH = 140;
constexpr int32_t kFEKnockoutPictureX = 380, kFEKnockoutPictureY = 230;
// The knockout page's note of where its first race starts, two lines under
// the choosers.
constexpr int32_t kFEKnockoutNoteY = 376;
inline constexpr const char* kFEKnockoutStartNote[2] = {"Race on the race set-up page",
                                                        "starts the knockout's first race."};
// The race page's list is taller: its rows hold the races' texts.
constexpr int32_t kFEKnockoutInfoListH = 210;

// The sky colour of a sample track's picture (its file name; each track
// has its own).
uint32_t FEKnockout_PictureSky(const std::string& track);

std::vector<FeSampleTemplate> FEKnockout_Templates();
std::vector<FeSampleLayout> FEKnockout_Layouts();
// The sample personalities' names.
std::vector<FETextString> FEKnockout_Strings();
// Templates and page under dir's frontend folders, pictures in "<dir>/art".
bool FEKnockout_WriteSampleFiles(const std::string& dir);

}  // namespace tools
