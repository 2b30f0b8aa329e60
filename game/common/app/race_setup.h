// Race set-up completion: turns the record stream of one race into the
// final game-setup block (clean block, sky defaults, controls started,
// duplicates removed, "fe_out.txt" written, records applied, the network
// car numbering and starting places, the user name, the audio settings made
// consistent with the audio that runs, the fixed interface bindings).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "game/common/app/setup_stream.h"

// Network set-up passes are repeated at most this often while players join
// or leave.
constexpr int kNetSetupMaxPasses = 8;

// The stream is changed (duplicates removed) and stays the caller's.
void GameSetup_SetUpRace(FEDataStream& stream, const std::string& feOutPath = "fe_out.txt");
// The network part alone (FEGAME_TYPE 3 with a session in a game).  Returns
// the number of passes made.
int32_t GameSetup_NetworkSetUp(const FEDataStream& stream);
// Applies a record received from a peer: the machine's own settings
// (DEBUGMODE, LOCKSIM) are not taken from another machine.  False when the
// record is refused or malformed.  Called on the thread that owns the
// set-up block (NetSession::ApplyPeerRecords), never a receive thread.
bool GameSetup_ApplyPeerRecord(const uint32_t* record, size_t avail);

// Race types the race knows: 0 race, 1 pursuit, 2 tournament, 3 knockout,
// 4 skills test.
constexpr int32_t kRaceTypeCount = 5;
// Laps a race may have.
constexpr int32_t kMaxLaps = 999;
// Class bits a set-up car may carry (Human, AI, Traffic, Cop, SuperCop,
// HumanCop, Smackable).
constexpr int32_t kCarClassBits = 1 | 2 | 4 | 8 | 16 | 64 | 128;

// COMM_MODE: 0 one player at this machine, 1 split screen, above 1 a
// network race (the frontend writes 4).
constexpr int32_t kCommModeMax = 4;

// Checks the set-up values that select or index before a race starts:
// TRACK_NAME given, RACE_TYPE 0..4, NUM_LAPS 1..kMaxLaps, NUMCARS at least 1,
// COMM_MODE 0..kCommModeMax, each set-up car's
// .CLASS made of known bits and not a prop that races, and the racers'
// .STARTINGPOS places 0 .. racers - 1, each used once.  False with a message
// for the first value that fails.
bool GameSetup_CheckRace();
