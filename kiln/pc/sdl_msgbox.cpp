// The SDL message box.
#include "kiln/pc/sdl_window.h"
#include "kiln/pc/window_msgbox.h"

int32_t SDL_showmessagebox(const char* text, const char* caption, uint32_t flags) {
#ifdef KILN_HAVE_SDL2
  if (!SDL_havedisplay()) return 0;
  SDL_MessageBoxButtonData yesno[2] = {{SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, KID_YES, "Yes"},
                                       {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, KID_NO, "No"}};
  SDL_MessageBoxButtonData okcancel[2] = {{SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, KID_OK, "OK"},
                                          {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, KID_CANCEL, "Cancel"}};
  SDL_MessageBoxButtonData ok[1] = {
      {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, KID_OK, "OK"}};
  SDL_MessageBoxData data{};
  uint32_t icon = flags & 0xF0;
  data.flags = icon == KMB_ICONERROR     ? SDL_MESSAGEBOX_ERROR
               : icon == KMB_ICONWARNING ? SDL_MESSAGEBOX_WARNING
                                         : SDL_MESSAGEBOX_INFORMATION;
  data.title = caption ? caption : "";
  data.message = text ? text : "";
  switch (flags & 0xF) {
    case KMB_YESNO:
      data.numbuttons = 2, data.buttons = yesno;
      break;
    case KMB_OKCANCEL:
      data.numbuttons = 2, data.buttons = okcancel;
      break;
    default:
      data.numbuttons = 1, data.buttons = ok;
      break;
  }
  int pressed = 0;
  if (SDL_ShowMessageBox(&data, &pressed) != 0) return 0;
  return pressed > 0 ? pressed : (flags & 0xF) == KMB_YESNO ? KID_NO : KID_CANCEL;
#else
  (void)text, (void)caption, (void)flags;
  return 0;
#endif
}
