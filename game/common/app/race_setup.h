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
// record is refused or malformed.
bool GameSetup_ApplyPeerRecord(const uint32_t* record, size_t avail);
