// Reading setup text files ("fe.txt" and the files it includes) from the
// data roots: the installation folder first, then the second data root.
//
// STAND-IN: this narrow reader stands in for the data-path file API
// (DataPath_OpenFile / FILE_load) until the threaded file system and the
// data roots are built; it is the only place the setup text reads files.
#pragma once

#include <string>
#include <vector>

// The folders names are looked up in, in order.  Default: the current folder.
void SetupFile_SetRoots(const std::vector<std::string>& roots);
const std::vector<std::string>& SetupFile_Roots();

// Loads a file named relative to the data roots.  Returns false, with out
// empty, when no root holds it.  Names that are absolute, carry a drive
// letter or a ".." part, or that resolve outside their root, are refused
// with an error.  resolved (optional) receives the file's canonical path.
bool SetupFile_Load(const std::string& name, std::string& out, std::string* resolved = nullptr);
