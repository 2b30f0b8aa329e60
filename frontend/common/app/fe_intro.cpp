// The full-screen movie player, the start-up sequence and the load-progress
// screen; see fe_intro.h.
#include "frontend/common/app/fe_intro.h"

#include <cstdio>
#include <vector>

#include "frontend/common/base/fe_movie.h"
#include "frontend/common/base/fe_shape_cache.h"
#include "game/common/app/activation.h"
#include "game/common/app/app_trace.h"
#include "game/common/app/install_paths.h"
#include "game/common/app/setup_block.h"
#include "game/common/audio/audio_music.h"
#include "game/common/render/render_startup.h"
#include "kiln/cmn/blit.h"
#include "kiln/cmn/drawwin.h"
#include "kiln/cmn/error.h"
#include "kiln/cmn/keyboard.h"
#include "kiln/cmn/mem.h"
#include "kiln/cmn/pixconv.h"
#include "kiln/cmn/shape.h"
#include "kiln/cmn/shape_scale.h"
#include "kiln/pc/datapath.h"

namespace {

constexpr int32_t kMoviePath = 35;
constexpr int32_t kArtPath = 37;
constexpr size_t kIntroBuffer = 1024 * 1024;
constexpr int32_t kFrameBuffers = 6;
// A disposable frame due sooner than this is dropped; a frame due sooner
// than the second drops everything up to the next key frame.
constexpr int64_t kLateDisposableMs = 133;
constexpr int64_t kLateKeyMs = 67;
// The clock follows the sound once the smoothed drift passes this.
constexpr int64_t kDriftLimitMs = 264;
// After the last frame the player waits this long at most for the sound to
// finish, and shows left-over frames for at most this long past their time.
constexpr int64_t kSoundEndWaitMs = 5000;
constexpr int64_t kLastFrameGraceMs = 2000;
constexpr uint32_t kNeutralPair = 0x40404040u;

constexpr int32_t kScreenWidth = 640, kScreenHeight = 480;
constexpr int32_t kPages = 6;  // draws that leave every page showing the picture
constexpr int32_t kLegalSeconds = 4;
constexpr int32_t kWaitPassLimit = 100000;

constexpr uint32_t kBarColour = 0xFFFFBB00u;
constexpr int32_t kBarX = 302, kBarY = 467, kBarHeight = 6, kBarWidth = 124, kBarSteps = 9;
constexpr int32_t kPreloadSeconds = 4;

// ---- Full-screen playback -------------------------------------------------------------

class FullScreenPlayer {
 public:
  FullScreenPlayer(FEMovieSource& source, FEMovieVideo& video, FEMovieHost& host)
      : src_(source), video_(video), host_(host) {}

  bool Play(const std::string& path, bool* soft, int32_t scaleMode);

 private:
  struct Queued {
    int32_t buffer;
    int64_t due;
  };

  int64_t Due() const { return static_cast<int64_t>(dueFixed_ >> 16); }
  void Advance() { dueFixed_ += duration_; }
  void DropChunk() {
    src_.Release(chunk_);
    Advance();
    chunk_ = FEMad_NextVideo(src_, &frame_);
  }
  int64_t Clock();
  bool ShowDue(int64_t t);
  int32_t FreeBuffer() const;
  void Decode(int32_t buffer, bool showWhileDecoding);

  FEMovieSource& src_;
  FEMovieVideo& video_;
  FEMovieHost& host_;
  const uint8_t* chunk_ = nullptr;
  FEMadFrame frame_;
  int32_t width_ = 0, height_ = 0;
  uint32_t duration_ = 0;
  uint64_t dueFixed_ = 0;  // 16.16 ms: the fraction carries, so no drift builds up
  std::vector<uint32_t> buffers_[kFrameBuffers];
  std::vector<uint32_t> neutral_;
  std::vector<Queued> queue_;
  int32_t reference_ = -1;
  int64_t start_ = 0;
  bool audio_ = false;
  int32_t playId_ = -1;
  int64_t drift_ = 0;
  int64_t maxAudio_ = INT64_MIN;
};

// Playback time in ms.  With sound, each new sound position pulls a
// smoothed drift; past the limit the start moves by an eighth of it.
int64_t FullScreenPlayer::Clock() {
  int64_t t = host_.NowMs() - start_;
  int32_t state = 0, played = 0;
  if (audio_ && src_.SoundStatus(playId_, &state, &played)) {
    const int64_t p = int64_t{played} - host_.SoundLatencyMs();
    if (p > maxAudio_) {
      maxAudio_ = p;
      drift_ = drift_ + (p - t) - drift_ / 8;
      if (drift_ > kDriftLimitMs || drift_ < -kDriftLimitMs) {
        start_ -= drift_ / 8;
        t = host_.NowMs() - start_;
        drift_ = 0;
      }
    }
  }
  return t;
}

// Shows the newest frame whose time has come; earlier due ones are skipped.
bool FullScreenPlayer::ShowDue(int64_t t) {
  if (!host_.Active() || queue_.empty() || t < queue_.front().due) return false;
  size_t last = 0;
  while (last + 1 < queue_.size() && queue_[last + 1].due <= t) ++last;
  video_.Present(buffers_[queue_[last].buffer].data());
  queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(last + 1));
  return true;
}

// A buffer neither queued nor holding the reference frame.
int32_t FullScreenPlayer::FreeBuffer() const {
  for (int32_t b = 0; b < kFrameBuffers; ++b) {
    if (b == reference_) continue;
    bool queued = false;
    for (const Queued& q : queue_) queued |= q.buffer == b;
    if (!queued) return b;
  }
  return -1;
}

void FullScreenPlayer::Decode(int32_t buffer, bool showWhileDecoding) {
  const uint32_t* reference = reference_ >= 0 ? buffers_[reference_].data() : neutral_.data();
  bool shown = false;
  FEMad_Decode(video_, frame_, width_, height_, reference, buffers_[buffer].data(), [&] {
    if (showWhileDecoding && !shown) shown = ShowDue(Clock());
  });
  if (frame_.kind != FEMadKind::Disposable) reference_ = buffer;
  queue_.push_back({buffer, Due()});
}

bool FullScreenPlayer::Play(const std::string& path, bool* soft, int32_t scaleMode) {
  if (!src_.Open(path, true)) {
    KILN_WARNING("FEIntro_ShowMad - '%s' cannot be read\n", path.c_str());
    return false;
  }
  chunk_ = FEMad_NextVideo(src_, &frame_);
  if (!chunk_) {
    KILN_WARNING("FEIntro_ShowMad - no MAD chunks found in '%s'\n", path.c_str());
    src_.Close();
    return false;
  }
  const std::string why = FEMad_CheckFirst(frame_, kScreenWidth, kScreenHeight);
  if (!why.empty()) {
    KILN_WARNING("FEIntro_ShowMad - '%s': %s; the movie is not shown\n", path.c_str(), why.c_str());
    src_.Release(chunk_);
    src_.Close();
    return false;
  }
  width_ = frame_.width;
  height_ = frame_.height;
  duration_ = frame_.durationFixed;
  const int32_t x = scaleMode ? kScreenWidth / 2 - width_ : (kScreenWidth - width_) / 2;
  const int32_t y = scaleMode ? kScreenHeight / 2 - height_ : (kScreenHeight - height_) / 2;
  video_.OpenOutput(x, y, width_, height_, scaleMode);
  MovieOverlayState& overlay = App_MovieOverlay();
  overlay.open = true;
  overlay.place[0] = x, overlay.place[1] = y, overlay.place[2] = width_, overlay.place[3] = height_;
  overlay.place[4] = scaleMode;
  const size_t words = static_cast<size_t>(width_) * height_ / 2;
  for (std::vector<uint32_t>& b : buffers_) b.assign(words, kNeutralPair);
  neutral_.assign(words, kNeutralPair);

  // Pre-roll: decode ahead into every free buffer.
  for (int32_t b; chunk_ && (b = FreeBuffer()) >= 0;) {
    Decode(b, false);
    src_.Release(chunk_);
    Advance();
    chunk_ = FEMad_NextVideo(src_, &frame_);
  }
  if (src_.AttachSound() && src_.SoundWaiting()) {
    playId_ = src_.PlaySound();
    audio_ = playId_ >= 0;
  }
  start_ = host_.NowMs();

  bool stop = false;
  while (chunk_ && !stop) {
    host_.WaitWhileInactive();
    if (video_.SoftwareOutput()) *soft = true;
    int64_t t = Clock();
    if (frame_.kind == FEMadKind::Disposable && (*soft || Due() < t + kLateDisposableMs)) {
      DropChunk();
      continue;
    }
    // Far behind: skip to the next key frame (a late key frame itself is
    // decoded, as it starts the next group).
    if (frame_.kind != FEMadKind::Key && Due() < t + kLateKeyMs) {
      do DropChunk();
      while (chunk_ && frame_.kind != FEMadKind::Key);
      continue;
    }
    int32_t b;
    while ((b = FreeBuffer()) < 0) {
      host_.WaitWhileInactive();
      if (!ShowDue(Clock())) host_.Pump();
    }
    Decode(b, true);
    if (!audio_) src_.DrainSound();
    src_.Release(chunk_);
    chunk_ = FEMad_NextVideo(src_, &frame_);
    if (host_.StopPressed()) stop = true;
    Advance();
  }
  if (chunk_) src_.Release(chunk_);
  chunk_ = nullptr;

  // The frames still queued, each at its time.
  while (!queue_.empty() && !stop) {
    const int64_t t = Clock();
    if (t > queue_.back().due + kLastFrameGraceMs) break;
    if (!ShowDue(t)) host_.Pump();
  }
  if (audio_ && !stop) {
    const int64_t until = host_.NowMs() + kSoundEndWaitMs;
    int32_t state = 0, played = 0;
    while (host_.NowMs() < until && src_.SoundStatus(playId_, &state, &played) && state != 3) {
      if (host_.StopPressed()) break;
      host_.Pump();
    }
  }
  src_.Close();
  video_.CloseOutput();
  overlay.open = false;
  return true;
}

// ---- Pictures -----------------------------------------------------------------------

std::string InstallName(int32_t entry, const char* file) {
  const char* dir = InstallPaths_Get(entry);
  return std::string(dir ? dir : "") + file;
}

ShapeBank* LoadOptional(const std::string& name) {
  if (DataPath_FileExists(name.c_str()) != 1) return nullptr;
  KilnWarningScope optional;
  return DataPath_LoadShapeFile(name.c_str(), 0);
}

// 45 tiles filling 640 x 480: 20 of 32 at y 0, 10 of 64 at y 32, three
// rows of five 128-pixel tiles.
void DrawTiles(const ShapeBank* bank) {
  struct Row {
    int32_t first, last, size, y;
  };
  static constexpr Row kRows[] = {{0, 19, 32, 0}, {20, 29, 64, 32}, {30, 34, 128, 96}, {35, 39, 128, 224},
                                  {40, 44, 128, 352}};
  for (const Row& r : kRows)
    for (int32_t t = r.first, x = 0; t <= r.last && x < kScreenWidth; ++t, x += r.size)
      if (const Shape* tile = SHAPE_index(bank, t)) SHAPE_drawscaled(tile, x, r.y, r.size, r.size);
}

// Draws on the hidden page and shows it, `times` over so every page holds it.
template <typename Draw>
void ShowOnEveryPage(int32_t times, Draw draw) {
  for (int32_t i = 0; i < times; ++i) {
    WINDOW_hidden();
    draw();
    WINDOW_deselect();
    RenderDriver_PageFlip();
  }
}

void ClearPages() {
  for (int32_t i = 0; i < 3; ++i) {
    RenderDriver_Window(2);
    RenderDriver_ClearWindow();
    RenderDriver_FlushWindow();
    RenderDriver_PageFlip();
    RenderDriver_Sync(0);
  }
}

void PlayMovieFile(const char* file) {
  const std::string path = InstallName(kMoviePath, file);
  if (DataPath_FileExists(path.c_str()) != 1) return;
  FEShapeCache_UnloadTextures();
  ClearPages();
  bool soft = false;
  FEIntro_ShowMad(path, &soft, 3);
  FEShapeCache_UploadTextures();
}

// Waits until `seconds` of timer ticks have passed since `start`.
void WaitTicks(int32_t start, int32_t seconds) {
  FEMovieHost& host = FEMovie_Host();
  const int32_t rate = host.TickRate();
  if (rate <= 0) return;  // the timer is off: no tick would come
  for (int32_t pass = 0; pass < kWaitPassLimit && host.Ticks() - start < seconds * rate; ++pass) host.Pump();
}

ShapeBank* gLanguageSheet = nullptr;
ShapeBank* gBackground = nullptr;

void FreeLoadProgressSheets() {
  MEM_free(gLanguageSheet);
  MEM_free(gBackground);
  gLanguageSheet = gBackground = nullptr;
}

// The music's pre-load finishes before textures are sent again.
void WaitForMusicPreload() {
  if (AudioMusic_GetPreloadTarget() <= 0) return;
  FEMovieHost& host = FEMovie_Host();
  const int32_t start = host.Ticks();
  const int32_t rate = host.TickRate();
  for (int32_t pass = 0; pass < kWaitPassLimit; ++pass) {
    if (AudioMusic_GetStreamPosition() >= AudioMusic_GetPreloadTarget()) return;
    if (rate > 0 && host.Ticks() - start > kPreloadSeconds * rate) return;
    host.Pump();
  }
}

}  // namespace

bool FEIntro_ShowMad(const std::string& path, bool* softwareOutput, int32_t scaleMode) {
  bool soft = false;
  std::unique_ptr<FEMovieSource> source = FEMovie_MakeSource(kIntroBuffer);
  FullScreenPlayer player(*source, FEMovie_Video(), FEMovie_Host());
  const bool shown = player.Play(path, &soft, scaleMode);
  if (softwareOutput) *softwareOutput = soft;
  return shown;
}

void FEIntro_PlayIntroMovie() {
  KEY_flush();
  PlayMovieFile("inPC-av.mad");
}

void FEIntro_ReplayIntro() {
  FEIntro_PlayIntroMovie();
  FEMovieHost& host = FEMovie_Host();
  const int64_t until = host.NowMs() + kSoundEndWaitMs;
  while (host.StopPressed() && host.NowMs() < until) host.Pump();
}

void FEIntro_PlayIntroSequence() {
  APP_TRACE_CALL();
  GameRenderContext_SetDisplayMode(kScreenWidth, kScreenHeight, 16, 2);
  KEY_flush();
  PlayMovieFile("brandintro-av.mad");
  FEIntro_PlayIntroMovie();
  GameRenderContext_SetDisplayMode(kScreenWidth, kScreenHeight, 16, 2);

  if (ShapeBank* legal = LoadOptional(InstallName(kArtPath, "legal.fsh"))) {
    if (const Shape* s = SHAPE_index(legal, 0))
      ShowOnEveryPage(kPages, [s] { SHAPE_drawscaled(s, 0, 0, kScreenWidth, kScreenHeight); });
    MEM_free(legal);
    WaitTicks(FEMovie_Host().Ticks(), kLegalSeconds);
  }
  if (ShapeBank* tiles = LoadOptional(InstallName(kArtPath, "loadscrn.fsh"))) {
    ShowOnEveryPage(kPages, [tiles] { DrawTiles(tiles); });
    MEM_free(tiles);
  }
  KEY_flush();
}

void FEIntro_ShowLoadProgress(int32_t step) {
  FEShapeCache_UnloadTextures();
  AudioMusic_Stop(1);
  WaitForMusicPreload();
  const int32_t language = gGameSetup.language;
  if (language != 0 && !gLanguageSheet) gLanguageSheet = LoadOptional(InstallName(kArtPath, "loadtext.fsh"));
  if (!gBackground) gBackground = LoadOptional(InstallName(kArtPath, "era0.fsh"));

  App_RestoreAfterActivation();
  WINDOW_hidden();
  if (gBackground) DrawTiles(gBackground);
  // LANGUAGE comes from the set-up: only a shape the sheet holds is drawn.
  if (gLanguageSheet && language > 0 && language <= SHAPE_count(gLanguageSheet)) {
    if (const Shape* s = SHAPE_index(gLanguageSheet, language - 1))
      SHAPE_drawscaledtransparent(s, -SHAPE_posx(s), -SHAPE_posy(s), SHAPE_width(s), SHAPE_height(s));
  }
  if (step >= 0) {
    const int32_t steps = step > kBarSteps ? kBarSteps : step;
    WINDOW_fillrect(kBarX, kBarY, steps * kBarWidth / kBarSteps, kBarHeight, WINDOW_argbtopixel(kBarColour));
  }
  WINDOW_deselect();
  RenderDriver_PageFlip();
  if (step >= kBarSteps) FreeLoadProgressSheets();
}
