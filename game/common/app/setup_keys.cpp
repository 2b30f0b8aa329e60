/*
 * Ties numbered setup keys to the variables that hold their values, and offers lookups for keys,
 * symbolic values, input device kinds and model codes. A single key table is built on first use;
 * each row pairs a code and a name with a descriptor saying where the value lives: an offset in
 * the setup block, an offset in a car record, an outside address, or the input bindings. The code
 * alone decides the kind of value, so the numbering in the table and the range checks below it
 * must agree. GameSetup_Init builds the table and puts the block, the bindings and the outside
 * variables back to their defaults, and shutdown does the same.
 */
#include "game/common/app/setup_keys.h"

#include <strings.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "game/common/app/app_main.h"
#include "game/common/app/race_loop.h"
#include "game/common/app/replay.h"
#include "game/common/app/setup_block.h"
#include "kiln/cmn/debug.h"

GameSetupBlock gGameSetup;
// One element more than the highest code, so a key's code is a valid index without any adjustment.
int32_t InputBindings[kSetupMaxCode + 1];

namespace {

// The key table stores the addresses of these fields, so the record has to stay in place for the
// whole run; resetting it means assigning over it.
SetupFrontendVars g_frontendVars;

// Stands in as the reader of the "Null" kind, so that row has a callable function from the start.
int32_t NullRead(int32_t) { return 0; }

// A row's position is its device kind number, so the order must match the kind constants. Apart
// from "Null", the rows start without a reader, and none has a binder until GameSetup_SetDeviceOps
// installs one. The last row has a null name and ends the table for code that walks it.
InputDeviceKindRow g_deviceKinds[kInputDeviceKindCount + 1] = {
    {"Null", NullRead, nullptr}, {"Analog", nullptr, nullptr},
    {"Button", nullptr, nullptr}, {"Key", nullptr, nullptr},
    {"Intface", nullptr, nullptr}, {"Pov", nullptr, nullptr},
    {nullptr, nullptr, nullptr},
};

// Records an offset and not an address, so the row can be applied to whichever GameSetupBlock the
// caller has. The size is that of the whole member: for an array member it covers the full array.
#define BLK(f) SetupVar{SetupVarPlace::Block, offsetof(GameSetupBlock, f), sizeof(GameSetupBlock::f), nullptr}
// Describes a single array element: the member's offset plus i element sizes, with the size of one
// element. The cast is needed because i may be a run-time value, and braces reject a narrowing
// conversion from size_t. Nothing checks i against the array's length.
#define BLKI(f, i) SetupVar{SetupVarPlace::Block, static_cast<uint32_t>(offsetof(GameSetupBlock, f) + (i) * sizeof(GameSetupBlock::f[0])), sizeof(GameSetupBlock::f[0]), nullptr}
// The offset counts from the start of one car's record, so one row serves every car. Which car is
// meant has to come from elsewhere; GameSetup_RecordHasCarIndex tells for which codes that
// applies.
#define CAR(f) SetupVar{SetupVarPlace::Car, offsetof(GameSetupCar, f), sizeof(GameSetupCar::f), nullptr}
#define CARI(f, i) SetupVar{SetupVarPlace::Car, static_cast<uint32_t>(offsetof(GameSetupCar, f) + (i) * sizeof(GameSetupCar::f[0])), sizeof(GameSetupCar::f[0]), nullptr}
// A variable outside the block, named by an lvalue: a module's accessor or a
// field of the frontend's stand-in record.
#define EXT(v) SetupVar{SetupVarPlace::External, 0, sizeof(v), &(v)}
// Used for keys that keep their code and name but have no variable behind them. Lookups still find
// such keys, so callers must be ready for a row with this descriptor.
const SetupVar kNone{};

// Holds pointers into itself: rows point at text in names, and byCode points at elements of rows.
// A copy would still point into the original, and adding a row after byCode is filled could leave
// its pointers stale.
struct KeyTable {
  std::deque<std::string> names;  // stable storage for generated names
  std::vector<SetupKey> rows;
  // Indexed directly by code. Codes without a key stay null, for example 2, 47 and 294, and also
  // 270, 314, 322, 326 and 327, which lie inside the kind ranges but have no row.
  const SetupKey* byCode[kSetupMaxCode + 1] = {};

  void add(int32_t code, const std::string& name, SetupVar var) {
    names.push_back(name);
    // The pointer is taken from the stored copy, not from the argument, which may be a temporary.
    // Appending to a deque leaves existing elements where they are; a vector would move the
    // strings as it grew, and short names kept inside the string object would then leave dangling
    // pointers here.
    rows.push_back(SetupKey{code, var, names.back().c_str()});
  }
  // A numbered series NAME<first..first+count-1> on consecutive codes.
  template <typename F>
  void series(int32_t code, const char* stem, int first, int count, F var) {
    // The callback gets a zero-based index while the name counts from first. With code 152, stem
    // TRACKRECORDS, first 1 and count 8, i = 0 gives code 152, TRACKRECORDS1 and element 0, and i
    // = 7 gives code 159, TRACKRECORDS8 and element 7.
    for (int i = 0; i < count; ++i) add(code + i, stem + std::to_string(first + i), var(i));
  }

  // Codes are grouped by the kind of value, and GameSetup_KindOfCode repeats the same limits. A
  // new key must take a free code within the range of its kind, or its value will be treated as
  // another kind.
  KeyTable() {
    // Integers 1-269.
    add(1, "IMPORT", kNone);
    add(3, "RAMP", kNone);
    add(4, "GHOSTCAR", kNone);
    add(5, "COMMPORT", kNone);
    // The address behind the accessor is taken once, while the table is built. The accessor must
    // therefore refer to the same variable for the whole run, or the row would point at an old
    // one.
    add(6, "DEBUGMODE", EXT(Error_SetupMode()));
    add(7, "FE", EXT(App_FrontendSwitch()));
    add(8, "PRELOAD", EXT(g_frontendVars.preload));
    add(9, "NOINTROMOVIES", BLK(noIntroMovies));
    add(10, "NOLOADINGSCREEN", BLK(noLoadingScreen));
    add(11, "LOCKSIM", EXT(RaceLoop_LockSim()));
    add(12, "TRACKLOCALEID0", EXT(g_frontendVars.trackLocaleId0));
    add(13, "TRACKDIRECTION0", EXT(g_frontendVars.trackDirection0));
    add(14, "TRACKTRAFFIC0", EXT(g_frontendVars.trackTraffic0));
    add(15, "TRACKLAPS0", EXT(g_frontendVars.trackLaps0));
    add(16, "RACE_TYPE", BLK(raceType));
    add(17, "NUM_LAPS", BLK(numLaps));
    add(18, "SKILL", BLK(skill));
    add(19, "COMM_MODE", BLK(commMode));
    add(20, "COMMSPOSITIONAL", BLK(commsPositional));
    add(21, "COPS", BLK(cops));
    add(22, "TRAFFIC_DENSITY", BLK(trafficDensity));
    add(23, "CATCHUP_LOGIC", BLK(catchupLogic));
    add(24, "SGGE", BLK(sgge));
    add(25, "RALLY", BLK(rally));
    add(26, "HEAVY", BLK(heavy));
    add(27, "DERBY", BLK(derby));
    add(28, "SCENENUMBER", BLK(sceneNumber));
    add(29, "LINEAR_TRACK", BLK(linearTrack));
    add(30, "WEATHER", BLK(weather));
    add(31, "FOG", BLK(fog));
    add(32, "DAMAGE", BLK(damage));
    add(33, "TIME", BLK(time));
    add(34, "MIRROR", BLK(mirror));
    add(35, "REVERSE", BLK(reverse));
    add(36, "MEASUREMENT", BLK(measurement));
    add(37, "RAND_SEED", BLK(randSeed));
    add(38, "NUMCARS", BLK(numCars));
    add(39, "NUMPLAYERRACECARS", BLK(numPlayerRaceCars));
    add(40, "NUMOPPONENTRACECARS", BLK(numOpponentRaceCars));
    add(41, "NOCOLLISION", BLK(noCollision));
    add(42, "NUMSMACKABLES", BLK(numSmackables));
    add(43, "DISPATCH_SPEECH", BLK(dispatchSpeech));
    add(44, "REVERSE_CALL", BLK(reverseCall));
    add(45, "LANGUAGE_SPEECH", BLK(languageSpeech));
    add(46, "SPEECHNUMLOCATIONS", BLK(speechNumLocations));
    add(48, "FEGAME_TYPE", BLK(feGameType));
    add(49, "WASREPLAY", kNone);
    add(50, "LANGUAGE", BLK(language));
    add(51, "VIEWDISTANCE", BLK(viewDistance));
    add(52, "AUDIOOFF", BLK(audioOff));
    add(53, "AUDIOQUALITY", BLK(audioQuality));
    add(54, "AUDIO3D", BLK(audio3d));
    add(55, "MUSICLEVEL", BLK(musicLevel));
    add(56, "SFXLEVEL", BLK(sfxLevel));
    add(57, "ENGINELEVEL", BLK(engineLevel));
    add(58, "SPEECHLEVEL", BLK(speechLevel));
    add(59, "AMBIENTLEVEL", BLK(ambientLevel));
    add(60, "NUMPLAYLISTSONGS", BLK(numPlaylistSongs));
    add(61, "LOCAL_CAR", BLK(localCar));
    add(62, "WIDTH", BLK(width));
    add(63, "HEIGHT", BLK(height));
    add(64, "DEPTH", BLK(depth));
    add(65, "WINDOW", BLK(window));
    add(66, "RENDERDEVICE", BLK(renderDevice));
    add(67, "RANDOMPLAYLIST", BLK(randomPlaylist));
    add(68, "WIDESCREEN", BLK(widescreen));
    add(69, "CARCHROME", BLK(carChrome));
    add(70, "CARDETAIL", BLK(carDetail));
    add(71, "SPECIALFX", BLK(specialFx));
    add(72, "SPECULAR", BLK(specular));
    add(73, "TRIPLEBUFFER", BLK(tripleBuffer));
    add(74, "ADJUSTABLEVIEWDISTANCE", BLK(adjustableViewDistance));
    add(75, "HEADLIGHTS", BLK(headlights));
    add(76, "LENSFLARE", BLK(lensFlare));
    add(77, "GAMMACORRECTION", BLK(gammaCorrection));
    add(78, "MIPMAPPING", BLK(mipmapping));
    add(79, "TEXTUREDETAIL", BLK(textureDetail));
    add(80, "TEXTUREDDAMAGE", BLK(texturedDamage));
    add(81, "SHADOWMAPPING", BLK(shadowMapping));
    add(82, "DETAILEDSHADOWS", BLK(detailedShadows));
    add(83, "REFLECTIONS", BLK(reflections));
    add(84, "SKYRENDERING", BLK(skyRendering));
    add(85, "DRAWSYNC", BLK(drawSync));
    add(86, "NOMIP", BLK(noMip));
    add(87, "SKYRED", BLK(skyRed));
    add(88, "SKYGREEN", BLK(skyGreen));
    add(89, "SKYBLUE", BLK(skyBlue));
    add(90, "SKYOFF", BLK(skyOff));
    add(91, "SCREENLAYOUT", BLK(screenLayout));
    add(92, "SPEEDOMETER", BLK(speedometer));
    add(93, "SPEEDUNITS", BLK(speedUnits));
    add(94, "HUDTACHOMETER", BLK(hudTachometer));
    add(95, "DAMAGEDISPLAY", BLK(damageDisplay));
    add(96, "MAP", BLK(map));
    add(97, "MAPSCALE", BLK(mapScale));
    add(98, "OPPONENTLIST", BLK(opponentList));
    add(99, "SPLITTIMES", BLK(splitTimes));
    add(100, "DISPLAYCOLORS", BLK(displayColors));
    add(101, "DRIVERSNAPSHOT", BLK(driverSnapshot));
    add(102, "TRANSLUCENCY", BLK(translucency));
    add(103, "REARVIEWMIRRROR", BLK(rearViewMirror));
    add(104, "RECORDTIME", BLK(recordTime));
    add(105, "GEAR", BLK(gear));
    add(106, "SPEEDOSTYLEKMH", BLK(speedoStyleKmh));
    add(107, "SPEEDOSTYLEMPH", BLK(speedoStyleMph));
    add(108, "NEEDLESTYLE", BLK(needleStyle));
    add(109, "NEEDLEPIVOT", BLK(needlePivot));
    add(110, "TACHSTYLE", BLK(tachStyle));
    add(111, "TACHSTARTANGLE", BLK(tachStartAngle));
    add(112, "TACHDEGREESPERUNIT", BLK(tachDegreesPerUnit));
    add(113, "TACHTOTALUNITS", BLK(tachTotalUnits));
    add(114, "SPEEDOSTARTANGLE", BLK(speedoStartAngle));
    add(115, "SPEEDODEGREESPERUNIT", BLK(speedoDegreesPerUnit));
    add(116, "SPEEDOTOTALUNITS", BLK(speedoTotalUnits));
    add(117, "FESFXENABLED", BLK(feSfxEnabled));
    add(118, "FEBIGOLOVALENABLED", BLK(feBigOvalEnabled));
    add(119, "FEMOVIESENABLED", BLK(feMoviesEnabled));
    add(120, "FEDEBUGPRINTSENABLED", BLK(feDebugPrintsEnabled));
    add(121, "FEHEADERTEXTENABLED", BLK(feHeaderTextEnabled));
    add(122, "FEZBUFFERCLEARENABLED", BLK(feZBufferClearEnabled));
    add(123, "FETRANSITIONSENABLED", BLK(feTransitionsEnabled));
    add(124, "FEFADESENABLED", BLK(feFadesEnabled));
    add(125, "FEALPHAENABLED", BLK(feAlphaEnabled));
    add(126, "FELOWENDCARD", BLK(feLowEndCard));
    add(127, "FENOUSELESSART", BLK(feNoUselessArt));
    // Controller 0 and 1 settings.  The arrays lie J1MIN before J1MAX while
    // the codes run J1MAX before J1MIN: each key is mapped by its name.
    for (int c = 0; c < 2; ++c) {
      // Controller 0 starts at 128 and controller 1 at 142. J1MIN1, for instance, gets code 142 +
      // 6 = 148 and element 1 of its array.
      const int32_t b = c == 0 ? 128 : 142;
      const std::string n = std::to_string(c);
      add(b + 0, "CONFIGP" + n, BLKI(configP, c));
      add(b + 1, "DEADSPOT" + n, BLKI(deadSpot, c));
      add(b + 2, "STEERINGRANGE" + n, BLKI(steeringRange, c));
      add(b + 3, "IIMAXRANGE" + n, BLKI(iiMaxRange, c));
      add(b + 4, "IMAXRANGE" + n, BLKI(iMaxRange, c));
      add(b + 5, "J1MAX" + n, BLKI(j1Max, c));
      add(b + 6, "J1MIN" + n, BLKI(j1Min, c));
      add(b + 7, "J2MAX" + n, BLKI(j2Max, c));
      add(b + 8, "J2MIN" + n, BLKI(j2Min, c));
      // Only controller 0 has these five keys. They fill codes 137 to 141, between its last shared
      // key at 136 and the start of controller 1 at 142.
      if (c == 0) {
        add(137, "FFTOTALVOLUME0", BLKI(ffTotalVolume, 0));
        add(138, "FFROADVOLUME0", BLKI(ffRoadVolume, 0));
        add(139, "FFENGINEVOLUME0", BLKI(ffEngineVolume, 0));
        add(140, "FFCOLLISIONVOLUME0", BLKI(ffCollisionVolume, 0));
        add(141, "FFROADGRIPVOLUME0", BLKI(ffRoadGripVolume, 0));
      }
    }
    add(151, "REPLAY", BLK(replay));
    series(152, "TRACKRECORDS", 1, 8, [](int i) { return BLKI(trackRecords, i); });
    series(160, "LAPRECORDS", 1, 8, [](int i) { return BLKI(lapRecords, i); });
    series(168, "TOURNAMENTRACEPOINTS", 1, 8, [](int i) { return BLKI(tournamentRacePoints, i); });
    series(176, "TOURNAMENTTOTALPOINTS", 1, 8, [](int i) { return BLKI(tournamentTotalPoints, i); });
    add(184, "TOURNAMENTSAFEDRIVINGBONUS", BLK(tournamentSafeDrivingBonus));
    add(185, "TOURNAMENTLASTRACE", BLK(tournamentLastRace));
    add(186, "TOURNAMENTENDOFERA", BLK(tournamentEndOfEra));
    add(187, "TOURNAMENTERA", BLK(tournamentEra));
    add(188, "TOURNRACEINDEX", BLK(tournRaceIndex));
    series(189, "TOURNRACEPRIZEMONEY", 1, 8, [](int i) { return BLKI(tournRacePrizeMoney, i); });
    add(197, "TOURNRACESAFEBONUS", BLK(tournRaceSafeBonus));
    series(198, "TOURNPLAYEREARNINGS", 1, 8, [](int i) { return BLKI(tournPlayerEarnings, i); });
    series(206, "TOURNBONUSPRIZEMONEY", 1, 8, [](int i) { return BLKI(tournBonusPrizeMoney, i); });
    add(214, "TOURNAMENTRALLY", BLK(tournamentRally));
    series(215, "TOURNAMENTTOTALTIME", 1, 8, [](int i) { return BLKI(tournamentTotalTime, i); });
    // Ten entries here and in the next series, against eight in those above, taking codes 223 to
    // 232 and 233 to 242. A count must not exceed the length of its array, and a longer series
    // would run into the codes that follow it.
    series(223, "TOURNAMENTRACEWINNINGS", 1, 10, [](int i) { return BLKI(tournamentRaceWinnings, i); });
    series(233, "TOURNAMENTRACESAFEBONUSES", 1, 10, [](int i) { return BLKI(tournamentRaceSafeBonuses, i); });
    add(243, "TOURNAMENTNUMRACESCOMPLETED", BLK(tournamentNumRacesCompleted));
    series(244, "FACTORYDRIVERPASSID", 1, 3, [](int i) { return BLKI(factoryDriverPassId, i); });
    series(247, "FACTORYDRIVERFAILID", 1, 3, [](int i) { return BLKI(factoryDriverFailId, i); });
    add(250, "FACTORYDRIVERTIMELIMIT", BLK(factoryDriverTimeLimit));
    add(251, "FACTORYDRIVERDAMAGELIMIT", BLK(factoryDriverDamageLimit));
    add(252, "FACTORYDRIVERCONEIMIT", BLK(factoryDriverConeLimit));
    add(253, "FACTORYDRIVERTCONEPENALTY", BLK(factoryDriverConePenalty));
    add(254, "FACTORYDRIVERCHARACTER", BLK(factoryDriverCharacter));
    add(255, "FACTORYDRIVERMINRANK", BLK(factoryDriverMinRank));
    add(256, "CHEAT", BLK(cheat));
    add(257, "TAVERLIN", BLK(taverlin));
    add(258, "MISSION", BLK(mission));
    add(259, "VIDEOSTART", kNone);
    add(260, "VIDEOEND", kNone);
    add(261, "SLICE", kNone);
    add(262, "DEBUGUSER", kNone);
    add(263, "SPEEDRECORD", kNone);
    add(264, "WHICHRECORD", kNone);
    add(265, "METHODRECORD", kNone);
    add(266, "VIDEO", kNone);
    add(267, "FLAREDATABASE", kNone);
    add(268, "HOSTGAME", BLK(hostGame));
    add(269, "VOICEOVERNET", BLK(voiceOverNet));

    // Strings 270-313.
    add(271, "TRACK_NAME", BLK(trackName));
    add(272, "REPLAY_FILENAME", EXT(Replay_FileName()));
    add(273, "FE_PLAYER_FILENAME", BLK(fePlayerFilename));
    // These names count from 0, so codes 274 to 293 carry SPEECHLOCATIONNAME0 to
    // SPEECHLOCATIONNAME19.
    series(274, "SPEECHLOCATIONNAME", 0, 20, [](int i) { return BLKI(speechLocationName, i); });
    add(295, "DRIVER", BLK(driver));
    add(296, "USERNAME", BLK(userName));
    add(297, "JOINGAME", BLK(joinGame));
    series(298, "TRACKRECORDSNAME", 1, 8, [](int i) { return BLKI(trackRecordsName, i); });
    series(306, "TRACKRECORDSCAR", 1, 8, [](int i) { return BLKI(trackRecordsCar, i); });

    // Per-car strings 314-321.
    add(315, ".DRIVERNAME", CAR(driverName));
    add(316, ".LICENSE", CAR(license));
    add(317, ".FILENAME", CAR(fileName));
    add(318, ".SPECNAME", CAR(specName));
    add(319, ".AISPECNAME", CAR(aiSpecName));
    add(320, ".SOUNDNAME", CAR(soundName));
    add(321, ".FEMULTIPLAYERCARNAME", CAR(feMultiplayerCarName));

    // Integer lists 322-326 and per-car lists 327-333.
    add(323, "PLAYLIST", BLK(playlist));
    // List keys use the whole member, so one row covers the complete list instead of one row per
    // element as in the numbered series.
    add(324, "SPEECHSTARTSLICE", BLK(speechStartSlice));
    add(325, "SPEECHENDSLICE", BLK(speechEndSlice));
    add(328, ".CAMERA", CAR(camera));
    add(329, ".COLORCONFIG", CAR(colorConfig));
    add(330, ".GEOMCONFIG", CAR(geomConfig));
    add(331, ".PARTINDEX", CAR(partIndex));
    add(332, ".PARTDAMAGE", CAR(partDamage));
    add(333, ".DAMAGEZONES", CAR(damageZones));

    // Input bindings 334-541.
    static const char* const kActions[18] = {
        "LEAVERACE", "SHIFTUP", "SHIFTDOWN", "ABORT", "RESET", "AIDRIVE",
        "CALLBACKUP", "CALLROADBLOCK", "CALLSPIKEBELT", "SIGNALLEFT",
        "SIGNALRIGHT", "SIREN", "LIGHTSON", "LIGHTOFF", "HIGHBEAMS",
        "SWITCHMUSIC", "CYCLECAMERA", "TOGGLEHUD"};
    static const char* const kControls[8] = {"COMMAND1", "COMMAND2", "LEFT", "RIGHT",
                                             "GAS", "BRAKE", "HANDBRAKE", "HORN"};
    static const char* const kPrefixes[4] = {"LONGPRESS_", "", "COMMAND1_", "COMMAND2_"};
    // Every binding key shares this descriptor with offset 0, so only the row's code tells one
    // binding from another.
    const SetupVar bind{SetupVarPlace::Bindings, 0, 4, nullptr};
    // From here codes are handed out by counting, so the order and length of the name lists fix
    // the numbers. Inserting or removing a name shifts all later bindings, and the run would no
    // longer end at 541, just before the per-car integers.
    int32_t code = 334;
    for (int pad = 1; pad <= 2; ++pad) {
      const std::string cn = "C" + std::to_string(pad) + "_";
      // Each pad takes 8 controls and then 4 prefixes times 18 actions, 80 codes in all: pad 1 has
      // 334 to 413 and pad 2 has 414 to 493.
      for (const char* c : kControls) add(code++, cn + c, bind);
      // The prefix is the outer loop, so all actions of one prefix are consecutive. For pad 1,
      // LONGPRESS_ starts at 342 and COMMAND1_ at 378, which makes C1_COMMAND1_SHIFTUP code 379.
      for (const char* p : kPrefixes)
        for (const char* a : kActions) add(code++, cn + p + a, bind);
    }
    add(code++, "MAINEXIT", bind);
    // MAINEXIT has taken 494, so these names run from 495 to 525. The array length is written out:
    // with fewer names the remaining pointers would be null, and the loop below cannot build a
    // string from null.
    static const char* const kInterface[31] = {
        "UP", "DOWN", "LEFT", "RIGHT", "SELECT", "CANCEL", "SWITCH", "PAUSE",
        "PAUSEJOY", "ROTCAMCCLOCK", "ROTCAMSTOP", "ROTCAMCLOCK", "SCREENSHOT",
        "TOGGLEPAUSEMENU", "VIEWDISTANCE", "HORIZON", "SFX", "MUSIC",
        "LOOKBEHIND", "LOOKLEFT", "LOOKRIGHT", "LOOKFORWARD", "CYCLECAMERA",
        "TOGGLEHUD", "CYCLEHUD", "TOGGLEREARVIEW", "TOGGLEMAP", "CYCLEMAP",
        "ZOOMINMAP", "ZOOMOUTMAP", "HUDTRANSPARENCY"};
    for (const char* i : kInterface) add(code++, std::string("I_") + i, bind);
    static const char* const kPad[16] = {
        "SELECT", "LEFTSTICK", "RIGHTSTICK", "START", "UP", "RIGHT", "DOWN",
        "LEFT", "LEFTSHIFT2", "RIGHTSHIFT2", "LEFTSHIFT1", "RIGHTSHIFT1",
        "TRIANGLE", "CIRCLE", "CROSS", "SQUARE"};
    // The last 16 bindings take codes 526 to 541 and complete the range.
    for (const char* p : kPad) add(code++, std::string("PSX_") + p, bind);

    // Per-car integers 542-598.
    add(542, "CAR", kNone);
    add(543, ".TYPE", CAR(type));
    add(544, ".CLASS", CAR(carClass));
    add(545, ".TRANSMISSION", CAR(transmission));
    add(546, ".RAMPS", CAR(rampS));
    add(547, ".RAMPG", CAR(rampG));
    add(548, ".RAMPB", CAR(rampB));
    add(549, ".COLOUR", CAR(colour));
    add(550, ".FEMULTIPLAYERCARID", CAR(feMultiplayerCarId));
    add(551, ".FINALRATIO", CAR(finalRatio));
    static const char* const kRatios[6] = {"FIRST", "SECOND", "THIRD", "FOURTH", "FIFTH", "SIXTH"};
    // Codes 552 to 557 map to gear ratio elements 0 to 5, so .THIRDRATIO is code 554 and element
    // 2.
    for (int i = 0; i < 6; ++i) add(552 + i, std::string(".") + kRatios[i] + "RATIO", CARI(gearRatio, i));
    add(558, ".REVERSERATIO", CAR(reverseRatio));
    add(559, ".FRONTDOWNFORCE", CAR(frontDownforce));
    add(560, ".REARDOWNFORCE", CAR(rearDownforce));
    add(561, ".BRAKEBIAS", CAR(brakeBias));
    add(562, ".RIDEHEIGHT", CAR(rideHeight));
    add(563, ".SUSPENSIONSTIFFNESS", CAR(suspensionStiffness));
    add(564, ".SUSPENSIONTRAVEL", CAR(suspensionTravel));
    add(565, ".STEERINGTOE", CAR(steeringToe));
    add(566, ".SHOCKRATE", CAR(shockRate));
    add(567, ".FRONTTIREPRESSURE", CAR(frontTirePressure));
    add(568, ".REARTIREPRESSURE", CAR(rearTirePressure));
    add(569, ".AIDRIVE", CAR(aiDrive));
    add(570, ".ABS", CAR(abs));
    add(571, ".TRACTION", CAR(traction));
    add(572, ".BESTLINE", CAR(bestLine));
    add(573, ".DRIVER", CAR(driver));
    add(574, ".PERSONALITY", CAR(personality));
    add(575, ".SKILLSLOW", CAR(skillSlow));
    add(576, ".SKILLMEDIUM", CAR(skillMedium));
    add(577, ".SKILLFAST", CAR(skillFast));
    add(578, ".SKILLDEFAULT", CAR(skillDefault));
    add(579, ".SKILLRANGESLOW", CAR(skillRangeSlow));
    add(580, ".SKILLRANGEMEDIUM", CAR(skillRangeMedium));
    add(581, ".SKILLRANGEFAST", CAR(skillRangeFast));
    add(582, ".SKILLRANGEDEFAULT", CAR(skillRangeDefault));
    add(583, ".STARTINGPOS", CAR(startingPos));
    add(584, ".SPEECHCOLOUR", CAR(speechColour));
    add(585, ".COUNTRY", CAR(country));
    add(586, ".BODYSTYLE", CAR(bodyStyle));
    add(587, ".CABRIODOWN", CAR(cabrioDown));
    add(588, ".PASSENGER", CAR(passenger));
    add(589, ".RACENUMBER", CAR(raceNumber));
    add(590, ".STRIPEPACKAGE", CAR(stripePackage));
    add(591, ".TINYCAR", CAR(tinyCar));
    add(592, ".GLASSCAR", CAR(glassCar));
    add(593, ".TACH0RPM", CAR(tach0Rpm));
    add(594, ".TACH1000RPM", CAR(tach1000Rpm));
    add(595, ".SPEEDO0KM", CAR(speedo0Km));
    add(596, ".SPEEDO100KM", CAR(speedo100Km));
    add(597, ".READY", CAR(ready));
    add(598, ".LOADINGAMOUNT", CAR(loadingAmount));

    // The zero code marks the end for code that walks the rows. It has to be appended before
    // byCode is filled, because a push_back may move the rows and invalidate pointers to them.
    rows.push_back(SetupKey{0, kNone, nullptr});
    // Iterates by reference so that the stored pointers refer to the rows themselves. The range
    // test leaves out the end row and keeps the index within byCode.
    for (const SetupKey& k : rows)
      if (k.code > 0 && k.code <= kSetupMaxCode) byCode[k.code] = &k;
  }
};

// The table is built once, on the first call, and is never changed afterwards, so row and name
// pointers given to callers stay valid while the program runs.
const KeyTable& Keys() {
  static const KeyTable table;
  return table;
}

// One flat list for all groups of names, searched from the top without regard to case, so a name
// must be unique across groups: the pad's "UP" is 16 while the keyboard's is "SC_UP", 72. Values
// may repeat between groups. The pad buttons each have a bit of their own and can be combined. The
// null name ends the list.
const SetupSymbol kSymbols[kSetupSymbolCount + 1] = {
    {"SingleRace", 0}, {"Pursuit", 1}, {"Tournament", 2}, {"KnockOut", 3}, {"SkillsTest", 4},
    {"GameSetup_kNoComm", 0}, {"GameSetup_kSplitScreen", 1}, {"Network", 4},
    {"numCars", 9},
    {"Human", 1}, {"AI", 2}, {"Traffic", 4}, {"Cop", 8}, {"SuperCop", 16},
    {"Smackable", 128}, {"HumanCop", 65},
    {"manual", 0}, {"auto", 1}, {"Fly", 1},
    {"English", 0}, {"German", 1}, {"French", 2}, {"Spanish", 3}, {"Italian", 4},
    {"Swedish", 5}, {"British", 6},
    {"BumperCam", 0}, {"BumperCam2", 1}, {"TailCam0", 2}, {"TailCam1", 3},
    {"TailCam2", 4}, {"HeliCam0", 5}, {"HeliCam1", 6}, {"HeliCam2", 7},
    {"ShotgunCam2", 8}, {"ShotgunCam3", 9}, {"CircleCam", 10}, {"SplineCam", 11},
    {"TVCam", 12}, {"BlimpCam", 13}, {"AnimCam", 14}, {"ReverseCam1", 15},
    {"CopCam1", 17}, {"CopCam2", 18}, {"CopCam3", 19}, {"DirectorsCam", 20},
    {"LastCam", 21},
    {"UP", 16}, {"RIGHT", 32}, {"DOWN", 64}, {"LEFT", 128}, {"TRIANGLE", 4096},
    {"CIRCLE", 8192}, {"CROSS", 16384}, {"SQUARE", 32768}, {"START", 8},
    {"SELECT", 1}, {"LEFTSHIFT1", 1024}, {"LEFTSHIFT2", 256},
    {"RIGHTSHIFT1", 2048}, {"RIGHTSHIFT2", 512},
    {"SC_ESC", 1}, {"SC_1", 2}, {"SC_2", 3}, {"SC_3", 4}, {"SC_4", 5}, {"SC_5", 6},
    {"SC_6", 7}, {"SC_7", 8}, {"SC_8", 9}, {"SC_9", 10}, {"SC_0", 11},
    {"SC_MINUS", 12}, {"SC_EQUAL", 13}, {"SC_BS", 14}, {"SC_TAB", 15},
    {"SC_Q", 16}, {"SC_W", 17}, {"SC_E", 18}, {"SC_R", 19}, {"SC_T", 20},
    {"SC_Y", 21}, {"SC_U", 22}, {"SC_I", 23}, {"SC_O", 24}, {"SC_P", 25},
    {"SC_LBRACKET", 26}, {"SC_RBRACKET", 27}, {"SC_ENTER", 28}, {"SC_CTRL", 29},
    {"SC_A", 30}, {"SC_S", 31}, {"SC_D", 32}, {"SC_F", 33}, {"SC_G", 34},
    {"SC_H", 35}, {"SC_J", 36}, {"SC_K", 37}, {"SC_L", 38}, {"SC_COLON", 39},
    {"SC_QUOTE", 40}, {"SC_BQUOTE", 41}, {"SC_LSHIFT", 42}, {"SC_Z", 44},
    {"SC_X", 45}, {"SC_C", 46}, {"SC_V", 47}, {"SC_B", 48}, {"SC_N", 49},
    {"SC_M", 50}, {"SC_COMMA", 51}, {"SC_PERIOD", 52}, {"SC_QUESTION", 53},
    {"SC_RSHIFT", 54}, {"SC_PRTSRC", 55}, {"SC_ALT", 56}, {"SC_SPACE", 57},
    {"SC_CAPLOCK", 58}, {"SC_F1", 59}, {"SC_F2", 60}, {"SC_F3", 61}, {"SC_F4", 62},
    {"SC_F5", 63}, {"SC_F6", 64}, {"SC_F7", 65}, {"SC_F8", 66}, {"SC_F9", 67},
    {"SC_F10", 68}, {"SC_NUMLOCK", 69}, {"SC_SCROLLLOCK", 70}, {"SC_HOME", 71},
    {"SC_UP", 72}, {"SC_PGUP", 73}, {"SC_NPMINUS", 74}, {"SC_CENTER", 76},
    {"SC_PLUS", 78}, {"SC_END", 79}, {"SC_DOWN", 80}, {"SC_PGDN", 81},
    {"SC_INS", 82}, {"SC_DEL", 83}, {"SC_LEFT", 75}, {"SC_RIGHT", 77},
    {nullptr, 0},
};

// The marque's model codes (indexed by .TYPE).
const char* const kModelCodes[kModelCodeCount + 1] = {
    "CV10",  "CV12",  "CV14",  "CV16",  "CV18",  "CV20",  "CV22",  "CV24",
    "CV26",  "CV28",  "CV30",  "CV32",  "CV34",  "CV36",  "CV38",  "CV40",
    "CVS10", "CVS12", "CVS14", "CVS16", "CVS18", "CVS20", "CVS22", "CVS24",
    "CVS26", "CVS28", "CVT10", "CVT12", "CVT14", "CVT16", "CVT18", "CVT20",
    "CVT22", "CVT24", "CVR1",  "CVR2",  "CVR3",  "CVR4",  "CVR5",  "CVR6",
    "CVR7",  "CVR8",  "FW1",   "FW2",   "FW3",   "FW4",   "FW5",   "FW6",
    "POL1",  "POL2",  "TRF1",  "TRF2",  "BAD!",
};

}  // namespace

// The tests rely on their ascending order, as each only checks an upper limit: 313 is a String,
// 314 a CarString. The code is not validated, so zero or a negative number gives Integer and
// anything from 542 up gives CarInteger.
SetupKind GameSetup_KindOfCode(int32_t code) {
  if (code < 270) return SetupKind::Integer;
  if (code < 314) return SetupKind::String;
  if (code < 322) return SetupKind::CarString;
  if (code < 327) return SetupKind::IntList;
  if (code < 334) return SetupKind::CarIntList;
  if (code < 542) return SetupKind::Binding;
  return SetupKind::CarInteger;
}

// True for exactly the ranges that GameSetup_KindOfCode calls CarString, CarIntList and
// CarInteger; the limits in both functions have to change together. Code 322 gives false and 327
// gives true.
bool GameSetup_RecordHasCarIndex(int32_t code) {
  return (code >= 314 && code <= 321) || (code >= 327 && code <= 333) || code >= 542;
}

// The rows end with one whose code is 0 and whose name is null, so a walk must test the code
// before using the name.
const SetupKey* GameSetup_KeyTable() { return Keys().rows.data(); }

// Returns null both for a code outside the table and for an unused one inside it, such as 47.
const SetupKey* GameSetup_FindKeyByCode(int32_t code) {
  if (code <= 0 || code > kSetupMaxCode) return nullptr;
  return Keys().byCode[code];
}

// Compares full names without regard to case, including the leading dot of per-car keys: ".type"
// finds code 543, but "TYPE" finds nothing. A null or unknown name gives null.
const SetupKey* GameSetup_FindKeyByName(const char* name) {
  if (!name) return nullptr;
  for (const SetupKey* k = GameSetup_KeyTable(); k->code; ++k)
    if (strcasecmp(k->name, name) == 0) return k;
  return nullptr;
}

// Gives access to the same record the key rows point at, so a value written through either is seen
// by the other.
SetupFrontendVars& GameSetup_FrontendVars() { return g_frontendVars; }

// Variables outside the block are not covered by clearing it, so each is reset here by itself; a
// new EXT row needs its own reset in this function. Installed device functions are left alone and
// survive a repeated call.
void GameSetup_Init() {
  (void)Keys();
  GameSetup_ClearBlock();
  std::memset(InputBindings, 0, sizeof InputBindings);
  Error_SetupMode() = ERROR_MODE_BOX;
  // The frontend switch is the one that starts at 1, so FE counts as on unless the setup says
  // otherwise.
  App_FrontendSwitch() = 1;
  RaceLoop_LockSim() = 0;
  std::memset(Replay_FileName(), 0, sizeof(ReplayFileName));
  g_frontendVars = SetupFrontendVars{};
}

// Nothing is freed. The values return to their defaults and the key table stays, so lookups still
// work afterwards and a later GameSetup_Init needs no special handling.
void GameSetup_Shutdown() { GameSetup_Init(); }

const SetupSymbol* GameSetup_SymbolTable() { return kSymbols; }

// Takes a length, so the name may be a slice of a longer text without a terminator. Comparing
// lengths first stops a prefix from matching: "SC_F1" with length 5 does not match "SC_F10". An
// unknown name gives 0, the same as symbols whose value is 0, such as "manual"; a caller that must
// tell them apart has to walk GameSetup_SymbolTable.
int32_t GameSetup_SymbolValue(const char* name, size_t length) {
  for (const SetupSymbol* s = kSymbols; s->name; ++s)
    if (std::strlen(s->name) == length && strncasecmp(s->name, name, length) == 0)
      return s->value;
  return 0;
}

// Points at the live table, so functions installed later show up through a pointer obtained
// earlier.
const InputDeviceKindRow* GameSetup_DeviceKinds() { return g_deviceKinds; }

// Replaces both functions of a kind at once, so passing null for one removes what was installed
// before. A kind outside the table is ignored.
void GameSetup_SetDeviceOps(int32_t kind, DeviceReadFn read, DeviceBindFn bind) {
  if (kind < 0 || kind >= kInputDeviceKindCount) return;
  // The null device falls back to NullRead when given no reader, so its entry stays callable; for
  // other kinds a null reader is stored as it is.
  g_deviceKinds[kind].read = kind == kDeviceNull && !read ? NullRead : read;
  g_deviceKinds[kind].bind = bind;
}

// An unknown name gives the null device and not an error value. The name itself must not be null,
// since it goes straight to strcasecmp.
int32_t GameSetup_FindDeviceKind(const char* name) {
  for (int32_t i = 0; i < kInputDeviceKindCount; ++i)
    if (strcasecmp(g_deviceKinds[i].name, name) == 0) return i;
  return kDeviceNull;
}

const char* const* GameSetup_ModelCodes() { return kModelCodes; }

// Returns the position in the model list, ignoring case: "cvr1" gives 34, after 16 CV, 10 CVS and
// 8 CVT codes. Returns -1 if nothing matches, so the result must be checked before it is used as
// an index.
int32_t GameSetup_FindModelCode(const char* text) {
  // Stops at kModelCodeCount, so the array's one extra element can never be returned as a match.
  for (int32_t i = 0; i < kModelCodeCount; ++i)
    if (strcasecmp(kModelCodes[i], text) == 0) return i;
  return -1;
}
