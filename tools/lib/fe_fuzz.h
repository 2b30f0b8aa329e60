// Fuzz entries of the frontend's page files and scripts, each through the
// loader the game uses, over the sample frontend data (its templates, art,
// texts and layouts, written once per process into a temporary folder that
// the data roots then point at):
//
//   "template"  a control template (".ctr"): the class its "id" names, the
//               whole template loaded, an instance placed, refreshed and
//               updated; accepted when the text parses with an id.
//   "layout"    a page layout (".lay") in the layout folder: the page's
//               screen template, every control of the layout, the load's
//               broadcasts and an update; accepted when the page has a
//               background or a control.
//   "fescript"  a frontend script (".fes") read from its file and installed
//               as the frontend's hook, then taken down; accepted when it
//               starts.
//
// The seeds are the sample data's own templates, layouts and scripts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

int FE_fuzztemplate(const uint8_t* data, size_t size);
std::vector<std::vector<uint8_t>> FE_templateseeds();
int FE_fuzzlayout(const uint8_t* data, size_t size);
std::vector<std::vector<uint8_t>> FE_layoutseeds();
int FE_fuzzscript(const uint8_t* data, size_t size);
std::vector<std::vector<uint8_t>> FE_scriptseeds();
