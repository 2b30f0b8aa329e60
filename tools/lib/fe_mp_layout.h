// The multiplayer screens' sample pages and the templates of the boxes they
// use (a list input box, the chat input and display boxes):
//
//   protocol.lay      (ID_NONE)                 the ways to play: online,
//                                               local network, direct
//                                               address, modem
//   serverlist.lay    (ID_COMMSSERVERSCREEN)    the lobby's servers, ENTER
//   webgames.lay      (ID_COMMSWEBGAMESSCREEN)  a server's games, JOIN,
//                                               CREATE, REFRESH, the lobby's
//                                               players and chat
//   langames.lay      (ID_COMMSLANGAMESSCREEN)  the local network's games
//   peertopeerip.lay  (ID_PEERTOPEERIP)         the address list, CONNECT,
//                                               the game's name, CREATE
//   modem.lay         (ID_COMMSMODEMSCREEN)     modems, numbers, DIAL, CREATE
//   creategame.lay    (ID_COMMSCREATESCREEN)    the host's lobby: car,
//                                               colour, track, laps,
//                                               direction, players, chat,
//                                               EJECTPLAYER, PLAYGAME
//   joingame.lay      (ID_COMMSJOINSCREEN)      a joined lobby: car, colour,
//                                               the host's choices
//                                               ("Comms.Data"), players,
//                                               chat, READY
//
// Buttons, lists, watches and iterators are the common controls
// (fe_controls.h); the texts and input boxes are the main menu's
// (fe_menus.h).  Control names are the ones the command screens enable,
// disable and read.
#pragma once

#include <string>
#include <vector>

#include "tools/lib/fe_layout_writer.h"

namespace tools {

// Where the lobby pages' controls stand (screen pixels): a first column of
// choices at x 40 from y 60, one every 30 pixels; the players' list and the
// chat at x 340.
constexpr int32_t kFEMpLeftX = 40, kFEMpRightX = 340, kFEMpTopY = 60, kFEMpStep = 30;

std::vector<FeSampleTemplate> FEMpLayout_Templates();
std::vector<FeSampleLayout> FEMpLayout_Layouts();
// Writes the templates into <dir>/fe/templates and the layouts into
// <dir>/fe/layouts; false, reported, when a file cannot be written.
bool FEMpLayout_WriteSampleFiles(const std::string& dir);

}  // namespace tools
