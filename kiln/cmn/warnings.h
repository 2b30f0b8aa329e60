// How warnings print (the printing callback of kiln/cmn/error.h).
//
// Repeats fold: the first warning of a source (its call site and text)
// prints; repeats are counted and print again, with "(seen N times)", at the
// 10th, 100th, 1000th, ...; so a warning made every frame or for every
// packet prints a handful of lines an hour.  A call site prints at most 8
// different texts (a further text prints once, saying the rest are counted)
// and at most 256 sources are kept (past them new ones share one count).
// Every warning is still counted (KILN_warningcount) and handed whole to an
// installed callback; only the printing folds.  Thread-safe.
#pragma once

// Prints the counts of repeats not printed yet ("(seen N times in all)")
// and forgets every source.  The program calls it as it shuts down; it also
// runs when the process exits.
void KILN_flushwarnings();
