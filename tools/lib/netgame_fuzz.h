// Fuzz targets of the network game: the session's receive dispatch, the
// race receive path of a seated, racing session (frames, finishes, set-up,
// barrier, car states, data transfers, voice), the connect texts (connect record, text 2 split, address texts), the game
// server's data table and the list messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

int NETGAME_fuzzdispatch(const uint8_t* data, size_t size);
std::vector<std::vector<uint8_t>> NETGAME_dispatchseeds();
int NETGAME_fuzzrace(const uint8_t* data, size_t size);
std::vector<std::vector<uint8_t>> NETGAME_raceseeds();
int NETGAME_fuzzconnecttexts(const uint8_t* data, size_t size);
std::vector<std::vector<uint8_t>> NETGAME_connecttextseeds();
int NETGAME_fuzzserverdata(const uint8_t* data, size_t size);
std::vector<std::vector<uint8_t>> NETGAME_serverdataseeds();
int NETGAME_fuzzlists(const uint8_t* data, size_t size);
std::vector<std::vector<uint8_t>> NETGAME_listseeds();
