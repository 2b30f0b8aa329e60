// The main window as the program uses it: the window is pumped from the
// wait loops, and one instance runs at a time.
#pragma once

#include <string>
#include <vector>

// Installs GRAPH_pump as the window pump of the wait loops.
void AppWindow_InstallPump();
// Takes the word INSTANCE=<name> (1 to 16 letters and digits) out of the
// program's words (word 0 is the program's name): the copy runs as that
// named further instance.  False, with *error, for a name that is not one.
bool AppWindow_TakeInstanceWord(std::vector<const char*>* words, std::string* error);
// The single-instance lock "Corvane" (with INSTANCE=<name>, "Corvane-<name>",
// so one more copy of each name runs beside the first): false when another
// instance holds it (its window is raised).  Names the window class, and so
// the window's title, "Corvane" unless a name was set before.
bool AppWindow_SingleInstance();
