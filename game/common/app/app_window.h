// The main window as the program uses it: the window is pumped from the
// wait loops, and one instance runs at a time.
#pragma once

// Installs GRAPH_pump as the window pump of the wait loops.
void AppWindow_InstallPump();
// The single-instance lock "Corvane": false when another instance holds it
// (its window is raised).  Names the window class, and so the window's
// title, "Corvane" unless a name was set before.
bool AppWindow_SingleInstance();
