// The template catalogue: every control template (".ctr") and screen
// template (".scr") of the template folder, read once when the runtime
// starts, and the control factory that makes controls from them by id.  A
// control template's id is also the id its control class registers under,
// so one id picks both the class and the template it loads.
//
// Templates are read in the byte order of their file names, so of two
// templates with one id the first name wins whatever the folder's order.  A
// template without "id" or "description" in its first section, or larger
// than TEMPLATE_MAX_BYTES, is left out (with a warning for the size).
//
// Control classes come by registration (ControlFactory_Register, explicit
// calls in order; no static initialisers), so this library includes nothing
// above it.
#pragma once

#include <cstdint>
#include <string>

namespace FERT {
class Control;
}

// Largest template or layout file the runtime reads.
constexpr int64_t TEMPLATE_MAX_BYTES = 1 << 20;

// The template folder ("" for the data root; "/" or "\" may end it) and the
// art folder, a prefix that ends with its separator.
void TemplateCatalogue_Load(const char* templateDir, const char* artDir);
void TemplateCatalogue_Free();
bool TemplateCatalogue_Loaded();
int32_t TemplateCatalogue_GetControlTemplateCount();
int32_t TemplateCatalogue_GetScreenTemplateCount();
// The id and file name of template number `index` (tests and tools); null
// past the end.
const char* TemplateCatalogue_GetControlTemplateId(int32_t index);
const char* TemplateCatalogue_GetScreenTemplateId(int32_t index);
// A new control of the class registered under the id (a plain control when
// none is), loaded from the first template of that id (exact, case
// sensitive); null when no template has the id.  No parent, no instance
// values yet.
FERT::Control* TemplateCatalogue_CreateControl(const char* id);
// As above over the screen templates; always a plain control.
FERT::Control* TemplateCatalogue_CreateScreenControl(const char* id);
// Kept as it is when empty, a drive path ("C:..."), a network path ("\\...")
// or absolute ("/..."); otherwise the art folder followed by the path.
std::string TemplateCatalogue_ResolvePath(const char* path);

using ControlFactory_Function = FERT::Control* (*)(const char* id);
// Registers (or replaces) the class made for an id.
void ControlFactory_Register(const char* id, ControlFactory_Function make);
void ControlFactory_ClearRegistrations();
// Forgets the id's class when it is still `make` (a later replacement
// stays), and the default class when it is still `make`.
void ControlFactory_Unregister(const char* id, ControlFactory_Function make);
void ControlFactory_UnregisterDefault(ControlFactory_Function make);
// The class made for ids no class registers (the frontend's control base);
// null (and ControlFactory_ClearRegistrations) restores a plain control.
void ControlFactory_RegisterDefault(ControlFactory_Function make);
// A new control of the class registered under the id, else of the default
// class, else a plain one.
FERT::Control* ControlFactory_Create(const char* id);
