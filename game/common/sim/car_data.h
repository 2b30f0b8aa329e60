// Where the car simulation finds its data files: a folder prefix per entry
// of the install-path table, to which a file name is appended directly.
//
// Files are read through the data paths (installation folder, then CD).  The
// program installs its install-path lookup as the source of the prefixes at
// start-up (CarData_SetPathSource); tools and tests without an install.txt
// fill a table of their own instead (CarData_SetFolder).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Install-path entries the car simulation reads.
constexpr int kCarDataSim = 3;    // ".sim" specs
constexpr int kCarDataAI = 4;     // ".ais" specs
constexpr int kCarDataAIFiles = 2;  // the AI's data files (sequential reader)
constexpr int kCarDataCars = 24;  // car models
constexpr int kCarDataLists = 42;  // the list files, among them the parts table

using CarDataPathSource = const char* (*)(int entry);

// Installs the lookup used for prefixes (null: the own table).
void CarData_SetPathSource(CarDataPathSource source);
// Sets an entry of the own table (a prefix, ending in a separator).
void CarData_SetFolder(int entry, const char* prefix);
void CarData_ClearFolders();
const char* CarData_Folder(int entry);

// Loads prefix(entry) + name whole.  False when the name is not plain
// (DataPath_PlainName) or the
// file cannot be read; with report set the failure is reported.
bool CarData_LoadFile(int entry, const std::string& name, std::vector<uint8_t>* out, bool report);
// Loads a data path whole (the prefix already applied).
bool CarData_LoadPath(const std::string& path, std::vector<uint8_t>* out, bool report);
