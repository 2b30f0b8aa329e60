// kilntool subcommands for tagged packs and string banks.  Each takes the
// words after the subcommand's name, prints to `out` (errors to stderr) and
// returns the process exit code.
#pragma once

#include <cstdio>

// crp <file.crp>: the pack's tree, one line per node and item, with tags,
// counts and sizes.
int KILNTOOL_crp(int argc, char** argv, FILE* out);
// loc <file.loc> [language number]: without a number, the bank's languages
// and string counts; with one, that string (a number is an id in banks with
// sparse ids; 0x.. accepted).
int KILNTOOL_loc(int argc, char** argv, FILE* out);
