// The data paths' missing-file hook: told (name, -2) about a data file
// found in neither data root, and (text, -2) about every error report.  The
// network session installs its notice sender here.
//
// Stands in until the data-path module is built: only the hook itself lives
// here so that error output can call it.
#pragma once

#include <cstdint>

using DataPathMissingFileHook = void (*)(const char* name, int32_t code);

// Installs the hook (null removes it); returns the previous one.
DataPathMissingFileHook DataPath_SetMissingFileHook(DataPathMissingFileHook hook);
DataPathMissingFileHook DataPath_GetMissingFileHook();
