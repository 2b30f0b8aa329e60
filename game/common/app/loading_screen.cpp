// The race's loading screen; see loading_screen.h.
#include "game/common/app/loading_screen.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "frontend/common/cars/career_era.h"
#include "game/common/app/activation.h"
#include "game/common/app/app_trace.h"
#include "game/common/app/install_paths.h"
#include "game/common/app/setup_block.h"
#include "game/common/audio/audio_game.h"
#include "game/common/net/net_session.h"
#include "game/common/render/render_startup.h"
#include "kiln/cmn/blit.h"
#include "kiln/cmn/drawwin.h"
#include "kiln/cmn/error.h"
#include "kiln/cmn/mem.h"
#include "kiln/cmn/pixconv.h"
#include "kiln/cmn/shape.h"
#include "kiln/cmn/shape_scale.h"
#include "kiln/cmn/synctask.h"
#include "kiln/cmn/timer.h"
#include "kiln/pc/datapath.h"
#include "kiln/pc/quarry.h"

namespace {

constexpr int32_t kArtPath = 37;        // era, bar and text banks
constexpr int32_t kTrackArtPath = 44;   // track pictures
constexpr int32_t kLoadingAmountCode = 598;
constexpr uint32_t kOrange = 0xFFFFBB00u;   // the bars' colour
constexpr uint32_t kBarBack = 0xFF312000u;  // the unfilled part of a player's bar
constexpr int32_t kBarX = 302, kBarY = 467, kBarHeight = 6;
constexpr int32_t kBoxY = 364, kBoxWidth = 54, kBoxHeight = 64, kBoxBarY = 436;
// Boxes are 54 wide on a pitch of 74, so 20 pixels separate neighbours: place 0 starts at x 32,
// place 1 at 106.
constexpr int32_t kBoxPitch = 74, kBoxLeft = 32;
// The music pre-load waits at most this many timer ticks (about 4 s), or
// this many task-list passes when the timer is not running.
constexpr int32_t kPreloadTicks = 512;
constexpr int32_t kPreloadPasses = 100000;

// True from step 0 until step 10 or a reset; other steps are ignored while it is false.
bool gActive = false;
// Kept from step to step, so a step that only lengthens the bar still shows the art drawn earlier.
DrawWindow* gWindow = nullptr;

// With the entry unset the bare file name is used, which makes it relative.
std::string ArtName(int32_t entry, const char* file) {
  const char* dir = InstallPaths_Get(entry);
  return std::string(dir ? dir : "") + file;
}

// A bank that may be missing: loaded only when its file exists.
ShapeBank* LoadOptional(const std::string& name) {
  if (DataPath_FileExists(name.c_str()) != 1) return nullptr;
  return DataPath_LoadShapeFile(name.c_str(), 0);
}

uint32_t Pixel(uint32_t argb) { return WINDOW_argbtopixel(argb); }

void SendStep(int32_t step) {
  const int32_t car = gGameSetup.localCar;
  const uint32_t words[4] = {kLoadingAmountCode, static_cast<uint32_t>(car), static_cast<uint32_t>(step), 0};
  NetSession_SendSetupStream(words, 4);
}

// Returns as soon as the stream position reaches the target. The task list is run between checks,
// and both limits exist so that a stream which never gets there cannot hang the loading.
void WaitForMusic() {
  if (AudioMusic_GetPreloadTarget() <= 0) return;  // no music preloading
  const int32_t start = TIMER_ticks();
  for (int32_t pass = 0; pass < kPreloadPasses; ++pass) {
    if (AudioMusic_GetStreamPosition() >= AudioMusic_GetPreloadTarget()) return;
    if (TIMER_ticks() - start > kPreloadTicks) return;
    SYNCTASK_run(0);
  }
}

// Only game type 4 has eras of its own: codes 521 to 523 become 1 to 3, and anything else falls
// back to 0.
int32_t BackdropEra() {
  if (gGameSetup.feGameType != 4) return 0;
  const int32_t era = Career_GetBackdropEra();
  return era >= 521 && era <= 523 ? era - 520 : 0;
}

// The era backdrop: 45 tiles filling 640 x 480 row by row.
void DrawBackdrop(const char* pattern) {
  // The pattern is used as the format string, so it must hold exactly one %d; era code 522 turns
  // "era%dtr.fsh" into "era2tr.fsh".
  char file[32];
  std::snprintf(file, sizeof file, pattern, BackdropEra());
  ShapeBank* bank = DataPath_LoadShapeFile(ArtName(kArtPath, file).c_str(), 0);
  if (!bank) return;
  // Each row spans 640 pixels: 20 tiles of 32, 10 of 64, then three rows of 5 tiles of 128. Each y
  // is the previous y plus the previous tile size, and the last row ends at 352 + 128 = 480.
  struct Row {
    int32_t first, last, size, y;
  } rows[] = {{0, 19, 32, 0}, {20, 29, 64, 32}, {30, 34, 128, 96}, {35, 39, 128, 224}, {40, 44, 128, 352}};
  for (const Row& r : rows) {
    for (int32_t t = r.first, x = 0; t <= r.last; ++t, x += r.size) {
      if (const Shape* tile = SHAPE_index(bank, t)) SHAPE_drawscaled(tile, x, r.y, r.size, r.size);
    }
  }
  MEM_free(bank);
}

int32_t Abs(int32_t v) { return v < 0 ? -v : v; }

// The track's picture and its start marker, mirrored for a mirrored track.
void DrawTrackPicture() {
  const char* track = gGameSetup.trackName;
  if (!track[0]) return;
  // The name becomes part of a path, so it is checked before the file is looked for.
  if (!DataPath_PlainName(track)) {
    KILN_WARNING("LoadingScreen_Show - TRACK_NAME '%.63s' is not a plain file name\n", track);
    return;
  }
  ShapeBank* bank = LoadOptional(ArtName(kTrackArtPath, (std::string(track) + ".fsh").c_str()));
  if (!bank) return;
  const bool mirror = gGameSetup.mirror == 1;
  if (const Shape* s = SHAPE_index(bank, 0)) {
    // Stored positions may carry either sign; only their magnitude is used. A negative width asks
    // for the mirrored drawing.
    const int32_t w = SHAPE_width(s);
    SHAPE_drawscaled(s, Abs(SHAPE_posx(s)), Abs(SHAPE_posy(s)), mirror ? -w : w, SHAPE_height(s));
  }
  const Shape* outline = SHAPE_index(bank, 1);
  if (outline) SHAPE_drawscaled(outline, Abs(SHAPE_posx(outline)), Abs(SHAPE_posy(outline)), SHAPE_width(outline),
                                SHAPE_height(outline));
  // Shape 2 marks the start for the normal direction, shape 3 for the reversed one.
  if (const Shape* marker = SHAPE_index(bank, gGameSetup.reverse == 1 ? 3 : 2)) {
    const int32_t w = SHAPE_width(marker), h = SHAPE_height(marker);
    int32_t x = Abs(SHAPE_posx(marker));
    // Reflects the marker about the outline's vertical centre line: with the outline at 100 and
    // 200 wide, a marker at 150 moves to 2 * 100 + 200 - 150 = 250. Without an outline there is no
    // axis, so x stays.
    if (mirror && outline) x = 2 * Abs(SHAPE_posx(outline)) + SHAPE_width(outline) - x;
    SHAPE_drawscaled(marker, x, Abs(SHAPE_posy(marker)), mirror ? -w : w, h);
  }
  MEM_free(bank);
}

void DrawNetworkBars(int32_t step) {
  ShapeBank* bank = DataPath_LoadShapeFile(ArtName(kArtPath, "MLoading.fsh").c_str(), 0);
  if (!bank) return;
  // The bank holds two sets of three pieces, one for the opening art and one from step 5 on. The
  // pieces are 256, 256 and 128 wide and together cover the bottom 158 lines of the screen.
  const int32_t b = step < 5 ? 0 : 3;
  const int32_t xs[3] = {0, 256, 512}, ws[3] = {256, 256, 128};
  for (int32_t i = 0; i < 3; ++i) {
    if (const Shape* s = SHAPE_index(bank, b + i)) SHAPE_drawscaled(s, xs[i], 322, ws[i], 158);
  }
  MEM_free(bank);
}

void DrawLanguageOverlay() {
  // Language 0 needs no overlay, so language 1 uses shape 0, and so on.
  if (gGameSetup.language == 0) return;
  ShapeBank* bank = LoadOptional(ArtName(kArtPath, "loadtext.fsh"));
  if (!bank) return;
  if (const Shape* s = SHAPE_index(bank, gGameSetup.language - 1)) {
    SHAPE_drawscaledtransparent(s, -SHAPE_posx(s), -SHAPE_posy(s), SHAPE_width(s), SHAPE_height(s));
  }
  MEM_free(bank);
}

// The first shape of a player's picture, drawn when the bank is whole and
// sound (it came from a peer).
void DrawPlayerPicture(const NetPlayer& player, int32_t x) {
  const NetDataTransfer* picture = player.FindDataPacket(0);
  if (!picture || !picture->Complete()) return;
  const std::vector<uint8_t>& bytes = picture->buffer;
  char why[128];
  // The bank is checked before any shape call reads it, since its offsets and sizes were supplied
  // by another machine.
  if (!SHAPE_checkbank(bytes.data(), static_cast<int64_t>(bytes.size()), why)) {
    KILN_WARNING("LoadingScreen_Show - damaged player picture: %s\n", why);
    return;
  }
  // The checked bank is copied into a pool block, as the shape code expects.
  void* copy = MEM_alloc("netpic", static_cast<int64_t>(bytes.size()), 0);
  if (!copy) return;
  std::memcpy(copy, bytes.data(), bytes.size());
  if (const Shape* s = SHAPE_index(static_cast<const ShapeBank*>(copy), 0)) {
    SHAPE_drawscaledtransparent(s, x, kBoxY, SHAPE_width(s), SHAPE_height(s));
  }
  MEM_free(copy);
}

void DrawPlayerBoxes(NetSession* session) {
  // Held until the function returns, so the player lookups and the copying of pictures all happen
  // under it. It is recursive, so the same thread may take it again further down.
  std::lock_guard<std::recursive_mutex> hold(session->lock);
  int32_t cars = gGameSetup.numPlayerRaceCars;
  cars = cars < 0 ? 0 : cars > kGameSetupNumCars ? kGameSetupNumCars : cars;
  for (int32_t i = 0; i < cars; ++i) {
    // A peer's values place and fill the boxes: keep them on the grid.
    int32_t place = gGameSetup.cars[i].startingPos;
    place = place < 0 ? 0 : place >= kGameSetupNumCars ? kGameSetupNumCars - 1 : place;
    const int32_t x = kBoxPitch * place + kBoxLeft;
    const NetPlayer* player = NetSession_FindPlayerByCar(i);
    // A car without a ready player gets a black box, which also covers whatever an earlier step
    // drew there.
    if (!player || !player->IsReady()) {
      WINDOW_fillrect(x, kBoxY, kBoxWidth, kBoxHeight, Pixel(0xFF000000u));
      continue;
    }
    const NetDataTransfer* picture = player->FindDataPacket(0);
    if (!picture || !picture->Complete()) continue;
    DrawPlayerPicture(*player, x);
    int32_t amount = gGameSetup.cars[i].loadingAmount;
    amount = amount < 0 ? 0 : amount > 10 ? 10 : amount;
    // The two fills share this split, so together they always cover the 54 pixels: amount 7 gives
    // 7 * 54 / 10 = 37 orange pixels and 17 dark ones.
    const int32_t f = amount * kBoxWidth / 10;
    WINDOW_fillrect(x + f, kBoxBarY, kBoxWidth - f, kBarHeight, Pixel(kBarBack));
    WINDOW_fillrect(x, kBoxBarY, f, kBarHeight, Pixel(kOrange));
  }
}

// Copies the finished loading window to the centre of the display and flips. A 640 wide window on
// an 800 wide display starts at x 80.
void Present() {
  App_RestoreAfterActivation();
  RenderDriver_Window(2);
  RenderDriver_ClearWindow();
  RenderDriver_Sync(0);
  WINDOW_hidden();
  SHAPE_draw(gWindow->shape, (QUARRY_displaywidth() - kLoadingWidth) / 2,
             (QUARRY_displayheight() - kLoadingHeight) / 2);
  WINDOW_deselect();
  RenderDriver_PageFlip();
}

}  // namespace

// Step 0 opens the screen, step 5 changes to the track art and step 10 closes it without drawing.
// The steps between mostly lengthen the bar over what the window already holds. Call it in rising
// order, as nothing here erases a longer bar except new art.
void LoadingScreen_Show(int32_t step) {
  if (AppTrace_Enabled()) {
    char name[40];
    std::snprintf(name, sizeof(name), "LoadingScreen_Show %d", step);
    AppTrace_Add(name);
  }
  if (step == 0) {
    gActive = true;
  } else if (step == 10) {
    gActive = false;
    return;
  } else if (!gActive) {
    return;
  }
  if (!gWindow) {
    gWindow = WINDOW_new(kLoadingWidth, kLoadingHeight, 0, 16);
    if (!gWindow) return;
    // Black until drawn: a missing backdrop shows nothing, not old memory.
    WINDOW_set(gWindow);
    WINDOW_clear(Pixel(0xFF000000u));
    WINDOW_deselect();
  }
  NetSession* session = NetSession_Get();
  const bool inGame = session && session->InGame();
  // A replay loads on this machine alone: the game's players are not told.
  if (inGame && step > 0 && gGameSetup.replay != 2) SendStep(step);
  // This test follows the send, so the other players still learn of the progress when nothing is
  // drawn here.
  if (gGameSetup.noLoadingScreen == 1) return;
  WaitForMusic();
  WINDOW_set(gWindow);
  // The order matters from here on: the backdrop fills the whole window, so the picture, network
  // bars, text and progress bar must come after it.
  if (step == 0 || (step == 5 && gGameSetup.feGameType != 9)) {
    DrawBackdrop(step == 0 ? "era%d.fsh" : "era%dtr.fsh");
  }
  if (step == 5) DrawTrackPicture();
  if (inGame && (step == 0 || step == 5)) DrawNetworkBars(step);
  if (step == 0 || step == 5) DrawLanguageOverlay();
  // Step 5 gives 62 pixels and step 9 gives 111; the full 124 is not reached, because step 10 has
  // already returned.
  if (step >= 0) WINDOW_fillrect(kBarX, kBarY, step * 124 / 10, kBarHeight, Pixel(kOrange));
  if (inGame) DrawPlayerBoxes(session);
  Present();
}

DrawWindow* LoadingScreen_Window() { return gWindow; }

// Clears the pointer as well, so the next step 0 makes a fresh window. A pointer taken earlier
// from LoadingScreen_Window must not be used after this.
void LoadingScreen_Reset() {
  if (gWindow) WINDOW_kill(gWindow);
  gWindow = nullptr;
  gActive = false;
}

// 65536 stands for 1.0, so 98304 gives 1.5. A float carries 24 significant bits, so values of
// magnitude above 256.0 can lose their lowest bits.
float Fixed16_ToFloat(int32_t value) { return static_cast<float>(value) * (1.0f / 65536.0f); }
int32_t Fixed16_FromFloat(float value) {
  // Values from data files: out of range and NaN are pinned, not undefined.
  const double v = static_cast<double>(value) * 65536.0;
  // NaN compares false with both limits and would reach the cast, so it is caught first.
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  // The cast drops the fraction toward zero, so a scaled value of -0.65 becomes 0, not -1.
  return static_cast<int32_t>(v);
}
