// The name of the account the program runs under.
#pragma once

#include <cstddef>

// Copies the account name into out (capacity bytes, NUL always written),
// cut to capacity - 1 characters.  False, with out empty, when the system
// has no name for the account.
bool SYS_getusername(char* out, size_t capacity);
