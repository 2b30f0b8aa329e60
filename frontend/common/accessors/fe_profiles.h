// Player profiles: one ".sav" file per player in the save folder, named by
// the base name (the driver-picture digit and the player's name, or
// "XXDefXX" for the default profile), made of the save modules' sections
// and the accessor section (fe_savemodules.h); "player.lst" names the
// profile loaded last.  Every name that becomes a path is checked first
// (FEProfiles_NameIsSafe), and every file is written to a temporary name
// and renamed over the old one.  A profile that cannot be loaded changes
// nothing, and its bytes are never saved over: its file is renamed aside
// ("<base>.sav.bad") and the player told.
// A profile a copy of the game loaded is that copy's until it loads
// another, deletes it or ends: it holds a lock on "<base>.lock" in the save
// folder (flock), so that another copy sharing the folder neither loads it,
// nor saves over it, nor deletes it.  The lock ends with the copy, a crash
// too (the file left behind holds nothing).  The default profile is every
// copy's template and is never held.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

constexpr const char* kFEDefaultProfile = "XXDefXX";
// The largest profile written or read.
constexpr size_t kFEProfileMaxBytes = 400000;
// The longest base name "player.lst" may hold and the user list keeps.
constexpr size_t kFEProfileMaxNameLength = 100;

// Where the files live: profiles and "player.lst" in saveFolder, the
// default HUD files in listFolder.  Empty: install entries 48 and 42.
// Forgets the profiles refused so far.
struct FEProfileFolders {
  std::string saveFolder;
  std::string listFolder;
};
void FEProfiles_SetFolders(const FEProfileFolders& folders);

// A name usable as part of a file name: 1..100 bytes, no "/" or "\\", no
// "..", no leading ".", no control byte (below 32, or 127).  A base name
// passes when it and the player's name in it (all after the digit) do, as
// both make paths; every entry refuses other names (a warning).
bool FEProfiles_NameIsSafe(const std::string& name);

// The profile's bytes for the present state: each module's name, NUL and
// payload in saving order, then "accessor", NUL and the accessor section.
// False (reported) when a saver fails or the bytes pass kFEProfileMaxBytes.
bool FEProfiles_Build(std::vector<uint8_t>* out);
// Reads a profile's bytes section by section, dispatched on the name, and
// applies them only when every section read whole and every section the
// writer writes (each module's and the accessor section) is there; then
// in the file's order.  Otherwise (a section unknown, cut short or refused,
// one missing, empty bytes) nothing is applied and the answer is false,
// with a warning.
bool FEProfiles_Apply(const uint8_t* data, size_t size);

// Saves "<number><name>.sav" (the name alone for -1).  No file is written
// when anything fails, nor over a profile refused this run that still lies
// under that name, nor over one another copy of the game holds.
bool FEProfiles_Save(const std::string& name, int32_t number);
bool FEProfiles_SaveDefault();
// Saves the present player's profile now (FEProfiles_Save with the
// player's name and driver index), so that a change the player made (a car
// bought or sold, a set-up stored, the options page left) is on disk
// without waiting for the frontend to end.  Nothing while no player is
// named; false when nothing was written.
bool FEProfiles_SavePresent();
// Loads "<base>.sav", sets the player's name (PlayerInfo_SetName) from it
// and names it in "player.lst"; then the marked cars go back on the market,
// the user list and the track lists are rebuilt and the display gamma is
// sent again.  The player's driver index is the one the profile holds.
// A missing file answers false.  A profile another copy of the game holds
// is not read: false, with a warning and a notice for the player
// (FEProfiles_TakeRefusal).  Loaded, the profile is this copy's (the one it
// held before no longer).  A file that is refused (too large or
// damaged: FEProfiles_Apply) changes nothing, is renamed to the first free
// "<base>.sav.bad", "<base>.sav.bad1" .. "<base>.sav.bad9" (left in place
// when none is free) and answers false, with a warning and a notice for
// the player (FEProfiles_TakeRefusal); one that cannot be read stays and
// is not saved over.
// With check set, when a profile "<d><base>" exists for a digit d (or base
// is empty) and the present player is neither unnamed nor the default, the
// present profile is saved first.
bool FEProfiles_Load(const std::string& base, bool check);
// A new profile from the default one: refused when the name exists; the
// network name becomes the name, the default HUD files are copied for the
// player (a template that cannot be read is a warning: the player's file
// starts as the shared copy, or is not made when that cannot be read
// either), the data areas pull from the game (whatever came before); the
// driver index becomes the number; saved and loaded back.
bool FEProfiles_Create(const std::string& name, int32_t number);
// The notice for the player about the last profile refused (its file name,
// why, and the name its bytes are kept under); empty when none.  Taking it
// clears it.
std::string FEProfiles_TakeRefusal();
// True when "<d><name>.sav" exists for a digit d, or the name is empty.
bool FEProfiles_NameExists(const std::string& name);
// Deletes the profile file and the player's two HUD files; false when the
// profile is missing, another copy of the game holds it, or a deletion fails.  The loaded profile deleted, no
// player is loaded after (the player's name is empty, so nothing saves it
// again); "player.lst" naming it is removed.
bool FEProfiles_Delete(const std::string& base);
// The base name in "player.lst"; none when it is missing, longer than
// kFEProfileMaxNameLength or not a safe name.
std::optional<std::string> FEProfiles_GetLastName();
// The base names of the profiles in the save folder without "XXDefXX",
// sorted by their bytes after the leading digit (then by the whole name).
std::vector<std::string> FEProfiles_ListUserNames();
// The replays in the save folder that can be played: each ".rpl" file whose
// whole name is a plain file name (DataPath_PlainName: at most 63
// characters), named without the part from its last ".", sorted by bytes.
std::vector<std::string> FEProfiles_ListReplays();

// The profile this copy holds (the one it loaded last, kept over its races
// and the menus' runs); none after the default profile, a deletion, or
// before any load.
std::optional<std::string> FEProfiles_HeldName();
// True when another running copy of the game holds the profile.
bool FEProfiles_InUseElsewhere(const std::string& base);
// Lets go of the profile held (the program's end, or the start of another
// run in one process): its lock file is removed.
void FEProfiles_ReleaseHeld();

// Fills "UserList.UserList" with FEProfiles_ListUserNames and selects the
// one this copy holds, else the one "player.lst" names; nothing without the
// accessor.
void FEProfiles_RebuildUserList();
