// Folder scan: the files matching a wildcard pattern ("scenes\*.scn") in
// both data roots, as one list of names in byte order without duplicates.
//
//   UFileFind find("saves\\*.sav");
//   char name[260];
//   while (find.GetNext(name)) ...
//
// Names are the file-name part only.  The folder part of the pattern is
// matched without regard to case like every data name; the wildcards ('*',
// '?') match without regard to case too.  A pattern that is absolute or has a
// ".." part matches nothing.
#pragma once

#include <string>

#include "kiln/cmn/heap_alloc.h"

class UFileFind {
 public:
  explicit UFileFind(const char* pattern);
  virtual ~UFileFind();
  UFileFind(const UFileFind&) = delete;
  UFileFind& operator=(const UFileFind&) = delete;

  // Copies the next name (at most 259 characters and a NUL) into text; false
  // when every name was given.
  bool GetNext(char* text);
  bool GetNext(std::string* text);

  size_t Count() const { return names_.size(); }

 private:
  void AddMatches(const std::string& pattern);

  // The names and the set's nodes live in the memory layer's cells.
  USet<UString> names_;
  bool started_ = false;
  USet<UString>::const_iterator current_;
};
