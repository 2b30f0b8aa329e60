// inputcheck: opens the main window and prints key codes, the mouse state
// and joystick axes as they change.
//
// Usage: inputcheck [--seconds N] [--headless]
//   --seconds N  close the window and end after N seconds (default: run
//                until the window is closed)
//   --headless   no display: the headless backends (nothing will change)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#ifdef KILN_HAVE_SDL2
#include <SDL.h>
#endif

#include "kiln/cmn/input.h"
#include "kiln/cmn/input_backend.h"
#include "kiln/cmn/joy.h"
#include "kiln/cmn/keyboard.h"
#include "kiln/cmn/mouse.h"
#include "kiln/cmn/synctask.h"
#include "kiln/cmn/timer.h"
#include "kiln/cmn/window.h"
#include "kiln/cmn/window_backend.h"
#include "kiln/pc/headless.h"
#include "tools/lib/tool_help.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: inputcheck [--seconds N] [--headless]\n");
  return 2;
}

// Paints the window: a dark field, a box where the pointer is, a strip
// per key held.
void Paint(const MouseState& m) {
#ifdef KILN_HAVE_SDL2
  auto* window = static_cast<SDL_Window*>(GRAPH_sdlwindow());
  if (!window) return;
  // Fetched again for each paint, because SDL invalidates a window's surface when the window is
  // resized.
  SDL_Surface* s = SDL_GetWindowSurface(window);
  if (!s) return;
  SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 24, 32, 48));
  SDL_Rect frame{8, 8, s->w - 16, s->h - 16};
  SDL_FillRect(s, &frame, SDL_MapRGB(s->format, 36, 52, 80));
  // Counts the keys drawn so far, so the boxes close up whatever the codes are. Each row takes 32
  // boxes, 18 pixels apart: with held at 33, the box lands in column 1 of row 1, at x 34, y 34.
  int held = 0;
  for (int i = 0; i < 256; ++i)
    if (KeyDownTable[i]) {
      SDL_Rect k{16 + (held % 32) * 18, 16 + (held / 32) * 18, 14, 14};
      SDL_FillRect(s, &k, SDL_MapRGB(s->format, 230, 200, 60));
      ++held;
    }
  // Centred on the pointer. The box turns red for the first three buttons; a fourth is printed by
  // the main loop but does not change the colour.
  SDL_Rect p{m.x - 6, m.y - 6, 12, 12};
  bool pressed = m.buttons[0] || m.buttons[1] || m.buttons[2];
  SDL_FillRect(s, &p, pressed ? SDL_MapRGB(s->format, 240, 80, 60) : SDL_MapRGB(s->format, 120, 220, 140));
  SDL_UpdateWindowSurface(window);
#else
  (void)m;
#endif
}

}  // namespace

int main(int argc, char** argv) {
  if (Tool_Help(argc, argv, "usage: inputcheck [--seconds N] [--headless]\n")) return 0;
  if (!Tool_KnownOptions(argc, argv, 1, "inputcheck", "usage: inputcheck [--seconds N] [--headless]\n",
                         {{"--seconds", true}, {"--headless", false}}))
    return 2;
  // Negative means no time limit. A limit of 0 still gives one full pass, since the time is tested
  // at the end of the loop.
  double seconds = -1;
  bool headless = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--seconds" && i + 1 < argc) {
      seconds = std::atof(argv[++i]);
    } else if (a == "--headless") {
      headless = true;
    } else {
      return Usage();
    }
  }
  SYS_setargs(argc, argv);
  SYS_setclassname("Corvane inputcheck");
  // The headless backends are set ahead of the init calls below, so that the window and input
  // start on them.
  if (headless) {
    GRAPH_setbackend(HEADLESS_window());
    INPUT_setbackend(HEADLESS_input());
  }
#ifdef KILN_HAVE_SDL2
  // Lets SDL report joystick changes while another window, such as the terminal, has the focus.
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
#endif
  TIMER_init(128);
  KEY_init();
  JOY_init();
  INPUT_init();
  GraphWindow* window = GRAPH_init(640, 480, 0);
  if (!window) {
    std::fprintf(stderr, "inputcheck: the window could not be opened\n");
    return 1;
  }
  MOUSE_init();
  std::printf("inputcheck: window open, %dx%d, backend %s; input backend %s\n", GraphMain.width,
              GraphMain.height, GRAPH_backend()->name(), INPUT_backend()->name());
  // INPUT_getstate returns an integer that holds a count or a pointer, depending on the selector,
  // hence the different casts. The count is taken once, so the loop below polls only this many
  // devices.
  int32_t devices = static_cast<int32_t>(INPUT_getstate(0, INPUT_STATE_COUNT));
  for (int32_t d = 0; d < devices; ++d) {
    auto* info = reinterpret_cast<const InputDeviceInfo*>(INPUT_getstate(d, INPUT_STATE_ABOUT));
    if (info)
      std::printf("device %d: type %d, \"%s\", axes 0x%02x, buttons 0x%08x%s\n", d, info->type, info->name,
                  info->axes, info->buttons, (info->flags & INPUT_INFO_FORCEFEEDBACK) ? ", force feedback" : "");
  }
  std::fflush(stdout);

  MouseState last{};
  uint8_t lastkeys[256] = {};
  std::vector<InputJoyState> lastjoy(static_cast<size_t>(devices));
  auto start = std::chrono::steady_clock::now();
  // Makes the first pass print the mouse and joystick states even where they equal the zeroed
  // copies above.
  bool first = true;
  for (;;) {
    SYNCTASK_run(0);
    GRAPH_pump();
    // Tested right after the pump, so a window closed by its events ends the loop before anything
    // more is read or painted.
    if (!GRAPH_getwindowhandle()) break;
    // Zero ends the queue. The low 16 bits are the key code and the rest the scan code: 0x001E0061
    // prints as key 0x0061 scan 30 'a'. Only codes 32 to 126 are shown as a character. The
    // temporary string behind c_str() lives until printf returns.
    while (uint32_t k = GRAPH_getkey())
      std::printf("key 0x%04x scan %u%s\n", k & 0xFFFF, k >> 16,
                  (k & 0xFFFF) >= 32 && (k & 0xFFFF) < 127 ? (" '" + std::string(1, static_cast<char>(k & 0xFFFF)) + "'").c_str() : "");
    auto* m = reinterpret_cast<const MouseState*>(MOUSE_getstate(INPUT_STATE_READ));
    if (m && (first || std::memcmp(m, &last, sizeof last) != 0)) {
      std::printf("mouse x %d y %d wheel %d buttons %d %d %d %d\n", m->x, m->y, m->wheel, m->buttons[0],
                  m->buttons[1], m->buttons[2], m->buttons[3]);
      last = *m;
      Paint(last);
    }
    for (int32_t d = 0; d < devices; ++d) {
      auto* rec = reinterpret_cast<const InputStateRecord*>(INPUT_getstate(d, INPUT_STATE_READ));
      if (!rec || rec->type != INPUT_TYPE_JOYSTICK) continue;
      InputJoyState js;
      // Copied out once, so the comparison, the stored copy and the printed line all use the same
      // snapshot.
      std::memcpy(&js, rec->state, sizeof js);
      if (!first && std::memcmp(&js, &lastjoy[static_cast<size_t>(d)], sizeof js) == 0) continue;
      lastjoy[static_cast<size_t>(d)] = js;
      std::printf("joystick %d axes", d);
      for (int a = 0; a < 8; ++a) std::printf(" %d", js.axes[a]);
      std::printf(" hat %d buttons", static_cast<int32_t>(js.hats[0]));
      // Buttons are numbered from 1 in the output: buttons[0] prints as 1.
      for (int b = 0; b < 32; ++b)
        if (js.buttons[b]) std::printf(" %d", b + 1);
      std::printf("\n");
    }
    bool changed = first;
    // Runs through all codes without stopping at the first difference, because lastkeys must be
    // current for each of them. Otherwise a second key changed in the same pass would cause
    // another repaint in the next.
    for (size_t k = 0; k < sizeof lastkeys; ++k) {
      // Loaded once, so the value compared is also the value stored, even if the table changes in
      // between.
      const uint8_t now = KeyDownTable[k].load();
      changed = changed || now != lastkeys[k];
      lastkeys[k] = now;
    }
    // Key changes repaint with the last known mouse state, as the pointer may not have moved in
    // this pass.
    if (changed) Paint(last);
    first = false;
    std::fflush(stdout);
    if (seconds >= 0 &&
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() >= seconds)
      break;
    // Limits the loop to about 125 passes a second. Mouse and joystick states are sampled once a
    // pass, so a change undone between two passes can go unprinted.
    std::this_thread::sleep_for(std::chrono::milliseconds(8));
  }
  std::printf("inputcheck: closing\n");
  GRAPH_shutdown();
  INPUT_shutdown();
  return 0;
}
