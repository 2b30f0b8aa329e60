// Standing in for the file system's set-up until the file system is built.
#include "kiln/cmn/filesys_standin.h"

int32_t FILESYS_init(int32_t, int32_t, int32_t) { return 1; }
