// The SDL message box as the library's dialog provider.
#include <cstring>

#include "kiln/cmn/window_backend.h"
#include "kiln/pc/dialog.h"
#include "kiln/pc/sdl_window.h"

#ifdef KILN_HAVE_SDL2
namespace {

// Shows a dialog as an SDL message box and returns the id of the button pressed.
// GRAPH_installdialog registers the one shared provider when the window backend is SDL's and a
// display is there; show() then builds the buttons, asks SDL, and falls back on DIALOG_show
// without itself when no answer comes. A build without SDL2 has no provider and installs nothing.
class SdlDialog final : public DialogProvider {
 public:
  int32_t show(const char* text, const char* caption, int32_t buttons, int32_t icon) override {
    struct Button {
      int32_t id;
      const char* label;
    };
    static const Button kOk[] = {{DIALOG_IDOK, "OK"}};
    static const Button kOkCancel[] = {{DIALOG_IDOK, "OK"}, {DIALOG_IDCANCEL, "Cancel"}};
    static const Button kAbort[] = {{DIALOG_IDABORT, "Abort"}, {DIALOG_IDRETRY, "Retry"}, {DIALOG_IDIGNORE, "Ignore"}};
    static const Button kYesNo[] = {{DIALOG_IDYES, "Yes"}, {DIALOG_IDNO, "No"}};
    // An unknown button set keeps this single OK.
    const Button* set = kOk;
    int count = 1;
    switch (buttons) {
      case DIALOG_OKCANCEL: set = kOkCancel, count = 2; break;
      case DIALOG_ABORTRETRYIGNORE: set = kAbort, count = 3; break;
      case DIALOG_YESNO: set = kYesNo, count = 2; break;
      default: break;
    }
    // Three is the largest set above; a larger one needs a larger array.
    SDL_MessageBoxButtonData data[3];
    for (int i = 0; i < count; ++i) {
      data[i].flags = 0;
      // Enter answers with the first button and Escape with the last: Yes and No for KBD use of a
      // yes/no box. A lone OK is both first and last, so it gets both flags.
      if (i == 0) data[i].flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
      if (i == count - 1) data[i].flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
      data[i].buttonid = set[i].id;
      data[i].text = set[i].label;
    }
    SDL_MessageBoxData box{};
    box.flags = icon == DIALOG_ICONERROR     ? SDL_MESSAGEBOX_ERROR
                : icon == DIALOG_ICONWARNING ? SDL_MESSAGEBOX_WARNING
                                             : SDL_MESSAGEBOX_INFORMATION;
    box.title = caption ? caption : "";
    box.message = text ? text : "";
    box.numbuttons = count;
    box.buttons = data;
    int pressed = -1;
    // A box closed with no button chosen leaves a negative id and counts as unanswered too.
    if (SDL_ShowMessageBox(&box, &pressed) != 0 || pressed < 0) {
      // No box could be shown: answer as the headless provider would.
      DialogProvider* self = DIALOG_setprovider(nullptr);
      // The provider has to be unset during this call, or DIALOG_show would come back to this
      // method without end.
      int32_t answer = DIALOG_show(text, caption, buttons, icon);
      DIALOG_setprovider(self);
      return answer;
    }
    return pressed;
  }
};

}  // namespace

DialogProvider* SDL_dialogprovider() {
  static SdlDialog* provider = new SdlDialog;
  return provider;
}

void GRAPH_installdialog(WindowBackend* backend) {
  if (!backend || std::strcmp(backend->name(), "sdl") != 0 || !SDL_havedisplay()) return;
  // Setting the provider is also how the earlier one is learnt, so ours goes in first and comes
  // out again if another was there. Calling this twice changes nothing.
  DialogProvider* previous = DIALOG_setprovider(SDL_dialogprovider());
  if (previous && previous != SDL_dialogprovider()) DIALOG_setprovider(previous);  // keep another's
}
#else
DialogProvider* SDL_dialogprovider() { return nullptr; }
void GRAPH_installdialog(WindowBackend*) {}
#endif
