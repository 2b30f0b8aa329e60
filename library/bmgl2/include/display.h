// Attaches the 3D layer library to the display devices: each device gets a
// render context (current from construction and at every frame start); an
// open display gets the render-state cache, the render system's texture
// manager, its mode configuration, state block and mode states; a mode
// change re-sends them.  Also installs the render context's state-block call
// behind GRAPH_applystateblock.
#pragma once

void BMGL_installdisplay();
void BMGL_uninstalldisplay();
