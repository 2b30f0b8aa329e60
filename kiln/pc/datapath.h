// Data paths: the game's data files are looked up in the installation folder
// first and on the CD second.
//
// Every reading operation resolves its name against the two roots, tells the
// missing-file hook (code -2) about a file found in neither, and then runs the
// file API's operation on the resolved name.  Saving, deleting and changing
// attributes use the installation folder only.
//
// Names are relative to the roots: once the roots are set, a name that is
// absolute (a leading '/' or '\', or a drive letter) or that has a ".." part
// is refused by every operation, since names reach here from setup text,
// typed profile names and the network.  Saves, deletes and other writes
// refuse such names always; before the roots are set, reading operations use
// the name as given (start-up files such as "install.txt").  For archive entry names ("archive|entry") the archive part is
// checked.
//
// The CD root is found at DataPaths_Init: the environment variable
// "CORVANE_CD_ROOT" when set (empty means no CD), else the first iso9660 or
// udf mount that holds a file of the program's own name; none is fine.
#pragma once

struct ShapeBank;

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "kiln/cmn/debug.h"

constexpr int32_t DATAPATH_MISSING = -2;

// Sets the roots: the installation folder is the current folder ("").
void DataPaths_Init();
// The mount table the CD search of DataPaths_Init reads (lines "device
// mount-point type ...", blanks in the mount point as \040); null or ""
// puts back "/proc/mounts".  For tests.
void DataPaths_SetMountsFile(const char* path);
// Sets the roots as given (each "" or a folder ending in a separator); for
// tools and tests.
void DataPaths_SetRoots(const char* installroot, const char* cdroot);
// Forgets the roots: names are used as given again.
void DataPaths_Shutdown();
bool DataPaths_RootsSet();
const char* DataPath_InstallRoot();

// The missing-file hook (DataPath_SetMissingFileHook): kiln/cmn/debug.h.

// True for a non-empty relative name without ".." parts.
bool DataPath_NameSafe(const char* name);
// True for a plain file name, the form a name that comes from set-up text,
// a data file or the network must have before it is joined to a folder:
// letters, digits, '_', '-', '.'; no leading '.', no "..", no separators;
// at most 63 characters.
bool DataPath_PlainName(const char* name);

// Reading operations with the CD fallback.
void* DataPath_LoadFile(const char* name, uint32_t memflags);
void* DataPath_LoadFileQuiet(const char* name, uint32_t memflags);
// A shape bank through SHAPE_loadfile (".fsh" appended as it does); null
// when it is missing (a warning: callers draw without it) or refused.
ShapeBank* DataPath_LoadShapeFile(const char* name, uint32_t memflags);
void* DataPath_LoadPackedFile(const char* name, uint32_t memflags);
int64_t DataPath_LoadFileAt(const char* name, void* buffer, int64_t maximum);
// Quiet whole-file load into a byte vector (sets the file system up with its
// defaults when nothing has).  False, with the vector empty, when the file is
// missing or cannot be read whole.
bool DataPath_LoadBytes(const char* name, std::vector<uint8_t>* out);
int32_t DataPath_FileExists(const char* name);
int64_t DataPath_FileSize(const char* name);
int64_t DataPath_FileSizeQuiet(const char* name);
void* DataPath_LoadBigHeader(const char* name, uint32_t memflags);
void* DataPath_LoadBigHeaderQuiet(const char* name, uint32_t memflags);
int32_t DataPath_OpenFile(const char* name, int32_t mode, int32_t priority, int32_t* file);
// Reading modes ("r", "rb") resolve through both roots; modes that write
// ("w", "a", "+") open in the installation folder only.
FILE* DataPath_FOpen(const char* name, const char* mode);
// The resolved name; false (text emptied, hook told) when missing.
bool DataPath_ResolvePath(const char* name, std::string* text);

// Installation folder only.
int32_t DataPath_SaveFile(const char* name, const void* buffer, int64_t length);
int32_t DataPath_SaveFileQuiet(const char* name, const void* buffer, int64_t length);
// Attribute bit 1 (read only) clears the write permissions; without it they
// are given back.  Only a regular file with no other name: false, and
// nothing changed, for a link (never followed), a hard-linked file or
// anything else at the name.
bool DataPath_SetFileAttributes(const char* name, uint32_t attributes);
int32_t DataPath_DeleteFile(const char* name, int32_t priority);

// Copies the CD root (with its NUL) and returns its length + 1.
int32_t DataPath_GetCdRoot(char* text, int32_t size);
