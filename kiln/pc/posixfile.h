// The file device's platform layer: a table of open files behind small
// negative handles, over POSIX open/pread/pwrite/ftruncate/mmap.  Declared
// in kiln/cmn/file_platform.h (the seam the portable file system calls);
// kiln/pc/posixfile.cpp fills it.
//
// Data file names may use '\' or '/' between folders and are matched without
// regard to case: a name that does not exist as written is looked up folder
// by folder, case-blind, in cached folder listings (PATH_resolve).  A name may
// start with a drive letter and a colon ("D:\data\x.viv") when that letter
// has been given a folder with PATH_setdrive; other names have no drive
// (drive number 0).
//
// Every call on an open file runs under the lock of the file's drive, sets
// this thread's last error to 0 when it starts, and leaves the errno of a
// failing system call there (FILE_lasterror).  A handle that is not an open
// slot sets the last error to EBADF and gives 0.
#pragma once

#include "kiln/cmn/file_platform.h"
