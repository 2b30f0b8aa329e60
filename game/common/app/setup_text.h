// Setup text: "fe.txt", the files it includes and the command-line words
// turned into a setup record stream, and a stream written back as text
// ("fe_out.txt").
//
// A line "KEY = value" sets a key; "CAR[first to last].KEY = value" sets a
// per-car key for a range of cars; "@name" reads "name.txt" in place and
// "IMPORT = file" reads a file; "#" starts a comment (files only).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "game/common/app/setup_stream.h"

// Text limits: key names and values 63 characters, list values and values
// of the car form 2047, string values 15 (REPLAY_FILENAME, a file name, is
// read up to 255 so that a name too long for a file name is refused whole,
// never cut to another file's name), include names 48.
constexpr size_t kSetupNameMax = 63;
constexpr size_t kSetupFileNameMax = 255;
constexpr size_t kSetupListMax = 2047;
constexpr size_t kSetupStringMax = 15;
constexpr size_t kSetupIncludeMax = 48;
// Includes nest at most this deep, and one build reads at most
// kSetupMaxFiles files in all.
constexpr int kSetupMaxIncludeDepth = 16;
constexpr int kSetupMaxFiles = 256;

// A new stream from "fe.txt" and then the command-line words (word 0 is the
// program name), ended by a word 0.
FEDataStream GameSetup_BuildStream(int argc, const char* const* argv);
// Appends the records of a setup text file (read through the data roots).
void GameSetup_ParseFile(const std::string& name, SetupStreamWriter& out);
// Appends the records of the command-line words, each read as a line of a
// set-up file; a word without '=' that names no include ('@') goes on the
// line of the word before it (the command line was split at its blanks).
void GameSetup_ParseArgs(int argc, const char* const* argv, SetupStreamWriter& out);

// A setup value as a number: decimal, "0x" hexadecimal, "-" negative,
// comma-packed groups (a,b = a * 65536 + b; a,b,c,d = a<<20 | b<<16 | c<<8 | d)
// or a symbol name.  Arithmetic wraps at 32 bits.
int32_t GameSetup_ParseNumber(std::string_view text);
// Copies characters from the cursor, leaving out blanks, tabs and carriage
// returns, up to the delimiter (stepped past) or the end; at most maximum
// characters are kept, the rest up to the delimiter is dropped.  Returns the
// number of characters kept.
size_t GameSetup_ReadToken(std::string_view& cursor, char delimiter, size_t maximum,
                           std::string& out);

// Removes every record that a later record with the same code (and car)
// overrides; the records left keep their order.
void GameSetup_RemoveDuplicates(FEDataStream& stream);

// Appends the text line of one record (which must have passed
// GameSetup_RecordSize) to out.
void GameSetup_FormatRecord(const uint32_t* record, std::string& out);
// The text of every record of a stream, in order.
std::string GameSetup_FormatStream(const FEDataStream& stream);
// Writes the stream's text, followed by one NUL byte, to path (by default
// "fe_out.txt" in the current folder) through the one save path
// (kiln/pc/save_file.h).  False when it cannot be saved: a warning, the race
// goes on.
bool GameSetup_WriteText(const FEDataStream& stream, const std::string& path = "fe_out.txt");
