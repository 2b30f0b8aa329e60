// The game-setup block: every race setting the race reads, filled by applying
// setup records (setup_stream.h).  It is also the head of every replay file,
// so its byte layout is a file layout: 32-bit little-endian integers and
// NUL-terminated texts at the offsets asserted below, 15908 bytes in all.
// Write it to a file with GameSetup_WriteBlock, never by copying the struct.
#pragma once

#include <cstddef>
#include <cstdint>

class ByteReader;
class ByteWriter;

constexpr int kGameSetupNumCars = 9;

// One car's set-up (1408 bytes).
struct GameSetupCar {
  int32_t type;              // .TYPE (model number)
  int32_t reserved4;
  int32_t carClass;          // .CLASS kind bits (Human 1, AI 2, Traffic 4, ...)
  int32_t transmission;      // .TRANSMISSION (manual 0, auto 1)
  int32_t colour;
  int32_t rampS, rampG, rampB;
  int32_t traction, abs;
  int32_t partIndex[20];
  int32_t partDamage[20];
  int32_t damageZones[10];
  int32_t finalRatio;
  int32_t reverseRatio;
  int32_t reserved248;
  int32_t gearRatio[6];      // .FIRSTRATIO to .SIXTHRATIO
  int32_t frontDownforce, rearDownforce, brakeBias, rideHeight, suspensionTravel;
  int32_t steeringToe;
  int32_t reserved300;
  int32_t suspensionStiffness;
  int32_t shockRate;
  int32_t reserved312;
  int32_t frontTirePressure, rearTirePressure;
  int32_t aiDrive, bestLine, personality, driver;
  int32_t skillSlow, skillMedium, skillFast, skillDefault;
  int32_t skillRangeSlow, skillRangeMedium, skillRangeFast, skillRangeDefault;
  int32_t startingPos;
  int32_t reserved376;
  char driverName[68];
  char license[64];
  int32_t speechColour, country;
  int32_t camera[4];
  int32_t colorConfig[4];
  char fileName[64];
  char specName[64];
  char aiSpecName[64];
  char soundName[64];
  int32_t bodyStyle;
  int32_t geomConfig[120];
  int32_t cabrioDown;
  int32_t raceNumber, stripePackage, tinyCar, glassCar;
  int32_t passenger;
  int32_t tach0Rpm, tach1000Rpm, speedo0Km, speedo100Km;
  char feMultiplayerCarName[64];
  int32_t feMultiplayerCarId;
  int32_t ready;
  int32_t loadingAmount;     // loading progress of a network player
};

// The race-wide part (3236 bytes) and the nine cars.
struct GameSetupBlock {
  int32_t feGameType;        // 3 = network race
  int32_t raceType;
  int32_t numLaps;
  int32_t skill;
  int32_t rally, heavy, derby;
  int32_t commMode;          // GameSetup_kNoComm 0, GameSetup_kSplitScreen 1, network 4
  int32_t commsPositional;
  int32_t noCollision;
  int32_t aiReserved40;      // no key; read by the AI
  int32_t cops;
  int32_t trafficDensity;
  int32_t localCar;
  int32_t catchupLogic;
  int32_t replay;            // replay mode of the race
  int32_t replayExitRequest; // no key
  int32_t mirror, reverse, measurement, sgge;
  int32_t noIntroMovies;
  int32_t noLoadingScreen;
  char trackName[64];
  char fePlayerFilename[16];
  int32_t linearTrack;
  int32_t trackRecords[8];
  int32_t lapRecords[8];
  char trackRecordsName[8][32];
  char trackRecordsCar[8][32];
  int32_t tournamentRacePoints[8];
  int32_t tournamentTotalPoints[8];
  int32_t tournamentSafeDrivingBonus;
  int32_t tournRacePrizeMoney[8];
  int32_t tournRaceSafeBonus;
  int32_t tournPlayerEarnings[8];
  int32_t tournBonusPrizeMoney[8];
  int32_t tournRaceIndex;
  int32_t tournamentRaceWinnings[10];
  int32_t tournamentRaceSafeBonuses[10];
  int32_t tournamentNumRacesCompleted;
  int32_t tournamentLastRace, tournamentEndOfEra, tournamentEra, tournamentRally;
  int32_t tournamentTotalTime[8];
  int32_t reserved1056;
  int32_t factoryDriverPassId[3];
  int32_t factoryDriverFailId[3];
  int32_t factoryDriverTimeLimit, factoryDriverDamageLimit;
  int32_t factoryDriverConeLimit, factoryDriverConePenalty;
  int32_t hudReserved1100;   // no key; read by the HUD
  int32_t factoryDriverCharacter, factoryDriverMinRank;
  int32_t speechNumLocations;
  char speechLocationName[20][16];
  int32_t speechStartSlice[20];
  int32_t speechEndSlice[20];
  int32_t weather, fog, damage, time;
  int32_t randSeed;
  char driver[16];           // rendering-driver name
  int32_t width, height, depth;
  int32_t window, renderDevice, randomPlaylist;
  int32_t hostGame;
  char joinGame[32];
  char userName[32];
  int32_t voiceOverNet;
  // Per-controller arrays, controllers 0..7; keys name entries 0 and 1.
  int32_t configP[8];
  int32_t deadSpot[8];
  int32_t steeringRange[8];
  int32_t iiMaxRange[8];
  int32_t iMaxRange[8];
  int32_t j1Min[8];
  int32_t j1Max[8];
  int32_t j2Min[8];
  int32_t j2Max[8];
  int32_t ffTotalVolume[8];
  int32_t ffRoadVolume[8];
  int32_t ffEngineVolume[8];
  int32_t ffCollisionVolume[8];
  int32_t ffRoadGripVolume[8];
  int32_t reserved2176[3];
  int32_t dispatchSpeech, reverseCall, languageSpeech;
  int32_t sceneNumber;
  int32_t language;
  int32_t reserved2208[2];
  int32_t viewDistance;
  int32_t audioOff, audioQuality, audio3d;   // audioQuality 3 = off
  int32_t musicLevel, sfxLevel, engineLevel, speechLevel, ambientLevel;
  int32_t reserved2252;
  int32_t numPlaylistSongs;
  int32_t playlist[40];
  int32_t widescreen, carChrome, specular, carDetail, specialFx;
  int32_t adjustableViewDistance, tripleBuffer, headlights, lensFlare;
  int32_t gammaCorrection, mipmapping, textureDetail, texturedDamage;
  int32_t shadowMapping, detailedShadows, reflections, skyRendering, drawSync, noMip;
  int32_t skyRed, skyGreen, skyBlue, skyOff;
  int32_t screenLayout, speedometer, speedUnits, hudTachometer, damageDisplay;
  int32_t map, mapScale, opponentList, splitTimes, displayColors, driverSnapshot;
  int32_t translucency, rearViewMirror, recordTime, gear, speedoStyleKmh;
  int32_t speedoStyleMph, needleStyle, needlePivot, tachStyle, tachStartAngle;
  int32_t tachDegreesPerUnit, tachTotalUnits, speedoStartAngle;
  int32_t speedoDegreesPerUnit, speedoTotalUnits;
  // No key: the cheat panel's tournament-, era- and level-finished flags,
  // read by the result folding (a race the panel finished is no win).
  uint8_t cheatTournamentFinished, cheatEraFinished, cheatLevelFinished, cheatReserved2619;
  int32_t cheat;
  int32_t mission;
  int32_t hudReserved2628;   // no key; read by the HUD and the result folding
  int32_t taverlin;          // online update check switch
  int32_t raceQuitMark;      // no key; first byte = the race-quit mark
  int32_t feSfxEnabled, feBigOvalEnabled, feMoviesEnabled, feDebugPrintsEnabled;
  int32_t feHeaderTextEnabled, feZBufferClearEnabled, feTransitionsEnabled;
  int32_t feFadesEnabled, feAlphaEnabled, feLowEndCard, feNoUselessArt;
  int32_t sessionArea[134];  // no key; the race session keeps entries 2 and 3
  int32_t numSmackables, numCars, numPlayerRaceCars, numOpponentRaceCars;
  GameSetupCar cars[kGameSetupNumCars];
};

// GameSetup_kNoComm / GameSetup_kSplitScreen / network values of commMode.
constexpr int32_t GameSetup_kNoComm = 0;
constexpr int32_t GameSetup_kSplitScreen = 1;
constexpr int32_t GameSetup_kNetwork = 4;

constexpr size_t kGameSetupCarSize = 1408;
constexpr size_t kGameSetupRaceSize = 3236;
constexpr size_t kGameSetupBlockSize = 15908;

// The one block of the program.
extern GameSetupBlock gGameSetup;

// Clears the block to zeros.
void GameSetup_ClearBlock();
// Writes the block as its 15908 file bytes / reads them back (texts as bytes,
// every other word as a little-endian integer).  Read fails on a short input.
void GameSetup_WriteBlock(const GameSetupBlock& block, ByteWriter& out);
bool GameSetup_ReadBlock(ByteReader& in, GameSetupBlock& block);
// Puts a NUL into the last byte of every text field (a block read from a
// file may hold texts without one).
void GameSetup_TerminateTexts(GameSetupBlock& block);

// ---- layout checks ----
#define GS_AT(field, off) static_assert(offsetof(GameSetupBlock, field) == (off), #field)
#define GC_AT(field, off) static_assert(offsetof(GameSetupCar, field) == (off), #field)
static_assert(sizeof(GameSetupCar) == kGameSetupCarSize);
static_assert(sizeof(GameSetupBlock) == kGameSetupBlockSize);
GS_AT(feGameType, 0); GS_AT(raceType, 4); GS_AT(numLaps, 8); GS_AT(skill, 12);
GS_AT(rally, 16); GS_AT(heavy, 20); GS_AT(derby, 24); GS_AT(commMode, 28);
GS_AT(commsPositional, 32); GS_AT(noCollision, 36); GS_AT(aiReserved40, 40);
GS_AT(cops, 44); GS_AT(trafficDensity, 48); GS_AT(localCar, 52);
GS_AT(catchupLogic, 56); GS_AT(replay, 60); GS_AT(replayExitRequest, 64);
GS_AT(mirror, 68); GS_AT(reverse, 72); GS_AT(measurement, 76); GS_AT(sgge, 80);
GS_AT(noIntroMovies, 84); GS_AT(noLoadingScreen, 88); GS_AT(trackName, 92);
GS_AT(fePlayerFilename, 156); GS_AT(linearTrack, 172); GS_AT(trackRecords, 176);
GS_AT(lapRecords, 208); GS_AT(trackRecordsName, 240); GS_AT(trackRecordsCar, 496);
GS_AT(tournamentRacePoints, 752); GS_AT(tournamentTotalPoints, 784);
GS_AT(tournamentSafeDrivingBonus, 816); GS_AT(tournRacePrizeMoney, 820);
GS_AT(tournRaceSafeBonus, 852); GS_AT(tournPlayerEarnings, 856);
GS_AT(tournBonusPrizeMoney, 888); GS_AT(tournRaceIndex, 920);
GS_AT(tournamentRaceWinnings, 924); GS_AT(tournamentRaceSafeBonuses, 964);
GS_AT(tournamentNumRacesCompleted, 1004); GS_AT(tournamentLastRace, 1008);
GS_AT(tournamentEndOfEra, 1012); GS_AT(tournamentEra, 1016);
GS_AT(tournamentRally, 1020); GS_AT(tournamentTotalTime, 1024);
GS_AT(reserved1056, 1056); GS_AT(factoryDriverPassId, 1060);
GS_AT(factoryDriverFailId, 1072); GS_AT(factoryDriverTimeLimit, 1084);
GS_AT(factoryDriverDamageLimit, 1088); GS_AT(factoryDriverConeLimit, 1092);
GS_AT(factoryDriverConePenalty, 1096); GS_AT(hudReserved1100, 1100);
GS_AT(factoryDriverCharacter, 1104); GS_AT(factoryDriverMinRank, 1108);
GS_AT(speechNumLocations, 1112); GS_AT(speechLocationName, 1116);
GS_AT(speechStartSlice, 1436); GS_AT(speechEndSlice, 1516); GS_AT(weather, 1596);
GS_AT(fog, 1600); GS_AT(damage, 1604); GS_AT(time, 1608); GS_AT(randSeed, 1612);
GS_AT(driver, 1616); GS_AT(width, 1632); GS_AT(height, 1636); GS_AT(depth, 1640);
GS_AT(window, 1644); GS_AT(renderDevice, 1648); GS_AT(randomPlaylist, 1652);
GS_AT(hostGame, 1656); GS_AT(joinGame, 1660); GS_AT(userName, 1692);
GS_AT(voiceOverNet, 1724); GS_AT(configP, 1728); GS_AT(deadSpot, 1760);
GS_AT(steeringRange, 1792); GS_AT(iiMaxRange, 1824); GS_AT(iMaxRange, 1856);
GS_AT(j1Min, 1888); GS_AT(j1Max, 1920); GS_AT(j2Min, 1952); GS_AT(j2Max, 1984);
GS_AT(ffTotalVolume, 2016); GS_AT(ffRoadVolume, 2048); GS_AT(ffEngineVolume, 2080);
GS_AT(ffCollisionVolume, 2112); GS_AT(ffRoadGripVolume, 2144);
GS_AT(reserved2176, 2176); GS_AT(dispatchSpeech, 2188); GS_AT(reverseCall, 2192);
GS_AT(languageSpeech, 2196); GS_AT(sceneNumber, 2200); GS_AT(language, 2204);
GS_AT(reserved2208, 2208); GS_AT(viewDistance, 2216); GS_AT(audioOff, 2220);
GS_AT(audioQuality, 2224); GS_AT(audio3d, 2228); GS_AT(musicLevel, 2232);
GS_AT(sfxLevel, 2236); GS_AT(engineLevel, 2240); GS_AT(speechLevel, 2244);
GS_AT(ambientLevel, 2248); GS_AT(reserved2252, 2252); GS_AT(numPlaylistSongs, 2256);
GS_AT(playlist, 2260); GS_AT(widescreen, 2420); GS_AT(noMip, 2492);
GS_AT(skyRed, 2496); GS_AT(skyGreen, 2500); GS_AT(skyBlue, 2504); GS_AT(skyOff, 2508);
GS_AT(screenLayout, 2512); GS_AT(speedoTotalUnits, 2612);
GS_AT(cheatTournamentFinished, 2616); GS_AT(cheat, 2620); GS_AT(mission, 2624);
GS_AT(hudReserved2628, 2628); GS_AT(taverlin, 2632); GS_AT(raceQuitMark, 2636);
GS_AT(feSfxEnabled, 2640); GS_AT(feNoUselessArt, 2680); GS_AT(sessionArea, 2684);
GS_AT(numSmackables, 3220); GS_AT(numCars, 3224); GS_AT(numPlayerRaceCars, 3228);
GS_AT(numOpponentRaceCars, 3232); GS_AT(cars, kGameSetupRaceSize);
GC_AT(type, 0); GC_AT(reserved4, 4); GC_AT(carClass, 8); GC_AT(transmission, 12);
GC_AT(colour, 16); GC_AT(rampS, 20); GC_AT(rampG, 24); GC_AT(rampB, 28);
GC_AT(traction, 32); GC_AT(abs, 36); GC_AT(partIndex, 40); GC_AT(partDamage, 120);
GC_AT(damageZones, 200); GC_AT(finalRatio, 240); GC_AT(reverseRatio, 244);
GC_AT(reserved248, 248); GC_AT(gearRatio, 252); GC_AT(frontDownforce, 276);
GC_AT(rearDownforce, 280); GC_AT(brakeBias, 284); GC_AT(rideHeight, 288);
GC_AT(suspensionTravel, 292); GC_AT(steeringToe, 296); GC_AT(reserved300, 300);
GC_AT(suspensionStiffness, 304); GC_AT(shockRate, 308); GC_AT(reserved312, 312);
GC_AT(frontTirePressure, 316); GC_AT(rearTirePressure, 320); GC_AT(aiDrive, 324);
GC_AT(bestLine, 328); GC_AT(personality, 332); GC_AT(driver, 336);
GC_AT(skillSlow, 340); GC_AT(skillRangeDefault, 368); GC_AT(startingPos, 372);
GC_AT(reserved376, 376); GC_AT(driverName, 380); GC_AT(license, 448);
GC_AT(speechColour, 512); GC_AT(country, 516); GC_AT(camera, 520);
GC_AT(colorConfig, 536); GC_AT(fileName, 552); GC_AT(specName, 616);
GC_AT(aiSpecName, 680); GC_AT(soundName, 744); GC_AT(bodyStyle, 808);
GC_AT(geomConfig, 812); GC_AT(cabrioDown, 1292); GC_AT(raceNumber, 1296);
GC_AT(stripePackage, 1300); GC_AT(tinyCar, 1304); GC_AT(glassCar, 1308);
GC_AT(passenger, 1312); GC_AT(tach0Rpm, 1316); GC_AT(tach1000Rpm, 1320);
GC_AT(speedo0Km, 1324); GC_AT(speedo100Km, 1328); GC_AT(feMultiplayerCarName, 1332);
GC_AT(feMultiplayerCarId, 1396); GC_AT(ready, 1400); GC_AT(loadingAmount, 1404);
#undef GS_AT
#undef GC_AT

// Fills USERNAME, when it is empty, with the account's name (at most 31
// characters), or "Unknown" when the system has none.
void GameSetup_FillUserName();

// The float whose single-precision bit pattern is the set-up word, as
// ".PARTDAMAGE" and ".DAMAGEZONES" carry part wear and zone damage; a pattern
// that is not a finite number reads as 0.
float GameSetup_WordAsFloat(int32_t word);
