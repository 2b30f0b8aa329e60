// The career's sample pages and their data, written by `sampledata`:
//  - templates of the movie controls ("VLX5.MOVIEBOX", "VLX5.MOVIECIRCLE"
//    with its nine stencil parts, "VLX5.MOVIECONTROLBUTTON") and of the
//    career's picture controls ("VLX5.FACTORYPIC", "VLX5.FACTORYMAP",
//    "VLX5.PRIZERACEMAP", "VLX5.ChronicleMainBoxControl",
//    "VLX5.ChroniclePicture", "VLX5.ChroniclePictureIcon",
//    "VLX5.ShowcasePicture");
//  - the pages: "tournament" (the career hub, "ID_TOURNYSCREEN", with
//    go-to buttons to the car choice, the garage, the repairs, the quick
//    fix and the chronicle), "tournycar" (the career's cars, the merged
//    list "zMergedList.Car") and "tournyfix" (the quick-fix tray over the
//    owned car), both over the career hub's commands,
//    "careerfirst" (the opening movie, "ID_CAREERFIRST"), "victoryroom" (the
//    page the era's victory and its prize's test drive come back to) and
//    "VictoryMessage" (the era prize: "PrizeCars.Car" and its logo), "factorydriver" ("ID_FACTORYCBL") with
//    "factwelcome", "factfirst" and "missionbrief", the won mission's
//    "factoryvictory" and "levelvictory" ("ID_FDVICTORYSCREEN"), "chronicle" with "chroniclepicture"
//    and "chroniclemedia", "showcase", "credits" ("ID_CREDITS") and
//    "endofera" ("ID_ENDOFERASCREEN");
//  - the art they draw (art folder): the end-of-era sheets (era artwork
//    "C1" .. "M2", "MovieOval", "movieline", "numbers", "curves",
//    "curves2", the font "Univers20b"), "FactoryPeople", the prize maps "mclass", "mgold", "mmod"
//    and the credits circle's stencil "movstenc";
//  - the chronicle folder (install entry 39): the five icon sheets (shapes
//    named "<yy><kind><n>", e.g. "55p1"; the Roadster page, "iconsKv1",
//    has 1955 in two pairs, 1956 the badge's model, 1957, 1961 and 2000)
//    and media sheets whose tiles start with a row named "1111", and the
//    video media "vA611a" (a sheet and its movie);
//  - the showcase folder (entry 38): the reference car's "refcar_show.fsh"
//    (two flat pictures), and in the text folder (entry 40) its text bank
//    "refcar.loc" (1 the heading, 2 the description, seven languages);
//  - the movie folder (entry 35): tiny movies "ch5", "ch6", "Ch0" .. "Ch4",
//    "er1pc-av" .. "er4pc-av", each a flat picture of its own colour.
// (The career's texts and the credits are in fe_text_writer.h; the era
// speech banks in the sound folder's "zzzxeng.viv".)
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/lib/fe_layout_writer.h"
#include "tools/lib/fe_text_writer.h"

namespace tools {

// The career movies' names, their size and frame count, and the pair word
// of the flat frames movie i is made of (its colour through the software
// conversion: MadFrameToArgb).
const std::vector<std::string>& FECareer_MovieNames();
constexpr int32_t kFECareerMovieWidth = 64, kFECareerMovieHeight = 48, kFECareerMovieFrames = 4;
uint32_t FECareer_MoviePair(const std::string& name);
std::vector<uint8_t> FECareer_Movie(const std::string& name);

// The end-of-era oval's pieces in "MovieOval.fsh": shape 0 the top cap
// (160 x 64), 1 a side (79 x 116), 4 a quarter of the middle (128 x 116);
// shapes 2 and 3 are spare.  All flat kFECareerOvalColour.
constexpr int16_t kFECareerOvalCapW = 160, kFECareerOvalCapH = 64;
constexpr int16_t kFECareerOvalSideW = 79, kFECareerOvalSideH = 116;
constexpr int16_t kFECareerOvalMiddleW = 128, kFECareerOvalMiddleH = 116;
constexpr uint32_t kFECareerOvalColour = 0xFF101010;
// "FactoryPeople.fsh": six flat pictures of 72 x 88, shape n in colour
// FECareer_PersonColour(n).  The prize maps "mclass", "mgold", "mmod": one
// flat shape of 160 x 120 in FECareer_MapColour(name).
constexpr int32_t kFECareerPeople = 6;
constexpr int16_t kFECareerPersonW = 72, kFECareerPersonH = 88;
constexpr int16_t kFECareerMapW = 160, kFECareerMapH = 120;
uint32_t FECareer_PersonColour(int32_t shape);
uint32_t FECareer_MapColour(const std::string& sheet);
// The era artwork's colour (sheet "C1" etc.: six flat tiles covering the
// screen).
uint32_t FECareer_ArtworkColour(const std::string& sheet);

// The chronicle's media pictures: rows of 128 x 128 tiles, the first row
// named "1111"; a tile's colour (the sheet's colour, or half of it, in a
// checker).
constexpr int32_t kFECareerMediaTilesPerRow = 4, kFECareerMediaRows = 3;
constexpr int16_t kFECareerMediaTile = 128;
uint32_t FECareer_MediaTileColour(uint32_t argb, int32_t row, int32_t column);
// The Roadster's 1955 works picture ("pA551a") names the car logo its page
// shows in its hover thumbnail: pair 6 (shapes 6 and 7) of the art
// folder's "rl.fsh".
inline constexpr const char* kFECareerChronicleLogoShape = "03rl";
// The timeline's badge model: the sample's 1956 Roadster (the frontend's
// kChronicleBadgeModel).
inline constexpr const char* kChronicleSampleBadgeModel = "Roadster Sport";
// The showcase sheet's two pictures' colours and the text bank.
constexpr uint32_t kFECareerShowcaseColours[2] = {0xFF6A4A2A, 0xFF2A4A6A};
inline constexpr const char* kFECareerShowcaseBank = "refcar";
const std::vector<FETextString>& FECareer_ShowcaseStrings();

std::vector<FeSampleTemplate> FECareer_Templates();
std::vector<FeSampleLayout> FECareer_Layouts();
// Writes the templates, layouts, art, chronicle and showcase sheets and
// movies under <dir> (fe/templates, fe/layouts, art, chronicle, showcase,
// movies); false, reported, when a file cannot be written.
bool FECareer_WriteSampleFiles(const std::string& dir);

}  // namespace tools
