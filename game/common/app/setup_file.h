// Reading setup text files ("fe.txt" and the files it includes) through the
// data paths: the installation folder first, then the CD root
// (kiln/pc/datapath.h).  This is the only place the setup text reads files.
//
// Setup text comes from files and the command line, so its names must stay
// inside the data roots, whether or not the roots are set yet: absolute
// names, drive letters, ".." parts and archive entries ("archive|entry") are
// refused, and so is a file whose real path (after symbolic links) lies
// outside the root it was found in.  Before the roots are set, names are
// looked up in the current folder.
#pragma once

#include <string>

// Loads a file named relative to the data roots.  Returns false, with out
// empty, when no root holds it (the data paths' missing-file hook is told) or
// it cannot be read whole.  Refused names are reported.  resolved (optional)
// receives the file's canonical path.
bool SetupFile_Load(const std::string& name, std::string& out, std::string* resolved = nullptr);
